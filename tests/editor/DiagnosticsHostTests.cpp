// The desktop logs and the diagnostics object of the built VST3 in a host: which logs appear
// with the switch off, the host's saves and restores in the lifecycle log, a page exception in
// the crash log, and the page's diagnostics snapshot against the processor behind it. The page
// is reached through a script of the host's (VORNELEQ_PAGE_TEST_SCRIPT), which hands what it
// learns back through the crash log.
#include "processor/PluginProcessor.h"
#include "tests/editor/InstanceNetwork.h"

using namespace vornel::test;

namespace
{
// The names of the files in a folder, sorted.
juce::StringArray fileNames (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

juce::StringArray linesOf (const juce::File& log)
{
    auto lines = juce::StringArray::fromLines (log.loadFileAsString());
    lines.removeEmptyStrings (false);
    return lines;
}

// The plug-in's own part of the state a VST3 host holds: JUCE's XML block (a 4-byte magic, the
// text's length, the text and its NUL), before the wrapper's private data.
juce::int64 ownStateBytes (const juce::MemoryBlock& hostState)
{
    if (hostState.getSize() < 8)
        return -1;
    return 9 + (juce::int64) juce::ByteOrder::littleEndianInt (static_cast<const char*> (hostState.getData()) + 4);
}

// The line after the crash log's header that contains `marker`, parsed as JSON.
juce::var reportAfter (const juce::File& crashLog, const juce::String& marker)
{
    const auto lines = linesOf (crashLog);
    for (int i = 0; i + 1 < lines.size(); ++i)
        if (lines[i].contains (marker))
            return juce::JSON::parse (lines[i + 1]);
    return {};
}

// Every key of the diagnostics object in its order, with the installed plug-in's three that
// appear only when it exists.
const char* const snapshotKeys[] = {
    // identity and host
    "capturedAtNative", "nativeBuildDate", "nativeBuildTime", "vstInstanceId", "editorRuntimeId", "hostDescription", "hostTrackName",
    "hostTrackColor", "trackPropertiesCallbackCount", "trackNameUpdateCount", "attachedHostWindow", "topLevelAlwaysOnTop",
    "externalVisualFocusOwner",
    // claims
    "passiveVisualFocusAttempts", "passiveVisualFocusAccepted", "passiveVisualFocusRejected", "interactiveVisualFocusAccepted",
    "interactiveVisualFocusRejected",
    // host window
    "macHostNativeViewAttached", "macHostNativeWindowAttached", "macHostWindowLevel", "macHostWindowKey", "macHostWindowMain",
    "macHostAppActive", "macHostWindowVisible", "macHostWindowMiniaturized", "macHostWindowOccluded", "macHostWindowOrderedIndex",
    "macHostWindowHasParent", "macHostWindowChildCount", "macHostWindowStyleMask", "macHostWindowOcclusionState",
    // snapshot layer
    "macSnapshotWebViewFound", "macSnapshotPending", "macSnapshotVisible", "macWebViewHiddenBehindSnapshot", "macSnapshotFrostPending",
    "macSnapshotFrostVisible", "macSnapshotNoticeVisible", "macSnapshotGeneration", "macSnapshotCompletedCount", "macSnapshotFailedCount",
    "macSnapshotFrostCompletedCount", "macSnapshotFrostFailedCount", "macSnapshotFrostLastRenderMs", "macSnapshotFrostMaxRenderMs",
    "macSnapshotNoticeWakeCount",
    // scheduling
    "macWebViewSchedulingFound", "macInactiveSchedulingApiAvailable", "macInactiveSchedulingDisabled", "macInactiveSchedulingPolicyValue",
    "macSchedulingPolicyApplyCount",
    // bus
    "macVornelBusEnabled", "macVornelBusConnected", "macVornelBusBroker", "macVornelBusSessionId", "macVornelBusEndpointId",
    "macVornelBusLocalInstances", "macVornelBusRemoteInstances", "macVornelBusClients", "macVornelBusReconnects", "macVornelBusFramesSent",
    "macVornelBusFramesReceived", "macVornelBusRejectedFrames", "macVornelBusDroppedFrames", "macVornelBusLastError",
    // web view and sleep
    "webViewBackend", "webViewKeepPageLoadedWhenHidden", "nativeWebViewDeepSleeping", "nativeVisualSleepGraceActive",
    "nativeWebViewDeepSleepDeadlineArmed", "nativeWebViewComponentVisible", "nativeDeviceUsable", "nativeOverlayActive",
    "nativeOverlayPaintEnabled", "nativeAnalyzerExperimentEnabled", "nativeAnalyzerOpenGLRequested", "nativeAnalyzerOpenGLAttached",
    "uiVisualSuspended", "activeVisualEditor", "mouseOverEditor", "timerIsRunning",
    // layout and timing
    "editorResizeCallbackCount", "editorBoundsReconcileRunCount", "editorBoundsReconcileSuppressedCount", "duplicateEditorLayoutSuppressedCount",
    "editorTimerLastIntervalMs", "editorTimerMaxIntervalMs", "editorTimerLastWorkMs", "editorTimerMaxWorkMs", "realtimeTickSequence",
    "realtimeEvalSubmitted", "realtimeEvalStarted", "realtimeEvalCompleted", "realtimeEvalSuperseded", "realtimeEvalInFlight",
    "realtimeEvalPending", "realtimeEvalLastMs", "realtimeEvalMaxMs", "juceComponentVisible", "activeGestureCount", "instanceNetworkVisible",
    // selected peer
    "selectedPeerSpectrumId", "selectedPeerAnalyzerStaleTicks", "selectedPeerAnalyzerFresh", "selectedPeerCounterBaselineEstablished",
    "selectedPeerCounterHasAdvanced", "selectedPeerLastAudioProgressAgeMs",
    // processor
    "diagnosticsEnvEnabled", "deepClickDiagnosticsEnabled", "processorMidiTimerRunning", "analyzerCaptureLeaseBlocks",
    "spectrumCaptureLeaseBlocks", "meterCaptureLeaseBlocks", "meterVisibleFromUi", "spectrumAnalysisSkippedDuplicateRequests",
    "lastSpectrumAnalysisMs", "audioBlockMaxMs", "bandSoloMode",
    // native response curve
    "nativeResponseCurveAvailable", "nativeResponseCurveSource", "nativeResponseCurveNote", "nativeResponseCurveHzMin",
    "nativeResponseCurveHzMax", "nativeResponseCurvePointCount", "nativeResponseCurveSampleRate", "nativeResponseCurveDb",
    // registry
    "registrySize", "registryVersion",
    // installed plug-in
    "installedVst3Source", "installedVst3Path", "installedVst3Exists", "installedVst3Bytes", "installedVst3LastWrite", "installedVst3Sha256",
    "logs",
};

juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());
    return keys;
}
} // namespace

TEST (DiagnosticsHost, WithTheSwitchOffOnlyTheCrashAndUnknownParameterLinesAreWritten)
{
    ScopedDesktop desktop (nullptr);
    // The page writes an unknown parameter and throws in a timer once it runs.
    ScopedPageScript page (R"(
(function () {
  window.VSTBridge.setParameter('no_such_parameter', 1.5);
  setTimeout(function () { throw new Error('hosted page failure'); }, 0);
})();
)");
    vornel::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (juce::File (VORNELEQ_TEST_VST3), 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    const auto crashLog = desktop.log ("vorneleq_crash.log"), bridgeLog = desktop.log ("vorneleq_bridge.log");
    {
        HostedEditor editor (*plugin);
        ASSERT_TRUE (editor.opened());
        ASSERT_TRUE (waitUntil ([&] { return crashLog.loadFileAsString().contains ("hosted page failure"); }, 30000))
            << "the page's exception never reached the crash log";
        ASSERT_TRUE (waitUntil ([&] { return bridgeLog.existsAsFile(); }, 5000));

        // The host saves and restores while the editor ticks.
        const auto state = vornel::host::getComponentState (*plugin);
        vornel::host::setComponentState (*plugin, state);
        pump (1500);
    }
    plugin = nullptr;
    pump (200);

    EXPECT_EQ (fileNames (crashLog.getParentDirectory()), juce::StringArray ({ "vorneleq_bridge.log", "vorneleq_crash.log" }));
    EXPECT_EQ (linesOf (bridgeLog), juce::StringArray ({ "PARAM NOT FOUND: no_such_parameter = 1.5000" }));
    const auto crash = linesOf (crashLog);
    ASSERT_GE (crash.size(), 1);
    // The timer's wrapper reports it (with no place in the page), then the window's error
    // event is the same failure within the page's second and stays unsent.
    EXPECT_TRUE (crash[0].endsWith (" | timeout | hosted page failure | :0:0")) << crash[0];
    EXPECT_EQ (crash.size(), 2) << crash.joinIntoString ("\n"); // the header and the stack
}

TEST (DiagnosticsHost, WithTheSwitchOnStateChangesAreLoggedAndTheSnapshotDescribesTheProcessor)
{
    ScopedDesktop desktop ("1");
    // The plug-in "installed" in the user's VST3 folder is the bundle under test.
    const juce::File bundle (VORNELEQ_TEST_VST3);
    const auto installed = desktop.homeFolder().getChildFile (".vst3/Vornel EQ.vst3");
    ASSERT_TRUE (installed.getParentDirectory().createDirectory());
    ASSERT_TRUE (bundle.createSymbolicLink (installed, true));
    const auto binary = bundle.getChildFile ("Contents/x86_64-linux/Vornel EQ.so");
    ASSERT_TRUE (binary.existsAsFile());

    // When the host sets the output to +3 dB the page asks for the snapshot and reports it.
    ScopedPageScript page (R"(
(function () {
  var asked = false;
  window.__JUCE__.backend.addEventListener('parameterBatchUpdate', function (batch) {
    if (asked || !('master_out' in batch) || Math.abs(batch.master_out - 3) > 0.001) { return; }
    asked = true;
    window.VSTBridge.getDiagnosticsSnapshot(80).then(function (snapshot) {
      window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'reportJSCrash', resultId: -1,
        params: ['diagnostics-report', 'snapshot', 'diagnostics-page', 1, 0, JSON.stringify(snapshot), 0] });
    });
  });
})();
)");
    vornel::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (juce::File (VORNELEQ_TEST_VST3), 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    const auto id = HostedInstances::idOf (*plugin);
    const auto lifecycleLog = desktop.log ("vorneleq_lifecycle.log"), crashLog = desktop.log ("vorneleq_crash.log");

    HostedEditor editor (*plugin);
    ASSERT_TRUE (editor.opened());
    ASSERT_TRUE (waitUntil ([&] { return lifecycleLog.loadFileAsString().contains ("| FULL_STATE_HYDRATE | vst=" + id); }, 30000));

    // A save and a restore of what was saved, as a host does with a project.
    const auto state = vornel::host::getComponentState (*plugin);
    vornel::host::setComponentState (*plugin, state);
    const auto bytes = juce::String (ownStateBytes (state));
    juce::StringArray events; // without their times
    for (const auto& line : linesOf (lifecycleLog))
        if (line.contains (" | HOST_STATE_"))
            events.add (line.fromFirstOccurrenceOf (" | ", false, false));
    // Reading the id above was a save of its own: these are the last four.
    events.removeRange (0, events.size() - 4);
    const auto instance = " | vst=" + id + " | activeSnapshot=0 | activeBands=0";
    juce::StringArray expectedEvents;
    expectedEvents.add ("HOST_STATE_SAVE_BEGIN" + instance);
    expectedEvents.add ("HOST_STATE_SAVE_END" + instance + " | bytes=" + bytes);
    expectedEvents.add ("HOST_STATE_RESTORE_BEGIN" + instance + " | bytes=" + bytes);
    expectedEvents.add ("HOST_STATE_RESTORE_END" + instance + " | snapshots=present");
    EXPECT_EQ (events, expectedEvents) << lifecycleLog.loadFileAsString();

    // The host names the track; an editor of another host process claims visual focus.
    plugin->updateTrackProperties ({ "Lead Vocal", juce::Colour (0x33, 0x66, 0x99) });
    const auto focusFile = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("VornelEQ/active_visual_editor.txt");
    ASSERT_TRUE (focusFile.getParentDirectory().createDirectory());
    ASSERT_TRUE (focusFile.replaceWithText ("  editor-elsewhere \n"));

    // The page's snapshot, through the bridge.
    ASSERT_TRUE (vornel::host::setParameterFromText (*plugin, "master_out", "3", error)) << error;
    juce::var snapshot;
    ASSERT_TRUE (waitUntil ([&] { return (snapshot = reportAfter (crashLog, " | diagnostics-report | snapshot | ")).isObject(); }, 15000))
        << crashLog.loadFileAsString().substring (0, 2000);

    juce::StringArray expectedKeys;
    for (const char* key : snapshotKeys)
        expectedKeys.add (key);
    EXPECT_EQ (keysOf (snapshot), expectedKeys);
    EXPECT_EQ (keysOf (snapshot["logs"]),
               juce::StringArray ({ "tailLines", "bridgePath", "bridgeTail", "crashPath", "crashTail", "lifecyclePath", "lifecycleTail" }));

    EXPECT_EQ (snapshot["vstInstanceId"].toString(), id);
    EXPECT_EQ (snapshot["hostTrackName"].toString(), "Lead Vocal");
    EXPECT_EQ (snapshot["hostTrackColor"].toString(), "#336699");
    EXPECT_EQ ((int) snapshot["trackPropertiesCallbackCount"], 1);
    EXPECT_EQ ((int) snapshot["trackNameUpdateCount"], 1);
    EXPECT_EQ (snapshot["externalVisualFocusOwner"].toString(), "editor-elsewhere");
    EXPECT_EQ ((double) snapshot["nativeResponseCurveSampleRate"], 96000.0); // the host's 48 kHz, oversampled twice
    EXPECT_EQ ((int) snapshot["registrySize"], 1);
    EXPECT_TRUE ((bool) snapshot["diagnosticsEnvEnabled"]);
    EXPECT_TRUE ((bool) snapshot["deepClickDiagnosticsEnabled"]);
    EXPECT_EQ (snapshot["webViewBackend"].toString(), "webkitgtk");
    EXPECT_EQ (snapshot["bandSoloMode"].toString(), "isolate");
    const auto captured = juce::Time::fromISO8601 (snapshot["capturedAtNative"].toString());
    EXPECT_LT (std::abs ((juce::Time::getCurrentTime() - captured).inSeconds()), 60.0) << snapshot["capturedAtNative"].toString();

    EXPECT_EQ (snapshot["installedVst3Source"].toString(), "installed-search-fallback");
    EXPECT_EQ (snapshot["installedVst3Path"].toString(), installed.getFullPathName() + "/Contents/x86_64-linux/Vornel EQ.so");
    EXPECT_TRUE ((bool) snapshot["installedVst3Exists"]);
    EXPECT_EQ ((juce::int64) snapshot["installedVst3Bytes"], binary.getSize());
    EXPECT_EQ (snapshot["installedVst3LastWrite"].toString(), binary.getLastModificationTime().toISO8601 (true));
    EXPECT_EQ (snapshot["installedVst3Sha256"].toString(), "");

    const auto logs = snapshot["logs"];
    EXPECT_EQ ((int) logs["tailLines"], 80);
    EXPECT_EQ (logs["lifecyclePath"].toString(), lifecycleLog.getFullPathName());
    EXPECT_EQ (logs["crashPath"].toString(), crashLog.getFullPathName());
    EXPECT_EQ (logs["bridgePath"].toString(), desktop.log ("vorneleq_bridge.log").getFullPathName());
    EXPECT_TRUE (logs["lifecycleTail"].toString().contains ("| HOST_STATE_RESTORE_END | vst=" + id)) << logs["lifecycleTail"].toString();
    EXPECT_FALSE (logs["lifecycleTail"].toString().contains ("\r"));

    // The curve is the processor's own: an instance of this program's build, given the same
    // state and rate, draws the same 128 points.
    VornelEQAudioProcessor reference;
    reference.prepareToPlay (48000.0, 256);
    reference.setStateInformation (state.getData(), (int) ownStateBytes (state));
    const auto expectedDb = reference.buildNativeResponseCurve (128);
    const auto* db = snapshot["nativeResponseCurveDb"].getArray();
    ASSERT_NE (db, nullptr);
    ASSERT_EQ (db->size(), 128);
    for (int i = 0; i < 128; ++i)
        EXPECT_NEAR ((double) (*db)[i], (double) expectedDb[i], 1e-9) << "point " << i;
}

TEST (DiagnosticsHost, AHostileCrashReportEndsAsOneBoundedEntry)
{
    ScopedDesktop desktop (nullptr);
    // Megabytes, a forged entry, a control character and a lone surrogate, which the page's
    // JSON carries as "\ud800".
    ScopedPageScript page (R"(
(function () {
  var message = '\n forged | vst=x\u0007\ud800' + 'M'.repeat(3000000);
  window.__JUCE__.backend.emitEvent('__juce__invoke', { name: 'reportJSCrash', resultId: -1,
    params: ['error', message, 'src', 1, 2, 'k'.repeat(5000000), 0] });
})();
)");
    vornel::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (juce::File (VORNELEQ_TEST_VST3), 48000.0, 256, error);
    ASSERT_NE (plugin, nullptr) << error;
    const auto crashLog = desktop.log ("vorneleq_crash.log");
    {
        HostedEditor editor (*plugin);
        ASSERT_TRUE (editor.opened());
        ASSERT_TRUE (waitUntil ([&] { return crashLog.loadFileAsString().contains (" more bytes]\r\n"); }, 30000));
        pump (500);
    }
    const auto id = HostedInstances::idOf (*plugin);
    plugin = nullptr;

    // Message: 1 + 15 + 1 + 3 (U+FFFD) + 3,000,000 bytes; shown, the first 20 take 24 bytes, so
    // 2024 M fit 2 KiB. Stack: 65,536 of 5,000,000 fit 64 KiB.
    const juce::String ellipsis = juce::CharPointer_UTF8 ("\xe2\x80\xa6");
    const auto lines = linesOf (crashLog);
    ASSERT_EQ (lines.size(), 2);
    EXPECT_EQ (lines[0].fromFirstOccurrenceOf (" | vst=", true, false).toStdString(),
               (" | vst=" + id + " | error | \\n forged | vst=x\\x07" + juce::String::charToString (0xfffd) + juce::String::repeatedString ("M", 2024)
                + ellipsis + " [2997976 more bytes] | src:1:2").toStdString());
    EXPECT_EQ (lines[1].toStdString(), (juce::String::repeatedString ("k", 65536) + ellipsis + " [4934464 more bytes]").toStdString());
}
