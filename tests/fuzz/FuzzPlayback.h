#pragma once

// What every fuzzer asks of the audio path after the state it fed: one block of a sine plays
// through, and nothing that comes out is NaN or infinite.
#include <cmath>
#include <cstdlib>

#include "processor/PluginProcessor.h"

namespace vornel::fuzz
{
inline void playAndRequireFiniteOutput (VornelEQAudioProcessor& processor, juce::AudioBuffer<float>& block)
{
    for (int i = 0; i < block.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, i, 0.25f * std::sin (0.05f * (float) i));
    juce::MidiBuffer midi;
    processor.processBlock (block, midi);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < block.getNumSamples(); ++i)
            if (! std::isfinite (block.getSample (ch, i)))
                std::abort();
}
} // namespace vornel::fuzz
