/*
 * Per-block audio processing. processBlock splits blocks larger than the prepared size into views
 * and gives each one to processChunk, which runs numbered steps. Controls, targets and dirty bands
 * are updated first, and the input is saved as a latency-matched dry copy before upsampling. The
 * oversampled block is equalised, in 128-sample sub-blocks while anything moves, and run through
 * the character stage, then downsampled. Bypass blending, the output chain, sidechain tap, global
 * solo routing, click detection, meters and the analyser follow. Click reports pass from the audio
 * thread to a reader through an acquire/release flag.
 */
#include "processor/PluginProcessor.h"

using namespace vornel::params;

namespace
{
void raiseToMaximum (std::atomic<uint32_t>& target, uint32_t value) noexcept
{
    // On failure compare_exchange_weak reloads seen, so the loop ends once value is no longer
    // larger. The stored value only ever rises.
    uint32_t seen = target.load (std::memory_order_relaxed);
    while (value > seen && ! target.compare_exchange_weak (seen, value, std::memory_order_relaxed))
    {
    }
}
} // namespace

void VornelEQAudioProcessor::followLocalInstanceSwitch() noexcept
{
    const float value = readGlobal (ActiveInstanceId);
    if (! std::isfinite (value))
        return;
    // The value is truncated toward zero.
    const int requested = (int) value;

    // No change when the value is already the selected one or while parameter callbacks are
    // suppressed.
    if (requested == activeInstanceIndex.load (std::memory_order_relaxed) || suppressParameterCallbacks.load())
        return;

    // The stored index is held to 0..31.
    activeInstanceIndex.store (juce::jlimit (0, 31, requested));
    markAllBandsDirty();
}

void VornelEQAudioProcessor::retargetGlobalSmoothers() noexcept
{
    // Polarity is not retargeted here, because its target also depends on processingActive;
    // applyOutputChain sets it.
    const auto t = readGlobalTargets();
    bypassSmoother.setTarget (t.bypassed ? 1.0 : 0.0);
    outputGainSmoother.setTarget (t.outputGain);
    gainScaleSmoother.setTarget (t.gainScale);
    characterMixSmoother.setTarget (t.character.mix);
    characterDriveSmoother.setTarget (t.character.drive);
    characterColourSmoother.setTarget (t.character.colour);
    phaseInvertRequested = t.invertPhase;
}

bool VornelEQAudioProcessor::isProcessingActive() const noexcept
{
    // Active when the target is not bypass or while the bypass ramp is still moving. A crossfade
    // in either direction therefore runs the full chain.
    return bypassSmoother.getTargetValue() < 0.5 || bypassSmoother.isMoving();
}

void VornelEQAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // A host that sends more than it announced gets the block in prepared-size pieces, so no
    // buffer ever has to grow on the audio thread. Views of up to 32 channels do not allocate.
    const int total = buffer.getNumSamples();
    // preparedBlockSize <= 0 means not prepared; the whole buffer goes to processChunk, which then
    // returns early.
    if (preparedBlockSize <= 0 || total <= preparedBlockSize)
    {
        processChunk (buffer, midi);
        return;
    }

    // MIDI goes only with the first piece; later pieces get an empty buffer.
    juce::MidiBuffer noMidi;
    for (int start = 0; start < total; start += preparedBlockSize)
    {
        const int length = juce::jmin (preparedBlockSize, total - start);
        // The view points into the host's channel data at an offset, so each piece is processed in
        // place.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), buffer.getNumChannels(), start, length);
        processChunk (view, start == 0 ? midi : noMidi);
    }
}

void VornelEQAudioProcessor::processChunk (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // 1
    juce::ScopedNoDenormals noDenormals;

    // 2
    const bool timeThisBlock = readGlobal (UiShowFps) > 0.5f;
    // Ticks are read only when the frame-rate display is on; otherwise startTicks is unused.
    const juce::int64 startTicks = timeThisBlock ? juce::Time::getHighResolutionTicks() : 0;

    const int n = buffer.getNumSamples();
    const int numChannels = juce::jmin (2, buffer.getNumChannels());

    // 3
    const auto capture = takeCaptureLeases();

    // 4: only control changes matter, and only to MIDI learn and mapped parameters.
    handleMidiControllers (midi);

    // 5
    followLocalInstanceSwitch();

    // 6
    retargetGlobalSmoothers();

    // 7: band solo mask; the bands switch while the output is faded out (step 16).
    pendingSoloMask = computeBandSoloMask();
    startSoloCrossfadeIfNeeded();

    // 8
    blockBandsWereDirty = bandsDirty.exchange (false);
    // Exchanging both flags lets marks that arrive after this point wait for the next block.
    // Without pending bands, coefficients still follow the moving smoothers.
    if (const auto dirty = pendingDirtyBandMask.exchange (0); dirty != 0)
        updateDirtyBands (dirty);
    else
        followBandCoefficients();

    // Decided once per chunk and read by runBandStage and the click report.
    subBlockMode = dynamicBandCount > 0 || anyBandSmootherMoving() || gainScaleSmoother.isMoving();

    // On this early return the buffer is left holding the input.
    if (! oversamplerPrepared || numChannels == 0 || n == 0)
    {
        // Not prepared (the host must call prepareToPlay first) or nothing to do: the input
        // passes through; meters still account for the time.
        if (! capture.meters)
            skipMeters (n);
        return;
    }

    // 9: sidechain keys, borrowed for this block only (returned at step 15).
    const bool processingActive = isProcessingActive();
    // Keys are borrowed only when dynamic bands will actually be equalised.
    if (processingActive && activeBandCount > 0 && dynamicBandCount > 0)
        borrowSidechainSources (n);

    // 10
    if (capture.spectrum)
        captureAnalyzerAudio (buffer, numChannels, n, true);

    // 11
    captureLatencyMatchedDry (buffer, n);

    // 12
    auto hostBlock = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, (size_t) numChannels);
    // The oversampled block has twice as many samples as the host block.
    auto oversampled = preparedReferenceOversampler ? oversampler->processSamplesUp (hostBlock)
                                                     : halfBandOversampler.processSamplesUp (hostBlock);

    // 13
    runBandStage (oversampled);

    // 14: the signal still goes down through the oversampler when bypassed, so its history
    // stays continuous and the latency never changes.
    if (processingActive)
    {
        // The character stage covers the whole oversampled length at the processing rate.
        applyCharacterStage (oversampled, 0, (int) oversampled.getNumSamples());
        downsample (hostBlock);
        // Blending happens only during the ramp. When settled fully wet, the downsampled output
        // stands as it is.
        if (bypassSmoother.isMoving())
            blendBypassCrossfade (buffer, numChannels, n);
    }
    else
    {
        // Advancing by the oversampled count matches ramps set in processing-rate samples.
        skipCharacterSmoothers ((int) oversampled.getNumSamples());
        downsample (hostBlock);
        // Downsampling still runs so the oversampler history stays continuous, and the dry copy
        // then replaces its output.
        copyDryToOutput (buffer, numChannels, n);
    }

    // 15
    if (borrowedSidechainPeerCount > 0)
        releaseSidechainSources();

    // 16
    applyOutputChain (buffer, numChannels, n, processingActive);

    // 17
    updateSidechainTap (buffer, numChannels, n);

    // 18: the analyser shows what the soloed instance plays, not the silence it fades to.
    bool postCaptured = false;
    // This instance is the global solo and a monitor exists, so the analyser captures before
    // routing; postCaptured stops step 21 from capturing again.
    if (capture.spectrum && globalSoloInstance.load() == this && globalVornelMonitorInstance.load() != nullptr)
    {
        captureAnalyzerAudio (buffer, numChannels, n, false);
        postCaptured = true;
    }
    routeGlobalSolo (buffer, numChannels, n);

    // 19
    if (deepClickDiagnostics && n > 0)
        detectClick (buffer, n, processingActive && activeBandCount > 0);

    // 20
    if (capture.meters)
        measureMeters (buffer, numChannels, n);
    else
        skipMeters (n);

    // 21
    if (capture.spectrum && ! postCaptured)
        captureAnalyzerAudio (buffer, numChannels, n, false);

    // 22
    if (timeThisBlock)
    {
        const double micros = juce::Time::highResolutionTicksToSeconds (juce::Time::getHighResolutionTicks() - startTicks) * 1.0e6;
        // Microseconds are clamped to 0..60e6 before the unsigned cast, and only a new maximum is
        // stored.
        raiseToMaximum (audioBlockMaxMicros, (uint32_t) juce::jlimit (0.0, 60.0e6, std::round (micros)));
    }
}

void VornelEQAudioProcessor::downsample (juce::dsp::AudioBlock<float>& hostBlock) noexcept
{
    if (preparedReferenceOversampler)
        oversampler->processSamplesDown (hostBlock);
    else
        halfBandOversampler.processSamplesDown (hostBlock);
}

void VornelEQAudioProcessor::runBandStage (juce::dsp::AudioBlock<float>& oversampled)
{
    // 128 processing samples are 64 host samples.
    constexpr int subBlockLength = 128;
    const int length = (int) oversampled.getNumSamples();
    const auto* taps = sidechainTaps.data();

    if (isProcessingActive() && activeBandCount > 0)
    {
        if (! subBlockMode)
        {
            // processEQ returns a mask of bands to recompute, which goes straight to
            // updateDirtyBands.
            updateDirtyBands (processEQ (oversampled, 0, length, taps));
            return;
        }

        // While anything moves, coefficients follow it at least every 128 processing samples.
        for (int start = 0; start < length; start += subBlockLength)
        {
            const int count = juce::jmin (subBlockLength, length - start);
            // The first sub-block uses the coefficients computed in step 8, so following starts
            // from the second.
            if (start > 0)
                followBandCoefficients();
            const uint32_t reported = processEQ (oversampled, start, count, taps);
            // Recomputes the bands processEQ reported together with those whose ramps ended in
            // this sub-block.
            updateDirtyBands (reported | advanceBandSmoothers (count));
        }
        return;
    }

    // Without sub-block mode nothing is moving, so there is nothing to advance.
    if (! subBlockMode)
        return;

    // Nothing is equalised: the ramps still finish, and dynamic gains relax to 0 dB.
    uint32_t ended = advanceBandSmoothers (length);
    for (int b = 0; b < numBands; ++b)
    {
        auto& gain = bands[(size_t) b].dynamicGain;
        // Dynamic gains relax toward 0 dB, and telemetry shows the value reached.
        gain.setTarget (0.0);
        const bool wasMoving = gain.isMoving();
        gain.skip (length);
        telemetryDynamicGainDb[(size_t) b].store ((float) gain.getCurrentValue(), std::memory_order_relaxed);
        // A band whose gain ramp ended in this block is marked so it gets one final coefficient
        // update.
        if (wasMoving && ! gain.isMoving())
            ended |= 1u << b;
    }
    updateDirtyBands (ended);
}

void VornelEQAudioProcessor::detectClick (const juce::AudioBuffer<float>& buffer, int numSamples, bool equaliserRan) noexcept
{
    // Only channel 0 is checked.
    const float* x = buffer.getReadPointer (0);
    // Starting from the previous block's last sample counts a jump across the block boundary; that
    // case is reported as index -1.
    float previous = lastOutputSample;
    float largest = 0.0f;
    int at = -1;
    for (int i = 0; i < numSamples; ++i)
    {
        const float step = std::abs (x[i] - previous);
        if (step > largest)
        {
            largest = step;
            at = i == 0 ? -1 : i;
        }
        previous = x[i];
    }

    // Jumps above 0.02 are reported. Only one report is held until takeClickReport clears the
    // flag; later clicks are dropped meanwhile.
    if (largest > 0.02f && ! clickReportReady.load (std::memory_order_acquire))
    {
        auto& r = clickReport;
        r.jump = largest;
        r.blockNumber = clickBlockCounter;
        r.sampleIndex = at;
        r.bandsWereDirty = blockBandsWereDirty;
        r.subBlockMode = subBlockMode;
        r.equaliserRan = equaliserRan;
        r.firstActiveBand = activeBandCount > 0 ? activeBands[0] : -1;
        if (r.firstActiveBand >= 0)
        {
            const auto& sm = bandSmoothers[(size_t) r.firstActiveBand];
            r.bandFrequency = (float) sm.frequency.getCurrentValue();
            r.bandGainDb = (float) sm.gain.getCurrentValue();
            const float type = readBand (r.firstActiveBand, Type);
            // A non-finite type is reported as 2.
            r.bandType = std::isfinite (type) ? (int) std::lround (type) : 2;
        }
        // The release store publishes every field written above to an acquire load in
        // takeClickReport.
        clickReportReady.store (true, std::memory_order_release);
    }

    // Safe to index because the caller only calls this with n > 0.
    lastOutputSample = x[numSamples - 1];
    ++clickBlockCounter;
}

std::optional<VornelEQAudioProcessor::ClickReport> VornelEQAudioProcessor::takeClickReport()
{
    if (! clickReportReady.load (std::memory_order_acquire))
        return std::nullopt;
    // The report is copied before the flag is cleared, because the audio thread may write a new
    // report as soon as it sees the flag false.
    const auto report = clickReport;
    clickReportReady.store (false, std::memory_order_release);
    return report;
}
