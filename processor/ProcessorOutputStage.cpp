/*
 * Output-side stages of the chunk pipeline. A latency-matched dry copy is taken before upsampling,
 * and the character stage runs on the oversampled block. After downsampling, the wet signal is
 * blended with or replaced by that dry copy for bypass. applyOutputChain then multiplies by
 * polarity, output gain and the solo crossfade, in that order. Band solo switching is a small
 * state machine: a pending mask starts a fade out, the mask is committed only once the output is
 * silent, then the fade returns to full and the state goes back to idle.
 */
#include "processor/PluginProcessor.h"

void VornelEQAudioProcessor::captureLatencyMatchedDry (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    // Only the first two channels are delayed or copied; dryBuffer and dryDelayLine are sized for
    // two channels in prepareToPlay.
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const int lineLength = dryDelayLine.getNumSamples();

    // The delay line holds reportedLatency + 1 samples. Reading at write minus L, wrapped,
    // therefore reads the slot just after the write slot, which is the oldest sample. Example: L =
    // 3, length 4, write index 1 gives read index -2 + 4 = 2.
    if (reportedLatency > 0 && lineLength > 1)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            int readIndex = dryDelayWriteIndex - reportedLatency;
            if (readIndex < 0)
                readIndex += lineLength;

            for (int ch = 0; ch < channels; ++ch)
            {
                // The read comes before the write for each sample, so dry output sample i is the
                // input from exactly L samples earlier. The read and write slots always differ.
                dryBuffer.setSample (ch, i, dryDelayLine.getSample (ch, readIndex));
                dryDelayLine.setSample (ch, dryDelayWriteIndex, buffer.getSample (ch, i));
            }

            // The write index advances once per sample frame, shared by both channels, and wraps
            // to stay inside 0..length-1.
            if (++dryDelayWriteIndex >= lineLength)
                dryDelayWriteIndex = 0;
        }
        return;
    }

    // With no latency the dry copy is the input itself. A buffer flagged as cleared gives a
    // cleared dry buffer instead of a copy of silence.
    if (buffer.hasBeenCleared())
    {
        dryBuffer.clear (0, numSamples);
        return;
    }

    for (int ch = 0; ch < channels; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);
}

// b is the bypass smoother value, advanced once per frame and shared by all channels: 0 is fully
// wet and 1 fully dry. Example: b = 0.25 gives 0.75 of the wet signal plus 0.25 of the dry copy.
void VornelEQAudioProcessor::blendBypassCrossfade (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto b = (float) bypassSmoother.getNextValue();
        for (int ch = 0; ch < numChannels; ++ch)
        {
            const float wet = buffer.getSample (ch, i);
            buffer.setSample (ch, i, wet * (1.0f - b) + dryBuffer.getSample (ch, i) * b);
        }
    }
}

// Used when settled in bypass. The downsampled wet signal is overwritten channel by channel with
// the latency-matched dry copy, or cleared when the dry buffer carries the cleared flag.
void VornelEQAudioProcessor::copyDryToOutput (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    for (int ch = 0; ch < numChannels; ++ch)
    {
        if (dryBuffer.hasBeenCleared())
            buffer.clear (ch, 0, numSamples);
        else
            buffer.copyFrom (ch, 0, dryBuffer, ch, 0, numSamples);
    }
}

// Keeps the character ramps in time while the stage is not applied. The caller passes the
// oversampled length because these ramps are set in processing-rate samples.
void VornelEQAudioProcessor::skipCharacterSmoothers (int numSamples) noexcept
{
    characterMixSmoother.skip (numSamples);
    characterDriveSmoother.skip (numSamples);
    characterColourSmoother.skip (numSamples);
}

bool VornelEQAudioProcessor::isCharacterStageIdle() const noexcept
{
    // Idle needs all three ramps settled, mix at or below 1e-4, and no remaining state in the
    // stage itself.
    return ! characterMixSmoother.isMoving() && ! characterDriveSmoother.isMoving() && ! characterColourSmoother.isMoving()
        && characterMixSmoother.getCurrentValue() <= 1.0e-4 && characterStage.isClear();
}

void VornelEQAudioProcessor::applyCharacterStage (juce::dsp::AudioBlock<float>& block, int start, int count) noexcept
{
    // Clean and settled: nothing to do, and no stale state for the next time it is switched on.
    if (! characterMixSmoother.isMoving() && ! characterDriveSmoother.isMoving() && ! characterColourSmoother.isMoving()
        && characterMixSmoother.getCurrentValue() <= 1.0e-4)
    {
        characterStage.reset();
        return;
    }

    // At most two channels are processed. For mono the second pointer is null and is never read,
    // because the channel loop stops at channels.
    const int channels = juce::jmin (2, (int) block.getNumChannels());
    float* data[2] = { block.getChannelPointer (0) + start, channels > 1 ? block.getChannelPointer (1) + start : nullptr };

    for (int i = 0; i < count; ++i)
    {
        // All three smoothers advance once per frame. Both channels therefore see the same mix,
        // drive and colour at each sample.
        const double mix = characterMixSmoother.getNextValue();
        const double drive = characterDriveSmoother.getNextValue();
        const double colour = characterColourSmoother.getNextValue();
        for (int ch = 0; ch < channels; ++ch)
            data[ch][i] = (float) characterStage.processSample (ch, data[ch][i], mix, drive, colour);
    }
}

void VornelEQAudioProcessor::startSoloCrossfadeIfNeeded() noexcept
{
    // A fade out starts only once per change. Further mask changes during the fade only update
    // pendingSoloMask, which is committed when silence is reached. A change during a fade in turns
    // the smoother back toward 0 from its current value.
    if (pendingSoloMask != committedSoloMask && soloCrossfadeState != soloFadingOut)
    {
        soloCrossfadeSmoother.setTarget (0.0);
        soloCrossfadeState = soloFadingOut;
    }
}

void VornelEQAudioProcessor::commitPendingSoloMask() noexcept
{
    committedSoloMask = pendingSoloMask;
    soloActive = committedSoloMask != 0;
    markAllBandsDirty(); // also tells peers: the instance sounds different now
}

void VornelEQAudioProcessor::applyOutputChain (juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, bool processingActive) noexcept
{
    // Multiplies every channel by the same smoother value per sample, advancing the smoother
    // exactly numSamples times.
    const auto multiplyBy = [&] (vornel::dsp::LinearSmoother& smoother) {
        for (int i = 0; i < numSamples; ++i)
        {
            const auto v = (float) smoother.getNextValue();
            for (int ch = 0; ch < numChannels; ++ch)
                buffer.getWritePointer (ch)[i] *= v;
        }
    };

    // Polarity turns through zero over 5 ms; a bypassed instance never inverts.
    polaritySmoother.setTarget (phaseInvertRequested && processingActive ? -1.0 : 1.0);
    // While bypassed the ramp is skipped rather than applied, so it is already finished when
    // processing resumes. Otherwise the multiply is skipped once the value has settled at 1.
    if (! processingActive)
        polaritySmoother.skip (numSamples);
    else if (polaritySmoother.isMoving() || std::abs (polaritySmoother.getCurrentValue() - 1.0) > 1.0e-5)
        multiplyBy (polaritySmoother);

    // The 1e-4 tolerance is about 0.0009 dB. Within it, a settled unity gain is not multiplied at
    // all.
    if (! processingActive)
        outputGainSmoother.skip (numSamples);
    else if (outputGainSmoother.isMoving() || std::abs (outputGainSmoother.getCurrentValue() - 1.0) > 1.0e-4)
        multiplyBy (outputGainSmoother);

    if (! processingActive)
    {
        // Nothing of the bands is heard while bypassed, so the switch needs no fade.
        if (pendingSoloMask != committedSoloMask)
            commitPendingSoloMask();
        // Snapping to 1 in idle means that when processing resumes, no half-finished fade is
        // heard.
        soloCrossfadeSmoother.snapTo (1.0);
        soloCrossfadeState = soloIdle;
        return;
    }

    // The multiply runs while a fade is in progress or until the smoother settles. Idle at exactly
    // 1 would be a multiply by one, so it is skipped.
    if (soloCrossfadeState != soloIdle || soloCrossfadeSmoother.isMoving())
        multiplyBy (soloCrossfadeSmoother);

    // By this point the current block has already been multiplied down to about zero. The bands
    // therefore switch at silence, and the new mask is heard only from the next block.
    if (soloCrossfadeState == soloFadingOut && ! soloCrossfadeSmoother.isMoving() && soloCrossfadeSmoother.getCurrentValue() <= 1.0e-5)
    {
        // Silent now: switch the bands, then fade back in from the next block.
        commitPendingSoloMask();
        // Starts the fade in from exactly 0 toward 1 over the 5 ms ramp.
        soloCrossfadeSmoother.snapTo (0.0);
        soloCrossfadeSmoother.setTarget (1.0);
        soloCrossfadeState = soloFadingIn;
    }
    else if (soloCrossfadeState == soloFadingIn && ! soloCrossfadeSmoother.isMoving())
    {
        // Idle returns once the fade in settles, which stops the per-sample multiply above.
        soloCrossfadeState = soloIdle;
    }
}
