#pragma once

#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

namespace vornel::test
{
inline juce::RangedAudioParameter& parameter (VornelEQAudioProcessor& p, const juce::String& id)
{
    auto* param = p.getParameterTree().getParameter (id);
    if (param == nullptr)
        throw std::runtime_error (("no parameter " + id).toStdString());
    return *param;
}

/** A registry borrow that is released however the test ends, so a failed assertion cannot
    leave an instance whose destructor waits forever. */
struct BorrowedPeer
{
    explicit BorrowedPeer (VornelEQAudioProcessor* peer) : p (peer) {}
    ~BorrowedPeer()
    {
        if (p != nullptr)
            p->releaseRegistryPeer();
    }
    BorrowedPeer (const BorrowedPeer&) = delete;
    BorrowedPeer& operator= (const BorrowedPeer&) = delete;

    VornelEQAudioProcessor* p;
};

/** Sets a plain value the way the host and editor do: normalise, then notify listeners. */
inline void setPlain (VornelEQAudioProcessor& p, const juce::String& id, float plainValue)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (plainValue));
}

inline void processInBlocks (VornelEQAudioProcessor& p, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        p.processBlock (view, midi);
    }
}

/** Largest |out[i] - in[i - delay]| over samples from skip on, both channels. */
inline float maxDelayedDifference (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int delay, int skip)
{
    float worst = 0.0f;
    for (int ch = 0; ch < juce::jmin (in.getNumChannels(), out.getNumChannels()); ++ch)
        for (int i = juce::jmax (skip, delay); i < out.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (out.getSample (ch, i) - in.getSample (ch, i - delay)));
    return worst;
}
} // namespace vornel::test
