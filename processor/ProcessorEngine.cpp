/*
 * Runs the equaliser's active bands over one sub-block of samples, converting the float buffer to
 * double on the way in and back to float on the way out. setReferenceEngine picks one of two
 * paths. processEQReference runs the bands one after another through filterBand and detects levels
 * sample by sample in detectKeyLevel. processEQ instead builds one bandPipeline from addBandStages
 * on interleaved frames, runs it once, and settles the dynamics afterwards. Both paths end in
 * updateBandDynamics, which turns each band's squared envelope, heard from its own signal or from
 * a sidechain tap via followSidechainKey, into a gain target and telemetry.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

using namespace vornel::params;
namespace dsp = vornel::dsp;

namespace
{
// Written to all three level telemetry values of a band whose dynamics are idle.
constexpr float silentDb = -120.0f;

// Compared against band.routing; any value other than 1 to 4 falls to the stereo (default)
// handling in filterBand and addBandStages.
enum Routing : int { stereoRouting = 0, midRouting = 1, sideRouting = 2, leftRouting = 3, rightRouting = 4 };

// One envelope step: fast towards a louder level, slow back down.
inline float followEnvelope (float envelope, double y, float attack, float release) noexcept
{
    const double y2 = y * y;
    // The envelope holds squared level, and c weights the old value, so a coefficient near 1 moves
    // slowly; attack is used only while the input is louder, e.g. envelope 0, y 0.5, attack 0.9
    // gives 0.25 × 0.1 = 0.025.
    const double c = envelope < y2 ? attack : release;
    return (float) (y2 * (1.0 - c) + (double) envelope * c);
}

// Wraps the one channel in a single-channel block and runs the band's sectionCount sections in
// series, in place; channel selects which per-channel filter state (0 or 1) is used and updated.
void runCascade (BandFilter& band, int channel, double* data, int n) noexcept
{
    double* channels[] = { data };
    juce::dsp::AudioBlock<double> block (channels, 1, (size_t) n);
    juce::dsp::ProcessContextReplacing<double> context (block);
    for (int s = 0; s < band.sectionCount; ++s)
        band.sectionFilters[(size_t) channel][(size_t) s].process (context);
}
} // namespace

void VornelEQAudioProcessor::setBandSoloMode (int mode)
{
    // Only mode 1 is kept; every other value stores 0.
    bandSoloMode.store (mode == 1 ? 1 : 0);
    markAllBandsDirty();
}

uint32_t VornelEQAudioProcessor::computeBandSoloMask() const noexcept
{
    // In mode 1 the mask is always empty.
    if (bandSoloMode.load (std::memory_order_relaxed) == 1)
        return 0;

    uint32_t mask = 0;
    // Bit b is set for each band that is soloed and not bypassed; e.g. bands 0 and 3 soloed with
    // band 3 bypassed gives mask 1.
    for (int b = 0; b < numBands; ++b)
        if (readBand (b, Solo) > 0.5f && readBand (b, Bypass) <= 0.5f)
            mask |= 1u << b;
    return mask;
}

// Updates the band's envelope once per block of n samples from a sidechain tap instead of from its
// own audio; tracking carries freshness between calls.
void VornelEQAudioProcessor::followSidechainKey (int b, int n, const SidechainTapState* tap) noexcept
{
    auto& band = bands[(size_t) b];
    auto& tracking = band.sidechainTracking;
    auto& e = band.envelopeSquared;
    const double fs2 = 2.0 * sampleRate;

    {
        // A new source (or a re-resolved one) must publish once before it is trusted.
        const int serialNow = band.sidechainPeerSerial.load (std::memory_order_relaxed);
        const int32_t revisionNow = band.sidechainRevision.load (std::memory_order_relaxed);
        // A changed peer serial or revision resets tracking, so the next tap sequence read is only
        // taken as a baseline.
        if (serialNow != tracking.sourceSerial || revisionNow != tracking.revision)
            tracking = { serialNow, revisionNow, 0, 0, false, false };

        // The key stays usable for 0.25 × fs2 samples without a new publication, e.g. 24000 at 48
        // kHz, and never less than one block; staleness is capped at fs2 so it cannot grow without
        // bound.
        const int window = juce::jmax (n, (int) std::floor (0.25 * fs2));
        const int cap = (int) std::floor (fs2);

        if (tap != nullptr && serialNow >= 1)
        {
            const uint64_t sequence = tap->sequence.load (std::memory_order_acquire);
            // The first sequence seen is recorded without marking the key fresh, so the key is
            // trusted only once the sequence moves.
            if (! tracking.sequenceSeen)
            {
                tracking.tapSequence = sequence;
                tracking.sequenceSeen = true;
            }
            else if (sequence != tracking.tapSequence)
            {
                // A moved sequence means a new publication: staleness restarts and the key becomes
                // fresh.
                tracking.tapSequence = sequence;
                tracking.staleSamples = 0;
                tracking.keyFresh = true;
            }
            else
            {
                tracking.staleSamples = juce::jmin (cap, tracking.staleSamples + n);
            }
        }
        else
        {
            tracking.staleSamples = juce::jmin (cap, tracking.staleSamples + n);
        }

        // Example at 48 kHz with n = 512: after 47 blocks with no new sequence staleness reaches
        // 24064, which is not below 24000, so the band decays instead.
        if (tap != nullptr && tracking.keyFresh && tracking.staleSamples < window)
        {
            const double k = juce::jmax (tap->envelopeLeft.load (std::memory_order_relaxed), tap->envelopeRight.load (std::memory_order_relaxed));
            const double k2 = k * k;
            // Raising c to the power n applies n one-pole steps towards a constant target at once,
            // e.g. attack 0.99 over n = 2 gives 0.9801; the louder tap channel keys both envelope
            // entries.
            const double c = std::pow ((double) (e[0] < k2 ? band.attackCoefficient : band.releaseCoefficient), (double) n);
            e[0] = e[1] = (float) (k2 * (1.0 - c) + (double) e[0] * c);
        }
        else
        {
            // No usable key: the band relaxes; it never falls back to its own signal.
            const float decayed = (float) ((double) e[0] * std::pow ((double) band.releaseCoefficient, (double) n));
            // Tiny values are flushed so the squared envelope reaches exactly zero.
            e[0] = e[1] = decayed < 1.0e-12f ? 0.0f : decayed;
        }
    }
}

void VornelEQAudioProcessor::detectKeyLevel (int b, const double* left, const double* right, bool stereo, int n,
                                             const SidechainTapState* tap) noexcept
{
    auto& band = bands[(size_t) b];
    auto& tracking = band.sidechainTracking;
    auto& e = band.envelopeSquared;

    if (band.sidechainWanted.load (std::memory_order_relaxed))
    {
        followSidechainKey (b, n, tap);
        return;
    }

    // Clearing tracking means a later switch to a sidechain key starts from an untrusted source
    // again.
    tracking = {};

    auto& det1 = band.detectorFilters[0];
    auto& det2 = band.detectorFilters[1];
    const float attack = band.attackCoefficient, release = band.releaseCoefficient;
    const int routing = band.routing;

    // Only a stereo buffer with stereo routing keeps separate envelopes per channel.
    if (stereo && routing == stereoRouting)
    {
        for (int i = 0; i < n; ++i)
        {
            e[0] = followEnvelope (e[0], det1.processSample (left[i]), attack, release);
            e[1] = followEnvelope (e[1], det2.processSample (right[i]), attack, release);
        }
        return;
    }

    // A single detector; a mono buffer reads its right channel as a copy of the left.
    const double* r = stereo ? right : left;
    if (routing == midRouting)
    {
        for (int i = 0; i < n; ++i)
            e[0] = followEnvelope (e[0], det1.processSample ((left[i] + r[i]) * 0.5), attack, release);
        // Both entries are made equal so the later maximum in updateBandDynamics reads the one
        // detector.
        e[1] = e[0];
    }
    else if (routing == sideRouting)
    {
        for (int i = 0; i < n; ++i)
            e[1] = followEnvelope (e[1], det2.processSample ((left[i] - r[i]) * 0.5), attack, release);
        e[0] = e[1];
    }
    else if (stereo && routing == rightRouting)
    {
        for (int i = 0; i < n; ++i)
            e[1] = followEnvelope (e[1], det2.processSample (right[i]), attack, release);
        e[0] = e[1];
    }
    else
    {
        // Covers left routing, right routing on a mono buffer, stereo routing on a mono buffer and
        // any unknown routing value.
        for (int i = 0; i < n; ++i)
            e[0] = followEnvelope (e[0], det1.processSample (left[i]), attack, release);
        e[1] = e[0];
    }
}

// Places the threshold a computed offset below the detected level and moves it there smoothly over
// time.
float VornelEQAudioProcessor::followAutomaticThreshold (int b, double levelDb, int n) noexcept
{
    auto& band = bands[(size_t) b];
    const double fs2 = 2.0 * sampleRate;

    const double f = finiteOrDefault (b, Freq);
    // p is the frequency's logarithmic position over 20 Hz to 20 kHz, e.g. 1000 Hz gives log10(50)
    // / 3 ≈ 0.566.
    const double p = f < 20.0 ? 0.0 : std::log10 (juce::jmin (f, 20000.0) / 20.0) / 3.0;
    const double h = bandParams[(size_t) b][Q] != nullptr ? (finiteOrDefault (b, Q) - 0.5) * 0.125 : 0.025875002;

    // Example: 1000 Hz, Q 0.707 (h ≈ 0.026) and range 6 dB give 0.347 + 0.036 + 2.88 + 2.2 ≈ 5.46
    // dB, kept within 2.4 to 11.5.
    const double offset = juce::jlimit (2.4, 11.5, 0.8 * (1.0 - juce::jmin (1.0, p)) + 1.4 * juce::jlimit (0.0, 1.0, h)
                                                       + 0.48 * std::abs ((double) band.rangeDb) + 2.2);
    const double candidate = juce::jlimit (-60.0, 0.0, levelDb - offset);

    // An invalid or non-finite auto threshold is seeded from the manual threshold before it moves.
    if (! band.autoThresholdValid || ! std::isfinite (band.autoThresholdDb))
    {
        band.autoThresholdDb = juce::jlimit (-60.0f, 0.0f, band.thresholdDb);
        band.autoThresholdValid = true;
    }

    // Falls quickly with the programme, rises slowly.
    const double tau = candidate < band.autoThresholdDb ? 0.22 : 0.95;
    // Example: n = 512, fs2 = 96000, falling tau 0.22 gives k ≈ 0.976, so the threshold covers
    // about 2.4% of the gap this block.
    const double k = std::exp (-(double) n / juce::jmax (fs2, 1.0) / tau);
    band.autoThresholdDb += (float) (juce::jlimit (0.0, 1.0, 1.0 - k) * (candidate - band.autoThresholdDb));
    return juce::jlimit (-60.0f, 0.0f, band.autoThresholdDb);
}

double VornelEQAudioProcessor::finiteOrDefault (int b, int k) const noexcept
{
    const double v = readBand (b, k);
    // A non-finite parameter value is replaced by the fallback for that parameter index.
    return std::isfinite (v) ? v : (double) bandFallbacks[(size_t) k];
}

// Filters the two channels in place according to routing; a mono buffer uses channel 0 state
// alone, and soloListen makes the output carry only the routed part.
void VornelEQAudioProcessor::filterBand (BandFilter& band, double* left, double* right, bool stereo, int n) noexcept
{
    if (! stereo)
    {
        runCascade (band, 0, left, n);
        return;
    }

    const bool listen = band.soloListen;
    double* mid = scratchMid.data();
    double* side = scratchSide.data();

    switch (band.routing)
    {
        case midRouting:
            // Mid/side encode and decode are exact inverses: L = 1, R = 0.5 gives M = 0.75, S =
            // 0.25 and back.
            for (int i = 0; i < n; ++i)
            {
                mid[i] = (left[i] + right[i]) * 0.5;
                side[i] = (left[i] - right[i]) * 0.5;
            }
            runCascade (band, 0, mid, n);
            for (int i = 0; i < n; ++i)
            {
                left[i] = listen ? mid[i] : mid[i] + side[i];
                right[i] = listen ? mid[i] : mid[i] - side[i];
            }
            break;

        case sideRouting:
            for (int i = 0; i < n; ++i)
            {
                mid[i] = (left[i] + right[i]) * 0.5;
                side[i] = (left[i] - right[i]) * 0.5;
            }
            // Side uses channel 1 filter state; when listening, the side appears on the left and
            // inverted on the right.
            runCascade (band, 1, side, n);
            for (int i = 0; i < n; ++i)
            {
                left[i] = listen ? side[i] : mid[i] + side[i];
                right[i] = listen ? -side[i] : mid[i] - side[i];
            }
            break;

        case leftRouting:
            runCascade (band, 0, left, n);
            if (listen)
                std::fill (right, right + n, 0.0);
            break;

        case rightRouting:
            runCascade (band, 1, right, n);
            if (listen)
                std::fill (left, left + n, 0.0);
            break;

        default:
            // Stereo routing filters each channel with its own state.
            runCascade (band, 0, left, n);
            runCascade (band, 1, right, n);
            break;
    }
}

// Turns the band's envelope into a smoothed dynamic gain, publishes telemetry, and returns the
// band's bit if its gain ramp finished within these n samples.
uint32_t VornelEQAudioProcessor::updateBandDynamics (int b, int n) noexcept
{
    // The band's envelope is already up to date for these n samples.
    auto& band = bands[(size_t) b];
    uint32_t ended = 0;
    // Low and high cut bands never get dynamics.
    const bool isCut = band.type == dsp::lowCut || band.type == dsp::highCut;

    if (band.dynamicActive && ! band.soloListen && ! isCut)
    {
        const float peak = juce::jmax (band.envelopeSquared[0], band.envelopeSquared[1], 0.0f);
        // Example: peak 0.25 gives sqrt 0.5, about −6.02 dB; silence is floored at −100 dB.
        const double levelDb = juce::jmax (-100.0, 20.0 * std::log10 (std::sqrt ((double) peak) + 1.0e-7));

        float thresholdDb;
        if (band.dynamicAuto)
        {
            thresholdDb = followAutomaticThreshold (b, levelDb, n);
        }
        else
        {
            // Leaving auto invalid makes a later switch to auto reseed from this manual threshold.
            band.autoThresholdValid = false;
            band.autoThresholdDb = band.thresholdDb;
            thresholdDb = band.thresholdDb;
        }

        const double over = levelDb - thresholdDb;
        telemetryDetectorDb[(size_t) b].store ((float) juce::jlimit (-120.0, 24.0, levelDb), std::memory_order_relaxed);
        telemetryOverDb[(size_t) b].store ((float) juce::jlimit (-120.0, 48.0, over), std::memory_order_relaxed);
        telemetryThresholdDb[(size_t) b].store (thresholdDb, std::memory_order_relaxed);

        // 2:1 above the threshold with a quadratic soft knee, limited by the range.
        const double range = band.rangeDb;
        // Auto knee example: range 6 dB boosting gives 3 + 1.44 + 1 = 5.44 dB; a manual threshold
        // always uses 4 dB.
        const double knee = band.dynamicAuto ? juce::jlimit (3.0, 9.0, 3.0 + 0.24 * std::abs (range) + (range > 0.0 ? 1.0 : 0.0))
                                             : 4.0;
        // The quadratic meets the 2:1 line at over = knee / 2 with value knee / 4, so the curve is
        // continuous; knee 4 at over 0 gives 0.25 dB.
        double g = 0.0;
        if (over >= knee / 2.0)
            g = over * 0.5;
        else if (over > -knee / 2.0)
            g = (over + knee / 2.0) * (over + knee / 2.0) / (2.0 * knee) * 0.5;

        // The sign follows the range and the size is capped by it, e.g. range −6 and over 20 give
        // g 10, then −6; a range within ±0.001 gives 0.
        const double target = std::abs (range) <= 0.001 ? 0.0 : std::copysign (juce::jmin (g, std::abs (range)), range);
        band.dynamicGain.setTarget (target);
    }
    else
    {
        // Idle bands ramp to zero gain and clear their envelope and auto threshold.
        band.dynamicGain.setTarget (0.0);
        band.envelopeSquared = { 0.0f, 0.0f };
        band.autoThresholdValid = false;
        telemetryDetectorDb[(size_t) b].store (silentDb, std::memory_order_relaxed);
        telemetryOverDb[(size_t) b].store (silentDb, std::memory_order_relaxed);
        telemetryThresholdDb[(size_t) b].store (silentDb, std::memory_order_relaxed);
    }

    const bool wasMoving = band.dynamicGain.isMoving();
    band.dynamicGain.skip (n);
    // The bit is set only for a ramp that was moving at the block start and arrived during this
    // block.
    if (wasMoving && ! band.dynamicGain.isMoving())
        ended = 1u << b;

    telemetryDynamicGainDb[(size_t) b].store ((float) band.dynamicGain.getCurrentValue(), std::memory_order_relaxed);
    return ended;
}

// Per-band reference path: each band detects, updates its dynamics, then filters the output of the
// bands before it.
uint32_t VornelEQAudioProcessor::processEQReference (juce::dsp::AudioBlock<float>& block, int start, int count,
                                            const SidechainTapState* const* taps) noexcept
{
    if (activeBandCount == 0 || count <= 0 || block.getNumChannels() == 0)
        return 0;

    const bool stereo = block.getNumChannels() > 1;
    // Only the first n samples are processed when count exceeds the scratch capacity; the rest are
    // left as they were.
    const int n = juce::jmin (count, (int) scratchLeft.size());
    double* left = scratchLeft.data();
    double* right = scratchRight.data();

    // The whole band chain runs in double precision; the buffer is float only at its ends.
    const float* inL = block.getChannelPointer (0) + start;
    for (int i = 0; i < n; ++i)
        left[i] = inL[i];
    if (stereo)
    {
        const float* inR = block.getChannelPointer (1) + start;
        for (int i = 0; i < n; ++i)
            right[i] = inR[i];
    }

    uint32_t rampsEnded = 0;

    // Bands run in activeBands order, and each detector hears the signal as earlier bands left it,
    // before its own band filters it.
    for (int position = 0; position < activeBandCount; ++position)
    {
        const int b = activeBands[(size_t) position];
        auto& band = bands[(size_t) b];
        const bool isCut = band.type == dsp::lowCut || band.type == dsp::highCut;
        const bool detects = band.dynamicActive && ! band.soloListen && ! isCut;
        if (detects)
            detectKeyLevel (b, left, right, stereo, n, taps != nullptr ? taps[b] : nullptr);
        rampsEnded |= updateBandDynamics (b, n);

        filterBand (band, left, right, stereo, n);
    }

    float* outL = block.getChannelPointer (0) + start;
    for (int i = 0; i < n; ++i)
        outL[i] = (float) left[i];
    if (stereo)
    {
        float* outR = block.getChannelPointer (1) + start;
        for (int i = 0; i < n; ++i)
            outR[i] = (float) right[i];
    }

    return rampsEnded;
}

// Only referenceBands is read in this file; it decides which processEQ path runs.
void VornelEQAudioProcessor::setReferenceEngine (bool useReferenceBands, bool useReferenceOversampler) noexcept
{
    referenceBands = useReferenceBands;
    referenceOversampler = useReferenceOversampler;
}

// Appends one band's stages to bandPipeline, whose two lanes carry left and right (or mid and side
// after a transform); the detector is added before the sections so it hears the band's input, as
// in the reference path.
void VornelEQAudioProcessor::addBandStages (BandFilter& band, bool stereo, bool detect) noexcept
{
    using dsp::Lanes;
    using dsp::LaneTransform;
    auto& chain = bandPipeline;

    const auto addSections = [&] (Lanes lanes) {
        for (int s = 0; s < band.sectionCount; ++s)
            chain.addSection (band.sectionCoefficients[(size_t) s]->getRawCoefficients(), band.sectionHistory[(size_t) s], lanes);
    };
    const auto addDetector = [&] (Lanes lanes, bool midSideInput) {
        if (detect)
            chain.addDetector (band.detectorCoefficients->getRawCoefficients(), band.detectorHistory, band.envelopeSquared.data(),
                               band.attackCoefficient, band.releaseCoefficient, lanes, midSideInput);
    };

    if (! stereo)
    {
        // Both lanes carry the one channel, so a detector that hears mid or side hears what a
        // mono buffer read as two equal channels gives.
        addDetector (band.routing == sideRouting ? Lanes::second : Lanes::first,
                     band.routing == midRouting || band.routing == sideRouting);
        addSections (Lanes::firstMirrored);
        return;
    }

    const bool listen = band.soloListen;
    switch (band.routing)
    {
        // Mid/side bands wrap their stages in an encode and a decode (or a listen transform),
        // mirroring filterBand.
        case midRouting:
            chain.addTransform (LaneTransform::toMidSide);
            addDetector (Lanes::first, false);
            addSections (Lanes::first);
            chain.addTransform (listen ? LaneTransform::listenMid : LaneTransform::fromMidSide);
            break;

        case sideRouting:
            chain.addTransform (LaneTransform::toMidSide);
            addDetector (Lanes::second, false);
            addSections (Lanes::second);
            chain.addTransform (listen ? LaneTransform::listenSide : LaneTransform::fromMidSide);
            break;

        case leftRouting:
            addDetector (Lanes::first, false);
            addSections (Lanes::first);
            if (listen)
                chain.addTransform (LaneTransform::listenLeft);
            break;

        case rightRouting:
            addDetector (Lanes::second, false);
            addSections (Lanes::second);
            if (listen)
                chain.addTransform (LaneTransform::listenRight);
            break;

        default:
            addDetector (Lanes::both, false);
            addSections (Lanes::both);
            break;
    }
}

uint32_t VornelEQAudioProcessor::processEQ (juce::dsp::AudioBlock<float>& block, int start, int count,
                                            const SidechainTapState* const* taps) noexcept
{
    if (referenceBands)
        return processEQReference (block, start, count, taps);

    if (activeBandCount == 0 || count <= 0 || block.getNumChannels() == 0)
        return 0;

    const bool stereo = block.getNumChannels() > 1;
    // Frames are interleaved pairs, so capacity is half the scratch size.
    const int n = juce::jmin (count, (int) scratchFrames.size() / 2);
    double* frames = scratchFrames.data();

    // The whole band chain runs in double precision; the buffer is float only at its ends.
    const float* inL = block.getChannelPointer (0) + start;
    // A mono buffer fills both lanes with the same channel.
    const float* inR = stereo ? block.getChannelPointer (1) + start : inL;
    for (int i = 0; i < n; ++i)
    {
        frames[2 * i] = inL[i];
        frames[2 * i + 1] = inR[i];
    }

    // Every active band, with the level detectors of the dynamic ones, runs as one chain.
    // Nothing a band's detector finds changes its filters before the next sub-block, so the
    // dynamics are settled after the chain has run.
    std::array<bool, (size_t) numBands> keyed {}, heard {};
    bandPipeline.clear();
    for (int position = 0; position < activeBandCount; ++position)
    {
        const int b = activeBands[(size_t) position];
        auto& band = bands[(size_t) b];
        const bool isCut = band.type == dsp::lowCut || band.type == dsp::highCut;
        const bool detects = band.dynamicActive && ! band.soloListen && ! isCut;
        // Sidechain-keyed bands get no detector stage; heard bands detect inside the pipeline.
        keyed[(size_t) b] = detects && band.sidechainWanted.load (std::memory_order_relaxed);
        heard[(size_t) b] = detects && ! keyed[(size_t) b];
        addBandStages (band, stereo, heard[(size_t) b]);
    }
    bandPipeline.process (frames, n);

    uint32_t rampsEnded = 0;
    for (int position = 0; position < activeBandCount; ++position)
    {
        const int b = activeBands[(size_t) position];
        auto& band = bands[(size_t) b];
        // Keyed bands update from their tap once per block; heard bands clear tracking as
        // detectKeyLevel does, and every other band still ramps through updateBandDynamics.
        if (keyed[(size_t) b])
            followSidechainKey (b, n, taps != nullptr ? taps[b] : nullptr);
        else if (heard[(size_t) b])
            band.sidechainTracking = {};
        rampsEnded |= updateBandDynamics (b, n);
    }

    float* outL = block.getChannelPointer (0) + start;
    for (int i = 0; i < n; ++i)
        outL[i] = (float) frames[2 * i];
    if (stereo)
    {
        float* outR = block.getChannelPointer (1) + start;
        for (int i = 0; i < n; ++i)
            outR[i] = (float) frames[2 * i + 1];
    }

    return rampsEnded;
}
