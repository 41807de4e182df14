#pragma once

// A host session in a benchmark: every instance plays one block in turn, each from its own
// stretch of one pink noise as tracks of a session would, warmed up first; `rtf` is session
// audio per CPU second (the share of one core is its inverse).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tools/host/TestSignals.h"

namespace vornel::bench
{
/** Plays `warmUpBlocks` blocks with `next`, then times one block per iteration and reports
    `rtf`, audio seconds per CPU second. */
template <typename NextBlock>
void timeBlocks (benchmark::State& state, NextBlock&& next, const juce::AudioBuffer<float>& block, int warmUpBlocks, int blockSize, double sampleRate)
{
    for (int i = 0; i < warmUpBlocks; ++i)
        next();
    for (auto _ : state)
    {
        next();
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["rtf"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}

inline void runSession (benchmark::State& state, const std::vector<std::unique_ptr<VornelEQAudioProcessor>>& session, double sampleRate, int blockSize)
{
    vornel::host::SignalSpec spec;
    spec.kind = vornel::host::SignalKind::pinkNoise;
    spec.sampleRate = sampleRate;
    spec.seconds = 2.0;
    const auto source = vornel::host::generateSignal (spec);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    const auto next = [&] {
        if (position + blockSize > source.getNumSamples())
            position = 0;
        for (size_t i = 0; i < session.size(); ++i)
        {
            const int offset = (position + (int) i * 1531) % (source.getNumSamples() - blockSize);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom (ch, 0, source, ch, offset, blockSize);
            session[i]->processBlock (block, midi);
        }
        position += blockSize;
    };

    timeBlocks (state, next, block, 100, blockSize, sampleRate);
}
} // namespace vornel::bench
