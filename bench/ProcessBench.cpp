// Processing cost of the plug-in, as realtime factors: audio seconds per CPU second.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <juce_events/juce_events.h>

#include "editor/TickEncoding.h"
#include "editor/VornelEQWebView.h"
#include "bench/SessionRun.h"
#include "processor/PluginProcessor.h"
#include "tools/host/TestSignals.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

using Setup = void (*) (VornelEQAudioProcessor&);
using PerBlock = void (*) (VornelEQAudioProcessor&, int block);

void setPlain (VornelEQAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.getParameterTree().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void allBandsOff (VornelEQAudioProcessor&) {}

// Twelve static bells spread over the spectrum, boosts and cuts.
void bells12 (VornelEQAudioProcessor& p)
{
    for (int band = 1; band <= 12; ++band)
    {
        setPlain (p, "band" + juce::String (band) + "_type", 2.0f);
        setPlain (p, "band" + juce::String (band) + "_gain", band % 2 == 0 ? 4.0f : -4.0f);
        setPlain (p, "band" + juce::String (band) + "_q", 1.5f);
        setPlain (p, "band" + juce::String (band) + "_bypass", 0.0f);
    }
}

// Twelve dynamic bells with thresholds low enough that pink noise keeps every one working.
void dynbells12 (VornelEQAudioProcessor& p)
{
    bells12 (p);
    for (int band = 1; band <= 12; ++band)
    {
        setPlain (p, "band" + juce::String (band) + "_dynamic_enabled", 1.0f);
        setPlain (p, "band" + juce::String (band) + "_dynamic_threshold", -50.0f);
        setPlain (p, "band" + juce::String (band) + "_dynamic_range", band % 2 == 0 ? -9.0f : 6.0f);
        setPlain (p, "band" + juce::String (band) + "_dynamic_auto", band % 3 == 0 ? 1.0f : 0.0f);
    }
}

void character2 (VornelEQAudioProcessor& p)
{
    bells12 (p);
    setPlain (p, "character_mode", 2.0f);
}

void bypassed (VornelEQAudioProcessor& p)
{
    bells12 (p);
    setPlain (p, "global_bypass", 1.0f);
}

// Every block a host automation lane moves one band's frequency and another's gain.
void moveBands (VornelEQAudioProcessor& p, int block)
{
    const int band = 1 + block % 12;
    const float wobble = (float) ((block / 12) % 8);
    setPlain (p, "band" + juce::String (band) + "_freq", VornelEQAudioProcessor::getDefaultBandFrequency (band - 1) * (1.0f + 0.05f * wobble));
    setPlain (p, "band" + juce::String (1 + (block + 5) % 12) + "_gain", -6.0f + wobble);
}

// Twelve cuts at the steepest slope: 144 second-order sections.
void cuts144 (VornelEQAudioProcessor& p)
{
    for (int band = 1; band <= 12; ++band)
    {
        setPlain (p, "band" + juce::String (band) + "_type", band % 2 == 0 ? 0.0f : 4.0f);
        setPlain (p, "band" + juce::String (band) + "_slope", 4.0f);
        setPlain (p, "band" + juce::String (band) + "_freq", band % 2 == 0 ? 30.0f : 18000.0f);
        setPlain (p, "band" + juce::String (band) + "_bypass", 0.0f);
    }
}

// The editor renews both analyser leases every block: the pre, routed-pre and post lanes are
// fed and the meters run.
void captureEveryBlock (VornelEQAudioProcessor& p, int)
{
    p.setRoutedPreRoute (2);
    p.requestAnalyzerCapture (1);
}

void runScenario (benchmark::State& state, Setup setup, PerBlock perBlock, bool reference)
{
    VornelEQAudioProcessor processor;
    processor.setReferenceEngine (reference, reference);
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
    int blockIndex = 0;

    const auto next = [&] {
        if (perBlock != nullptr)
            perBlock (processor, blockIndex++);
        if (position + blockSize > source.getNumSamples())
            position = 0;
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom (ch, 0, source, ch, position, blockSize);
        position += blockSize;
        processor.processBlock (block, midi);
    };

    // Warm-up fills caches, smoothers and the oversampler's history.
    vornel::bench::timeBlocks (state, next, block, 200, blockSize, sampleRate);
}

// A session: 32 instances with twelve dynamic bells each, one 256-sample block each in turn.
// rtf is session audio per CPU second; the share of one core is its inverse.
void session32 (benchmark::State& state, bool reference)
{
    constexpr int instances = 32, sessionBlock = 256;
    std::vector<std::unique_ptr<VornelEQAudioProcessor>> processors;
    for (int i = 0; i < instances; ++i)
    {
        processors.push_back (std::make_unique<VornelEQAudioProcessor>());
        processors.back()->setReferenceEngine (reference, reference);
        dynbells12 (*processors.back());
        processors.back()->prepareToPlay (sampleRate, sessionBlock);
    }

    vornel::bench::runSession (state, processors, sampleRate, sessionBlock);
}

/** Prints what the console reporter prints, then each scenario's new ÷ reference from this
    run (median when repetitions are aggregated, else the mean of the runs). */
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns (runs);
        for (const auto& run : runs)
        {
            const auto it = run.counters.find ("rtf");
            if (it == run.counters.end())
                continue;
            const bool aggregate = run.run_type == Run::RT_Aggregate;
            if (aggregate && run.aggregate_name != "median")
                continue;
            auto name = run.run_name.function_name;
            auto& entry = figures[name];
            if (aggregate)
            {
                entry = { it->second.value, 1, true };
            }
            else if (! entry.median)
            {
                entry.sum += it->second.value;
                ++entry.count;
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        // Each pair: the baseline's suffix, then the variant compared with it.
        const std::pair<const char*, const char*> pairs[] = { { "reference", "new" }, { "internal", "keyed" } };
        for (const auto& [baseline, variant] : pairs)
        {
            bool header = false;
            for (const auto& [name, entry] : figures)
            {
                const auto suffix = std::string ("/") + baseline;
                if (name.size() <= suffix.size() || name.compare (name.size() - suffix.size(), suffix.size(), suffix) != 0)
                    continue;
                const auto base = name.substr (0, name.size() - suffix.size());
                const auto fresh = figures.find (base + "/" + variant);
                if (fresh == figures.end())
                    continue;
                if (! header)
                {
                    const auto ratio = std::string (variant) + "/" + baseline;
                    std::printf ("\n%-36s %12s %12s %15s\n", "scenario (realtime factor)", baseline, variant, ratio.c_str());
                    header = true;
                }
                const double ref = entry.sum / entry.count, now = fresh->second.sum / fresh->second.count;
                std::printf ("%-36s %12.1f %12.1f %14.3fx\n", base.c_str(), ref, now, now / ref);
                if (base.find ("session32") != std::string::npos)
                    std::printf ("%-36s %11.1f%% %11.1f%%   (share of one core at 48 kHz)\n", "", 100.0 / ref, 100.0 / now);
            }
        }
    }

private:
    struct Figure
    {
        double sum = 0.0;
        int count = 0;
        bool median = false;
    };
    std::map<std::string, Figure> figures;
};
} // namespace

struct Scenario
{
    const char* name;
    Setup setup;
    PerBlock perBlock = nullptr;
};

// Later features add their scenarios here; names stay stable so figures can be compared.
const Scenario scenarios[] = {
    { "all-bands-off", &allBandsOff },
    { "bells12", &bells12 },
    { "cuts144", &cuts144 },
    { "dynbells12", &dynbells12 },
    { "dynbells12-moving", &dynbells12, &moveBands },
    { "character2", &character2 },
    { "bypassed", &bypassed },
    { "all-bands-off-captured", &allBandsOff, &captureEveryBlock },
};

// The worker's cost of one analysis (three transforms and the bins) at each FFT size, with
// full lanes.
void spectrumAnalysis (benchmark::State& state)
{
    const int fftSize = (int) state.range (0);
    VornelEQAudioProcessor processor;
    setPlain (processor, "ui_fft_resolution", fftSize == 2048 ? 0.0f : fftSize == 4096 ? 1.0f : 2.0f);
    processor.setRoutedPreRoute (2);
    processor.prepareToPlay (sampleRate, blockSize);

    vornel::host::SignalSpec spec;
    spec.kind = vornel::host::SignalKind::pinkNoise;
    spec.sampleRate = sampleRate;
    spec.seconds = 0.5;
    auto audio = vornel::host::generateSignal (spec);
    juce::MidiBuffer midi;
    for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, blockSize);
        processor.requestSpectrumCapture (1);
        processor.processBlock (view, midi);
    }

    for (auto _ : state)
        processor.runSpectrumAnalysis();
    benchmark::DoNotOptimize (processor.getPostBins()[64].load());
}

// The message-thread work of one editor tick at 60 Hz with the analyser running: read a
// coherent spectrum frame and encode it, encode the dynamic telemetry, build the payload
// (engine statistics every 60th tick) and turn it into the event script the page evaluates.
// Reports the script bytes per second sent to the page.
void editorTickPayload (benchmark::State& state)
{
    VornelEQAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);
    dynbells12 (processor);
    vornel::host::SignalSpec spec;
    spec.kind = vornel::host::SignalKind::pinkNoise;
    spec.seconds = 1.0;
    spec.sampleRate = sampleRate;
    auto audio = vornel::host::generateSignal (spec);
    juce::MidiBuffer midi;
    for (int start = 0; start + blockSize <= audio.getNumSamples(); start += blockSize)
    {
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, blockSize);
        processor.requestSpectrumCapture (4);
        processor.requestMeterCapture (4);
        processor.processBlock (view, midi);
    }
    processor.runSpectrumAnalysis();

    std::int64_t tick = 0, bytes = 0;
    for (auto _ : state)
    {
        auto* payload = new juce::DynamicObject();
        juce::var payloadVar (payload);
        payload->setProperty ("sequence", (juce::int64) ++tick);
        auto* meter = new juce::DynamicObject();
        meter->setProperty ("peakL", processor.getPeakL());
        meter->setProperty ("peakR", processor.getPeakR());
        meter->setProperty ("rmsL", processor.getRmsL());
        meter->setProperty ("rmsR", processor.getRmsR());
        payload->setProperty ("meter", juce::var (meter));

        vornel::editor::SpectrumFrame frame;
        if (vornel::editor::tryGetCoherentSpectrumFrameBase64 (processor, 1, frame))
        {
            auto* spectrum = new juce::DynamicObject();
            spectrum->setProperty ("bins", frame.bins);
            spectrum->setProperty ("pre", frame.pre);
            spectrum->setProperty ("routedPre", frame.routedPre);
            spectrum->setProperty ("routedPreRoute", 1);
            spectrum->setProperty ("sourceBins", 128);
            spectrum->setProperty ("payloadBins", 128);
            payload->setProperty ("spectrum", juce::var (spectrum));
        }

        if (tick % 2 == 0)
        {
            float values[4][12];
            for (int b = 0; b < 12; ++b)
            {
                const auto t = processor.getBandTelemetry (b);
                values[0][b] = t.dynamicGainDb;
                values[1][b] = t.detectorDb;
                values[2][b] = t.overDb;
                values[3][b] = t.thresholdDb;
            }
            auto* dynamic = new juce::DynamicObject();
            dynamic->setProperty ("gains", vornel::editor::encodeFloatsBase64 (values[0], 12));
            dynamic->setProperty ("detectorDb", vornel::editor::encodeFloatsBase64 (values[1], 12));
            dynamic->setProperty ("overDb", vornel::editor::encodeFloatsBase64 (values[2], 12));
            dynamic->setProperty ("effectiveThresholdDb", vornel::editor::encodeFloatsBase64 (values[3], 12));
            dynamic->setProperty ("sourceId", processor.getVstInstanceId());
            dynamic->setProperty ("requestToken", 0);
            dynamic->setProperty ("sequence", (juce::int64) (tick / 2));
            payload->setProperty ("dynamic", juce::var (dynamic));
        }

        if (tick % 60 == 0)
        {
            auto* stats = new juce::DynamicObject();
            for (int i = 0; i < 45; ++i) // as many entries as the real statistics object
                stats->setProperty ("statistic" + juce::String (i), i * 1.5);
            payload->setProperty ("engineStats", juce::var (stats));
        }

        const auto script = VornelEQWebView::makeEventScript ("tickUpdate", payloadVar);
        bytes += script.getNumBytesAsUTF8();
        benchmark::DoNotOptimize (script.getCharPointer().getAddress());
    }
    state.counters["bytes_per_tick"] = benchmark::Counter ((double) bytes / (double) juce::jmax<std::int64_t> (1, tick));
    state.counters["page_bytes_per_s_at_60Hz"] = benchmark::Counter (60.0 * (double) bytes / (double) juce::jmax<std::int64_t> (1, tick));
}

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    // Every scenario on the reference engine (JUCE's oversampler, each band's filters one
    // channel at a time) and on the current one, so one run gives both.
    for (const auto& scenario : scenarios)
        for (bool reference : { true, false })
            benchmark::RegisterBenchmark ((std::string ("BM_Process/") + scenario.name + (reference ? "/reference" : "/new")).c_str(),
                                          runScenario, scenario.setup, scenario.perBlock, reference)
                ->Unit (benchmark::kMicrosecond);
    for (bool reference : { true, false })
        benchmark::RegisterBenchmark ((std::string ("BM_Process/session32") + (reference ? "/reference" : "/new")).c_str(), session32, reference)
            ->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("BM_SpectrumAnalysis", spectrumAnalysis)->Arg (2048)->Arg (4096)->Arg (8192)->Unit (benchmark::kMicrosecond);
    benchmark::RegisterBenchmark ("BM_EditorTickPayload", editorTickPayload)->Unit (benchmark::kMicrosecond);

    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
