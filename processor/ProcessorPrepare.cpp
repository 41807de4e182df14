/*
 * Preparation for playback. It picks one of two 2x oversampling paths and reports that path's
 * latency to the host. It sizes the dry delay line and scratch buffers to the maximum block and
 * sets the ramp length of every smoother. Smoothers that run inside the oversampled domain get
 * ramps in samples at twice the rate, the others at the host rate. It ends by snapping all
 * smoothed values to the current parameters and rebuilding every band. readGlobalTargets turns raw
 * parameters into smoother targets and is shared by the snap here and the per-block retarget.
 */
#include "processor/PluginProcessor.h"

namespace
{
std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler()
{
    // 2x, one half-band equiripple FIR stage, maximum quality, integer latency: the latency is
    // then a whole number of host samples and stays constant whatever the parameters do.
    return std::make_unique<juce::dsp::Oversampling<float>> (
        2, 1, juce::dsp::Oversampling<float>::filterHalfBandFIREquiripple, true, true);
}

int floorSamples (double seconds, double rate)
{
    // Truncates to whole samples. For example, 0.05 s at 96000 Hz gives 4800, and 0.005 s at 48000
    // Hz gives 240.
    return (int) std::floor (seconds * rate);
}
} // namespace

int VornelEQAudioProcessor::computeOversamplerLatency (int blockSize)
{
    // A throwaway oversampler gives the latency for a block size without touching the live one.
    // Because it allocates, this belongs off the audio thread.
    auto probe = makeOversampler();
    probe->initProcessing ((size_t) juce::jmax (1, blockSize));
    return (int) std::lround (probe->getLatencyInSamples());
}

void VornelEQAudioProcessor::prepareToPlay (double newSampleRate, int maximumExpectedSamplesPerBlock)
{
    // A zero or negative block size from the host is treated as 1.
    const int maxBlock = juce::jmax (1, maximumExpectedSamplesPerBlock);

    // A non-positive rate falls back to 44100 Hz for the analyser.
    resetAnalyzer (newSampleRate > 0.0 ? newSampleRate : 44100.0);
    preparedBlockSize = maxBlock;

    cacheParameterPointers();

    // The path choice is latched here. processChunk, downsample and releaseResources read the
    // prepared copy, so a later change to referenceOversampler takes effect only at the next
    // prepare.
    preparedReferenceOversampler = referenceOversampler;
    if (preparedReferenceOversampler)
    {
        // The new oversampler is fully initialised before it replaces the member.
        auto newOversampler = makeOversampler();
        newOversampler->initProcessing ((size_t) maxBlock);
        oversampler = std::move (newOversampler);
        reportedLatency = (int) std::lround (oversampler->getLatencyInSamples());
    }
    else
    {
        oversampler.reset();
        halfBandOversampler.prepare (2, maxBlock);
        reportedLatency = (int) std::lround (halfBandOversampler.getLatencyInSamples());
    }
    oversamplerPrepared = true;
    // The host is told the same latency that captureLatencyMatchedDry delays the dry signal by.
    setLatencySamples (reportedLatency);

    // Two channels by the maximum block size. This is enough because processBlock never hands
    // processChunk more than preparedBlockSize samples.
    dryBuffer.setSize (2, maxBlock, false, true, false);
    dryBuffer.clear();
    // L + 1 slots give an L-sample delay. With L = 0 the line has one slot, and
    // captureLatencyMatchedDry takes its direct copy path.
    dryDelayLine.setSize (2, reportedLatency + 1, false, true, false);
    dryDelayLine.clear();
    dryDelayWriteIndex = 0;

    resetBandFilters();
    for (auto* scratch : { &scratchLeft, &scratchRight, &scratchMid, &scratchSide })
        scratch->assign ((size_t) (2 * maxBlock), 0.0);
    scratchFrames.assign ((size_t) (4 * maxBlock), 0.0);
    // Both solo masks start empty, so startSoloCrossfadeIfNeeded sees no pending change.
    committedSoloMask = pendingSoloMask = 0;
    soloActive = false;

    // Processing rate is the 2x oversampled rate at which the band, gain scale and character
    // stages run.
    const double processingRate = 2.0 * sampleRate;
    for (auto& sm : bandSmoothers)
    {
        // 50 ms ramps in processing samples; for example, 48 kHz gives 2 * 48000 * 0.05 = 4800.
        sm.frequency.setRampLength (floorSamples (0.05, processingRate));
        sm.gain.setRampLength (floorSamples (0.05, processingRate));
        sm.q.setRampLength (floorSamples (0.05, processingRate));
    }
    for (auto& band : bands)
        band.dynamicGain.setRampLength (floorSamples (0.025, processingRate));

    // These four are advanced per host sample in the output stage, so their ramps use the host
    // rate.
    bypassSmoother.setRampLength (floorSamples (0.05, sampleRate));
    polaritySmoother.setRampLength (floorSamples (0.005, sampleRate));
    soloCrossfadeSmoother.setRampLength (floorSamples (0.005, sampleRate));
    outputGainSmoother.setRampLength (floorSamples (0.02, sampleRate));
    gainScaleSmoother.setRampLength (floorSamples (0.02, processingRate));
    for (auto* character : { &characterMixSmoother, &characterDriveSmoother, &characterColourSmoother })
        character->setRampLength (floorSamples (0.02, processingRate));
    characterStage.prepare (processingRate);
    subBlockMode = false;

    prepareMeters();
    tapEnvelope.prepare (sampleRate);
    prepareSoloRoute (maxBlock);

    // Snapping first, then marking and updating all bands, means the bands start at their
    // parameter values with no ramp from stale ones.
    snapAllSmoothingToAPVTS();
    markAllBandsDirty();
    updateAllBands();
}

VornelEQAudioProcessor::GlobalTargets VornelEQAudioProcessor::readGlobalTargets() const noexcept
{
    using namespace vornel::params;
    GlobalTargets t;
    // Switch parameters count as on above 0.5.
    t.bypassed = readGlobal (GlobalBypass) > 0.5f;
    t.invertPhase = readGlobal (GlobalPhaseInvert) > 0.5f;

    const float outDb = readGlobal (MasterOut);
    // A non-finite value gives unity, and -100 dB or lower gives silence. Otherwise dB are
    // converted to a linear factor, e.g. -6 dB gives about 0.501.
    t.outputGain = ! std::isfinite (outDb) ? 1.0 : outDb <= -100.0f ? 0.0 : std::pow (10.0, outDb / 20.0);

    // Percent to factor: 100 gives 1.0, and a non-finite result falls back to 1.0.
    const double scale = readGlobal (GainScale) / 100.0;
    t.gainScale = std::isfinite (scale) ? scale : 1.0;

    t.character = vornel::dsp::characterSettingsForMode (readGlobal (CharacterMode));
    return t;
}

void VornelEQAudioProcessor::snapAllSmoothingToAPVTS()
{
    const auto t = readGlobalTargets();
    bypassSmoother.snapTo (t.bypassed ? 1.0 : 0.0);
    // Polarity is inverted only when not bypassed, matching the rule in applyOutputChain.
    polaritySmoother.snapTo (! t.bypassed && t.invertPhase ? -1.0 : 1.0);
    outputGainSmoother.snapTo (t.outputGain);
    gainScaleSmoother.snapTo (t.gainScale);
    characterMixSmoother.snapTo (t.character.mix);
    characterDriveSmoother.snapTo (t.character.drive);
    characterColourSmoother.snapTo (t.character.colour);
    characterStage.reset();

    // The solo fade starts idle at full level.
    soloCrossfadeSmoother.snapTo (1.0);
    soloCrossfadeState = soloIdle;

    snapBandSmoothers();
}

void VornelEQAudioProcessor::releaseResources()
{
    // Only the path that prepareToPlay chose is reset.
    if (oversampler != nullptr)
        oversampler->reset();
    if (oversamplerPrepared && ! preparedReferenceOversampler)
        halfBandOversampler.reset();
}
