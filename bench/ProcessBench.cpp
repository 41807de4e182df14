// Processing cost of the plug-in, as realtime factors: audio seconds per CPU second.
#include <benchmark/benchmark.h>

#include <juce_events/juce_events.h>

#include "processor/PluginProcessor.h"
#include "tools/host/TestSignals.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using Setup = void (*) (VornelEQAudioProcessor&);

void allBandsOff (VornelEQAudioProcessor&) {}

void runScenario (benchmark::State& state, Setup setup)
{
    VornelEQAudioProcessor processor;
    setup (processor);
    processor.prepareToPlay (sampleRate, blockSize);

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
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, source, ch, position, blockSize);
        position += blockSize;
        processor.processBlock (block, midi);
    };

    for (int i = 0; i < 200; ++i) // warm up caches, smoothers and the oversampler's history
        next();

    for (auto _ : state)
    {
        next();
        benchmark::DoNotOptimize (block.getReadPointer (0));
    }

    const double audioSeconds = (double) state.iterations() * blockSize / sampleRate;
    state.counters["rtf"] = benchmark::Counter (audioSeconds, benchmark::Counter::kIsRate);
}
} // namespace

struct Scenario
{
    const char* name;
    Setup setup;
};

// Later features add their scenarios here; names stay stable so figures can be compared.
const Scenario scenarios[] = {
    { "all-bands-off", &allBandsOff },
};

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    for (const auto& scenario : scenarios)
        benchmark::RegisterBenchmark ((std::string ("BM_Process/") + scenario.name).c_str(), runScenario, scenario.setup)
            ->Unit (benchmark::kMicrosecond);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
