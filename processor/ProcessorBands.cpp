/*
 * Turns band parameters into filter coefficients without allocating: each band's parameters are
 * read, made finite, clamped and smoothed, then its biquad sections, and for dynamic bands the
 * detector band-pass, are rewritten in place in coefficient objects that resetBandFilters creates
 * once and both channels' filters share. updateBand decides whether a band is active,
 * solo-listening or dynamic, and rebuildActiveBandList gathers those indices into activeBands and
 * dynamicBands. advanceBandSmoothers moves the smoothers and reports which bands just finished a
 * ramp, while followBandCoefficients and runSmoothingUpdate recompute only the moving bands, or
 * all of them while the gain scale moves. resetBandFilters must run before any coefficient write,
 * since it creates the objects written to.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

using namespace vornel::params;
namespace dsp = vornel::dsp;

namespace
{
// One bit per band, e.g. 0xFF for eight bands; it needs numBands below 32 so the shift stays in
// range.
constexpr uint32_t bandBits = (1u << numBands) - 1u;
// Published as detector, over and threshold levels while a band is idle or just snapped.
constexpr float silentDb = -120.0f;

// Writes b0, b1, b2, a1, a2 into the five raw slots of a second-order object whose leading
// denominator is one; this only holds because resetBandFilters created every target at that size.
void writeSection (BandFilter::CoefficientsPtr& target, const dsp::Biquad& s) noexcept
{
    // Rewritten in place: both channels' filters hold this object and see it at their next sample.
    auto* c = target->getRawCoefficients();
    c[0] = s.b0;
    c[1] = s.b1;
    c[2] = s.b2;
    c[3] = s.a1;
    c[4] = s.a2;
}

// Clears the filter state of every channel and every section, plus the section histories, so the
// next sample starts from silence.
void resetSectionState (BandFilter& band) noexcept
{
    for (auto& channel : band.sectionFilters)
        for (auto& filter : channel)
            filter.reset();
    for (auto& history : band.sectionHistory)
        history.clear();
}

// Maps NaN and infinities to the fallback so no non-finite parameter reaches the designs.
double finiteOr (double value, double fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace

double VornelEQAudioProcessor::getButterworthQ (int order, int section)
{
    return dsp::getButterworthQ (order, section);
}

VornelEQAudioProcessor::BandTelemetry VornelEQAudioProcessor::getBandTelemetry (int bandIndex) const noexcept
{
    // An out-of-range index is clamped to the nearest band; the four values are loaded separately
    // and can come from different publishes.
    const auto i = (size_t) juce::jlimit (0, numBands - 1, bandIndex);
    return { telemetryDynamicGainDb[i].load(), telemetryDetectorDb[i].load(), telemetryOverDb[i].load(), telemetryThresholdDb[i].load() };
}

void VornelEQAudioProcessor::publishBandTelemetry (int bandIndex, float dynamicGainDb, float detectorDb, float overDb, float thresholdDb) noexcept
{
    // Expects bandIndex inside 0..numBands-1; unlike getBandTelemetry, it does not clamp.
    const auto i = (size_t) bandIndex;
    telemetryDynamicGainDb[i].store (dynamicGainDb, std::memory_order_relaxed);
    telemetryDetectorDb[i].store (detectorDb, std::memory_order_relaxed);
    telemetryOverDb[i].store (overDb, std::memory_order_relaxed);
    telemetryThresholdDb[i].store (thresholdDb, std::memory_order_relaxed);
}

void VornelEQAudioProcessor::resetBandFilters()
{
    // Fresh biquad-shaped identity objects: the filters' state is sized for second order here,
    // so no later coefficient write can make a filter reallocate on the audio thread.
    for (auto& band : bands)
    {
        for (size_t s = 0; s < band.sectionCoefficients.size(); ++s)
        {
            // An identity section: b0 = a0 = 1 and all else zero passes input unchanged.
            band.sectionCoefficients[s] = new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0);
            for (auto& channel : band.sectionFilters)
            {
                channel[s].coefficients = band.sectionCoefficients[s];
                channel[s].reset();
            }
        }

        band.detectorCoefficients = new juce::dsp::IIR::Coefficients<double> (1.0, 0.0, 0.0, 1.0, 0.0, 0.0);
        for (auto& detector : band.detectorFilters)
        {
            detector.coefficients = band.detectorCoefficients;
            detector.reset();
        }
        band.detectorHistory.clear();
        for (auto& history : band.sectionHistory)
            history.clear();

        band.sectionCount = 1;
        band.active = band.filtersPrimed = band.soloListen = band.lastSoloListen = false;
        // The -1 markers match no real type, slope or routing, frequency, rate or time, so the
        // next updateBand clears the state, redesigns the detector and recomputes both time
        // coefficients.
        band.lastType = band.lastSlope = band.lastRouting = -1;
        band.bellCache = {};
        band.detectorFrequency = -1.0f;
        band.detectorRate = -1.0;
        band.envelopeSquared = { 0.0f, 0.0f };
        band.attackMsUsed = band.releaseMsUsed = -1.0;
        band.autoTiming = {};
        band.autoThresholdValid = false;
    }
}

void VornelEQAudioProcessor::snapBandSmoothers()
{
    const double scale = gainScaleSmoother.getCurrentValue();

    for (int b = 0; b < numBands; ++b)
    {
        auto& sm = bandSmoothers[(size_t) b];
        sm.frequency.snapTo (readBand (b, Freq));
        // The gain smoother runs on the scaled gain, so it snaps to what updateBand aims it at.
        sm.gain.snapTo (juce::jlimit (-60.0, 60.0, finiteOr ((double) readBand (b, Gain) * scale, 0.0)));
        sm.q.snapTo (readBand (b, Q));

        auto& band = bands[(size_t) b];
        // The dynamic state is zeroed too, and telemetry shows silence until the next update.
        band.dynamicGain.snapTo (0.0);
        band.envelopeSquared = { 0.0f, 0.0f };
        publishBandTelemetry (b, 0.0f, silentDb, silentDb, silentDb);
    }
}

void VornelEQAudioProcessor::updateBand (int b, double rate)
{
    auto& band = bands[(size_t) b];
    auto& sm = bandSmoothers[(size_t) b];

    const auto param = [this, b] (int k) -> float { return readBand (b, k); };
    const auto finiteParam = [this, b] (int k) -> double {
        return finiteOr ((double) readBand (b, k), (double) bandFallbacks[(size_t) k]);
    };

    // 1-5: what the parameters ask for.
    const double frequencyTarget = juce::jlimit (20.0, 20000.0, finiteParam (Freq));

    // Anything outside 0..4 falls back to a peak band.
    int type = (int) std::lround (finiteParam (Type));
    if (type < 0 || type > 4)
        type = dsp::peak;
    const int slope = juce::jlimit (0, 4, (int) std::lround (finiteParam (Slope)));
    const bool isCut = type == dsp::lowCut || type == dsp::highCut;

    const double gainParam = param (Gain);
    const double scale = gainScaleSmoother.getCurrentValue();
    // A non-finite gain or scale gives 0 dB rather than a NaN section.
    const double staticGain = (std::isfinite (gainParam) && std::isfinite (scale))
                                  ? juce::jlimit (-60.0, 60.0, gainParam * scale)
                                  : 0.0;

    const double dynamicGainDb = juce::jlimit (-24.0, 24.0, finiteOr (band.dynamicGain.getCurrentValue(), 0.0));
    // Cuts use the Butterworth Q, so the Q parameter has no effect on them.
    const double qTarget = isCut ? dsp::butterworthQ : juce::jlimit (0.025, 40.0, finiteParam (Q));

    // 6: smoothers follow.
    sm.frequency.setTarget (frequencyTarget);
    sm.gain.setTarget (staticGain);
    sm.q.setTarget (qTarget);

    // 7: what the sections are computed from now.
    const double fNow = finiteOr (sm.frequency.getCurrentValue(), sm.frequency.getTargetValue());
    // The upper limit stays below Nyquist of the design rate as well as at 20 kHz; at a sampleRate
    // of 44.1 kHz the rate is 88.2 kHz, 0.49 of that is 43.2 kHz, so 20 kHz caps.
    const double f = juce::jlimit (20.0, juce::jmin (0.49 * rate, 20000.0), fNow);
    const double q = juce::jlimit (0.025, 40.0, finiteOr (sm.q.getCurrentValue(), sm.q.getTargetValue()));
    const double gNow = finiteOr (sm.gain.getCurrentValue(), sm.gain.getTargetValue());
    // Up to 60 dB static plus 24 dB dynamic makes the ±84 dB range; cuts carry no gain.
    const double totalGain = isCut ? 0.0 : juce::jlimit (-84.0, 84.0, dynamicGainDb + gNow);

    // 8: does the band take part, and how.
    auto* bypassPointer = bandParams[(size_t) b][Bypass];
    // A missing bypass parameter counts as bypassed.
    const bool bypassed = bypassPointer == nullptr || bypassPointer->load (std::memory_order_relaxed) > 0.5f;
    band.routing = juce::jlimit (0, 4, (int) std::lround (finiteParam (Routing)));
    const bool soloBit = ((committedSoloMask >> b) & 1u) != 0;
    band.soloListen = soloActive && ! bypassed && soloBit;
    // While any solo is on, only soloed bands run, and a soloed band that is not bypassed is also
    // listened to; e.g. with band 2 soloed, band 2 is active and listening and every other band is
    // inactive.
    band.active = ! bypassed && (! soloActive || soloBit);
    band.type = type;

    // 9: dynamics inputs.
    band.thresholdDb = (float) juce::jlimit (-60.0, 0.0, finiteParam (DynThreshold));
    band.rangeDb = (float) juce::jlimit (-24.0, 24.0, finiteParam (DynRange));
    if (isCut)
    {
        band.dynamicActive = band.dynamicAuto = false;
    }
    else
    {
        const bool enabled = param (DynEnabled) > 0.5f;
        // Dynamics are off while listening or when the range is within 0.001 dB of zero.
        band.dynamicActive = enabled && ! band.soloListen && std::abs (band.rangeDb) > 0.001f;
        band.dynamicAuto = band.dynamicActive && param (DynAuto) > 0.5f;
    }

    // 10
    band.sectionCount = isCut ? dsp::cutSectionCount (slope) : 1;

    // 11: an inactive band forgets its history and its dynamics.
    if (! band.active)
    {
        // State is only cleared once per deactivation, not on every update while the band stays
        // off.
        if (band.filtersPrimed)
            resetSectionState (band);
        band.filtersPrimed = false;
        band.dynamicGain.snapTo (0.0);
        band.envelopeSquared = { 0.0f, 0.0f };
        band.autoThresholdValid = false;
        publishBandTelemetry (b, 0.0f, silentDb, silentDb, silentDb);
        return;
    }

    // 12: a new shape starts from silence; a moved parameter keeps the history (no click).
    band.filtersPrimed = true;
    // Any of these changes gives the filters a different shape, so their old state would click;
    // they restart from silence instead.
    if (type != band.lastType || slope != band.lastSlope || band.routing != band.lastRouting || band.soloListen != band.lastSoloListen)
    {
        resetSectionState (band);
        band.lastType = type;
        band.lastSlope = slope;
        band.lastRouting = band.routing;
        band.lastSoloListen = band.soloListen;
    }

    // 13
    if (band.soloListen)
    {
        // Listening always uses one section, even for a cut band.
        band.sectionCount = 1;
        writeSection (band.sectionCoefficients[0], dsp::designSoloListen (f, rate, q));
    }
    else
    {
        switch (type)
        {
            case dsp::lowCut:
            case dsp::highCut:
            {
                std::array<dsp::Biquad, dsp::maxSections> sections;
                // Only the first sectionCount sections are designed and written; higher sections
                // keep what they held.
                dsp::designCut (type, f, rate, band.sectionCount, sections.data());
                for (int s = 0; s < band.sectionCount; ++s)
                    writeSection (band.sectionCoefficients[(size_t) s], sections[(size_t) s]);
                break;
            }
            case dsp::lowShelf:  writeSection (band.sectionCoefficients[0], dsp::designLowShelf (f, rate, q, totalGain)); break;
            case dsp::highShelf: writeSection (band.sectionCoefficients[0], dsp::designHighShelf (f, rate, q, totalGain)); break;
            case dsp::peak:      writeSection (band.sectionCoefficients[0], dsp::designBell (f, rate, q, totalGain, &band.bellCache)); break;
            default:             writeSection (band.sectionCoefficients[0], dsp::identitySection()); break;
        }
    }

    // 14
    if (band.dynamicActive)
        updateDynamicTiming (b, f, q, rate);
}

void VornelEQAudioProcessor::updateDynamicTiming (int b, double f, double q, double rate)
{
    auto& band = bands[(size_t) b];

    // The detector is redesigned only after moving more than 0.01 Hz or on a rate change;
    // detectorFrequency is a float, so it compares against the rounded value.
    if (std::abs (f - (double) band.detectorFrequency) > 0.01 || rate != band.detectorRate)
    {
        writeSection (band.detectorCoefficients, dsp::designDetectorBandPass (f, rate));
        band.detectorFrequency = (float) f;
        band.detectorRate = rate;
    }

    double attackMs, releaseMs;
    if (band.dynamicAuto)
    {
        auto& cache = band.autoTiming;
        // The automatic times are recomputed only when frequency, Q or range have moved past small
        // tolerances, as detectorFrequency is for the detector.
        if (! cache.valid || std::abs (f - cache.f) > 0.01 || std::abs (q - cache.q) > 0.001
            || std::abs ((double) band.rangeDb - cache.rangeDb) > 0.001)
        {
            const auto timing = dsp::automaticAttackRelease (f, q, band.rangeDb);
            cache = { true, f, q, (double) band.rangeDb, timing.attackMs, timing.releaseMs };
        }
        attackMs = cache.attackMs;
        releaseMs = cache.releaseMs;
    }
    else
    {
        // Non-finite manual times fall back to 5 ms attack and 100 ms release.
        attackMs = finiteOr (readBand (b, DynAttack), 5.0);
        releaseMs = finiteOr (readBand (b, DynRelease), 100.0);
    }

    if (std::abs (attackMs - band.attackMsUsed) > 0.001)
    {
        // One-pole coefficient exp(-1/(t·rate)); e.g. 5 ms at a rate of 96 kHz is exp(-1/480),
        // about 0.99792.
        band.attackCoefficient = (float) std::exp (-1.0 / (0.001 * attackMs * rate));
        band.attackMsUsed = attackMs;
    }
    if (std::abs (releaseMs - band.releaseMsUsed) > 0.001)
    {
        band.releaseCoefficient = (float) std::exp (-1.0 / (0.001 * releaseMs * rate));
        band.releaseMsUsed = releaseMs;
    }
}

void VornelEQAudioProcessor::rebuildActiveBandList()
{
    // Both lists hold band indices in ascending order, dynamicBands being a subset of activeBands.
    activeBandCount = dynamicBandCount = 0;
    for (int b = 0; b < numBands; ++b)
    {
        if (! bands[(size_t) b].active)
            continue;
        activeBands[(size_t) activeBandCount++] = b;
        if (bands[(size_t) b].dynamicActive)
            dynamicBands[(size_t) dynamicBandCount++] = b;
    }
}

void VornelEQAudioProcessor::updateAllBands()
{
    // Bands are designed at twice sampleRate; a rate of zero or less leaves every band untouched.
    const double rate = 2.0 * sampleRate;
    if (rate <= 0.0)
        return;

    for (int b = 0; b < numBands; ++b)
        updateBand (b, rate);
    rebuildActiveBandList();
}

void VornelEQAudioProcessor::updateDirtyBands (uint32_t mask)
{
    const double rate = 2.0 * sampleRate;
    // Bits above the last band are dropped.
    mask &= bandBits;
    if (mask == 0 || rate <= 0.0)
        return;

    for (int b = 0; b < numBands; ++b)
        if ((mask >> b) & 1u)
            updateBand (b, rate);
    rebuildActiveBandList();
}

bool VornelEQAudioProcessor::anyBandSmootherMoving() const noexcept
{
    for (const auto& sm : bandSmoothers)
        if (sm.isMoving())
            return true;
    return false;
}

void VornelEQAudioProcessor::runSmoothingUpdate()
{
    // A moving gain scale changes every band's target gain, so every band is recomputed.
    if (gainScaleSmoother.isMoving())
    {
        updateAllBands();
        return;
    }

    // A moving dynamic gain reshapes its band just like a moving parameter does.
    uint32_t moving = 0;
    for (int b = 0; b < numBands; ++b)
        if (bandSmoothers[(size_t) b].isMoving() || bands[(size_t) b].dynamicGain.isMoving())
            moving |= 1u << b;
    updateDirtyBands (moving);
}

void VornelEQAudioProcessor::followBandCoefficients()
{
    // Dynamic bands are recomputed even when no smoother moves, since their gain follows the
    // detector.
    if (dynamicBandCount > 0 || anyBandSmootherMoving() || gainScaleSmoother.isMoving())
        runSmoothingUpdate();
}

uint32_t VornelEQAudioProcessor::advanceBandSmoothers (int numSamples)
{
    uint32_t ended = 0;

    const bool scaleWasMoving = gainScaleSmoother.isMoving();
    gainScaleSmoother.skip (numSamples);
    // When the gain-scale ramp ends this call, every band is marked, since all their gains just
    // reached target.
    if (scaleWasMoving && ! gainScaleSmoother.isMoving())
        ended = bandBits;

    for (int b = 0; b < numBands; ++b)
    {
        auto& sm = bandSmoothers[(size_t) b];
        const bool wasMoving[] = { sm.frequency.isMoving(), sm.gain.isMoving(), sm.q.isMoving() };
        sm.frequency.skip (numSamples);
        sm.gain.skip (numSamples);
        sm.q.skip (numSamples);
        if ((wasMoving[0] && ! sm.frequency.isMoving()) || (wasMoving[1] && ! sm.gain.isMoving())
            || (wasMoving[2] && ! sm.q.isMoving()))
            ended |= 1u << b;
    }

    // Bits for bands whose ramp finished within this call; followBandCoefficients no longer sees
    // them as moving, so passing this mask to updateDirtyBands gives them one update at the final
    // values.
    return ended;
}
