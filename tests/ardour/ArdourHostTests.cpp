// The built VST3 and LV2 plug-ins in Ardour 7's own GUI, as a user meets them: the session's
// track carries the plug-in, its editor opens from the mixer strip, a click on the graph makes a
// band, the plug-in window is closed and opened again and again, and Ardour is quit with the
// editor open. Ardour must live through all of it, end with status 0, keep what was made, and
// leave no web view helper behind.
#include "processor/PluginProcessor.h"
#include "tests/ardour/ArdourSession.h"
#include "tests/editor/BandEditingSteps.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;
using namespace vornel::test::ardour;

namespace
{
constexpr int closeAndReopenCycles = 10;

// Polls without pumping this process's messages and without haste: every look at the screen
// costs the X server and Ardour work, and Ardour's GUI thread must keep up on two cores.
bool poll (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (200);
    }
    return true;
}

// The page's layout probe, read at the same gentle pace.
bool awaitLayout (PageProbe& probe, const std::function<bool (const PageLayout&)>& accept, int timeoutMs = 10000)
{
    return poll ([&] { return probe.refresh() && accept (probe.layout()); }, timeoutMs);
}

::testing::AssertionResult awaitId (PageProbe& probe, const juce::String& id, bool present = true, int timeoutMs = 10000)
{
    if (awaitLayout (probe, [&] (const PageLayout& l) { return (l.find (id) != nullptr) == present; }, timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << id << (present ? " never showed; " : " never went; ") << probe.describe();
}

::testing::AssertionResult clickId (PageProbe& probe, const juce::String& id, int button = 1)
{
    if (auto shown = awaitId (probe, id); ! shown)
        return shown;
    const auto centre = probe.layout().onScreen (*probe.layout().find (id), probe.origin()).getCentre();
    return clickScreenWith (centre, button) ? ::testing::AssertionSuccess() : ::testing::AssertionFailure() << "no XTest to click " << id;
}

class ArdourHost : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { displayHold = std::make_unique<desktop::DisplayHold>(); }
    static void TearDownTestSuite() { displayHold.reset(); }

    void SetUp() override
    {
        if (! installed())
            GTEST_SKIP() << "Ardour 7 is not installed (Debian's package ardour: /usr/bin/ardour, /usr/bin/ardour7-lua)";
        ASSERT_TRUE (wmHome.createDirectory());
        windowManager = std::make_unique<WindowManager> (wmHome);
        ASSERT_TRUE (windowManager->running()) << "openbox did not take the display:\n" << windowManager->log();
    }

    void TearDown() override
    {
        windowManager.reset();
        wmHome.deleteRecursively();
    }

    juce::File wmHome = juce::File::createTempFile ("vornel-openbox");
    std::unique_ptr<WindowManager> windowManager;
    static inline std::unique_ptr<desktop::DisplayHold> displayHold;
};

// A spot of the graph that no control covers, in the upper half of the empty curve: a click
// there makes a band.
std::optional<juce::Point<int>> emptyGraphSpot (PageProbe& probe)
{
    if (! awaitLayout (probe, [] (const PageLayout& l) { return l.find ("eq-canvas") != nullptr && l.find ("eq-stage") != nullptr; }, 30000))
        return {};
    const auto canvas = probe.layout().onScreen (*probe.layout().find ("eq-canvas"), probe.origin());
    for (double across : { 0.3, 0.4, 0.5, 0.6, 0.2 })
        for (double down : { 0.35, 0.3, 0.25 })
            if (const juce::Point<int> p (canvas.getX() + (int) (canvas.getWidth() * across), canvas.getY() + (int) (canvas.getHeight() * down));
                onlyGraphUnder (probe, p))
                return p;
    return {};
}

// Band 1 of the saved state is a bell that is on: what a click on the empty graph makes.
::testing::AssertionResult holdsTheBand (const juce::MemoryBlock& state)
{
    if (state.isEmpty())
        return ::testing::AssertionFailure() << "the saved session holds no state of the plug-in";
    VornelEQAudioProcessor restored;
    restored.setStateInformation (state.getData(), (int) state.getSize());
    const auto bypass = getPlain (restored, "band1_bypass"), type = getPlain (restored, "band1_type"), gain = getPlain (restored, "band1_gain");
    if (bypass < 0.5f && type == 2.0f && std::abs (gain) > 1.0f)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "band 1 in the saved state: bypass " << bypass << ", type " << type << ", gain " << gain;
}

void shoot (const desktop::Window& window, const char* name)
{
    savePng (grabScreen (window.area), artefacts().getChildFile (name));
}

// Ardour quits, saving; it ends with status 0 and takes every helper along.
void quitSavingAndLeaveNothing (ArdourApp& app, const ArdourHome& home)
{
    const bool ended = app.quitSaving();
    if (! ended)
        app.end();
    ASSERT_TRUE (ended) << "Ardour did not quit\n" << app.logTail();
    EXPECT_EQ (app.exitCode(), 0) << "Ardour's exit status (-1: a signal ended it)\n" << app.logTail();
    std::set<pid_t> survivors;
    poll ([&] { return (survivors = helpersOfHome (home)).empty(); }, 5000);
    EXPECT_TRUE (survivors.empty()) << survivors.size() << " VornelEQWebHelper process(es) outlived Ardour";
}

// The same, with the editor open as Ardour quits.
void quitWithTheEditorOpen (ArdourApp& app, const ArdourHome& home)
{
    ASSERT_TRUE (app.pluginWindow().has_value());
    quitSavingAndLeaveNothing (app, home);
}

// The editor opened from the mixer, a band made on its graph, then the plug-in window closed and
// opened again as a user does; Ardour must live through every close.
void makeABandThenCloseAndReopen (ArdourApp& app, const ArdourHome& home)
{
    ASSERT_TRUE (app.waitForMainWindow().has_value()) << "no main window\n" << app.logTail();
    ASSERT_TRUE (app.openEditor());

    PageProbe probe (home.layoutFile, [&] { return (int) app.shownHelper(); });
    const auto spot = emptyGraphSpot (probe);
    ASSERT_TRUE (spot.has_value()) << "no free spot on the graph; " << probe.describe();
    if (home.format == Format::lv2)
    {
        EXPECT_FALSE (app.sessionModified()) << "opening the editor alone marked the session modified";
    }
    ASSERT_TRUE (clickScreen (*spot));
    ASSERT_TRUE (awaitId (probe, "band-handle-1"));
    shoot (*app.pluginWindow(), home.format == Format::vst3 ? "ardour-vst3-band.png" : "ardour-lv2-band.png");

    if (home.format == Format::lv2)
    {
        // Ardour learns of an LV2 plug-in's edits only from state:StateChanged.
        EXPECT_TRUE (poll ([&] { return app.sessionModified(); }, 5000)) << "the band made in the editor left Ardour's session unmodified: \""
                                            << desktop::titleOf (app.mainWindow()->id) << "\"";
    }

    for (int cycle = 1; cycle <= closeAndReopenCycles; ++cycle)
    {
        SCOPED_TRACE ("close " + std::to_string (cycle));
        const auto before = app.shownHelper();
        ASSERT_TRUE (app.closeEditor());
        if (home.format == Format::lv2)
        {
            // Ardour destroys an LV2 editor when it hides it: its helper goes with it.
            EXPECT_TRUE (poll ([&] { return ! isAlive (before); }, 5000)) << "the closed editor's helper still runs";
        }
        ASSERT_TRUE (app.openEditor());
    }
    EXPECT_LE (app.helpers().size(), 1u) << "editors closed and opened again left helpers running";
}
} // namespace

TEST_F (ArdourHost, Vst3EditorMakesABandSurvivesClosesAndQuitsSaved)
{
    ArdourHome home (Format::vst3);
    ASSERT_TRUE (home.problem().isEmpty()) << home.problem();
    ArdourApp app (home);
    ASSERT_TRUE (app.started());

    makeABandThenCloseAndReopen (app, home);
    if (HasFatalFailure())
        return;
    quitWithTheEditorOpen (app, home);
    EXPECT_TRUE (holdsTheBand (home.savedPluginState()));
}

// Ardour's "Edit with generic controls…" swaps the plug-in's own editor for Ardour's window of
// controls while the editor is open.
TEST_F (ArdourHost, Vst3GenericControlsReplaceTheOpenEditor)
{
    ArdourHome home (Format::vst3);
    ASSERT_TRUE (home.problem().isEmpty()) << home.problem();
    ArdourApp app (home);
    ASSERT_TRUE (app.started());
    ASSERT_TRUE (app.waitForMainWindow().has_value()) << "no main window\n" << app.logTail();
    ASSERT_TRUE (app.openEditor());

    // The editor's window moves aside, as a user would move it, to uncover the mixer strip.
    const auto editor = *app.pluginWindow();
    const auto screen = desktop::screenArea();
    ASSERT_TRUE (desktop::moveResize (editor.id, editor.area.withPosition (screen.getRight() - editor.area.getWidth() - 10, 30)));
    std::optional<juce::Rectangle<int>> entry;
    poll ([&] { return (entry = app.pluginEntry()).has_value(); }, 5000);
    ASSERT_TRUE (entry.has_value()) << "the plug-in window still covers the mixer strip";

    // The entry's context menu pops up at the pointer: "Presets", "Edit…", "Edit with generic
    // controls…", one row (18 pixels) each.
    const juce::Point<int> at (entry->getX() + entry->getWidth() * 3 / 5, entry->getCentreY());
    std::optional<desktop::Window> menu;
    for (int attempt = 0; attempt < 2 && ! menu; ++attempt)
    {
        // Ardour builds the menu on the first click; a busy machine may take its time.
        ASSERT_TRUE (clickScreenWith (at, 3));
        poll ([&]
        {
            menu = desktop::findShown ([&] (const desktop::Window& w)
                                       { return w.overrideRedirect && w.area.getHeight() > 300 && w.area.contains (at.translated (2, 2)); });
            return menu.has_value();
        }, 8000);
        if (! menu)
            pressKey ("Escape");
    }
    ASSERT_TRUE (menu.has_value()) << "no context menu on the plug-in (" << app.shootScreen ("no-menu") << ")";
    ASSERT_TRUE (clickScreen ({ menu->area.getX() + 60, menu->area.getY() + 46 }));

    std::optional<desktop::Window> generic;
    poll ([&] { return ! app.alive() || (generic = app.pluginWindow (true)).has_value(); }, 10000);
    juce::Thread::sleep (2000);
    ASSERT_TRUE (app.alive()) << "Ardour ended (exit " << app.exitCode() << ") on \"Edit with generic controls…\"\n" << app.logTail();
    ASSERT_TRUE (generic.has_value()) << "no window of generic controls";
    shoot (*generic, "ardour-vst3-generic.png");

    ASSERT_TRUE (desktop::closeThroughWindowManager (generic->id));
    quitSavingAndLeaveNothing (app, home);
}

TEST_F (ArdourHost, Lv2EditsMarkTheSessionModifiedItSurvivesClosesAndQuitsSaved)
{
    ArdourHome home (Format::lv2);
    ASSERT_TRUE (home.problem().isEmpty()) << home.problem();
    ArdourApp app (home);
    ASSERT_TRUE (app.started());

    makeABandThenCloseAndReopen (app, home);
    if (HasFatalFailure())
        return;

    // Saved, the session stays unmodified while the editor is opened again (its page sends
    // back what it was given); a name is saved state but no parameter, and renaming the
    // instance must mark the session again.
    ASSERT_TRUE (app.save()) << "Ctrl+S left the session modified";
    ASSERT_TRUE (app.closeEditor());
    ASSERT_TRUE (app.openEditor());
    juce::Thread::sleep (1500);
    EXPECT_FALSE (app.sessionModified()) << "opening the editor of a saved session marked it modified";
    PageProbe probe (home.layoutFile, [&] { return (int) app.shownHelper(); });
    // The instance's tab in the bottom rail (the first card is "master"); its menu renames.
    ASSERT_TRUE (clickId (probe, "instance-master", 3));
    ASSERT_TRUE (clickId (probe, "instance-menu-rename"));
    // Keys go to the window that has the keyboard, and Ctrl+S gave it to the main window: the
    // plug-in window is raised again, as a click on its title would, until the name is typed.
    bool typed = false;
    for (int attempt = 0; attempt < 3 && ! typed; ++attempt)
    {
        if (const auto window = app.pluginWindow())
            desktop::activate (window->id);
        juce::Thread::sleep (400);
        ASSERT_TRUE (clickId (probe, "rename-input"));
        juce::Thread::sleep (200);
        ASSERT_TRUE (pressChord ({ "Control_L", "a" }));
        ASSERT_TRUE (typeOnKeyboard ("Lead"));
        typed = awaitLayout (probe, [] (const PageLayout& l)
        {
            const auto* input = l.find ("rename-input");
            return input != nullptr && input->value.contains ("Lead");
        }, 3000);
    }
    ASSERT_TRUE (typed) << "the name field never took the keys; " << probe.describe();
    ASSERT_TRUE (clickId (probe, "rename-submit"));
    ASSERT_TRUE (awaitId (probe, "rename-dialog", false));
    EXPECT_TRUE (poll ([&] { return app.sessionModified(); }, 5000)) << "renaming the instance left Ardour's session unmodified";

    quitWithTheEditorOpen (app, home);
    const auto saved = home.savedPluginState();
    EXPECT_TRUE (holdsTheBand (saved));
    VornelEQAudioProcessor restored;
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_TRUE (restored.getABUiStateJson().contains ("Lead")) << "the saved slots lack the new name";
}

// Ardour sizes an LV2 editor's window itself; the editor must fill exactly what it is given,
// whatever the shape, and draw nothing outside it.
TEST_F (ArdourHost, Lv2EditorTakesTheWindowSizeArdourGives)
{
    ArdourHome home (Format::lv2);
    ASSERT_TRUE (home.problem().isEmpty()) << home.problem();
    ArdourApp app (home);
    ASSERT_TRUE (app.started());
    ASSERT_TRUE (app.waitForMainWindow().has_value()) << "no main window\n" << app.logTail();
    ASSERT_TRUE (app.openEditor());
    PageProbe probe (home.layoutFile, [&] { return (int) app.shownHelper(); });

    // Wider than the editor's design, then taller.
    for (const auto size : { juce::Point<int> (1400, 900), juce::Point<int> (1100, 1000) })
    {
        SCOPED_TRACE (juce::String (size.x) + " x " + juce::String (size.y));
        const auto window = app.pluginWindow();
        ASSERT_TRUE (window.has_value());
        ASSERT_TRUE (desktop::moveResize (window->id, { 40, 40, size.x, size.y }));

        EmbeddedWindow view;
        std::optional<desktop::Window> now;
        const auto fits = [&]
        {
            now = app.pluginWindow();
            view = findEmbeddedWindowOfProcess (app.shownHelper());
            // The page fills the window's width and reaches its bottom; Ardour's bar is above it.
            return now && now->area.getWidth() == size.x && view.found && now->area.contains (view.host) && now->area.contains (view.client)
                   && view.client.getX() == now->area.getX() && view.client.getRight() == now->area.getRight()
                   && view.client.getBottom() == now->area.getBottom() && view.client.getHeight() > now->area.getHeight() - 60;
        };
        poll ([&] { return ! app.alive() || fits(); }, 10000);
        ASSERT_TRUE (app.alive()) << app.logTail();
        EXPECT_TRUE (fits()) << "plug-in window " << (now ? now->area.toString() : juce::String ("gone")) << ", the page's window "
                             << view.client.toString() << " in " << view.host.toString();

        // The page lays itself out in that window: its graph and the controls under it inside.
        const bool laidOut = awaitLayout (probe, [&] (const PageLayout& l)
        {
            const auto* stage = l.find ("eq-stage");
            const auto* dock = l.find ("bottom-rail");
            return now && stage != nullptr && dock != nullptr && std::abs (l.viewWidth * l.scale - view.client.getWidth()) <= 1
                   && std::abs (l.viewHeight * l.scale - view.client.getHeight()) <= 1 && now->area.contains (l.onScreen (*stage, probe.origin()))
                   && now->area.contains (l.onScreen (*dock, probe.origin()));
        }, 20000);
        EXPECT_TRUE (laidOut) << "the page's layout: " << probe.describe() << ", view " << probe.layout().viewWidth << " x "
                              << probe.layout().viewHeight << " at scale " << probe.layout().scale;
        if (now)
            shoot (*now, size.x == 1400 ? "ardour-lv2-1400x900.png" : "ardour-lv2-1100x1000.png");
    }

    quitWithTheEditorOpen (app, home);
}
