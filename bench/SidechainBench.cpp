// Cost of keying dynamic bands from other instances: a 16-instance session, block 256 at
// 48 kHz, processed in turn as a host does. Eight instances play plain bells; each of the other
// eight has four dynamic bells keyed from one of the first eight (/keyed) or detecting their
// own signal (/internal). The report's table gives keyed ÷ internal (target: within 5 %).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/SessionRun.h"
#include "processor/PluginProcessor.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int sessionBlock = 256;
constexpr int sources = 8, consumers = 8;

void set (VornelEQAudioProcessor& p, const juce::String& id, float value)
{
    auto* param = p.getParameterTree().getParameter (id);
    param->setValueNotifyingHost (param->convertTo0to1 (value));
}

void bells (VornelEQAudioProcessor& p, int count, bool dynamic)
{
    for (int band = 1; band <= count; ++band)
    {
        const auto prefix = "band" + juce::String (band) + "_";
        set (p, prefix + "type", 2.0f);
        set (p, prefix + "gain", band % 2 == 0 ? 3.0f : -3.0f);
        set (p, prefix + "q", 1.5f);
        set (p, prefix + "bypass", 0.0f);
        if (dynamic)
        {
            set (p, prefix + "dynamic_enabled", 1.0f);
            set (p, prefix + "dynamic_threshold", -40.0f);
            set (p, prefix + "dynamic_range", -6.0f);
        }
    }
}

void keyedSession (benchmark::State& state, bool keyed)
{
    std::vector<std::unique_ptr<VornelEQAudioProcessor>> session;
    for (int i = 0; i < sources + consumers; ++i)
    {
        auto& p = *session.emplace_back (std::make_unique<VornelEQAudioProcessor>());
        const bool consumer = i >= sources;
        bells (p, 4, consumer);
        p.prepareToPlay (sampleRate, sessionBlock);
    }
    if (keyed)
        for (int c = 0; c < consumers; ++c)
            for (int band = 0; band < 4; ++band)
                session[(size_t) (sources + c)]->setBandSidechainSource (band, session[(size_t) ((c + 3) % sources)]->getVstInstanceId());

    vornel::bench::runSession (state, session, sampleRate, sessionBlock);

    if (keyed && session.front()->getSidechainTap().sequence.load() == 0)
        state.SkipWithError ("the sources never published: nothing was keyed");
}
} // namespace

BENCHMARK_CAPTURE (keyedSession, internal, false)->Name ("BM_Process/session16keys/internal")->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (keyedSession, keyed, true)->Name ("BM_Process/session16keys/keyed")->Unit (benchmark::kMicrosecond);
