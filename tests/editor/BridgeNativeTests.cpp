// The page's calls into the plug-in, made from the real page through the injected bridge:
// native functions with missing, extra and wrongly typed arguments, the event listeners, and
// what each call does to the processor, its peers and the logs.
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"
#include "tests/editor/EditorTestHelpers.h"
#include "tests/editor/OpenEditor.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;

TEST (BridgeNative, LocalParameterWritesSnapWriteOnceWithAGestureAndRefuseNonNumbers)
{
    // Diagnostics are off for this test, so the bridge-log check at the end shows that unknown ids
    // are logged regardless.
    ScopedDesktop desktop (nullptr);
    VornelEQAudioProcessor processor;
    OpenEditor e (processor);
    // The recorder watches band3_gain alone, so every "begin" or "end" it holds comes from a write
    // to that one parameter.
    GestureRecorder gestures (parameter (processor, "band3_gain"));

    // gesturePairs is the number of begin/end pairs the call must produce, and zero marks a
    // refused call. Because expected is an absolute value, a refused case must leave whatever the
    // case before it set.
    struct Case { const char* what; const char* params; float expected; int gesturePairs; };
    // The cases run in order on one processor. After the extra-arguments case sets 2, the four
    // refusals must all leave 2, and 1000 ends at the top of the range, 30.
    const Case cases[] = {
        { "plain number", "['band3_gain', -6]", -6.0f, 1 },
        { "numeric text converts", "['band3_gain', '-3.5']", -3.5f, 1 },
        { "extra arguments are ignored", "['band3_gain', 2, 'extra', {}]", 2.0f, 1 },
        { "missing value does nothing", "['band3_gain']", 2.0f, 0 },
        { "NaN arrives as null and is refused", "['band3_gain', NaN]", 2.0f, 0 },
        { "no arguments", "[]", 2.0f, 0 },
        { "out of range clamps", "['band3_gain', 1000]", 30.0f, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Cleared for each case, so a case's expectation counts only the gestures its own call
        // produced.
        gestures.events.clear();
        const auto answer = e.invoke ("setParameter", c.params);
        EXPECT_TRUE (answer.isObject() && ! answer.hasProperty ("r")) << juce::JSON::toString (answer); // answered, undefined
        EXPECT_NEAR (getPlain (processor, "band3_gain"), c.expected, 1e-3);
        juce::StringArray expected;
        // For one pair this builds {"begin","end"}. For zero it stays empty, so a refused write
        // must not open or close any gesture.
        for (int i = 0; i < c.gesturePairs; ++i)
            expected.addArray ({ "begin", "end" });
        EXPECT_EQ (gestures.events, expected);
    }

    // Inside an open page gesture: no extra gesture per write, one pair around the drag.
    gestures.events.clear();
    e.fire ("beginParameterGesture", "['band3_gain']");
    e.fire ("beginParameterGesture", "['band3_gain']"); // a repeated begin is not a second gesture
    // While the page holds the gesture open, these writes must not add begin/end pairs of their
    // own. The value ends at 6, the last write that arrived.
    e.emit ("vornelEqSetParameter", "{ paramId: 'band3_gain', value: 5 }");
    e.emit ("vornelEqSetParameter", "{ paramId: 'band3_gain', value: 6 }");
    // The payload is not an object, so it is ignored; the value read afterwards is still 6.
    e.emit ("vornelEqSetParameter", "'not an object'");
    // Two ends follow the two begins, yet only one "end" is recorded, because the second end has
    // no open gesture to close.
    e.fire ("endParameterGesture", "['band3_gain']");
    e.fire ("endParameterGesture", "['band3_gain']");
    EXPECT_EQ (gestures.events, juce::StringArray ({ "begin", "end" }));
    EXPECT_NEAR (getPlain (processor, "band3_gain"), 6.0f, 1e-3);

    // Unknown ids are reported in the bridge log even with diagnostics off, never applied.
    e.invoke ("setParameter", "['band99_gain', 1.23456]");
    // Both the write and the gesture begin name an id the processor lacks. The logged value is
    // rounded to four decimals, so 1.23456 appears as 1.2346.
    e.fire ("beginParameterGesture", "['band99_gain']");
    EXPECT_TRUE (desktop.log ("vorneleq_bridge.log").loadFileAsString().contains ("PARAM NOT FOUND: band99_gain = 1.2346"));
}

TEST (BridgeNative, ProcessorSwitchesConvertAndClampTheirArguments)
{
    VornelEQAudioProcessor processor;
    OpenEditor e (processor);

    // read is a lambda, so each case picks its own getter. All cases share one processor, which
    // makes the order matter: after ['2'] sets 2, the bare [] must give 0, so a missing argument
    // resets the switch rather than keeping the old value.
    struct Case { const char* function; const char* params; std::function<int()> read; int expected; };
    // Routing is clamped to 0..4. For example, 9 reads back as 4, -2 as 0, and the numeric text
    // '2' converts to 2.
    const Case cases[] = {
        { "setGhostAnalyzerRouting", "[3]", [&] { return processor.getRoutedPreRoute(); }, 3 },
        { "setGhostAnalyzerRouting", "[9]", [&] { return processor.getRoutedPreRoute(); }, 4 },
        { "setGhostAnalyzerRouting", "[-2]", [&] { return processor.getRoutedPreRoute(); }, 0 },
        { "setGhostAnalyzerRouting", "['2']", [&] { return processor.getRoutedPreRoute(); }, 2 },
        { "setGhostAnalyzerRouting", "[]", [&] { return processor.getRoutedPreRoute(); }, 0 },
        // Beyond int's range (a bare cast would be undefined) the nearest end of the range holds.
        { "setGhostAnalyzerRouting", "[1e300]", [&] { return processor.getRoutedPreRoute(); }, 4 },
        { "setGhostAnalyzerRouting", "[-1e300]", [&] { return processor.getRoutedPreRoute(); }, 0 },
        { "setGhostAnalyzerRouting", "[123456789012345678901234567890]", [&] { return processor.getRoutedPreRoute(); }, 4 },
        { "setBandSoloMode", "[1]", [&] { return processor.getBandSoloMode(); }, 1 },
        { "setBandSoloMode", "[]", [&] { return processor.getBandSoloMode(); }, 0 },
        { "setBandSoloMode", "[true]", [&] { return processor.getBandSoloMode(); }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.function) + " " + c.params);
        // The answer is not checked here; only the processor state read back afterwards is.
        e.invoke (c.function, c.params);
        EXPECT_EQ (c.read(), c.expected);
    }

    // Sidechain sources: bands 1 to 12 only, own id refused, prefixes stripped.
    e.invoke ("setBandSidechainSource", "[2, 'remote_REMOTE_vornelEQ_abc']");
    // Bands 13 and 0 fall outside 1..12 and are refused. The call with no source for band 3 leaves
    // index 2 empty.
    e.invoke ("setBandSidechainSource", "[13, 'vornelEQ_x']");
    e.invoke ("setBandSidechainSource", "[0, 'vornelEQ_x']");
    e.invoke ("setBandSidechainSource", "[3]");
    EXPECT_EQ (processor.getBandSidechainSource (1), "vornelEQ_abc");
    EXPECT_EQ (processor.getBandSidechainSource (2), "");
    // Naming this instance's own id as the source does not set it; index 1, which held
    // vornelEQ_abc, reads back empty.
    e.invoke ("setBandSidechainSource", "[2, '" + processor.getVstInstanceId() + "']");
    EXPECT_EQ (processor.getBandSidechainSource (1), "");

    // A/B state text.
    e.invoke ("setABState", "['{\"activeSlot\":\"B\"}']");
    EXPECT_TRUE (processor.getABUiStateJson().contains ("\"B\""));
    const auto before = processor.getABUiStateJson();
    // Unlike the numeric switches above, setABState with no argument leaves the stored text
    // exactly as it was.
    e.invoke ("setABState", "[]");
    EXPECT_EQ (processor.getABUiStateJson(), before);
}

TEST (BridgeNative, MidiLearnAndMappings)
{
    VornelEQAudioProcessor processor;
    OpenEditor e (processor);
    // The mappings are made on the processor directly, so getMidiMappings is only tested for
    // reading them back.
    ASSERT_TRUE (processor.mapMidiController (21, "band2_gain"));
    ASSERT_TRUE (processor.mapMidiController (7, "master_out"));

    // The answer's keys are controller numbers written as strings, and each maps to a parameter
    // id.
    const auto mappings = e.invoke ("getMidiMappings", "[]")["r"];
    EXPECT_EQ (mappings["21"].toString(), "band2_gain");
    EXPECT_EQ (mappings["7"].toString(), "master_out");
    EXPECT_EQ (mappings.getDynamicObject()->getProperties().size(), 2);

    e.invoke ("clearMidiMapping", "[135]"); // 135 modulo 128 is 7
    // A call with no controller must not disturb the other mapping: 21 still maps to band2_gain
    // afterwards.
    e.invoke ("clearMidiMapping", "[]");
    EXPECT_EQ (processor.getMidiMappedParameterId (7), "");
    EXPECT_EQ (processor.getMidiMappedParameterId (21), "band2_gain");

    // An unknown id and a blank id both leave learn disarmed.
    e.invoke ("startMidiLearn", "['no_such_parameter']");
    EXPECT_FALSE (processor.isMidiLearnArmed());
    e.invoke ("startMidiLearn", "['   ']");
    EXPECT_FALSE (processor.isMidiLearnArmed());
    // The id is padded with spaces yet arms learn, so it is trimmed before lookup.
    e.invoke ("startMidiLearn", "['  master_out ']");
    EXPECT_TRUE (processor.isMidiLearnArmed());
    e.invoke ("stopMidiLearn", "[]");
    EXPECT_FALSE (processor.isMidiLearnArmed());
}

TEST (BridgeNative, AnswersOfTheAskingFunctions)
{
    // Diagnostics are on here, which the lifecycle-log checks below depend on.
    ScopedDesktop desktop ("1");
    VornelEQAudioProcessor processor;
    processor.prepareToPlay (48000.0, 256);
    OpenEditor e (processor);

    // The passive claim answers true and makes this editor the visual owner.
    EXPECT_TRUE ((bool) e.invoke ("claimVisualFocusPassive", "[]")["r"]);
    EXPECT_TRUE (e.editor->isVisualOwner());
    // The hydration request echoes its number back, and 0 when none is given.
    EXPECT_EQ ((int) e.invoke ("requestInteractionHydration", "[42]")["r"], 42);
    EXPECT_EQ ((int) e.invoke ("requestInteractionHydration", "[]")["r"], 0);

    struct CurveCase { const char* params; int points; };
    // The point count is clamped and defaulted: 8 becomes 32, 5000 becomes 512, a missing argument
    // gives 128, and the text '64' converts to 64.
    for (const auto& c : { CurveCase { "[8]", 32 }, CurveCase { "[5000]", 512 }, CurveCase { "[]", 128 }, CurveCase { "['64']", 64 } })
    {
        SCOPED_TRACE (c.params);
        const auto curve = e.invoke ("getNativeResponseCurve", c.params)["r"];
        EXPECT_TRUE ((bool) curve["available"]);
        EXPECT_EQ ((int) curve["pointCount"], c.points);
        EXPECT_EQ (curve["db"].size(), c.points);
        EXPECT_DOUBLE_EQ ((double) curve["sampleRate"], 96000.0);
        EXPECT_DOUBLE_EQ ((double) curve["hzMin"], 20.0);
        EXPECT_DOUBLE_EQ ((double) curve["hzMax"], 20000.0);
        // The order as the page sees it (the native test side reads objects back unordered).
        EXPECT_EQ (e.evaluate ("JSON.stringify(Object.keys(window.__answers['a" + juce::String (e.nextAnswer) + "'].r))").toString(),
                   R"(["available","source","hzMin","hzMax","pointCount","sampleRate","db","note"])");
    }

    // The answer carries identity, log tails and the response curve together. Its first key, as
    // the page sees it, is capturedAtNative.
    const auto snapshot = e.invoke ("getDiagnosticsSnapshot", "[5]")["r"];
    EXPECT_EQ (snapshot["vstInstanceId"].toString(), processor.getVstInstanceId());
    EXPECT_EQ (snapshot["editorRuntimeId"].toString(), e.editor->getEditorRuntimeId());
    // tailLines reads 20 even though 5 was passed.
    EXPECT_EQ ((int) snapshot["logs"]["tailLines"], 20);
    EXPECT_TRUE (snapshot["logs"]["lifecycleTail"].toString().contains ("EDITOR_CREATE"));
    EXPECT_EQ (snapshot["nativeResponseCurveDb"].size(), 128);
    EXPECT_EQ (e.evaluate ("Object.keys(window.__answers['a" + juce::String (e.nextAnswer) + "'].r)[0]").toString(), "capturedAtNative");

    // Acknowledgements land in the lifecycle log.
    e.invoke ("acknowledgeFullStateApplied", "[3]");
    // Fired rather than awaited. The lifecycle line prints the peak with six decimals, so 0.5
    // appears as 0.500000.
    e.fire ("acknowledgeRealtimeUiUpdate", "[0.5, 128]");
    const auto lifecycle = desktop.log ("vorneleq_lifecycle.log").loadFileAsString();
    EXPECT_TRUE (lifecycle.contains ("| UI_FULL_STATE_APPLIED | vst=" + processor.getVstInstanceId() + " | uiActiveBands=3")) << lifecycle;
    EXPECT_TRUE (lifecycle.contains ("| UI_REALTIME_BRIDGE_READY | vst=" + processor.getVstInstanceId() + " | peakL=0.500000 | spectrumBins=128"))
        << lifecycle;

    // Only the answer's type is checked, since the tail's content depends on what was logged
    // before.
    const auto tail = e.invoke ("getBridgeLogTail", "[5]")["r"];
    EXPECT_TRUE (tail.isString());
}

TEST (BridgeNative, FullStateRequestsAreCoalescedOver250Milliseconds)
{
    ScopedDesktop desktop ("1");
    VornelEQAudioProcessor processor;
    OpenEditor e (processor);
    const auto log = desktop.log ("vorneleq_lifecycle.log");
    // Rereads the whole lifecycle log on each call and counts its FULL_STATE_HYDRATE lines, so the
    // count only grows.
    auto fullStates = [&]
    {
        int n = 0;
        for (const auto& line : juce::StringArray::fromLines (log.loadFileAsString()))
            n += line.contains ("| FULL_STATE_HYDRATE |") ? 1 : 0;
        return n;
    };
    // The page asks for itself while it starts; let that settle first.
    pump (2500);
    const int start = fullStates();

    // Two requests that arrive together: the page cannot have acknowledged the first yet.
    e.evaluate ("window.VSTBridge.requestFullState(); window.VSTBridge.requestFullState(); 0");
    ASSERT_TRUE (waitUntil ([&] { return fullStates() == start + 1; }, 2000));
    // The extra 100 ms gives a second delivery time to show up; the count must still be one.
    pump (100);
    EXPECT_EQ (fullStates(), start + 1);

    // A request 250 ms or more after the last delivery goes through.
    pump (300);
    e.evaluate ("window.VSTBridge.requestFullState(); 0");
    EXPECT_TRUE (waitUntil ([&] { return fullStates() == start + 2; }, 2000));
}

TEST (BridgeNative, CrashReportsAreLoggedOnceWithTheirSuppressedCount)
{
    ScopedDesktop desktop (nullptr); // crash reports are written even with diagnostics off
    VornelEQAudioProcessor processor;
    OpenEditor e (processor);
    const auto crashLog = desktop.log ("vorneleq_crash.log");

    // The arguments are kind, message, file, line, column, stack and a final number. The file,
    // line and column are logged joined as page.js:3:9.
    const char* report = "['error', 'boom', 'page.js', 3, 9, 'at f (page.js:3:9)', 0]";
    // Logged at once: the heading line, then the stack on a line of its own.
    e.fire ("reportJSCrash", report);
    e.fire ("reportJSCrash", report); // a duplicate within a second
    e.fire ("reportJSCrash", report);
    e.fire ("reportJSCrash", "['error']"); // too few arguments: nothing
    // A distinct report that comes after the dropped duplicates. Its line ends with suppressed=4.
    e.fire ("reportJSCrash", "['timeout', 'other', 'page.js', 5, 1, '', 2]");

    // trimEnd keeps a trailing newline from counting as a fourth, empty line.
    const auto lines = juce::StringArray::fromLines (crashLog.loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 3) << crashLog.loadFileAsString();
    // Only the end of the line is compared, because its start is not fixed by this test.
    EXPECT_TRUE (lines[0].endsWith (" | vst=" + processor.getVstInstanceId() + " | error | boom | page.js:3:9")) << lines[0];
    EXPECT_EQ (lines[1], "at f (page.js:3:9)");
    EXPECT_TRUE (lines[2].endsWith (" | timeout | other | page.js:5:1 | suppressed=4")) << lines[2];

    // A page listener that throws while handling a native event is reported by its event name.
    e.evaluate ("window.__JUCE__.backend.addEventListener('brokenListener', () => { throw new Error('listener broke'); }); 0");
    // The event is emitted from the native side into the page, whose listener throws. The report
    // comes back asynchronously, hence the wait below.
    e.view().emitEventUnconditionally ("brokenListener", juce::var (new juce::DynamicObject()));
    EXPECT_TRUE (waitUntil ([&] { return crashLog.loadFileAsString().contains (" | native-event-brokenListener | listener broke"); }, 3000))
        << crashLog.loadFileAsString();
}

TEST (BridgeNative, PeersInThisProcessAreEditedWithGesturesAndEndedWithThePage)
{
    VornelEQAudioProcessor processor, peer;
    OpenEditor e (processor);
    // The peer is in the same process and is addressed only by its id.
    const auto peerId = peer.getVstInstanceId();
    GestureRecorder gestures (parameter (peer, "band1_freq"));

    // A single write outside a page gesture is wrapped in one begin/end pair on the peer.
    e.invoke ("setRemoteParameter", "['" + peerId + "', 'band1_freq', 2500]");
    EXPECT_NEAR (getPlain (peer, "band1_freq"), 2500.0f, 1.0f);
    EXPECT_EQ (gestures.events, juce::StringArray ({ "begin", "end" }));

    // Neither the call that is too short nor the call to an unknown target changes the peer; the
    // frequency stays at 2500.
    e.invoke ("setRemoteParameter", "['" + peerId + "', 'band1_freq']"); // too few
    e.invoke ("setRemoteParameter", "['vornelEQ_nobody', 'band1_freq', 100]");
    // The batch applies the numeric entries. The text 'x' and the unknown key nope must not stop
    // the others from applying.
    e.emit ("vornelEqSetRemoteParametersBatch", "{ targetId: '" + peerId + "', updates: { band1_gain: -4, band1_q: 'x', nope: 1, master_out: 1.5 } }");
    EXPECT_NEAR (getPlain (peer, "band1_freq"), 2500.0f, 1.0f);
    EXPECT_NEAR (getPlain (peer, "band1_gain"), -4.0f, 1e-3);
    EXPECT_NEAR (getPlain (peer, "master_out"), 1.5f, 1e-3);

    // A remote drag left open when the page goes away is ended on the peer.
    gestures.events.clear();
    e.invoke ("beginRemoteParameterGesture", "['" + peerId + "', 'band1_freq']");
    // Beginning a gesture on an unknown parameter adds nothing to what the recorder on band1_freq
    // sees.
    e.invoke ("beginRemoteParameterGesture", "['" + peerId + "', 'no_such_param']");
    // The write inside the open remote gesture adds no gesture of its own, so only "begin" is
    // recorded.
    e.emit ("vornelEqSetRemoteParameter", "{ targetId: '" + peerId + "', paramId: 'band1_freq', value: 3000 }");
    EXPECT_EQ (gestures.events, juce::StringArray ({ "begin" }));
    // Reloading the page ends the drag it left open, and the peer receives the missing "end".
    e.view().reload();
    ASSERT_TRUE (waitUntil ([&] { return gestures.events.size() == 2; }));
    EXPECT_EQ (gestures.events, juce::StringArray ({ "begin", "end" }));

    // Band solo mode reaches the peer too.
    ASSERT_TRUE (waitUntil ([&] { return e.editor->isPageLoaded(); }));
    // The page must be loaded again and have its bridge object before it can be invoked.
    ASSERT_TRUE (waitUntil ([&] { return e.evaluate ("typeof window.VSTBridge").toString() == "object"; }));
    e.invoke ("setRemoteBandSoloMode", "['" + peerId + "', 1]");
    EXPECT_EQ (peer.getBandSoloMode(), 1);
}

TEST (BridgeNative, GlobalSoloNeedsARegisteredMonitor)
{
    ScopedDesktop desktop ("1");
    VornelEQAudioProcessor processor, monitor, other;
    OpenEditor e (processor);
    const auto bridgeLog = desktop.log ("vorneleq_bridge.log");

    // Without a registered monitor, any solo is rejected and the global solo stays null.
    e.invoke ("setGlobalSolo", "['" + other.getVstInstanceId() + "', 1]");
    EXPECT_EQ (VornelEQAudioProcessor::getGlobalSoloInstance(), nullptr);
    EXPECT_TRUE (bridgeLog.loadFileAsString().contains ("[setGlobalSolo] SOLO REJECTED: VORNEL MONITOR NOT READY"));

    // The remote_ prefix is stripped and the id resolves to the monitor in this process.
    e.invoke ("setVornelMonitor", "['remote_" + monitor.getVstInstanceId() + "', true]");
    EXPECT_EQ (VornelEQAudioProcessor::getGlobalVornelMonitorInstance(), &monitor);
    EXPECT_TRUE (bridgeLog.loadFileAsString().contains ("[setVornelMonitor] ON " + monitor.getVstInstanceId() + " requestedBy="));
    e.invoke ("setVornelMonitor", "['vornelEQ_nobody', true]");
    EXPECT_TRUE (bridgeLog.loadFileAsString().contains ("[setVornelMonitor] TARGET NOT FOUND target='vornelEQ_nobody'"));

    // The cases run in order against one shared global solo. The ignored "off" keeps other soloed,
    // and the next case then clears it.
    struct Case { const char* what; juce::String params; VornelEQAudioProcessor* expected; const char* logged; };
    const Case cases[] = {
        { "the monitor itself is refused", "['" + monitor.getVstInstanceId() + "', 1]", nullptr, "SOLO REJECTED: target is the Vornel Monitor" },
        { "unknown target", "['vornelEQ_nobody', 1]", nullptr, "SOLO TARGET NOT FOUND target='vornelEQ_nobody'" },
        { "a peer", "['remote_" + other.getVstInstanceId() + "', 1]", &other, "SOLO ON remote=" },
        { "off for another target is ignored", "['master', 0]", &other, "does not match currentSolo" },
        { "off for the soloed peer", "['" + other.getVstInstanceId() + "', 0]", nullptr, "SOLO OFF (cleared)" },
        { "the local instance, one-argument form", "[true]", &processor, "SOLO ON (1-arg) local=" },
        { "off, one-argument form", "[false]", nullptr, "SOLO OFF (1-arg) local=" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        e.invoke ("setGlobalSolo", c.params);
        EXPECT_EQ (VornelEQAudioProcessor::getGlobalSoloInstance(), c.expected);
        EXPECT_TRUE (bridgeLog.loadFileAsString().contains (c.logged)) << bridgeLog.loadFileAsString();
    }
    // The monitor role, read through a static accessor, is turned off again before these instances
    // go out of scope.
    monitor.setVornelMonitorEnabled (false);
}

TEST (BridgeNative, PageSwitchesResizeAndSuspension)
{
    VornelEQAudioProcessor processor;
    OpenEditor e (processor);

    struct Case { const char* params; int w, h; };
    // The expected sizes fit a 1540x900 base. 0.6 gives 924x540, no argument gives 0.78
    // (1201x702), 2 stops at 0.9 (1386x810) and 0.1 stops at 0.55 (847x495).
    for (const auto& c : { Case { "[0.6]", 924, 540 }, Case { "[]", 1201, 702 }, Case { "[2]", 1386, 810 }, Case { "[0.1]", 847, 495 } })
    {
        SCOPED_TRACE (c.params);
        e.invoke ("resizeEditor", c.params);
        // The resize is waited for, not read at once, because the size applies asynchronously.
        EXPECT_TRUE (waitUntil ([&] { return e.editor->getWidth() == c.w && e.editor->getHeight() == c.h; }, 2000))
            << e.editor->getWidth() << "x" << e.editor->getHeight();
    }

    e.emit ("vornelEqSetMeterVisible", "{ visible: false }");
    EXPECT_FALSE ((bool) e.invoke ("getDiagnosticsSnapshot", "[]")["r"]["meterVisibleFromUi"]);
    // A payload that is not an object leaves the meter reading as visible.
    e.emit ("vornelEqSetMeterVisible", "42");
    EXPECT_TRUE ((bool) e.invoke ("getDiagnosticsSnapshot", "[]")["r"]["meterVisibleFromUi"]);

    e.invoke ("setInstanceNetworkVisible", "[1]");
    EXPECT_TRUE ((bool) e.invoke ("getDiagnosticsSnapshot", "[]")["r"]["instanceNetworkVisible"]);
    // A missing argument turns the network view off.
    e.invoke ("setInstanceNetworkVisible", "[]");
    EXPECT_FALSE ((bool) e.invoke ("getDiagnosticsSnapshot", "[]")["r"]["instanceNetworkVisible"]);

    // Deep sleep stops the timer; a wake request restarts it.
    e.fire ("setEditorVisualSuspended", "[true, true]");
    auto snapshot = e.invoke ("getDiagnosticsSnapshot", "[]")["r"];
    EXPECT_TRUE ((bool) snapshot["uiVisualSuspended"]);
    EXPECT_TRUE ((bool) snapshot["nativeWebViewDeepSleeping"]);
    EXPECT_FALSE ((bool) snapshot["timerIsRunning"]);
    e.fire ("setEditorVisualSuspended", "[]");
    snapshot = e.invoke ("getDiagnosticsSnapshot", "[]")["r"];
    EXPECT_FALSE ((bool) snapshot["uiVisualSuspended"]);
    EXPECT_FALSE ((bool) snapshot["nativeWebViewDeepSleeping"]);
    EXPECT_TRUE ((bool) snapshot["timerIsRunning"]);
}

TEST (BridgeNative, LocalSlotEditsFromThePage)
{
    VornelEQAudioProcessor processor;
    OpenEditor e (processor);

    // The arguments are the slot index, the instance count and the slot's state. The state's
    // parameters are applied to the processor.
    e.invoke ("applyLocalInstanceState", "[3, 5, { name: 'Bass', parameters: { master_out: -2 } }]");
    EXPECT_EQ (processor.getActiveInstanceIndex(), 3);
    EXPECT_NEAR (getPlain (processor, "instance_count"), 5.0f, 1e-4);
    EXPECT_NEAR (getPlain (processor, "master_out"), -2.0f, 1e-3);
    e.invoke ("applyLocalInstanceState", "[1, 2]"); // too few: nothing
    EXPECT_EQ (processor.getActiveInstanceIndex(), 3);

    // Slot 4 is given the id vornelEQ_four and the name Keys, with its index sent as text.
    e.invoke ("setInstanceProperties", "['4', 'vornelEQ_four', 'Keys']"); // numeric text converts
    EXPECT_EQ (processor.getInstanceSnapshot (4).name, "Keys");
    // Moving slot 3 to position 0 carries the active index along with it, and the name Bass moves
    // with the slot.
    e.invoke ("reorderInstances", "[3, 0]");
    EXPECT_EQ (processor.getActiveInstanceIndex(), 0);
    EXPECT_EQ (processor.getInstanceSnapshot (0).name, "Bass");
    // The listener is installed before the delete, so the list sent after it is captured.
    e.evaluate ("window.__lists = []; window.__JUCE__.backend.addEventListener('updateLocalInstances', (l) => window.__lists.push(l)); 0");
    e.invoke ("deleteInstanceProperties", "[0]"); // the active slot, count defaults to one fewer
    EXPECT_NEAR (getPlain (processor, "instance_count"), 4.0f, 1e-4);
    EXPECT_EQ (processor.getActiveInstanceIndex(), 0);

    // Every slot edit sends the page the list it now has to show.
    ASSERT_TRUE (waitUntil ([&] { return (int) e.evaluate ("window.__lists.length") >= 1; }));
    const auto list = e.evaluate ("window.__lists[window.__lists.length - 1]");
    EXPECT_EQ (list["instances"].size(), 4);
    EXPECT_EQ ((int) list["activeInstanceIdx"], 0);
    EXPECT_EQ (list["instances"][0]["id"].toString(), "master");
    EXPECT_EQ (list["instances"][3]["name"].toString(), "Keys"); // slot 4 moved down to 3
    EXPECT_EQ (list["instances"][1]["name"].toString(), "Channel 2");
    EXPECT_EQ (list["instances"][1]["color"].toString(), "#A78BFA");
    EXPECT_EQ (list["instances"][2]["hostInstanceId"].toString(), processor.getVstInstanceId());
    EXPECT_EQ (e.evaluate ("Object.keys(window.__lists[0].instances[0]).join(',')").toString(),
               "id,name,hostInstanceId,mixerIndex,bypassed,outputGain,gainScale,characterMode,color,isGlobalSolo,isVornelMonitor,bands");
}

TEST (BridgeNative, PeersInThisProcessHydrateOnRequestAndAfterAnABSwitch)
{
    VornelEQAudioProcessor processor, peer;
    setPlain (peer, "band5_freq", 777.0f);
    // The source is set on zero-based band 5, which the hydration reports under band6.
    peer.setBandSidechainSource (5, "vornelEQ_key");
    OpenEditor e (processor);
    e.evaluate ("window.__hydrations = []; window.__JUCE__.backend.addEventListener('remoteStateHydration', (h) => window.__hydrations.push(h)); 0");

    e.invoke ("requestRemoteState", "['vornelEQ_nobody']");
    // Neither the unknown id nor the empty call sends a hydration; after a further 100 ms exactly
    // one has arrived.
    e.invoke ("requestRemoteState", "[]");
    e.invoke ("requestRemoteState", "['" + peer.getVstInstanceId() + "']");
    ASSERT_TRUE (waitUntil ([&] { return (int) e.evaluate ("window.__hydrations.length") >= 1; }));
    pump (100);
    EXPECT_EQ ((int) e.evaluate ("window.__hydrations.length"), 1);

    const auto hydration = e.evaluate ("window.__hydrations[0]");
    EXPECT_EQ (hydration["sourceId"].toString(), peer.getVstInstanceId());
    EXPECT_NEAR ((double) hydration["params"]["band5_freq"], 777.0, 0.5);
    EXPECT_EQ (hydration["params"]["sidechainSources"]["band6"].toString(), "vornelEQ_key");
    // Six globals, 168 band values and the sources.
    EXPECT_EQ ((int) e.evaluate ("Object.keys(window.__hydrations[0].params).length"), 6 + 168 + 1);
    EXPECT_EQ (e.evaluate ("Object.keys(window.__hydrations[0].params)[0]").toString(), "global_bypass");
}
