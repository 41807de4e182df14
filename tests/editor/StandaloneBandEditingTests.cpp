// Bands edited on the Standalone app's page with real mouse and keyboard input, the app quit
// from its window's close button and started again: the edits are in what it saved and back
// on its page.
#include "tests/editor/BandEditingSteps.h"
#include "tests/editor/StandaloneApp.h"

using namespace vornel::test;

namespace
{
// The plug-in state the app saved in its settings, read by a processor of our own.
struct SavedBands
{
    explicit SavedBands (const juce::File& settings)
    {
        const auto xml = juce::XmlDocument::parse (settings);
        if (xml == nullptr)
            return;
        for (auto* value : xml->getChildIterator())
            if (value->getStringAttribute ("name") == "filterState")
            {
                juce::MemoryBlock state;
                state.fromBase64Encoding (value->getStringAttribute ("val"));
                processor.setStateInformation (state.getData(), (int) state.getSize());
                read = state.getSize() > 0;
            }
    }

    float operator() (const char* id) { return getPlain (processor, id); }

    VornelEQAudioProcessor processor;
    bool read = false;
};

std::map<std::string, std::string> probeInto (const juce::File& file)
{
    return { { ScopedLayoutProbe::variable, file.getFullPathName().toStdString() } };
}
} // namespace

TEST (BandEditingOnScreen, TheStandaloneAppKeepsBandsEditedOnItsPageAcrossARestart)
{
    StandaloneHome home (bellState (8000.0f));
    ASSERT_TRUE (home.problem.isEmpty()) << home.problem;
    const auto layoutOf = [&] (int run) { return home.settingsFile().getSiblingFile ("layout-" + juce::String (run) + ".json"); };
    const auto shotFile = [] (const char* name) { return artefacts().getChildFile (juce::String ("band-edit-standalone-") + name + ".png"); };

    double wantDb = 0;
    juce::Rectangle<int> firstWindow;
    std::optional<ScreenAxes> axes;
    {
        auto app = home.launch (1, probeInto (layoutOf (1)));
        ASSERT_TRUE (app->started());
        const auto window = appWindow (*app);
        juce::Image shot;
        graph::CurveTrace curve;
        ASSERT_TRUE (pollScreen (window, [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, shot, 60000))
            << describe (curve) << "\n" << home.outputOf (1).loadFileAsString();
        firstWindow = window();
        axes = ScreenAxes::fromBell (shot, firstWindow.getPosition(), 9.0);
        ASSERT_TRUE (axes.has_value());
        const auto pid = app->getPid();
        PageProbe probe (layoutOf (1), [pid] { return onlyHelperOf (pid); });
        ASSERT_TRUE (refineAxes (*axes, probe, "band-handle-5", 9.0)) << probe.describe();

        // Create a bell at a free spot around 100 Hz, 6 dB up, and drag it right and up.
        const auto spot = freeSpotOnGraph (probe, *axes, { 100.0, 70.0, 140.0, 200.0 }, 6.0);
        ASSERT_TRUE (spot.has_value()) << probe.describe();
        ASSERT_TRUE (clickScreen (*spot));
        ASSERT_TRUE (awaitElement (probe, "band-handle-1"));
        const auto created = probe.centreOf ("band-handle-1");
        ASSERT_TRUE (created.has_value());
        // The handle sits where the click was.
        EXPECT_LE (created->getDistanceFrom (*spot), 3.0f) << created->toString() << " for a click at " << spot->toString();
        const juce::Point<int> by (120, -45);
        ASSERT_TRUE (dragScreen (dragPath (*created, by, 8)));
        EXPECT_TRUE (probe.await ([&] (const PageLayout& l)
        {
            auto* h = l.find ("band-handle-1");
            return h != nullptr && l.onScreen (*h, probe.origin()).getCentre().getDistanceFrom (*created + by) <= 3.0f;
        }, 3000)) << "the handle did not follow the drag; " << probe.describe();
        wantDb = axes->dbAt (spot->y) - by.y / axes->pxPerDb;

        // Type 2.5 kHz into the inline editor, and make the band a low shelf from its menu.
        ASSERT_TRUE (typeIntoField (probe, "inline-freq", "2.5k"));
        EXPECT_TRUE (probe.await ([] (const PageLayout& l) { auto* f = l.find ("inline-freq"); return f != nullptr && f->text.contains ("2.50"); }, 3000))
            << probe.describe();
        ASSERT_TRUE (chooseFromBandMenu (probe, 1, { "band-menu-tab-shapes", "band-menu-shape-low-shelf" }));
        EXPECT_TRUE (awaitElement (probe, "band-context-menu", false));
        savePng (grabScreen (window()), shotFile ("edited"));

        // Quit as a user does: the close button of the window.
        const auto close = closeButtonOf (window());
        ASSERT_TRUE (close.has_value()) << "no close button in the title bar of the window at " << window().toString();
        // A hand reaches the button before it presses it: the title bar sees the pointer arrive
        // first, as it would with a user. Quitting can be slow on a loaded machine; it must come.
        ASSERT_TRUE (movePointer ({ *close + juce::Point<int> (-30, 0), *close }));
        pump (300);
        ASSERT_TRUE (clickScreen (*close));
        EXPECT_TRUE (waitUntil ([&] { return app->hasExited(); }, 30000)) << "the app did not quit\n" << home.outputOf (1).loadFileAsString();
        app->end();
    }

    SavedBands saved (home.settingsFile());
    ASSERT_TRUE (saved.read) << home.settingsFile().loadFileAsString();
    EXPECT_EQ (saved ("band1_type"), 1.0f) << "band 1 is not a low shelf";
    EXPECT_NEAR (saved ("band1_freq"), 2500.0f, 0.5f);
    EXPECT_NEAR (saved ("band1_gain"), wantDb, 0.5);
    EXPECT_EQ (saved ("band1_bypass"), 0.0f);
    EXPECT_NEAR (saved ("band5_freq"), 8000.0f, 0.5f);
    EXPECT_NEAR (saved ("band5_gain"), 9.0f, 0.01f);

    // Started again in the same home: both bands are back on the page, band 1 at 2.5 kHz.
    auto app = home.launch (2, probeInto (layoutOf (2)));
    ASSERT_TRUE (app->started());
    const auto pid = app->getPid();
    PageProbe probe (layoutOf (2), [pid] { return onlyHelperOf (pid); });
    ASSERT_TRUE (probe.await ([] (const PageLayout& l) { return l.find ("band-handle-1") != nullptr && l.find ("band-handle-5") != nullptr; }, 60000))
        << probe.describe() << "\n" << home.outputOf (2).loadFileAsString();
    const auto window = appWindow (*app);
    const auto handle = probe.layout().onScreen (*probe.layout().find ("band-handle-1"), probe.origin()).getCentre();
    EXPECT_NEAR (handle.x - window().getX(), axes->xAt (2500.0) - firstWindow.getX(), 3) << "band 1's handle is not at 2.5 kHz";
    // And the curve painted with them: the shelf lifts the low end well above the top end,
    // where neither band reaches.
    const auto liftDb = [&] (const graph::CurveTrace& c)
    {
        const auto low = c.rowAt[(size_t) (c.left + c.width() * std::log2 (100.0 / 20.0) / std::log2 (1000.0))], high = c.rowAt[(size_t) c.right];
        return low >= 0 && high >= 0 ? (high - low) / axes->pxPerDb : 0.0;
    };
    juce::Image restored;
    graph::CurveTrace curve;
    EXPECT_TRUE (pollScreen (window, [&] (const juce::Image& shot) { curve = graph::traceCurve (shot); return curve.found() && liftDb (curve) > 8.0; }, restored, 10000))
        << describe (curve) << ", low end " << (curve.found() ? liftDb (curve) : 0.0) << " dB above the top end";
    savePng (restored, shotFile ("restarted"));
    std::set<pid_t> survivors;
    app->end (5000, &survivors);
    EXPECT_TRUE (survivors.empty());
}
