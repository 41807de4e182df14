#include "processor/PluginProcessor.h"

void VornelEQAudioProcessor::captureLatencyMatchedDry (const juce::AudioBuffer<float>& buffer, int numSamples) noexcept
{
    const int channels = juce::jmin (2, buffer.getNumChannels());
    const int lineLength = dryDelayLine.getNumSamples();

    if (reportedLatency > 0 && lineLength > 1)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            int readIndex = dryDelayWriteIndex - reportedLatency;
            if (readIndex < 0)
                readIndex += lineLength;

            for (int ch = 0; ch < channels; ++ch)
            {
                dryBuffer.setSample (ch, i, dryDelayLine.getSample (ch, readIndex));
                dryDelayLine.setSample (ch, dryDelayWriteIndex, buffer.getSample (ch, i));
            }

            if (++dryDelayWriteIndex >= lineLength)
                dryDelayWriteIndex = 0;
        }
        return;
    }

    if (buffer.hasBeenCleared())
    {
        dryBuffer.clear (0, numSamples);
        return;
    }

    for (int ch = 0; ch < channels; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, numSamples);
}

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
