// The Standalone app started as a user starts it, with its audio input fed through ALSA from
// the test, and its EQ graph judged from screenshots.
#include "tests/editor/StandaloneApp.h"

using namespace vornel::test;

namespace
{
// The app's window, before and while its input plays: the restored bell, then the analyser.
// Assertions that fail return here, and the test still ends the app.
void watchTheApp (AppProcess& app, FifoFeeder& feeder, const juce::File& output)
{
    const auto area = [&] { return findWindowOfProcess (app.getPid(), "Vornel EQ"); };

    juce::Image silent;
    graph::CurveTrace curve;
    const bool painted = pollScreen (area, [&] (const juce::Image& shot) { return showsWholeGraph (shot, curve); }, silent, 60000);
    EXPECT_TRUE (savePng (silent, artefacts().getChildFile ("graph-standalone.png")));
    EXPECT_FALSE (app.hasExited()) << output.loadFileAsString();
    ASSERT_TRUE (painted) << describe (curve) << "\n" << output.loadFileAsString();
    // The saved state was restored: its bell is where the state put it.
    expectBellCurve (curve, 250.0, silent.getWidth());
    expectAxisStrip (silent, curve);

    const auto silentBlocks = feeder.offered.load(), silentTaken = feeder.accepted.load();
    feeder.play();
    EXPECT_TRUE (waitUntil ([&] { return (feeder.offered - silentBlocks) * hostBlock >= 3 * (juce::int64) hostRate; }, 30000));
    graph::AnalyserChange change;
    const auto pink = awaitAnalyser (area, silent, curve, change);
    EXPECT_TRUE (savePng (pink, artefacts().getChildFile ("graph-standalone-pink.png")));
    // The app read its input as it came: the pipe holds 16 blocks, so an app that did not read
    // would take a few percent. A loaded machine may stall it for a moment and lose some.
    const auto offered = feeder.offered - silentBlocks, taken = feeder.accepted - silentTaken;
    EXPECT_GE (taken * 4, offered * 3) << taken << " of " << offered << " blocks taken";
    ::testing::Test::RecordProperty ("analyser", describe (change).toStdString());
    expectAnalyserDrawn (change, curve);
}
} // namespace

TEST (GraphOnScreen, TheStandaloneAppShowsItsGraphAndTheAnalyserOfItsInput)
{
    // Silence until the first picture is taken, so that the analyser stays empty in it.
    StandaloneHome home (bellState());
    ASSERT_TRUE (home.problem.isEmpty()) << home.problem;

    std::set<pid_t> survivors;
    std::vector<ProcessInfo> tree;
    {
        auto app = home.launch();
        ASSERT_TRUE (app->started());
        watchTheApp (*app, home.input(), home.outputOf (1));
        tree = app->end (5000, &survivors);
    }

    juce::StringArray names;
    for (const auto& p : tree)
        names.add (p.name);
    EXPECT_TRUE (names.contains ("VornelEQWebHelp")) << names.joinIntoString (", ");
    EXPECT_TRUE (survivors.empty()) << survivors.size() << " processes of the app still running: " << names.joinIntoString (", ");
}
