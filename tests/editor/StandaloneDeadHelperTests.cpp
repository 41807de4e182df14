// A web view helper that dies or hangs under the Standalone app, started as a user starts it:
// judged from what the screen shows, while the app's audio keeps reading its input.
#include "tests/editor/HelperFate.h"
#include "tests/editor/StandaloneApp.h"

using namespace vornel::test;

namespace
{
// The app's page, painted whole with the saved bell; the window area when it is.
::testing::AssertionResult awaitPage (AppProcess& app, const StandaloneHome& home, int run, juce::Image& shot, graph::CurveTrace& curve)
{
    if (pollScreen (appWindow (app), [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, shot, 60000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << describe (curve) << (app.hasExited() ? ", the app has exited" : "") << "\n"
                                         << home.outputOf (run).loadFileAsString();
}

} // namespace

TEST (DeadHelperOnScreen, TheStandaloneAppShowsTheNoticeAndComesBackOnAClick)
{
    StandaloneHome home (bellState (250.0f));
    ASSERT_TRUE (home.problem.isEmpty()) << home.problem;
    auto app = home.launch();
    ASSERT_TRUE (app->started());
    const auto shotFile = [] (const char* name) { return artefacts().getChildFile (juce::String ("dead-helper-standalone-") + name + ".png"); };

    juce::Image window;
    graph::CurveTrace curve;
    ASSERT_TRUE (awaitPage (*app, home, 1, window, curve));
    expectBellCurve (curve, 250.0, window.getWidth());
    EXPECT_TRUE (home.input().readSince (home.input().mark()));

    // The page's own region: where the helper's window sits inside the app's window.
    const auto killed = onlyHelperOf (app->getPid());
    ASSERT_GT (killed, 0);
    HelperTreeGuard firstGuard (helperTree (killed));
    const auto embedded = findEmbeddedWindowOfProcess (killed);
    ASSERT_TRUE (embedded.found && embedded.viewable);
    const auto region = embedded.host;
    const auto page = grabScreen (region);
    savePng (page, shotFile ("page"));
    ASSERT_FALSE (showsNotice (page));

    // Killed: 2 s later the region shows the notice instead of the frozen page.
    const auto duringKill = home.input().mark();
    ::kill (killed, SIGKILL);
    pump (2000);
    const auto afterKill = grabScreen (region);
    savePng (afterKill, shotFile ("killed"));
    EXPECT_TRUE (showsNotice (afterKill)) << "2 s after the helper was killed the app still shows " << describe (graph::traceCurve (afterKill));
    EXPECT_TRUE (home.input().readSince (duringKill));

    // A real click on the notice starts a new helper, whose page shows the app's bell.
    ASSERT_TRUE (clickScreen (region.getCentre()));
    const auto regionArea = [&] { return region; };
    juce::Image back;
    EXPECT_TRUE (pollScreen (regionArea, [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, back, 30000)) << describe (curve);
    savePng (back, shotFile ("restarted"));
    expectBellCurve (curve, 250.0, back.getWidth());
    const auto restarted = onlyHelperOf (app->getPid());
    ASSERT_GT (restarted, 0);
    EXPECT_NE (restarted, killed);
    HelperTreeGuard secondGuard (helperTree (restarted));
    EXPECT_TRUE (nothingLeftOf (killed, {}, true));

    // Stuck: the notice shows within a second of the 6 s limit (screenshot polling included),
    // and the stuck helper is ended with its window.
    const auto duringStop = home.input().mark();
    ::kill (restarted, SIGSTOP);
    const auto stoppedAt = juce::Time::getMillisecondCounter();
    juce::Image stuck;
    const bool noticed = pollScreen (regionArea, showsNotice, stuck, 9000);
    const auto tookMs = (int) (juce::Time::getMillisecondCounter() - stoppedAt);
    savePng (stuck, shotFile ("stuck"));
    EXPECT_TRUE (noticed);
    ::testing::Test::RecordProperty ("stuckNoticeMs", tookMs);
    EXPECT_LE (tookMs, 7000) << "the notice took " << tookMs << " ms";
    EXPECT_TRUE (nothingLeftOf (restarted, {}, true));
    EXPECT_TRUE (home.input().readSince (duringStop));
    EXPECT_FALSE (app->hasExited()) << home.outputOf (1).loadFileAsString();

    std::set<pid_t> survivors;
    app->end (5000, &survivors);
    EXPECT_TRUE (survivors.empty());
}

// The user quits the app from its window while the helper is dead or hung: the app must end
// the helper with itself rather than hang on it or leave it running without a parent.
TEST (DeadHelperOnScreen, QuittingTheStandaloneAppLeavesNoHelperProcessOrWindow)
{
    StandaloneHome home (bellState (250.0f));
    ASSERT_TRUE (home.problem.isEmpty()) << home.problem;

    int run = 0;
    for (const auto& failure : helperFailures)
    {
        SCOPED_TRACE (failure.name);
        auto app = home.launch (++run);
        ASSERT_TRUE (app->started());
        juce::Image shot;
        graph::CurveTrace curve;
        ASSERT_TRUE (awaitPage (*app, home, run, shot, curve));
        const auto helper = onlyHelperOf (app->getPid());
        ASSERT_GT (helper, 0);
        const auto tree = helperTree (helper);
        HelperTreeGuard guard (tree);
        ASSERT_GT (countWindowsOfProcess (helper), 0);
        ASSERT_GT (tree.size(), 1u) << "no web engine process below the helper";

        const auto window = appWindow (*app)();
        const auto close = closeButtonOf (window);
        ASSERT_TRUE (close.has_value()) << "no close button in the title bar of the window at " << window.toString();

        ::kill (helper, failure.signal);
        // A hand reaches the button before it presses it: the title bar sees the pointer arrive
        // first, as it would with a user. Quitting can be slow on a loaded machine; it must come.
        ASSERT_TRUE (movePointer ({ *close + juce::Point<int> (-30, 0), *close }));
        pump (300);
        ASSERT_TRUE (clickScreen (*close));
        EXPECT_TRUE (waitUntil ([&] { return app->hasExited(); }, 30000)) << "the app did not quit\n" << home.outputOf (run).loadFileAsString();
        EXPECT_TRUE (nothingLeftOf (helper, tree, false));
        app->end();
    }
}
