// The editor's frame through the real VST3 in a host window: the host sizing the editor to its
// smallest, default and largest sizes (the page follows, whole, at each), the dock, the band's
// pill and the dynamic face legible at the smallest size in the real web view, and a band
// dragged with the real mouse then taken back with Ctrl+Z on the real keyboard, as the host
// sees it.
#include "tests/editor/BandEditingSteps.h"
#include "tests/editor/FrameChecks.h"
#include "tests/editor/HostAudio.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;
using vornel::host::findParameter;

namespace
{
// The hosted plug-in with its editor open in a host window, audio running, and the page's
// layout probe on.
struct FrameSession
{
    ::testing::AssertionResult open (const char* bellHz)
    {
        juce::String error;
        plugin = loadVst3WithBell (host, bellHz, error);
        if (plugin == nullptr)
            return ::testing::AssertionFailure() << error;
        audio = std::make_unique<HostAudio> (*plugin);
        editor.reset (plugin->createEditorIfNeeded());
        if (editor == nullptr)
            return ::testing::AssertionFailure() << "no editor";
        window = std::make_unique<TestWindow> (editor.get(), editor->getWidth(), editor->getHeight());
        juce::Image shot;
        graph::CurveTrace curve;
        if (! pollScreen (area(), [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, shot, 30000))
            return ::testing::AssertionFailure() << "the page never painted: " << describe (curve);
        axes = ScreenAxes::fromBell (shot, area()().getPosition(), 9.0);
        if (! axes)
            return ::testing::AssertionFailure() << "no bell to measure the axes by";
        if (! probe.await ([] (const PageLayout& l) { return l.find ("eq-stage") != nullptr; }, 10000))
            return ::testing::AssertionFailure() << "the layout probe wrote nothing usable; " << probe.describe();
        if (! refineAxes (*axes, probe, "band-handle-5", 9.0))
            return ::testing::AssertionFailure() << "no graph or bell handle to refine the axes by; " << probe.describe();
        return ::testing::AssertionSuccess();
    }

    std::function<juce::Rectangle<int>()> area()
    {
        return [this] { return editor->getScreenBounds(); };
    }

    juce::AudioProcessorParameter& param (const char* id) { return *findParameter (*plugin, id); }
    float plain (const char* id)
    {
        auto& p = param (id);
        return p.getText (p.getValue(), 64).getFloatValue();
    }

    ~FrameSession()
    {
        if (editor != nullptr)
        {
            window->clearContentComponent();
            plugin->editorBeingDeleted (editor.get());
            editor = nullptr;
        }
        window = nullptr;
        audio = nullptr;
    }

    ScopedDesktop desktop { nullptr };
    ScopedLayoutProbe layoutFile;
    vornel::host::PluginHost host;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<HostAudio> audio;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<TestWindow> window;
    std::optional<ScreenAxes> axes;
    PageProbe probe { layoutFile.file, [] { return onlyHelper(); } };
};
} // namespace

TEST (FrameOnScreen, TheHostSizesTheEditorAndThePageFillsItWhole)
{
    FrameSession s;
    ASSERT_TRUE (s.open ("1000"));

    // The editor's smallest, default (the page's "comfortable" 0.70) and largest sizes.
    for (const auto [w, h] : { std::pair { 770, 450 }, { 1078, 630 }, { 2310, 1350 } })
    {
        // As a host does: its window takes the new size and the plug-in's view follows.
        s.window->setContentComponentSize (w, h);
        EXPECT_TRUE (waitUntil ([&] { return s.editor->getWidth() == w && s.editor->getHeight() == h; }, 5000))
            << "the editor is " << s.editor->getWidth() << "x" << s.editor->getHeight() << " for " << w << "x" << h;
        const auto fits = [&] (const PageLayout& l) { return (bool) frameFits (l, w, h); };
        EXPECT_TRUE (s.probe.await (fits, 10000)) << frameFits (s.probe.layout(), w, h).message();

        // The graph is painted across the new size: its curve spans 20 Hz .. 20 kHz, most of the width.
        juce::Image shot;
        graph::CurveTrace curve;
        EXPECT_TRUE (pollScreen (s.area(), [&] (const juce::Image& shot) { curve = graph::traceCurve (shot); return curve.found() && curve.width() > w * 8 / 10; }, shot, 10000))
            << describe (curve) << " in " << w << "x" << h;
        pump (250);
        savePng (grabScreen (s.area()()), artefacts().getChildFile ("frame-vst3-" + juce::String (w) + "x" + juce::String (h) + ".png"));
    }
    EXPECT_TRUE (s.audio->flowing());
}

TEST (FrameOnScreen, AtTheSmallestSizeTheDockThePillAndTheDynamicFaceRead)
{
    FrameSession s;
    ASSERT_TRUE (s.open ("1000"));
    s.window->setContentComponentSize (770, 450);
    ASSERT_TRUE (waitUntil ([&] { return s.editor->getWidth() == 770 && s.editor->getHeight() == 450; }, 5000));
    EXPECT_TRUE (s.probe.await ([] (const PageLayout& l) { return (bool) frameFits (l, 770, 450); }, 10000)) << frameFits (s.probe.layout(), 770, 450).message();

    // Band 5, the bell, is selected: the dock and the pill show its values, every text of them
    // (and of the whole page) at least 8 px as the real web view shows it.
    const auto reads = [] (const PageLayout& l, const char* id) { const auto* e = l.find (id); return e != nullptr && e->minTextPx >= minTextScreenPx - 0.01; };
    const auto describeTexts = [&]
    {
        juce::StringArray seen;
        for (const auto* id : { "band-dock", "inline-editor", "dock-freq", "inline-freq", "dyn-face" })
            if (const auto* e = s.probe.layout().find (id))
                seen.add (juce::String (id) + " " + juce::String (e->minTextPx, 2) + " px");
        return seen.joinIntoString (", ") + "; below the floor: " + textsBelowFloor (s.probe.layout()).joinIntoString (", ");
    };
    EXPECT_TRUE (s.probe.await ([&] (const PageLayout& l)
                                { return l.find ("dock-freq") != nullptr && l.find ("inline-freq") != nullptr && reads (l, "band-dock") && reads (l, "inline-editor") && textsBelowFloor (l).isEmpty(); },
                                10000))
        << describeTexts();
    EXPECT_EQ (s.probe.layout().find ("inline-freq")->text, "1.00 kHz");
    // Measured as shown, at the window's scale: the dock's small print sits at the floor itself
    // (11 px labels raised to 16 design px, 8 px at 0.5), not at its design size.
    EXPECT_LT (s.probe.layout().find ("band-dock")->minTextPx, minTextScreenPx + 1) << describeTexts();
    pump (250);
    savePng (grabScreen (s.area()()), artefacts().getChildFile ("frame-vst3-770x450-dock.png"));

    // The dynamic face in the dock.
    ASSERT_TRUE (clickElement (s.probe, "dock-dyn-eq"));
    EXPECT_TRUE (s.probe.await ([&] (const PageLayout& l) { return reads (l, "dyn-face") && reads (l, "band-dock") && reads (l, "inline-editor") && textsBelowFloor (l).isEmpty(); }, 10000))
        << describeTexts();
    pump (250);
    savePng (grabScreen (s.area()()), artefacts().getChildFile ("frame-vst3-770x450-dynamic-face.png"));
    EXPECT_TRUE (s.audio->flowing());
}

TEST (FrameOnScreen, CtrlZAfterARealDragPutsTheBandBackForTheHost)
{
    FrameSession s;
    ASSERT_TRUE (s.open ("1000"));
    ASSERT_NEAR (s.plain ("band5_freq"), 1000.0f, 0.5f);
    ASSERT_NEAR (s.plain ("band5_gain"), 9.0f, 0.01f);

    // Drag band 5's handle two octaves' worth of pixels right and 4 dB down.
    const auto handle = s.probe.centreOf ("band-handle-5");
    ASSERT_TRUE (handle.has_value()) << s.probe.describe();
    const juce::Point<int> by ((int) std::lround (s.axes->pxPerOctave()), (int) std::lround (4.0 * s.axes->pxPerDb));
    ASSERT_TRUE (dragScreen (dragPath (*handle, by, 8)));
    EXPECT_TRUE (waitUntil ([&] { return std::abs (s.plain ("band5_freq") - 2000.0f) < 100.0f && std::abs (s.plain ("band5_gain") - 5.0f) < 0.5f; }, 3000))
        << "after the drag band 5 is at " << s.plain ("band5_freq") << " Hz, " << s.plain ("band5_gain") << " dB";
    pump (400);
    savePng (grabScreen (s.area()()), artefacts().getChildFile ("frame-vst3-dragged.png"));

    // The keyboard is the page's after the drag; Ctrl+Z undoes the one "Move band 5".
    ASSERT_TRUE (pressChord ({ "Control_L", "z" }));
    EXPECT_TRUE (waitUntil ([&] { return std::abs (s.plain ("band5_freq") - 1000.0f) < 0.5f && std::abs (s.plain ("band5_gain") - 9.0f) < 0.01f; }, 5000))
        << "after Ctrl+Z band 5 is at " << s.plain ("band5_freq") << " Hz, " << s.plain ("band5_gain") << " dB";
    EXPECT_NEAR (s.plain ("band5_q"), 1.5f, 0.01f);
    EXPECT_TRUE (s.probe.await ([] (const PageLayout& l) { auto* t = l.find ("toast"); return t != nullptr && t->text == "Undid: Move band 5"; }, 3000))
        << s.probe.describe();
    // The page shows the band where it was, and it stays there.
    const auto shownBack = [] (const PageLayout& l)
    {
        auto* freq = l.find ("dock-freq");
        auto* gain = l.find ("dock-gain");
        return freq != nullptr && gain != nullptr && freq->text == "1.00 kHz" && gain->text == "+9.0 dB";
    };
    EXPECT_TRUE (s.probe.await (shownBack, 3000)) << s.probe.describe();
    pump (400);
    savePng (grabScreen (s.area()()), artefacts().getChildFile ("frame-vst3-undone.png"));
    EXPECT_TRUE (s.probe.await (shownBack, 1000)) << s.probe.describe();
    EXPECT_NEAR (s.plain ("band5_freq"), 1000.0f, 0.5f);

    // And Ctrl+Shift+Z brings the drag back.
    ASSERT_TRUE (pressChord ({ "Control_L", "Shift_L", "z" }));
    EXPECT_TRUE (waitUntil ([&] { return std::abs (s.plain ("band5_freq") - 2000.0f) < 100.0f && std::abs (s.plain ("band5_gain") - 5.0f) < 0.5f; }, 5000))
        << "after Ctrl+Shift+Z band 5 is at " << s.plain ("band5_freq") << " Hz, " << s.plain ("band5_gain") << " dB";
    EXPECT_TRUE (s.probe.await ([] (const PageLayout& l) { auto* t = l.find ("toast"); return t != nullptr && t->text == "Redid: Move band 5"; }, 3000))
        << s.probe.describe();
}
