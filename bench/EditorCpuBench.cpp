// What an open editor costs the machine: the Standalone app started as a user starts it, its
// editor on the X display (run under xvfb-run), its audio input fed through ALSA at 48 kHz with
// silence and then pink noise, at the editor's smallest, default and largest sizes. For each
// case it reports the CPU time of the app and of every process it started (the web view
// helper, WebKit's web and network processes), as a share of one core, and the frame rates the
// page delivered (analyser, EQ canvas, meter) with the realtime payloads it received.
//
//   tools/build.sh vorneleq_editor_bench
//   xvfb-run -a -s "-screen 0 2560x1440x24" build/vorneleq_editor_bench
//
// VORNELEQ_BENCH_SECONDS sets the length of one measurement (default 10 s). Screenshots of
// every case go to test-results/editor-bench/.
#include "bench/EditorCost.h"
#include "tests/editor/StandaloneApp.h"

#include <benchmark/benchmark.h>

#include <csignal>
#include <map>

using namespace vornel::test;

namespace
{
struct EditorSize
{
    int width, height;
};

constexpr EditorSize smallestSize { 770, 450 }, defaultSize { 1078, 630 }, largestSize { 2310, 1350 };

/** Resizes the app's window so that its editor gets `size`, as dragging its corner does; the
    window's own frame (title bar, border) is what it measured around the default size. */
bool resizeEditor (pid_t app, juce::Rectangle<int> windowAtDefault, EditorSize size)
{
    const int frameW = windowAtDefault.getWidth() - defaultSize.width, frameH = windowAtDefault.getHeight() - defaultSize.height;
    // At the screen's corner, so that the largest size fits on it.
    if (! placeWindowOfProcess (app, "Vornel EQ", { 0, 0, size.width + frameW, size.height + frameH }))
        return false;
    return waitUntil ([&]
    {
        const auto now = findWindowOfProcess (app, "Vornel EQ");
        return now.getWidth() - windowAtDefault.getWidth() == size.width - defaultSize.width
            && now.getHeight() - windowAtDefault.getHeight() == size.height - defaultSize.height;
    }, 10000);
}

struct Session
{
    std::unique_ptr<StandaloneHome> home;
    std::unique_ptr<AppProcess> app;
    juce::File activityFile;
    juce::Rectangle<int> windowAtDefault;
    juce::String problem;
};

Session& session()
{
    static Session s;
    return s;
}

bool openSession()
{
    auto& s = session();
    s.home = std::make_unique<StandaloneHome> (bellState());
    if (s.home->problem.isNotEmpty())
    {
        s.problem = s.home->problem;
        return false;
    }
    s.activityFile = s.home->outputOf (0).getSiblingFile ("page-activity.json");
    s.app = s.home->launch (1, { { "VORNELEQ_WEBHELPER_BENCH_ACTIVITY_FILE", s.activityFile.getFullPathName().toStdString() } });
    if (! s.app->started())
    {
        s.problem = "the app did not start";
        return false;
    }
    const auto area = appWindow (*s.app);
    juce::Image shot;
    graph::CurveTrace curve;
    if (! pollScreen (area, [&] (const juce::Image& i) { return showsWholeGraph (i, curve); }, shot, 60000))
    {
        s.problem = "the app's graph never showed: " + s.home->outputOf (1).loadFileAsString();
        return false;
    }
    s.windowAtDefault = area();
    // Whatever the start left in the meter's ballistics (its RMS falls 3.6 dB a second) has
    // reached the floor before the first measurement.
    pump (12000);
    return true;
}

void closeSession()
{
    auto& s = session();
    if (s.app != nullptr)
        s.app->end (5000);
    s.app = nullptr;
    s.home = nullptr;
}

juce::File screenshots()
{
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("test-results/editor-bench");
    folder.createDirectory();
    return folder;
}

void measureEditor (benchmark::State& state, const juce::String& input, bool pink, EditorSize size)
{
    auto& s = session();
    for (auto _ : state)
    {
        if (s.app == nullptr || s.app->hasExited())
        {
            state.SkipWithError ("the app is not running");
            return;
        }
        s.home->input().playing = pink;
        if (! resizeEditor (s.app->getPid(), s.windowAtDefault, size))
        {
            state.SkipWithError ("the app's window did not take the size");
            return;
        }
        // Let the page settle at its size and the analyser and meter reach their steady state
        // (after noise, levels fall below the meter's floor and the spectrum to zero).
        pump (5000);
        const auto helper = onlyHelperOf (s.app->getPid());
        const auto startActivity = readActivity (helper, s.activityFile);
        const auto startCpu = cpuOfTree (s.app->getPid());
        const auto startWall = juce::Time::getMillisecondCounterHiRes();
        pump ((int) (measurementSeconds() * 1000.0));
        const auto endCpu = cpuOfTree (s.app->getPid());
        const auto wall = (juce::Time::getMillisecondCounterHiRes() - startWall) / 1000.0;
        const auto endActivity = readActivity (helper, s.activityFile);

        std::map<std::string, double> cores { { "app", 0 }, { "helper", 0 }, { "web", 0 }, { "network", 0 }, { "other", 0 } };
        double total = 0;
        for (const auto& [pid, end] : endCpu)
        {
            const auto start = startCpu.count (pid) != 0 ? startCpu.at (pid) : end;
            const auto share = (end - start) / wall;
            cores[roleOf (pid, s.app->getPid())] += share;
            total += share;
        }
        for (const auto& [role, share] : cores)
            state.counters[role] = share;
        state.counters["total"] = total;

        if (startActivity.valid && endActivity.valid && endActivity.time > startActivity.time)
        {
            const auto pageSeconds = (endActivity.time - startActivity.time) / 1000.0;
            const auto rate = [&] (const char* key) { return (endActivity.counts.at (key) - startActivity.counts.at (key)) / pageSeconds; };
            state.counters["analyser_fps"] = rate ("analyserDraws");
            state.counters["eq_fps"] = rate ("eqDraws");
            // Script time per draw; the web view rasterises what the script drew afterwards.
            const auto perDraw = [&] (const char* ms, const char* draws)
            {
                const auto n = endActivity.counts.at (draws) - startActivity.counts.at (draws);
                return n > 0 ? (endActivity.counts.at (ms) - startActivity.counts.at (ms)) / n : 0.0;
            };
            state.counters["analyser_draw_ms"] = perDraw ("analyserDrawMs", "analyserDraws");
            state.counters["meter_fps"] = rate ("meterFrames");
            state.counters["spectrum_per_s"] = rate ("spectrumPayloads");
            state.counters["meter_per_s"] = rate ("meterPayloads");
        }
        state.SetIterationTime (wall);

        savePng (grabScreen (appWindow (*s.app)()), screenshots().getChildFile (input + "-"
                                                                                 + juce::String (size.width) + "x" + juce::String (size.height) + ".png"));
    }
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "vorneleq_editor_bench needs an X display: run it under xvfb-run.\n");
        return 2;
    }
    if (! openSession())
    {
        std::fprintf (stderr, "vorneleq_editor_bench: %s\n", session().problem.toRawUTF8());
        closeSession();
        return 1;
    }

    const auto add = [] (const char* input, bool pink, EditorSize size)
    {
        const auto name = juce::String ("BM_OpenEditor/") + input + "/" + juce::String (size.width) + "x" + juce::String (size.height);
        benchmark::RegisterBenchmark (name.toRawUTF8(), [input = juce::String (input), pink, size] (benchmark::State& state) { measureEditor (state, input, pink, size); })
            ->Iterations (1)
            ->UseManualTime()
            ->Unit (benchmark::kSecond);
    };
    for (const bool pink : { false, true })
        for (const auto size : { smallestSize, defaultSize, largestSize })
            add (pink ? "pink" : "silent", pink, size);
    // Silence again once the noise has played: what a stopped transport costs.
    add ("stopped", false, defaultSize);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closeSession();
    return 0;
}
