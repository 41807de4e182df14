// What resting editors cost: one host process (this program) with 8 instances of the built VST3
// playing pink noise, all 8 editors open side by side at their smallest size on the X display
// (run under xvfb-run with a screen that holds them: 3254 x 1910 or more), one of them the
// editor in use. It reports the CPU time of this process
// and every process it started (web view helpers, WebKit's web and network processes) as a
// share of one core, and the frame rates the owner's page delivered, in four cases:
//   owner alone     one editor open (the others closed): the reference
//   all live        every editor live, as before editors rested (forced)
//   grace           the owner live, the other 7 just handed over, in their grace period
//   deep sleep      the owner live, the other 7 frozen behind their pictures
//
//   tools/build.sh vorneleq_sleep_bench
//   xvfb-run -a -s "-screen 0 3300x1920x24" build/vorneleq_sleep_bench
//
// VORNELEQ_BENCH_SECONDS sets the length of a measurement (default 10 s; the grace case
// measures at most 4 s, as the page rests a handed-over editor after 6 s). Screenshots go to
// test-results/editor-bench/.
#include "bench/EditorCost.h"
#include "tests/editor/GraphChecks.h"
#include "tests/editor/HostAudio.h"
#include "tests/editor/JuceApplicationRun.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/PluginHost.h"

#include <benchmark/benchmark.h>

using namespace vornel::test;

namespace
{
constexpr int editorCount = 8;
// Three rows of three editors at their default size, side by side without overlapping.
constexpr int screenWidth = 3 * 1078 + 20, screenHeight = 3 * 630 + 20;

struct OpenEditor
{
    OpenEditor (juce::AudioPluginInstance& p, int index) : plugin (p), editor (p.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        window = std::make_unique<TestWindow> (editor.get(), editor->getWidth(), editor->getHeight());
        window->setTopLeftPosition ((index % 3) * (editor->getWidth() + 10), (index / 3) * (editor->getHeight() + 10));
    }

    ~OpenEditor()
    {
        window = nullptr;
        if (editor != nullptr)
            plugin.editorBeingDeleted (editor.get());
        editor = nullptr;
    }

    juce::Rectangle<int> area() const { return editor->getScreenBounds(); }
    // A place where a click only says "this editor": the header's gap between the preset name
    // and the scale pill (the status bar is full of instance tabs with 8 instances).
    juce::Point<int> quietSpot() const
    {
        const auto a = area();
        return { a.getX() + juce::roundToInt (a.getWidth() * 0.705f), a.getY() + juce::roundToInt (a.getHeight() * 0.03f) };
    }

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
    pid_t helper = -1;
};

struct Session
{
    std::unique_ptr<ScopedDesktop> desktop;
    vornel::host::PluginHost host;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> plugins;
    std::vector<std::unique_ptr<HostAudio>> audio;
    std::vector<std::unique_ptr<OpenEditor>> editors;
    juce::File activityFile;
    juce::String problem;
};

Session& session()
{
    static Session s;
    return s;
}

bool loadInstances()
{
    auto& s = session();
    s.desktop = std::make_unique<ScopedDesktop> (nullptr);
    s.activityFile = juce::File::createTempFile (".json");
    setenv ("VORNELEQ_WEBHELPER_BENCH_ACTIVITY_FILE", s.activityFile.getFullPathName().toRawUTF8(), 1);
    for (int i = 0; i < editorCount; ++i)
    {
        juce::String error;
        auto plugin = loadVst3WithBell (s.host, "1000", error);
        if (plugin == nullptr)
        {
            s.problem = "the VST3 did not load: " + error;
            return false;
        }
        s.audio.push_back (std::make_unique<HostAudio> (*plugin, pinkNoise()));
        s.plugins.push_back (std::move (plugin));
    }
    return true;
}

juce::File screenshots()
{
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("test-results/editor-bench");
    folder.createDirectory();
    return folder;
}

// Opens editors up to `count` (keeping those open), each waiting for its page's graph.
bool openEditors (int count)
{
    auto& s = session();
    while ((int) s.editors.size() < count)
    {
        const auto before = ownHelpers();
        auto editor = std::make_unique<OpenEditor> (*s.plugins[s.editors.size()], (int) s.editors.size());
        if (editor->editor == nullptr)
            return false;
        juce::Image shot;
        graph::CurveTrace curve;
        if (! pollScreen ([&] { return editor->area(); }, [&] (const juce::Image& i) { return showsWholeGraph (i, curve); }, shot, 60000))
        {
            savePng (grabScreen (editor->area()), screenshots().getChildFile ("resting-no-page.png"));
            return false;
        }
        for (auto pid : ownHelpers())
            if (before.count (pid) == 0)
                editor->helper = pid;
        s.editors.push_back (std::move (editor));
    }
    return true;
}

void closeEditors()
{
    auto& s = session();
    while (! s.editors.empty())
        s.editors.pop_back();
    pump (1500);
}

void measure (benchmark::State& state, const char* name, double seconds)
{
    auto& s = session();
    auto& owner = *s.editors.front();
    const auto startActivity = readActivity (owner.helper, s.activityFile);
    const auto startCpu = cpuOfTree (getpid());
    const auto startWall = juce::Time::getMillisecondCounterHiRes();
    pump ((int) (seconds * 1000.0));
    const auto endCpu = cpuOfTree (getpid());
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - startWall) / 1000.0;
    const auto endActivity = readActivity (owner.helper, s.activityFile);

    std::map<std::string, double> cores { { "app", 0 }, { "helper", 0 }, { "web", 0 }, { "network", 0 }, { "other", 0 } };
    double total = 0;
    for (const auto& [pid, end] : endCpu)
    {
        const auto start = startCpu.count (pid) != 0 ? startCpu.at (pid) : end;
        const auto share = (end - start) / wall;
        cores[roleOf (pid, getpid())] += share;
        total += share;
    }
    // This program is the host: its share holds the audio of the 8 instances and the editors.
    state.counters["host"] = cores["app"];
    for (const char* role : { "helper", "web", "network", "other" })
        state.counters[role] = cores[role];
    state.counters["total"] = total;
    if (startActivity.valid && endActivity.valid && endActivity.time > startActivity.time)
    {
        const auto pageSeconds = (endActivity.time - startActivity.time) / 1000.0;
        const auto rate = [&] (const char* key) { return (endActivity.counts.at (key) - startActivity.counts.at (key)) / pageSeconds; };
        state.counters["owner_analyser_fps"] = rate ("analyserDraws");
        state.counters["owner_meter_fps"] = rate ("meterFrames");
    }
    state.SetIterationTime (wall);

    // The whole grid of editors, as the user sees it.
    auto grid = s.editors.front()->area();
    for (auto& e : s.editors)
        grid = grid.getUnion (e->area());
    savePng (grabScreen (grid), screenshots().getChildFile (juce::String ("resting-") + name + ".png"));
}

// The owner clicked last, after every other editor was clicked in turn: all others hand over
// within a second and rest from then on.
void handOverToOwner()
{
    auto& s = session();
    for (size_t i = 1; i < s.editors.size(); ++i)
    {
        clickScreen (s.editors[i]->quietSpot());
        pump (120);
    }
    clickScreen (s.editors.front()->quietSpot());
    pump (300);
}

void ownerAlone (benchmark::State& state)
{
    for (auto _ : state)
    {
        closeEditors();
        if (! openEditors (1))
            return state.SkipWithError ("the editor did not show its page");
        clickScreen (session().editors.front()->quietSpot());
        pump (5000);
        measure (state, "owner-alone", measurementSeconds());
    }
}

void allLive (benchmark::State& state)
{
    for (auto _ : state)
    {
        closeEditors();
        setenv ("VORNELEQ_BENCH_NO_VISUAL_REST", "1", 1);
        const bool opened = openEditors (editorCount);
        unsetenv ("VORNELEQ_BENCH_NO_VISUAL_REST");
        if (! opened)
            return state.SkipWithError ("an editor did not show its page");
        setenv ("VORNELEQ_BENCH_NO_VISUAL_REST", "1", 1);
        handOverToOwner();
        pump (5000);
        measure (state, "all-live", measurementSeconds());
        unsetenv ("VORNELEQ_BENCH_NO_VISUAL_REST");
        closeEditors();
    }
}

void grace (benchmark::State& state)
{
    for (auto _ : state)
    {
        if (! openEditors (editorCount))
            return state.SkipWithError ("an editor did not show its page");
        handOverToOwner();
        measure (state, "grace", juce::jmin (4.0, measurementSeconds()));
    }
}

void deepSleep (benchmark::State& state)
{
    for (auto _ : state)
    {
        if (! openEditors (editorCount))
            return state.SkipWithError ("an editor did not show its page");
        // The grace period has run out for all of them (8 s; their pages rest them after 6 s).
        pump (11000);
        measure (state, "deep-sleep", measurementSeconds());
    }
}

int runBenchmarks()
{
    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::fprintf (stderr, "vorneleq_sleep_bench needs an X display: run it under xvfb-run.\n");
        return 2;
    }
    const auto screen = juce::Desktop::getInstance().getDisplays().getTotalBounds (false);
    if (screen.getWidth() < screenWidth || screen.getHeight() < screenHeight)
    {
        std::fprintf (stderr, "vorneleq_sleep_bench needs a screen of %d x %d or more for 8 editors side by side (this one is %d x %d).\n",
                      screenWidth, screenHeight, screen.getWidth(), screen.getHeight());
        return 2;
    }
    if (! loadInstances())
    {
        std::fprintf (stderr, "vorneleq_sleep_bench: %s\n", session().problem.toRawUTF8());
        return 1;
    }
    // In this order: each case starts from what the one before left open.
    const std::pair<const char*, void (*) (benchmark::State&)> cases[] = {
        { "BM_RestingEditors/owner_alone", ownerAlone }, { "BM_RestingEditors/all_live", allLive },
        { "BM_RestingEditors/grace", grace },             { "BM_RestingEditors/deep_sleep", deepSleep },
    };
    for (const auto& [name, fn] : cases)
        benchmark::RegisterBenchmark (name, fn)->Iterations (1)->UseManualTime()->Unit (benchmark::kSecond);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    closeEditors();
    auto& s = session();
    s.audio.clear();
    s.plugins.clear();
    s.desktop = nullptr;
    s.activityFile.deleteFile();
    return 0;
}

} // namespace

int main (int argc, char** argv)
{
    benchmark::Initialize (&argc, argv);
    // Hosting editors needs JUCE's full application start-up.
    return runInsideJuceApplication (argc, argv, runBenchmarks);
}
