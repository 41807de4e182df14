// The plug-in window: our editor in-process with the real page, and the real VST3's editor
// opened by a host. Screenshots land in build/test-results/editor for a reviewer.
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "tests/editor/EditorTestHelpers.h"
#include "tests/editor/ScreenGrab.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/PluginHost.h"

using namespace vornel::test;

namespace
{
juce::var evaluate (VornelEQWebView& view, const juce::String& script)
{
    return evaluateInPage (view, script);
}

// Share of pixels clearly lighter than the editor's background: text and controls drawn.
double lightPixelShare (const juce::Image& image)
{
    if (! image.isValid())
        return 0.0;
    int light = 0;
    for (int y = 0; y < image.getHeight(); y += 2)
        for (int x = 0; x < image.getWidth(); x += 2)
            light += image.getPixelAt (x, y).getPerceivedBrightness() > 0.45f ? 1 : 0;
    return light / (double) ((image.getHeight() / 2) * (image.getWidth() / 2));
}
} // namespace

TEST (EditorShell, OpensAtItsSizeWithinItsLimits)
{
    VornelEQAudioProcessor processor;
    auto editor = std::unique_ptr<juce::AudioProcessorEditor> (processor.createEditor());
    ASSERT_NE (dynamic_cast<VornelEQAudioProcessorEditor*> (editor.get()), nullptr);
    EXPECT_EQ (editor->getWidth(), 1078);
    EXPECT_EQ (editor->getHeight(), 630);
    EXPECT_TRUE (editor->isResizable());

    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 1540.0 / 900.0, 1e-12);

    struct Case { int w, h; int expectedW, expectedH; };
    const Case cases[] = {
        { 100, 100, 770, 450 },      // never below the smallest size
        { 5000, 5000, 2310, 1350 },  // never above the largest
        { 1540, 900, 1540, 900 },
    };
    // Hosts resize through the constrainer, as the plug-in wrappers do.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        editor->setBoundsConstrained ({ 0, 0, c.w, c.h });
        EXPECT_EQ (editor->getWidth(), c.expectedW);
        EXPECT_EQ (editor->getHeight(), c.expectedH);
    }
    // Whatever the host asks, the shape stays 1540 : 900.
    editor->setBoundsConstrained ({ 0, 0, 1200, 1000 });
    EXPECT_NEAR (editor->getWidth() / (double) editor->getHeight(), 1540.0 / 900.0, 0.01);
}

TEST (EditorShell, ThePageLoadsWithItsGlobalsAndTheFullState)
{
    ScopedDesktop desktop ("1");
    VornelEQAudioProcessor processor;
    setPlain (processor, "band3_bypass", 0.0f);
    setPlain (processor, "band3_freq", 440.0f);
    setPlain (processor, "band3_gain", -4.5f);
    setPlain (processor, "master_out", 2.0f);

    auto editor = std::unique_ptr<VornelEQAudioProcessorEditor> (dynamic_cast<VornelEQAudioProcessorEditor*> (processor.createEditor()));
    TestWindow window (editor.get(), editor->getWidth(), editor->getHeight());
    ASSERT_TRUE (waitUntil ([&] { return editor->isPageLoaded(); }));
    auto& view = *editor->getWebView();

    EXPECT_EQ (evaluate (view, "window.__vstInstanceId").toString(), processor.getVstInstanceId());
    EXPECT_EQ (evaluate (view, "window.__vornelEqEditorRuntimeId").toString(), editor->getEditorRuntimeId());
    EXPECT_EQ (evaluate (view, "window.__nativeDeviceUsable === true && window.__nativeOverlayActive === false").toString(), "1");
    EXPECT_EQ (evaluate (view, "typeof window.__JUCE__.backend.emitEvent").toString(), "function");

    // The page hydrates from the processor's real parameters and shows them.
    const auto text = [&] (const juce::String& selector)
    {
        return evaluate (view, "(document.querySelector('" + selector + "') || {}).textContent || ''").toString();
    };
    // Band 3, the only band, is the selected one: the dock shows its values.
    EXPECT_TRUE (waitUntil ([&] { return text ("[data-testid=dock-band]").contains ("03") && text ("[data-testid=dock-gain]") == "-4.5 dB"; }))
        << evaluate (view, "document.body.innerText").toString();
    EXPECT_EQ (text ("[data-testid=dock-freq]"), "440 Hz");
    EXPECT_EQ (text ("[data-testid=output-gain-value]"), "+2.0 dB");
    // The rail's right end names the instance; its id is there for tests only, never shown.
    EXPECT_TRUE (text ("[data-testid=instance-status]").isNotEmpty());
    EXPECT_FALSE (text ("[data-testid=bottom-rail]").contains (processor.getVstInstanceId())) << text ("[data-testid=bottom-rail]");
    EXPECT_EQ (evaluate (view, "document.querySelector('[data-testid=host-status]').dataset.instanceId").toString(), processor.getVstInstanceId());

    // What the page was handed: every tracked parameter, the band count and the A/B text.
    evaluate (view, "window.__captured = null; { const hook = window.hydrateFullState; "
                    "window.hydrateFullState = (state) => { window.__captured = state; return hook(state); }; } 0");
    evaluate (view, "window.VSTBridge.requestFullState(); 0");
    ASSERT_TRUE (waitUntil ([&] { return evaluate (view, "!!window.__captured").toString() == "1"; }));
    const auto state = evaluate (view, "window.__captured");
    EXPECT_EQ ((int) evaluate (view, "Object.keys(window.__captured.params).length"), 179);
    EXPECT_DOUBLE_EQ ((double) state["params"]["band3_gain"], -4.5);
    EXPECT_DOUBLE_EQ ((double) state["params"]["master_out"], 2.0);
    EXPECT_EQ ((int) state["bandCount"], 12);
    EXPECT_TRUE (state.hasProperty ("abStateJson"));
    // The hydrated page stores its A/B view back in the processor, band 3 included.
    EXPECT_TRUE (waitUntil ([&] { return processor.getABUiStateJson().contains ("\"freq\":440"); })) << processor.getABUiStateJson();

    // An event script carrying awkward text reaches a page listener intact.
    const auto awkward = juce::String::fromUTF8 ("q\" a' b\\ \\a bell\a nl\n sep\xe2\x80\xa8 </script><b>x</b> caf\xc3\xa9 \xf0\x9f\x8e\x9b");
    evaluate (view, "window.__JUCE__.backend.addEventListener('hostile', (p) => { window.__got = p.text; })");
    auto* payload = new juce::DynamicObject();
    payload->setProperty ("text", awkward);
    view.emitEventUnconditionally ("hostile", juce::var (payload));
    EXPECT_TRUE (waitUntil ([&] { return evaluate (view, "window.__got || ''").toString() == awkward; }))
        << evaluate (view, "window.__got || ''").toString();

    const auto log = desktop.log ("vorneleq_lifecycle.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("EDITOR_CREATE")) << log;
    EXPECT_TRUE (log.contains ("FULL_STATE_HYDRATE")) << log;
    EXPECT_TRUE (log.contains ("UI_FULL_STATE_APPLIED")) << log; // the page acknowledged it

    // The timer runs at 60 Hz and keeps its statistics.
    pump (300);
    EXPECT_GT (editor->getTimerLastIntervalMs(), 5.0);
    EXPECT_LT (editor->getTimerMaxIntervalMs(), 250.0);

    bool saved = false, done = false;
    view.saveSnapshot (artefacts().getChildFile ("editor-hydrated.png"), [&] (bool ok) { saved = ok; done = true; });
    ASSERT_TRUE (waitUntil ([&] { return done; }));
    EXPECT_TRUE (saved);
}

TEST (EditorShell, AReloadStartsANewGenerationAndDropsTheOldPagesAnswers)
{
    ScopedDesktop desktop ("1");
    VornelEQAudioProcessor processor;
    auto editor = std::unique_ptr<VornelEQAudioProcessorEditor> (dynamic_cast<VornelEQAudioProcessorEditor*> (processor.createEditor()));
    TestWindow window (editor.get(), editor->getWidth(), editor->getHeight());
    ASSERT_TRUE (waitUntil ([&] { return editor->isPageLoaded(); }));
    auto& view = *editor->getWebView();
    const auto fullStates = [&]
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (desktop.log ("vorneleq_lifecycle.log").loadFileAsString()))
            n += line.contains ("| FULL_STATE_HYDRATE |") ? 1 : 0;
        return n;
    };
    ASSERT_TRUE (waitUntil ([&] { return fullStates() >= 1; }));

    // A realtime delivery that is still being evaluated when the reload starts: the listener
    // keeps the page busy for half a second.
    evaluate (view, "window.__JUCE__.backend.addEventListener('probe', () => { const end = Date.now() + 500; while (Date.now() < end) {} })");
    const auto generationBefore = view.realtimeLane.getGeneration();
    const auto visualBefore = editor->getVisualGeneration();
    view.emitLatestRealtimeEvent ("probe", juce::var (new juce::DynamicObject()));
    EXPECT_TRUE (view.realtimeLane.isInFlight());

    // A navigation begins while the answer is outstanding (as WebKit reports one).
    ASSERT_TRUE (view.pageAboutToLoad (VornelEQWebView::getResourceProviderRoot()));
    EXPECT_EQ (view.realtimeLane.getGeneration(), generationBefore + 1);
    EXPECT_FALSE (editor->isPageLoaded());
    EXPECT_GT (editor->getVisualGeneration(), visualBefore);
    const auto completedAtNavigation = view.realtimeLane.getCompleted();
    pump (900);
    // The old page's completion changed nothing in the new generation's lane.
    EXPECT_EQ (view.realtimeLane.getCompleted(), completedAtNavigation);
    EXPECT_FALSE (view.realtimeLane.isInFlight());

    // A real reload: the page loads again and receives its full state again.
    const int before = fullStates();
    view.reload();
    ASSERT_TRUE (waitUntil ([&] { return view.realtimeLane.getGeneration() >= generationBefore + 3 && editor->isPageLoaded(); }));
    EXPECT_TRUE (waitUntil ([&] { return fullStates() > before; }));
}

TEST (EditorShell, TheHostedPluginShowsItsPageAndCleansUp)
{
    ScopedDesktop desktop ("1");
    vornel::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (juce::File (VORNELEQ_TEST_VST3), 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->hasEditor());

    std::set<pid_t> helpers;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TestWindow window (editor.get(), editor->getWidth(), editor->getHeight());
        EXPECT_EQ (editor->getWidth(), 1078);
        EXPECT_EQ (editor->getHeight(), 630);

        // The page has loaded and been given its state once the plug-in logs the hydration.
        const auto log = desktop.log ("vorneleq_lifecycle.log");
        ASSERT_TRUE (waitUntil ([&] { return log.loadFileAsString().contains ("FULL_STATE_HYDRATE"); }, 20000)) << log.loadFileAsString();
        helpers = ownHelpers();
        EXPECT_EQ (helpers.size(), 1u);

        // The page fills the editor, not a corner of it, and follows the host's resizes.
        const int helper = helpers.empty() ? -1 : *helpers.begin();
        const auto editorArea = [&] { return editor->getScreenBounds(); };
        EXPECT_TRUE (webViewCovers (helper, editorArea));
        for (const auto& size : { juce::Point<int> (1232, 720), juce::Point<int> (1078, 630) })
        {
            window.setSize (size.x, size.y);
            EXPECT_TRUE (waitUntil ([&] { return editor->getWidth() == size.x && editor->getHeight() == size.y; }));
            EXPECT_TRUE (webViewCovers (helper, editorArea)) << "after resizing to " << size.toString();
        }

        // The page paints when it has laid itself out again, which on a busy machine takes a while.
        juce::Image shot;
        waitUntil ([&] { shot = grabScreen (editor->getScreenBounds()); return lightPixelShare (shot) > 0.001; }, 15000);
        EXPECT_TRUE (savePng (shot, artefacts().getChildFile ("hosted-editor.png")));
        // The page's text is drawn over the dark background: the window is not blank.
        const auto share = lightPixelShare (shot);
        EXPECT_GT (share, 0.001) << share;
        EXPECT_LT (share, 0.5) << share;

        plugin->editorBeingDeleted (editor.get());
    }
    EXPECT_TRUE (waitUntil ([&] { return ownHelpers().empty(); }, 1000));
    for (auto pid : helpers)
        EXPECT_FALSE (isAlive (pid));
}

// The LV2 bundle's X11 UI, opened through JUCE's LV2 hosting: the same page, shown by the
// helper that ships in the LV2 bundle next to its .so.
TEST (EditorShell, TheLv2UiShowsThePageThroughTheBundlesOwnHelper)
{
    ScopedDesktop desktop ("1");
    vornel::host::PluginHost host;
    juce::String error;
    const juce::File bundle (VORNELEQ_TEST_LV2);
    auto plugin = host.load (bundle, 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    ASSERT_TRUE (plugin->hasEditor());

    std::set<pid_t> helpers;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TestWindow window (editor.get(), editor->getWidth(), editor->getHeight());

        const auto log = desktop.log ("vorneleq_lifecycle.log");
        ASSERT_TRUE (waitUntil ([&] { return log.loadFileAsString().contains ("FULL_STATE_HYDRATE"); }, 20000)) << log.loadFileAsString();
        helpers = ownHelpers();
        ASSERT_EQ (helpers.size(), 1u);
        const auto helperExe = juce::File ("/proc/" + juce::String (*helpers.begin()) + "/exe").getLinkedTarget();
        EXPECT_EQ (helperExe, bundle.getChildFile ("VornelEQWebHelper")) << helperExe.getFullPathName();
        EXPECT_TRUE (webViewCovers (*helpers.begin(), [&] { return editor->getScreenBounds(); }));

        // The page paints when it has loaded, which on a busy machine takes a while.
        juce::Image shot;
        waitUntil ([&] { shot = grabScreen (editor->getScreenBounds()); return lightPixelShare (shot) > 0.001; }, 15000);
        EXPECT_TRUE (savePng (shot, artefacts().getChildFile ("hosted-lv2-editor.png")));
        const auto share = lightPixelShare (shot);
        EXPECT_GT (share, 0.001) << share;
        EXPECT_LT (share, 0.5) << share;

        plugin->editorBeingDeleted (editor.get());
    }
    EXPECT_TRUE (waitUntil ([&] { return ownHelpers().empty(); }, 1000));
    for (auto pid : helpers)
        EXPECT_FALSE (isAlive (pid));
}
