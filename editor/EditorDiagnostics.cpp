// What the page's diagnostics panel and crash reporter need from the native side.
#include "editor/PluginEditor.h"

#include "bus/MacVornelInstanceBus.h"
#include "editor/DesktopLog.h"
#include "editor/NativeAnalyzerOverlay.h"
#include "editor/NativeAnalyzerSwitch.h"
#include "processor/PluginProcessor.h"

namespace
{
const char* const responseCurveSource = "native double-precision band coefficients at the processing rate";
const char* const responseCurveNote = "Diagnostics and export only: the page keeps drawing its own curve.";

juce::String localTimeStamp()
{
    return juce::Time::getCurrentTime().toString (true, true, true, true);
}

// Dropped duplicates are process-wide: every editor writes the same crash log.
struct CrashLogState
{
    juce::String lastSignature;
    double lastWriteMs = -1.0e12;
    int droppedDuplicates = 0;
};

CrashLogState& crashLogState()
{
    static CrashLogState state;
    return state;
}

juce::var logsObject (int maxLines)
{
    const int tailLines = juce::jlimit (20, 200, maxLines);
    auto* logs = new juce::DynamicObject();
    logs->setProperty ("tailLines", tailLines);
    for (const auto& [key, file] : { std::pair<const char*, const char*> { "bridge", "vorneleq_bridge.log" },
                                     { "crash", "vorneleq_crash.log" },
                                     { "lifecycle", "vorneleq_lifecycle.log" } })
    {
        logs->setProperty (juce::String (key) + "Path", vornel::getDesktopLogPath (file).getFullPathName());
        logs->setProperty (juce::String (key) + "Tail", vornel::readDesktopLogTail (file, tailLines));
    }
    return juce::var (logs);
}
} // namespace

void VornelEQAudioProcessorEditor::appendPageAcknowledgement (const juce::String& event, const juce::String& detail)
{
    const auto line = juce::Time::getCurrentTime().formatted ("%d %b %Y %H:%M:%S") + " | " + event + " | vst=" + processorRef.getVstInstanceId() + " | "
                    + detail + "\n";
    vornel::appendBoundedDesktopLog ("vorneleq_lifecycle.log", line, false);
}

void VornelEQAudioProcessorEditor::writeCrashReport (const juce::String& kind, const juce::String& message, const juce::String& source,
                                                      int line, int column, const juce::String& stack, int suppressedByPage)
{
    auto& state = crashLogState();
    const auto signature = kind + "|" + message + "|" + source + "|" + juce::String (line) + "|" + juce::String (column) + "|" + stack;
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (signature == state.lastSignature && now - state.lastWriteMs < 1000.0)
    {
        ++state.droppedDuplicates;
        return;
    }

    const int suppressed = juce::jmax (0, suppressedByPage) + state.droppedDuplicates;
    juce::String entry = localTimeStamp() + " | vst=" + processorRef.getVstInstanceId() + " | " + kind + " | " + message + " | " + source + ":"
                       + juce::String (line) + ":" + juce::String (column);
    if (suppressed > 0)
        entry << " | suppressed=" << suppressed;
    entry << "\n";
    if (stack.isNotEmpty())
        entry << stack << "\n";

    vornel::appendBoundedDesktopLog ("vorneleq_crash.log", entry, true);
    state.lastSignature = signature;
    state.lastWriteMs = now;
    state.droppedDuplicates = 0;
}

juce::var VornelEQAudioProcessorEditor::buildNativeResponseCurvePayload (int pointCount)
{
    auto* curve = new juce::DynamicObject();
    curve->setProperty ("available", true);
    curve->setProperty ("source", responseCurveSource);
    curve->setProperty ("hzMin", 20.0);
    curve->setProperty ("hzMax", 20000.0);
    curve->setProperty ("pointCount", pointCount);
    curve->setProperty ("sampleRate", processorRef.getHostSampleRate() * 2.0);
    curve->setProperty ("db", juce::var (processorRef.buildNativeResponseCurve (pointCount)));
    curve->setProperty ("note", responseCurveNote);
    return juce::var (curve);
}

juce::var VornelEQAudioProcessorEditor::buildDiagnosticsSnapshot (int maxLines)
{
    auto* d = new juce::DynamicObject();
    auto set = [d] (const char* key, const juce::var& value) { d->setProperty (key, value); };
    auto& p = processorRef;
    auto* peer = getPeer();
    auto* topPeer = getTopLevelComponent() != nullptr ? getTopLevelComponent()->getPeer() : nullptr;

    // Identity and host
    set ("capturedAtNative", juce::Time::getCurrentTime().toISO8601 (true));
    set ("nativeBuildDate", __DATE__);
    set ("nativeBuildTime", __TIME__);
    set ("vstInstanceId", p.getVstInstanceId());
    set ("editorRuntimeId", editorRuntimeId);
    set ("hostDescription", juce::String (juce::PluginHostType().getHostDescription()));
    set ("hostTrackName", juce::String());
    set ("hostTrackColor", juce::String());
    set ("trackPropertiesCallbackCount", 0);
    set ("trackNameUpdateCount", 0);
    set ("attachedHostWindow", topPeer != nullptr);
    set ("topLevelAlwaysOnTop", topPeer != nullptr && topPeer->getComponent().isAlwaysOnTop());
    set ("externalVisualFocusOwner", juce::String());

    // Claims
    set ("passiveVisualFocusAttempts", (int) passiveClaimAttempts);
    set ("passiveVisualFocusAccepted", (int) passiveClaimsAccepted);
    set ("passiveVisualFocusRejected", (int) passiveClaimsRejected);
    set ("interactiveVisualFocusAccepted", (int) interactiveClaimsAccepted);
    set ("interactiveVisualFocusRejected", 0);

    // Host window: what the X11 peer can tell; the rest keeps its defaults.
    const bool windowAttached = topPeer != nullptr;
    set ("macHostNativeViewAttached", peer != nullptr);
    set ("macHostNativeWindowAttached", windowAttached);
    set ("macHostWindowLevel", 0);
    set ("macHostWindowKey", windowAttached && topPeer->isFocused());
    set ("macHostWindowMain", false);
    set ("macHostAppActive", juce::Process::isForegroundProcess());
    set ("macHostWindowVisible", windowAttached && topPeer->getComponent().isShowing());
    set ("macHostWindowMiniaturized", windowAttached && topPeer->isMinimised());
    set ("macHostWindowOccluded", false);
    set ("macHostWindowOrderedIndex", -1);
    set ("macHostWindowHasParent", false);
    set ("macHostWindowChildCount", 0);
    set ("macHostWindowStyleMask", 0);
    set ("macHostWindowOcclusionState", 0);

    // Snapshot layer and scheduling: the page freeze is not in this build.
    for (const char* key : { "macSnapshotWebViewFound", "macSnapshotPending", "macSnapshotVisible", "macWebViewHiddenBehindSnapshot",
                             "macSnapshotFrostPending", "macSnapshotFrostVisible", "macSnapshotNoticeVisible" })
        set (key, false);
    for (const char* key : { "macSnapshotGeneration", "macSnapshotCompletedCount", "macSnapshotFailedCount", "macSnapshotFrostCompletedCount",
                             "macSnapshotFrostFailedCount", "macSnapshotFrostLastRenderMs", "macSnapshotFrostMaxRenderMs", "macSnapshotNoticeWakeCount" })
        set (key, 0);
    set ("macWebViewSchedulingFound", webView != nullptr);
    set ("macInactiveSchedulingApiAvailable", false);
    set ("macInactiveSchedulingDisabled", false);
    set ("macInactiveSchedulingPolicyValue", 0);
    set ("macSchedulingPolicyApplyCount", 0);

    // Bus
    const auto bus = MacVornelInstanceBus::instance().getDiagnostics();
    set ("macVornelBusEnabled", bus.enabled);
    set ("macVornelBusConnected", bus.connected);
    set ("macVornelBusBroker", bus.broker);
    set ("macVornelBusSessionId", bus.sessionId);
    set ("macVornelBusEndpointId", bus.endpointId);
    set ("macVornelBusLocalInstances", bus.localInstances);
    set ("macVornelBusRemoteInstances", bus.remoteInstances);
    set ("macVornelBusClients", bus.clients);
    set ("macVornelBusReconnects", (juce::int64) bus.reconnects);
    set ("macVornelBusFramesSent", (juce::int64) bus.framesSent);
    set ("macVornelBusFramesReceived", (juce::int64) bus.framesReceived);
    set ("macVornelBusRejectedFrames", (juce::int64) bus.rejectedFrames);
    set ("macVornelBusDroppedFrames", (juce::int64) bus.droppedFrames);
    set ("macVornelBusLastError", bus.lastError);

    // Web view and sleep
    set ("webViewBackend", "wkwebview");
    set ("webViewKeepPageLoadedWhenHidden", true);
    set ("nativeWebViewDeepSleeping", nativeWebViewDeepSleeping);
    set ("nativeVisualSleepGraceActive", visualSleepGraceActive);
    set ("nativeWebViewDeepSleepDeadlineArmed", deepSleepDeadlineArmed);
    set ("nativeWebViewComponentVisible", webView != nullptr && webView->isVisible());
    set ("nativeDeviceUsable", true);
    set ("nativeOverlayActive", analyzerOverlay != nullptr && analyzerOverlay->isVisualActive());
    set ("nativeOverlayPaintEnabled", analyzerOverlay != nullptr && analyzerOverlay->isPaintEnabled());
    set ("nativeAnalyzerExperimentEnabled", vornel::editor::nativeAnalyzerExperimentEnabled);
    set ("nativeAnalyzerOpenGLRequested", false); // no build asks for an OpenGL context
    set ("nativeAnalyzerOpenGLAttached", analyzerOverlay != nullptr && analyzerOverlay->isOpenGLAttached());
    set ("uiVisualSuspended", uiVisualSuspended);
    set ("activeVisualEditor", isActiveVisualEditor);
    set ("mouseOverEditor", getScreenBounds().contains (juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt()));
    set ("timerIsRunning", isTimerRunning());

    // Layout and timing
    set ("editorResizeCallbackCount", (juce::int64) resizeCallbackCount);
    set ("editorBoundsReconcileRunCount", (juce::int64) reconcileRunCount);
    set ("editorBoundsReconcileSuppressedCount", (juce::int64) reconcileSuppressedCount);
    set ("duplicateEditorLayoutSuppressedCount", (juce::int64) duplicateLayoutSuppressedCount);
    addTimerAndLaneStatistics (*d);
    set ("juceComponentVisible", isVisible());
    set ("activeGestureCount", (int) openGestureKeys.size());
    set ("instanceNetworkVisible", instanceNetworkVisible);

    // Selected peer
    const bool peerSelected = selectedPeerSpectrumId.isNotEmpty();
    set ("selectedPeerSpectrumId", selectedPeerSpectrumId);
    set ("selectedPeerAnalyzerStaleTicks", peerSelected && ! selectedPeerFresh ? 15 : 0);
    set ("selectedPeerAnalyzerFresh", selectedPeerFresh);
    set ("selectedPeerCounterBaselineEstablished", selectedPeerBaselineEstablished);
    set ("selectedPeerCounterHasAdvanced", selectedPeerHasAdvanced);
    set ("selectedPeerLastAudioProgressAgeMs",
         selectedPeerBaselineEstablished ? juce::jmax (0.0, juce::Time::getMillisecondCounterHiRes() - selectedPeerLastChangeMs) : -1.0);

    // Processor
    set ("diagnosticsEnvEnabled", vornel::diagnosticsEnvironmentEnabled());
    set ("deepClickDiagnosticsEnabled", p.isDeepClickDiagnosticsEnabled());
    set ("processorMidiTimerRunning", p.isMidiTimerServiceRunning());
    set ("analyzerCaptureLeaseBlocks", p.getAnalyzerCaptureLeaseBlocks());
    set ("spectrumCaptureLeaseBlocks", p.getSpectrumCaptureLeaseBlocks());
    set ("meterCaptureLeaseBlocks", p.getMeterCaptureLeaseBlocks());
    set ("meterVisibleFromUi", meterVisible);
    set ("spectrumAnalysisSkippedDuplicateRequests", (juce::int64) p.getSpectrumAnalysisSkippedDuplicateRequestCount());
    set ("lastSpectrumAnalysisMs", p.getLastSpectrumAnalysisMicros() / 1000.0);
    set ("audioBlockMaxMs", p.getAudioBlockMaxMicros() / 1000.0);
    set ("bandSoloMode", p.getBandSoloMode() == 1 ? "context" : "isolate");

    // Native response curve
    const auto curve = buildNativeResponseCurvePayload (128);
    set ("nativeResponseCurveAvailable", true);
    set ("nativeResponseCurveSource", responseCurveSource);
    set ("nativeResponseCurveNote", responseCurveNote);
    set ("nativeResponseCurveHzMin", 20);
    set ("nativeResponseCurveHzMax", 20000);
    set ("nativeResponseCurvePointCount", 128);
    set ("nativeResponseCurveSampleRate", curve["sampleRate"]);
    set ("nativeResponseCurveDb", curve["db"]);

    // Registry
    set ("registrySize", VornelEQAudioProcessor::getRegistrySize());
    set ("registryVersion", (juce::int64) VornelEQAudioProcessor::getRegistryVersion());

    // Installed plug-in: where this machine keeps user VST3 bundles.
    const auto installed = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                               .getChildFile (".vst3/Vornel EQ.vst3/Contents/x86_64-linux/Vornel EQ.so");
    set ("installedVst3Source", "installed-search-fallback");
    set ("installedVst3Path", installed.getFullPathName());
    set ("installedVst3Exists", installed.existsAsFile());
    if (installed.existsAsFile())
    {
        set ("installedVst3Bytes", (juce::int64) installed.getSize());
        set ("installedVst3LastWrite", installed.getLastModificationTime().toISO8601 (true));
        set ("installedVst3Sha256", juce::String());
    }

    set ("logs", logsObject (maxLines));
    return juce::var (d);
}

void VornelEQAudioProcessorEditor::writeClickReports()
{
    if (! processorRef.isDeepClickDiagnosticsEnabled())
        return;

    // Shared by every editor in the process: one log, one rate limit per kind.
    static int dragCooldown = 0, idleCooldown = 0, clickNumber = 0;
    --dragCooldown;
    --idleCooldown;

    const auto report = processorRef.takeClickReport();
    if (! report.has_value())
        return;
    ++clickNumber;

    auto& cooldown = report->bandsWereDirty ? dragCooldown : idleCooldown;
    if (cooldown > 0)
        return;
    cooldown = report->bandsWereDirty ? 2 : 60;

    const double levelDb = report->jump > 0.0f ? juce::jmax (-100.0, 20.0 * std::log10 (juce::jmax ((double) report->jump, 1.0e-10))) : -100.0;
    juce::String line;
    line << (report->bandsWereDirty ? "[CLICK-DRAG]" : "[CLICK-IDLE]") << " #" << clickNumber << " block=" << report->blockNumber
         << " sample=" << report->sampleIndex << " delta=" << juce::String (report->jump, 5) << " (" << juce::String (levelDb, 1) << " dBFS-step)"
         << " dirty=" << (report->bandsWereDirty ? 1 : 0) << " smoothing=" << (report->subBlockMode ? 1 : 0) << " anyActive=" << (report->equaliserRan ? 1 : 0);
    if (report->firstActiveBand >= 0)
        line << " | B" << (report->firstActiveBand + 1) << " f=" << juce::String (report->bandFrequency, 1) << " g=" << juce::String (report->bandGainDb, 2)
             << " t=" << report->bandType;
    line << "\n";

    // The clicks log grows without rotation: it is only on while someone is hunting a click.
    auto file = vornel::getDesktopLogPath ("vorneleq_clicks.log");
    file.appendText (line.replace ("\n", "\r\n"), false, false, nullptr);
}
