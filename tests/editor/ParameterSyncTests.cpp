// Parameters and realtime data on their way to the page: batches per tick, no echo of the
// page's own drags, the tick payload and the latest-only lane under a slow page, and host
// automation through the real VST3 with its editor open.
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "tests/editor/EditorTestHelpers.h"
#include "tests/editor/OpenEditor.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/PluginHost.h"

using namespace vornel::test;

TEST (ParameterSync, HostChangesReachThePageInBatchesButNotWhileThePageDrags)
{
    VornelEQAudioProcessor processor;
    OpenEditor e (processor);
    e.evaluate ("window.__batches = []; window.__JUCE__.backend.addEventListener('parameterBatchUpdate', (b) => window.__batches.push(b)); 0");

    // Several changes between two ticks arrive as one batch with the last values.
    setPlain (processor, "master_out", 1.0f);
    setPlain (processor, "master_out", 3.0f);
    setPlain (processor, "band4_freq", 440.0f);
    ASSERT_TRUE (waitUntil ([&] { return (int) e.evaluate ("window.__batches.length") >= 1; }));
    auto batch = e.evaluate ("window.__batches[window.__batches.length - 1]");
    EXPECT_NEAR ((double) batch["master_out"], 3.0, 1e-4);
    EXPECT_NEAR ((double) batch["band4_freq"], 440.0, 1e-2);
    EXPECT_EQ ((int) e.evaluate ("window.__batches.filter((b) => 'master_out' in b).length"), 1);

    // While the page holds a gesture on band1_gain, its changes are not sent back; others are.
    e.evaluate ("window.VSTBridge.beginParameterGesture('band1_gain'); 0");
    pump (100);
    e.evaluate ("window.__batches = []; 0");
    setPlain (processor, "band1_gain", -5.0f);
    setPlain (processor, "band2_gain", 4.0f);
    ASSERT_TRUE (waitUntil ([&] { return (int) e.evaluate ("window.__batches.length") >= 1; }));
    pump (100);
    EXPECT_EQ ((int) e.evaluate ("window.__batches.filter((b) => 'band1_gain' in b).length"), 0);
    EXPECT_EQ ((int) e.evaluate ("window.__batches.filter((b) => 'band2_gain' in b).length"), 1);

    e.evaluate ("window.VSTBridge.endParameterGesture('band1_gain'); 0");
    pump (100);
    setPlain (processor, "band1_gain", -2.0f);
    EXPECT_TRUE (waitUntil ([&] { return (int) e.evaluate ("window.__batches.filter((b) => 'band1_gain' in b).length") == 1; }));

    // Slot application writes are not user edits and send nothing.
    e.evaluate ("window.__batches = []; 0");
    processor.loadSnapshotToAPVTS (0);
    pump (200);
    EXPECT_EQ ((int) e.evaluate ("window.__batches.length"), 0);
}

TEST (ParameterSync, TickPayloadsCarryTheirPropertiesInOrderAndTheLaneNeverQueues)
{
    VornelEQAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    OpenEditor e (processor);

    // Audio keeps arriving, as from a playing host, so levels and spectra are live.
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    double phase = 0.0;
    auto play = [&] (int ms)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
        while (juce::Time::getMillisecondCounter() < end)
        {
            for (int i = 0; i < 256; ++i, phase += 2.0 * juce::MathConstants<double>::pi * 1000.0 / 48000.0)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, 0.5f * (float) std::sin (phase));
            processor.processBlock (block, midi);
            pump (5);
        }
    };

    e.evaluate ("window.__ticks = []; window.__JUCE__.backend.addEventListener('tickUpdate', (t) => window.__ticks.push({ keys: Object.keys(t), "
                "meter: t.meter ? Object.keys(t.meter) : null, spectrum: t.spectrum ? Object.keys(t.spectrum) : null, "
                "bins: t.spectrum ? Array.from(atob(t.spectrum.bins), (c) => c.charCodeAt(0)) : null, "
                "stats: t.engineStats ? Object.keys(t.engineStats) : null, peak: t.meter ? t.meter.peakL : null, seq: t.sequence })); 0");
    play (1500);

    const auto ticks = e.evaluate ("window.__ticks");
    ASSERT_GT (ticks.size(), 20);
    const auto last = ticks[ticks.size() - 1];
    EXPECT_EQ (last["keys"][0].toString(), "sequence");
    EXPECT_EQ (juce::JSON::toString (last["meter"], true), R"(["peakL", "peakR", "rmsL", "rmsR"])");
    EXPECT_EQ (juce::JSON::toString (last["spectrum"], true), R"(["bins", "pre", "routedPre", "routedPreRoute", "sourceBins", "payloadBins"])");
    // Levels travel on the meter's display scale: -60 dBFS to 0 dBFS as 0 to 1.
    EXPECT_NEAR ((double) last["peak"], (20.0 * std::log10 (0.5) + 60.0) / 60.0, 0.01);

    // The 1 kHz sine lights its part of the spectrum and not the top octave.
    const auto bins = last["bins"];
    ASSERT_EQ (bins.size(), 128);
    int loudest = 0;
    for (int i = 0; i < 128; ++i)
        if ((int) bins[i] > (int) bins[loudest])
            loudest = i;
    const auto centre = vornel::analysis::getDisplayBinTables().centre[(size_t) loudest];
    EXPECT_GT (centre, 700.0);
    EXPECT_LT (centre, 1400.0);

    // Engine statistics once a second, with the keys in their order.
    const auto withStats = e.evaluate ("window.__ticks.filter((t) => t.stats).length");
    EXPECT_GE ((int) withStats, 1);
    EXPECT_LE ((int) withStats, 2);
    const auto stats = e.evaluate ("window.__ticks.filter((t) => t.stats)[0].stats");
    EXPECT_EQ (stats[0].toString(), "editorHz");
    EXPECT_EQ (stats[stats.size() - 1].toString(), "pluginFormat");

    // A page that takes 80 ms per tick: the lane merges instead of queueing.
    e.evaluate ("window.__JUCE__.backend.addEventListener('tickUpdate', () => { const end = Date.now() + 80; while (Date.now() < end) {} }); 0");
    play (1500);
    const auto& lane = e.editor->getWebView()->realtimeLane;
    EXPECT_GT (lane.getSuperseded(), 5u);
    EXPECT_LT (lane.getStarted(), lane.getSubmitted());
    EXPECT_LE (lane.getStarted() - lane.getCompleted(), 1u);

    // When the host stops feeding audio, levels fall to zero within about 200 ms.
    pump (600);
    EXPECT_NEAR ((double) e.evaluate ("window.__ticks[window.__ticks.length - 1].peak"), 0.0, 1e-9);
    processor.releaseResources();
}

TEST (ParameterSync, HostAutomationThroughTheRealPluginAndItsEditor)
{
    ScopedDesktop desktop ("1");
    // The page side of the exchange: answer a host change with a marker write, then drag
    // band 1's gain inside one gesture and report whether any of it was echoed back.
    const auto script = juce::File::createTempFile (".js");
    script.replaceWithText (R"(
(function () {
  var started = false, dragging = false, echoed = false;
  window.__JUCE__.backend.addEventListener('parameterBatchUpdate', function (batch) {
    if (dragging && 'band1_gain' in batch) { echoed = true; }
    if (started || !('master_out' in batch) || Math.abs(batch.master_out - 3) > 0.001) { return; }
    started = true;
    window.VSTBridge.setParameter('band12_freq', 1234);
    window.VSTBridge.beginParameterGesture('band1_gain');
    dragging = true;
    window.VSTBridge.setParameter('band1_gain', -3);
    window.VSTBridge.setParameter('band1_gain', -4);
    setTimeout(function () {
      dragging = false;
      window.VSTBridge.endParameterGesture('band1_gain');
      setTimeout(function () { window.VSTBridge.setParameter('band11_gain', echoed ? 1 : -1); }, 300);
    }, 500);
  });
})();
)", false, false, "\n");
    setenv ("VORNELEQ_PAGE_TEST_SCRIPT", script.getFullPathName().toRawUTF8(), 1);

    vornel::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (juce::File (VORNELEQ_TEST_VST3), 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    auto* masterOut = vornel::host::findParameter (*plugin, "master_out");
    auto* marker = vornel::host::findParameter (*plugin, "band12_freq");
    auto* dragged = vornel::host::findParameter (*plugin, "band1_gain");
    auto* verdict = vornel::host::findParameter (*plugin, "band11_gain");
    ASSERT_TRUE (masterOut != nullptr && marker != nullptr && dragged != nullptr && verdict != nullptr);
    GestureRecorder markerEvents (*marker), dragEvents (*dragged);

    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TestWindow window (editor.get(), editor->getWidth(), editor->getHeight());
        const auto log = desktop.log ("vorneleq_lifecycle.log");
        ASSERT_TRUE (waitUntil ([&] { return log.loadFileAsString().contains ("FULL_STATE_HYDRATE"); }, 20000));

        // The host automates the output gain; the page answers within a few ticks.
        ASSERT_TRUE (vornel::host::setParameterFromText (*plugin, "master_out", "3", error)) << error;

        EXPECT_TRUE (waitUntil ([&] { return markerEvents.values.size() > 0; }, 5000)) << "the page never saw the host's change";
        EXPECT_EQ (markerEvents.events, juce::StringArray ({ "begin", "end" })); // a one-shot write is one automation point
        EXPECT_TRUE (marker->getCurrentValueAsText().contains ("1234") || marker->getCurrentValueAsText().contains ("1.23"))
            << marker->getCurrentValueAsText();

        // The drag reached the host inside one gesture, and nothing was echoed while it lasted.
        ASSERT_TRUE (waitUntil ([&] { return verdict->getValue() != verdict->getDefaultValue(); }, 5000));
        EXPECT_EQ (dragEvents.events, juce::StringArray ({ "begin", "end" }));
        EXPECT_GE (dragEvents.values.size(), 2);
        EXPECT_TRUE (dragged->getCurrentValueAsText().startsWith ("-4")) << dragged->getCurrentValueAsText();
        EXPECT_TRUE (verdict->getCurrentValueAsText().startsWith ("-1")) << "echoed during the drag: " << verdict->getCurrentValueAsText();

        plugin->editorBeingDeleted (editor.get());
    }
    unsetenv ("VORNELEQ_PAGE_TEST_SCRIPT");
    script.deleteFile();
}

TEST (ParameterSync, ClickReportsAreWrittenAtMostOncePerIdleSecond)
{
    ScopedDesktop desktop ("1"); // read by the processor when it is made
    VornelEQAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    OpenEditor e (processor);

    // A signal that jumps by 0.8 at every block boundary: one audible click per block.
    juce::AudioBuffer<float> block (2, 256);
    juce::MidiBuffer midi;
    for (int i = 0; i < 60; ++i)
    {
        block.clear();
        if (i % 2 == 0)
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (block.getWritePointer (ch), 0.8f, 256);
        processor.processBlock (block, midi);
        pump (16);
    }
    pump (100);

    const auto lines = juce::StringArray::fromLines (desktop.log ("vorneleq_clicks.log").loadFileAsString().trim());
    juce::StringArray idle;
    for (const auto& line : lines)
        if (line.startsWith ("[CLICK-IDLE] #"))
            idle.add (line);
    // About thirty idle clicks in a second: the idle cooldown of 60 ticks lets one or two
    // through. (The very first block counts as a drag: its bands were still settling.)
    ASSERT_GE (idle.size(), 1) << lines.joinIntoString ("\n");
    EXPECT_LE (idle.size(), 2) << lines.joinIntoString ("\n");
    EXPECT_LE (lines.size(), idle.size() + 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (idle[0].contains (" dirty=0 smoothing=0 anyActive=")) << idle[0];
    EXPECT_TRUE (idle[0].contains (" delta=0.") && idle[0].contains (" dBFS-step)")) << idle[0];
}
