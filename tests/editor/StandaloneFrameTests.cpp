// The Standalone app's window sized from its page: F on the real keyboard takes it to the
// largest editor size and F again to the smallest, and the page fills the window whole at each.
#include "tests/editor/BandEditingSteps.h"
#include "tests/editor/FrameChecks.h"
#include "tests/editor/StandaloneApp.h"

using namespace vornel::test;

TEST (FrameOnScreen, FOnTheKeyboardSizesTheStandaloneWindow)
{
    StandaloneHome home (bellState (1000.0f));
    ASSERT_TRUE (home.problem.isEmpty()) << home.problem;
    const auto layoutFile = home.settingsFile().getSiblingFile ("layout.json");
    auto app = home.launch (1, { { ScopedLayoutProbe::variable, layoutFile.getFullPathName().toStdString() } });
    ASSERT_TRUE (app->started());
    const auto window = appWindow (*app);
    juce::Image shot;
    graph::CurveTrace curve;
    ASSERT_TRUE (pollScreen (window, [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, shot, 60000))
        << describe (curve) << "\n" << home.outputOf (1).loadFileAsString();
    const auto pid = app->getPid();
    PageProbe probe (layoutFile, [pid] { return onlyHelperOf (pid); });

    // The fresh-install size: "comfortable", 0.70 of the design canvas.
    const auto fitsAt = [&] (int w, int h)
    {
        return probe.await ([&] (const PageLayout& l) { return (bool) frameFits (l, w, h); }, 10000);
    };
    EXPECT_TRUE (fitsAt (1078, 630)) << frameFits (probe.layout(), 1078, 630).message();
    const auto before = window();
    savePng (grabScreen (before), artefacts().getChildFile ("frame-standalone-1078x630.png"));

    // The keyboard goes to the page with a click on a quiet part of its header, the title.
    ASSERT_TRUE (clickElement (probe, "title"));
    pump (200);

    // F: the largest size, 0.85 x 1540 x 900 = 1309 x 765.
    ASSERT_TRUE (pressKey ("f"));
    EXPECT_TRUE (fitsAt (1309, 765)) << frameFits (probe.layout(), 1309, 765).message();
    EXPECT_TRUE (waitUntil ([&] { return window().getWidth() - before.getWidth() == 1309 - 1078 && window().getHeight() - before.getHeight() == 765 - 630; }, 5000))
        << "the window went from " << before.toString() << " to " << window().toString();
    pump (300);
    savePng (grabScreen (window()), artefacts().getChildFile ("frame-standalone-1309x765.png"));

    // F again: the smallest, 0.63 x 1540 x 900 = 970.2 x 567 -> 970 x 567.
    ASSERT_TRUE (pressKey ("f"));
    EXPECT_TRUE (fitsAt (970, 567)) << frameFits (probe.layout(), 970, 567).message();
    EXPECT_TRUE (waitUntil ([&] { return window().getWidth() - before.getWidth() == 970 - 1078 && window().getHeight() - before.getHeight() == 567 - 630; }, 5000))
        << "the window went from " << before.toString() << " to " << window().toString();
    pump (300);
    savePng (grabScreen (window()), artefacts().getChildFile ("frame-standalone-970x567.png"));

    std::set<pid_t> survivors;
    app->end (5000, &survivors);
    EXPECT_TRUE (survivors.empty());
}
