// Two editors of the hosted VST3 side by side, driven with real X input: the one clicked last
// is live, the other rests, freezes behind a frosted picture of itself with a notice card, and
// comes back current at a click, even after the host automated it while it slept. A web view
// helper killed while its editor sleeps still ends in the fault notice, not a frozen page.
#include <csignal>

#include "tests/editor/AppProcess.h"
#include "tests/editor/GraphChecks.h"
#include "tests/editor/HelperFate.h"
#include "tests/editor/HostAudio.h"
#include "tests/editor/InstanceNetwork.h"
#include "tests/native/ColourNear.h"

using namespace vornel::test;

namespace
{
// Reports what the native side tells each page about visual focus and sleep.
constexpr const char* sleepReportScript = R"(
(function () {
  var sequence = 0;
  function report(event, payload) {
    sequence += 1;
    window.__vornelEqInvokeNative('reportJSCrash',
      ['network-report', event, 'sleep-page', sequence, 0, JSON.stringify({ payload: payload === undefined ? null : payload }), 0]);
  }
  ['visualFocusStateUpdate', 'visualSleepDeadlineUpdate'].forEach(function (id) {
    window.__JUCE__.backend.addEventListener(id, function (payload) { report(id, payload); });
  });
})();
)";

struct SideBySideEditor
{
    SideBySideEditor (juce::AudioPluginInstance& p, juce::Point<int> topLeft) : plugin (p), editor (p.createEditorIfNeeded())
    {
        if (editor == nullptr)
            return;
        window = std::make_unique<TestWindow> (editor.get(), editor->getWidth(), editor->getHeight());
        window->setTopLeftPosition (topLeft);
    }

    ~SideBySideEditor()
    {
        window = nullptr;
        if (editor != nullptr)
            plugin.editorBeingDeleted (editor.get());
        editor = nullptr;
        pump (100);
    }

    juce::Rectangle<int> area() const { return editor->getScreenBounds(); }
    std::function<juce::Rectangle<int>()> areaFn() const
    {
        return [this] { return area(); };
    }
    juce::Point<int> at (float fx, float fy) const
    {
        const auto a = area();
        return { a.getX() + juce::roundToInt ((float) a.getWidth() * fx), a.getY() + juce::roundToInt ((float) a.getHeight() * fy) };
    }

    juce::AudioPluginInstance& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
};

// The notice card lies in the middle of the frozen editor: 344 wide for a 1078-wide editor, 58
// high; its cyan dot 6 px square at (17, 26) inside it, the card's own colour left of the dot.
struct CardPixels
{
    juce::Colour dot, card;
};

CardPixels cardPixels (const juce::Image& shot)
{
    const int cardWidth = juce::jlimit (260, 344, shot.getWidth() - 48);
    const int x0 = (int) std::lround ((shot.getWidth() - cardWidth) / 2.0), y0 = (int) std::lround ((shot.getHeight() - 58) / 2.0);
    return { shot.getPixelAt (x0 + 20, y0 + 29), shot.getPixelAt (x0 + 9, y0 + 29) };
}

bool showsFrozenCard (const juce::Image& shot)
{
    const auto p = cardPixels (shot);
    // Dot (0, 0.78, 0.91) at 0.95 over the card; card (0.043, 0.067, 0.098) at 0.92 over the
    // frosted page's dark background.
    return colourNear (p.dot, 1, 190, 222, 22) && colourNear (p.card, 11, 17, 25, 8);
}

// Share of pixels of the graph's middle band that moved by more than a small step.
double changedShare (const juce::Image& a, const juce::Image& b)
{
    const auto band = a.getBounds().reduced (a.getWidth() / 10, a.getHeight() / 5);
    int changed = 0, total = 0;
    for (int y = band.getY(); y < band.getBottom(); y += 2)
        for (int x = band.getX(); x < band.getRight(); x += 2)
        {
            const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
            changed += std::abs (p.getRed() - q.getRed()) + std::abs (p.getGreen() - q.getGreen()) + std::abs (p.getBlue() - q.getBlue()) > 24 ? 1 : 0;
            ++total;
        }
    return total > 0 ? (double) changed / total : 0.0;
}

juce::var lastEvent (const juce::File& log, const juce::String& vst, const char* event)
{
    const auto events = pageEvents (readPageReports (log), vst, event);
    return events.empty() ? juce::var() : events.back();
}

juce::File shotFile (const char* name)
{
    return artefacts().getChildFile (juce::String ("visual-sleep-") + name + ".png");
}
} // namespace

TEST (VisualSleepOnScreen, TheEditorNotInUseRestsFreezesBehindFrostAndComesBackCurrentAtAClick)
{
    ScopedDesktop desktop ("1");
    const auto crashLog = desktop.log ("vorneleq_crash.log");
    ScopedPageScript script (sleepReportScript);

    // Loaded for the host audio's block size: a plug-in prepared for smaller blocks must not be
    // handed bigger ones.
    vornel::host::PluginHost host;
    juce::String error;
    auto loadedA = loadVst3WithBell (host, "1000", error);
    ASSERT_NE (loadedA, nullptr) << error;
    auto loadedB = loadVst3WithBell (host, "1000", error);
    ASSERT_NE (loadedB, nullptr) << error;
    auto& pluginA = *loadedA;
    auto& pluginB = *loadedB;
    const auto idA = HostedInstances::idOf (pluginA), idB = HostedInstances::idOf (pluginB);
    HostAudio audioA (pluginA, quietNoise (-20.0)), audioB (pluginB, quietNoise (-20.0));

    SideBySideEditor a (pluginA, { 0, 0 });
    ASSERT_NE (a.editor, nullptr);
    juce::Image liveA;
    graph::CurveTrace curve;
    ASSERT_TRUE (pollScreen (a.areaFn(), [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, liveA, 30000)) << describe (curve);
    const auto helperA = onlyHelper();
    ASSERT_GT (helperA, 0);

    SideBySideEditor b (pluginB, { a.area().getRight() + 40, 0 });
    ASSERT_NE (b.editor, nullptr);
    juce::Image liveB;
    ASSERT_TRUE (pollScreen (b.areaFn(), [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, liveB, 30000)) << describe (curve);

    // A click on A (on the status bar's empty middle, where a click changes nothing else)
    // makes it the one in use, then a click on B hands over.
    ASSERT_TRUE (clickScreen (a.at (0.55f, 0.975f)));
    ASSERT_TRUE (waitUntil ([&] { return (bool) lastEvent (crashLog, idA, "visualFocusStateUpdate")["active"]; }, 5000));
    pollScreen (a.areaFn(), [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, liveA, 5000);
    savePng (liveA, shotFile ("a-live"));

    ASSERT_TRUE (clickScreen (b.at (0.55f, 0.975f)));
    juce::var restA, ownB;
    ASSERT_TRUE (waitUntil ([&]
    {
        restA = lastEvent (crashLog, idA, "visualFocusStateUpdate");
        ownB = lastEvent (crashLog, idB, "visualFocusStateUpdate");
        return restA.isObject() && ! (bool) restA["active"] && ownB.isObject() && (bool) ownB["active"];
    }, 5000)) << "A never heard it rests, or B that it is live";
    EXPECT_EQ ((juce::int64) restA["focusRevision"], (juce::int64) ownB["focusRevision"]);
    EXPECT_EQ (restA["activeEditorRuntimeId"], ownB["editorRuntimeId"]);
    const auto clickedB = juce::Time::getMillisecondCounter();

    // The 8 s grace ends in the frozen, frosted picture with its card.
    juce::Image frozenA;
    ASSERT_TRUE (pollScreen (a.areaFn(), showsFrozenCard, frozenA, 15000)) << "A never showed the notice card";
    const auto frozeAfterMs = juce::Time::getMillisecondCounter() - clickedB;
    pump (600); // the frost fades in over a quarter of a second
    frozenA = grabScreen (a.area());
    savePng (frozenA, shotFile ("a-frozen"));
    EXPECT_TRUE (showsFrozenCard (frozenA));
    EXPECT_GT (changedShare (liveA, frozenA), 0.05) << "the frozen picture looks like the live page";
    EXPECT_LT (frozeAfterMs, 12000u);
    EXPECT_TRUE (lastEvent (crashLog, idA, "visualSleepDeadlineUpdate").isObject() || frozeAfterMs < 7900)
        << "A froze without the native deadline telling its page";

    // B is live: its analyser keeps moving with the noise.
    const auto b1 = grabScreen (b.area());
    pump (400);
    const auto b2 = grabScreen (b.area());
    savePng (b2, shotFile ("b-live"));
    EXPECT_GT (changedShare (b1, b2), 0.002) << "B stopped animating";
    // A is still: nothing of it moves while it sleeps.
    const auto a1 = grabScreen (a.area());
    pump (400);
    EXPECT_EQ (changedShare (a1, grabScreen (a.area())), 0.0);

    // The host automates A while it sleeps; a click on the card brings A back with the change.
    HostedInstances::setPlain (pluginA, "band5_freq", 4000.0);
    pump (300);
    ASSERT_TRUE (clickScreen (a.at (0.5f, 0.5f)));
    juce::Image wokenA;
    ASSERT_TRUE (pollScreen (a.areaFn(), [&] (const juce::Image& s)
    {
        return showsWholeGraph (s, curve) && std::abs (std::log2 (curve.frequencyAt (curve.peakX) / 4000.0)) < 1.0 / 6.0;
    }, wokenA, 10000)) << "A's page did not come back with the automated bell: " << describe (curve)
                        << (savePng (grabScreen (a.area()), shotFile ("a-woken-failed")), "");
    savePng (wokenA, shotFile ("a-woken"));
    EXPECT_TRUE ((bool) lastEvent (crashLog, idA, "visualFocusStateUpdate")["active"]);

    // Rest A again; a press away from the card reaches A's page itself, which takes the
    // visuals back: the picture goes and A is live.
    ASSERT_TRUE (clickScreen (b.at (0.55f, 0.975f)));
    ASSERT_TRUE (pollScreen (a.areaFn(), showsFrozenCard, frozenA, 15000)) << "A did not freeze a second time";
    const auto revisionBefore = (juce::int64) lastEvent (crashLog, idA, "visualFocusStateUpdate")["focusRevision"];
    ASSERT_TRUE (clickScreen (a.at (0.55f, 0.975f)));
    EXPECT_TRUE (waitUntil ([&]
    {
        const auto event = lastEvent (crashLog, idA, "visualFocusStateUpdate");
        return (bool) event["active"] && (juce::int64) event["focusRevision"] > revisionBefore;
    }, 5000)) << "the press did not reach A's page";
    EXPECT_TRUE (pollScreen (a.areaFn(), [&] (const juce::Image& s) { return showsWholeGraph (s, curve) && ! showsFrozenCard (s); }, wokenA, 5000))
        << "A did not come back live after a press off the card";

    // Rest A once more, and kill its web view helper while it is frozen: the fault notice shows.
    ASSERT_TRUE (clickScreen (b.at (0.55f, 0.975f)));
    ASSERT_TRUE (pollScreen (a.areaFn(), showsFrozenCard, frozenA, 15000)) << "A did not freeze a third time";
    ASSERT_TRUE (isAlive (helperA));
    const auto tree = helperTree (helperA);
    ::kill (helperA, SIGKILL);
    juce::Image noticeA;
    EXPECT_TRUE (pollScreen (a.areaFn(), showsNotice, noticeA, 5000)) << "a frozen picture stayed over a dead web view";
    savePng (noticeA.isValid() ? noticeA : grabScreen (a.area()), shotFile ("a-dead-helper"));
    EXPECT_TRUE (nothingLeftOf (helperA, tree, true));
    EXPECT_TRUE (audioA.flowing());
    EXPECT_TRUE (audioB.flowing());
}

//==============================================================================
// Two host processes with one editor each: the editor clicked in one process is the one in
// use, and the owner in the other learns it through the shared focus file within six ticks
// (a tenth of a second) and rests. Each process is a fresh copy of this program holding one
// hosted editor at a place the test chooses.
namespace
{
constexpr const char* holderSwitch = "VORNELEQ_VISUAL_SLEEP_HOLDER";

class HoldOneEditor : public ::testing::Test
{
public:
    void TestBody() override
    {
        // "x,y,file": where the window goes, and where to say what it is.
        const auto setup = juce::StringArray::fromTokens (std::getenv (holderSwitch), ",", {});
        ASSERT_EQ (setup.size(), 3);
        const juce::File report (setup[2]);

        vornel::host::PluginHost host;
        juce::String error;
        auto plugin = loadVst3WithBell (host, "1000", error);
        ASSERT_NE (plugin, nullptr) << error;
        const auto id = HostedInstances::idOf (*plugin);
        HostAudio audio (*plugin, quietNoise (-20.0));
        SideBySideEditor editor (*plugin, { setup[0].getIntValue(), setup[1].getIntValue() });
        ASSERT_NE (editor.editor, nullptr);
        juce::Image shot;
        graph::CurveTrace curve;
        ASSERT_TRUE (pollScreen (editor.areaFn(), [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, shot, 30000));

        const auto area = editor.area();
        report.replaceWithText (id + "\n" + juce::String (area.getX()) + " " + juce::String (area.getY()) + " " + juce::String (area.getWidth()) + " "
                                + juce::String (area.getHeight()) + "\n");
        // Held until the test says it has seen enough (or gives up).
        waitUntil ([&] { return report.getSiblingFile (report.getFileName() + ".done").existsAsFile(); }, 120000);
    }
};

[[maybe_unused]] const bool holderRegistered = []
{
    if (std::getenv (holderSwitch) == nullptr)
        return false;
    ::testing::RegisterTest ("VisualSleepHolder", "HoldOneEditor", nullptr, nullptr, __FILE__, __LINE__, []() -> HoldOneEditor* { return new HoldOneEditor(); });
    return true;
}();

struct HeldEditor
{
    juce::String id;
    juce::Rectangle<int> area;
};

std::optional<HeldEditor> readHeld (const juce::File& report)
{
    const auto lines = juce::StringArray::fromLines (report.loadFileAsString().trim());
    if (lines.size() < 2)
        return std::nullopt;
    const auto n = juce::StringArray::fromTokens (lines[1], " ", {});
    if (n.size() != 4)
        return std::nullopt;
    return HeldEditor { lines[0].trim(), { n[0].getIntValue(), n[1].getIntValue(), n[2].getIntValue(), n[3].getIntValue() } };
}

// Who claimed the visuals last, in any process of this user.
juce::String sharedFocusOwner()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("VornelEQ/active_visual_editor.txt").loadFileAsString().trim();
}

juce::Point<int> statusBarOf (juce::Rectangle<int> area)
{
    return { area.getX() + juce::roundToInt (area.getWidth() * 0.55f), area.getY() + juce::roundToInt (area.getHeight() * 0.975f) };
}
} // namespace

TEST (VisualSleepOnScreen, AClickInAnotherHostProcessMakesThisProcesssOwnerRest)
{
    // Both processes share this home (the same focus file and desktop logs) and the page script
    // that reports what each page hears about visual focus.
    ScopedDesktop desktop ("1");
    const auto crashLog = desktop.log ("vorneleq_crash.log");
    ScopedPageScript script (sleepReportScript);
    const auto folder = juce::File::createTempFile ("held");
    folder.createDirectory();
    const auto self = juce::File ("/proc/self/exe").getLinkedTarget();

    std::vector<std::unique_ptr<AppProcess>> holders;
    std::vector<HeldEditor> held;
    for (const auto& [x, name] : { std::pair<int, const char*> { 0, "first" }, std::pair<int, const char*> { 1120, "second" } })
    {
        const auto report = folder.getChildFile (name);
        holders.push_back (std::make_unique<AppProcess> (self, std::map<std::string, std::string> {
                                                                   { holderSwitch, (juce::String (x) + ",0," + report.getFullPathName()).toStdString() },
                                                                   { "VORNELEQ_DIAGNOSTICS", "1" },
                                                                   { "VORNELEQ_PAGE_TEST_SCRIPT", std::getenv ("VORNELEQ_PAGE_TEST_SCRIPT") } },
                                                         folder.getChildFile (juce::String (name) + ".log"),
                                                         std::vector<std::string> { "--gtest_filter=VisualSleepHolder.*" }));
        ASSERT_TRUE (holders.back()->started());
        std::optional<HeldEditor> editor;
        ASSERT_TRUE (waitUntil ([&] { return (editor = readHeld (report)).has_value() || holders.back()->hasExited(); }, 90000) && editor)
            << name << " process never showed its editor:\n" << folder.getChildFile (juce::String (name) + ".log").loadFileAsString().getLastCharacters (3000);
        held.push_back (*editor);
    }
    const auto& first = held[0];
    const auto& second = held[1];
    const auto focusOf = [&] (const HeldEditor& e) { return lastEvent (crashLog, e.id, "visualFocusStateUpdate"); };

    const auto history = [&]
    {
        juce::String text;
        for (const auto& r : readPageReports (crashLog))
            if (r.event == "visualFocusStateUpdate")
                text << (r.reporter == first.id ? "first " : "second ") << juce::JSON::toString (r.payload, true) << "\n";
        return text + "shared file: " + sharedFocusOwner();
    };
    // In use: its page heard so, and the shared file names it.
    const auto inUse = [&] (const HeldEditor& e)
    {
        const auto event = focusOf (e);
        return (bool) event["active"] && sharedFocusOwner() == event["editorRuntimeId"].toString();
    };
    const auto resting = [&] (const HeldEditor& e) { return focusOf (e).isObject() && ! (bool) focusOf (e)["active"]; };

    // The first process's editor is clicked into use and stays so; then the second's is clicked.
    ASSERT_TRUE (clickScreen (statusBarOf (first.area)));
    ASSERT_TRUE (waitUntil ([&] { return inUse (first) && resting (second); }, 5000)) << "the first editor never became the one in use:\n" << history();
    pump (500);
    ASSERT_TRUE (inUse (first)) << history();

    const auto clicked = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (clickScreen (statusBarOf (second.area)));
    const bool handedOver = waitUntil ([&] { return resting (first) && inUse (second); }, 5000);
    const auto handedOverAfterMs = juce::Time::getMillisecondCounter() - clicked;
    ASSERT_TRUE (handedOver) << "the first process's owner did not rest for the second:\n" << history();
    // Six ticks are a tenth of a second; the rest is two processes, a file and the pages'
    // reports on a busy machine.
    std::printf ("the first process's page heard it rests %u ms after the click in the second\n", (unsigned) handedOverAfterMs);

    // And it goes on to freeze behind its frosted picture, while the second stays live.
    juce::Image frozen;
    EXPECT_TRUE (pollScreen ([&] { return first.area; }, showsFrozenCard, frozen, 15000)) << "the first process's editor never froze";
    savePng (grabScreen (first.area), shotFile ("other-process-frozen"));
    EXPECT_TRUE (inUse (second)) << "the second process's editor rested although it was clicked last:\n" << history();
    EXPECT_FALSE (showsFrozenCard (grabScreen (second.area)));

    for (size_t i = 0; i < holders.size(); ++i)
        folder.getChildFile (i == 0 ? "first.done" : "second.done").create();
    for (auto& holder : holders)
        if (! waitUntil ([&] { return holder->hasExited(); }, 20000))
            holder->end();
    folder.deleteRecursively();
}
