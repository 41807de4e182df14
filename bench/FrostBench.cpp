// Cost of frosting the largest snapshot a resting editor takes (720 px wide) on one core. It
// runs off the message thread, once per freeze; tens of milliseconds are fine.
#include <benchmark/benchmark.h>

#include "editor/FrostedSnapshot.h"

namespace
{
void frostSnapshot (benchmark::State& state)
{
    const int w = (int) state.range (0), h = (int) state.range (1);
    juce::Image page (juce::Image::ARGB, w, h, false);
    {
        juce::Graphics g (page);
        g.fillAll (juce::Colour (0xff0d1520));
        g.setColour (juce::Colour (0xff00c7e8));
        for (int x = 0; x < w; x += 37)
            g.drawLine ((float) x, 0.0f, (float) (w - x), (float) h, 2.0f);
    }
    for (auto _ : state)
    {
        auto frosted = vornel::editor::frost::createFrostedSnapshotImage (page);
        benchmark::DoNotOptimize (frosted);
    }
}
} // namespace

BENCHMARK (frostSnapshot)->Name ("BM_FrostSnapshot")->Args ({ 720, 420 })->Args ({ 720, 421 })->Unit (benchmark::kMillisecond);
