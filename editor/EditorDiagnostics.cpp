// What the page's diagnostics panel asks the native side for: the diagnostics object and the
// native response curve.
#include "editor/PluginEditor.h"

#include "bus/MacVornelInstanceBus.h"
#include "diagnostics/DesktopLog.h"
#include "editor/NativeAnalyzerOverlay.h"
#include "editor/NativeAnalyzerSwitch.h"
#include "editor/WebViewFreeze.h"
#include "processor/PluginProcessor.h"

namespace
{
const char* const responseCurveSource = "native double-precision band coefficients at the processing rate";
const char* const responseCurveNote = "Diagnostics and export only: the page keeps drawing its own curve.";

// Builds the "logs" member of the snapshot: the clamped line count, then for each of the bridge,
// crash and lifecycle logs a "<key>Path" with the file's full path and a "<key>Tail" with its last
// lines.
juce::var logsObject (int maxLines)
{
    // For example, maxLines 500 gives 200, 0 or a negative count gives 20, and 80 stays 80. The
    // clamped value is both reported and used for every tail read.
    const int tailLines = juce::jlimit (20, 200, maxLines);
    // The var made from this pointer at return holds the reference-counted object, so the raw
    // pointer is never deleted here.
    auto* logs = new juce::DynamicObject();
    logs->setProperty ("tailLines", tailLines);
    for (const auto& [key, file] : { std::pair<const char*, const char*> { "bridge", vornel::logs::bridge },
                                     { "crash", vornel::logs::crash },
                                     { "lifecycle", vornel::logs::lifecycle } })
    {
        // Keys are the prefix plus a suffix, e.g. "bridge" gives "bridgePath" and "bridgeTail".
        // The path is reported whether or not the file exists.
        logs->setProperty (juce::String (key) + "Path", vornel::getDesktopLogPath (file).getFullPathName());
        logs->setProperty (juce::String (key) + "Tail", vornel::readDesktopLogTail (file, tailLines));
    }
    return juce::var (logs);
}
} // namespace

// Answers the page's request for the processor's own response curve: a fixed 20 Hz to 20 kHz span,
// the point count as given, and the dB values computed by the processor for that many points.
juce::var VornelEQAudioProcessorEditor::buildNativeResponseCurvePayload (int pointCount)
{
    auto* curve = new juce::DynamicObject();
    curve->setProperty ("available", true);
    curve->setProperty ("source", responseCurveSource);
    curve->setProperty ("hzMin", 20.0);
    curve->setProperty ("hzMax", 20000.0);
    curve->setProperty ("pointCount", pointCount);
    // Reports twice the host sample rate, the rate that responseCurveSource calls the processing
    // rate.
    curve->setProperty ("sampleRate", processorRef.getHostSampleRate() * 2.0);
    curve->setProperty ("db", juce::var (processorRef.buildNativeResponseCurve (pointCount)));
    curve->setProperty ("note", responseCurveNote);
    return juce::var (curve);
}

// Collects everything the diagnostics panel shows into one flat object of named values, plus a
// nested "logs" object. Apart from building a 128-point response curve, it only reads editor,
// processor, host-window, web-view and bus state.
juce::var VornelEQAudioProcessorEditor::buildDiagnosticsSnapshot (int maxLines)
{
    auto* d = new juce::DynamicObject();
    // Every key below lands in the same object d; the lambda only shortens the calls.
    auto set = [d] (const char* key, const juce::var& value) { d->setProperty (key, value); };
    auto& p = processorRef;
    // There is no peer while the editor is not inside a host window, and then both host-window
    // flags below read false.
    auto* topPeer = getTopLevelComponent() != nullptr ? getTopLevelComponent()->getPeer() : nullptr;

    // Identity and host
    set ("capturedAtNative", juce::Time::getCurrentTime().toISO8601 (true));
    // Build date and time of this translation unit, fixed when it was compiled.
    set ("nativeBuildDate", __DATE__);
    set ("nativeBuildTime", __TIME__);
    set ("vstInstanceId", p.getVstInstanceId());
    set ("editorRuntimeId", editorRuntimeId);
    set ("hostDescription", juce::String (juce::PluginHostType().getHostDescription()));
    set ("hostTrackName", p.getHostTrackName());
    set ("hostTrackColor", p.getTrackColor());
    // Counters are cast to int64 so the var stores a 64-bit integer.
    set ("trackPropertiesCallbackCount", (juce::int64) p.getTrackPropertiesCallbackCount());
    set ("trackNameUpdateCount", (juce::int64) p.getTrackNameUpdateCount());
    set ("attachedHostWindow", topPeer != nullptr);
    set ("topLevelAlwaysOnTop", topPeer != nullptr && topPeer->getComponent().isAlwaysOnTop());
    // The shared visual-focus file's text, trimmed; a missing file reads as an empty string.
    set ("externalVisualFocusOwner", getSharedVisualFocusFile().loadFileAsString().trim());

    // Claims
    set ("passiveVisualFocusAttempts", (int) passiveClaimAttempts);
    set ("passiveVisualFocusAccepted", (int) passiveClaimsAccepted);
    set ("passiveVisualFocusRejected", (int) passiveClaimsRejected);
    set ("interactiveVisualFocusAccepted", (int) interactiveClaimsAccepted);
    // Reported as a constant zero; only the accepted count is tracked.
    set ("interactiveVisualFocusRejected", 0);

    // Host window: what X11 and the window manager tell; the rest keeps its defaults.
    const auto host = vornel::editor::inspectVornelEQMacHostWindow (getTopLevelComponent());
    set ("macHostNativeViewAttached", host.nativeViewAttached);
    set ("macHostNativeWindowAttached", host.nativeWindowAttached);
    set ("macHostWindowLevel", host.windowLevel);
    set ("macHostWindowKey", host.windowIsKey);
    set ("macHostWindowMain", host.windowIsMain);
    set ("macHostAppActive", host.applicationActive);
    set ("macHostWindowVisible", host.windowVisible);
    set ("macHostWindowMiniaturized", host.windowMiniaturised);
    set ("macHostWindowOccluded", host.occluded);
    set ("macHostWindowOrderedIndex", host.orderedIndex);
    set ("macHostWindowHasParent", host.windowHasParent);
    set ("macHostWindowChildCount", host.childWindowCount);
    set ("macHostWindowStyleMask", host.styleMask);
    set ("macHostWindowOcclusionState", host.occlusionState);

    // Snapshot layer and scheduling
    const auto snapshot = vornel::editor::inspectVornelEQMacWebViewSnapshot (nativeViewForFreeze());
    set ("macSnapshotWebViewFound", snapshot.webViewFound);
    set ("macSnapshotPending", snapshot.snapshotPending);
    set ("macSnapshotVisible", snapshot.snapshotVisible);
    set ("macWebViewHiddenBehindSnapshot", snapshot.webViewHiddenBehindSnapshot);
    set ("macSnapshotFrostPending", snapshot.frostPending);
    set ("macSnapshotFrostVisible", snapshot.frostVisible);
    set ("macSnapshotNoticeVisible", snapshot.noticeVisible);
    set ("macSnapshotGeneration", (juce::int64) snapshot.generation);
    set ("macSnapshotCompletedCount", (juce::int64) snapshot.snapshotsCompleted);
    set ("macSnapshotFailedCount", (juce::int64) snapshot.snapshotsFailed);
    set ("macSnapshotFrostCompletedCount", (juce::int64) snapshot.frostsCompleted);
    set ("macSnapshotFrostFailedCount", (juce::int64) snapshot.frostsFailed);
    // Render times arrive in microseconds and are reported in milliseconds, e.g. 2500 µs becomes
    // 2.5.
    set ("macSnapshotFrostLastRenderMs", (double) snapshot.lastFrostRenderMicros / 1000.0);
    set ("macSnapshotFrostMaxRenderMs", (double) snapshot.maxFrostRenderMicros / 1000.0);
    set ("macSnapshotNoticeWakeCount", (juce::int64) snapshot.noticeWakeCount);
    const auto scheduling = vornel::editor::inspectVornelEQMacWebViewScheduling (nativeViewForFreeze());
    set ("macWebViewSchedulingFound", scheduling.webViewFound);
    set ("macInactiveSchedulingApiAvailable", scheduling.inactiveSchedulingApiAvailable);
    set ("macInactiveSchedulingDisabled", scheduling.inactiveSchedulingDisabled);
    set ("macInactiveSchedulingPolicyValue", scheduling.policyValue);
    set ("macSchedulingPolicyApplyCount", (juce::int64) scheduling.applyCount);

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
    set ("webViewBackend", VornelEQWebView::backendName);
    // Constant true: the page stays loaded while hidden.
    set ("webViewKeepPageLoadedWhenHidden", true);
    set ("nativeWebViewDeepSleeping", nativeWebViewDeepSleeping);
    set ("nativeVisualSleepGraceActive", visualSleepGraceActive);
    set ("nativeWebViewDeepSleepDeadlineArmed", deepSleepDeadline.isArmed());
    // Each flag that depends on a child (web view or analyzer overlay) reads false when that child
    // does not exist.
    set ("nativeWebViewComponentVisible", webView != nullptr && webView->isVisible());
    set ("nativeDeviceUsable", true);
    set ("nativeOverlayActive", analyzerOverlay != nullptr && analyzerOverlay->isVisualActive());
    set ("nativeOverlayPaintEnabled", analyzerOverlay != nullptr && analyzerOverlay->isPaintEnabled());
    set ("nativeAnalyzerExperimentEnabled", vornel::editor::nativeAnalyzerExperimentEnabled);
    set ("nativeAnalyzerOpenGLRequested", false); // no build asks for an OpenGL context
    set ("nativeAnalyzerOpenGLAttached", analyzerOverlay != nullptr && analyzerOverlay->isOpenGLAttached());
    set ("uiVisualSuspended", uiVisualSuspended);
    set ("activeVisualEditor", isActiveVisualEditor);
    set ("mouseOverEditor", isMouseOverEditor());
    set ("timerIsRunning", isTimerRunning());

    // Layout and timing
    set ("editorResizeCallbackCount", (juce::int64) resizeCallbackCount);
    set ("editorBoundsReconcileRunCount", (juce::int64) reconcileRunCount);
    set ("editorBoundsReconcileSuppressedCount", (juce::int64) reconcileSuppressedCount);
    set ("duplicateEditorLayoutSuppressedCount", (juce::int64) duplicateLayoutSuppressedCount);
    // This helper writes its own keys straight into d, between the layout counters and the
    // visibility flags.
    addTimerAndLaneStatistics (*d);
    set ("juceComponentVisible", isVisible());
    // Counts every gesture the page holds open, on this instance and on peers alike.
    set ("activeGestureCount", (int) openGestureKeys.size());
    set ("instanceNetworkVisible", instanceNetworkVisible);

    // Selected peer
    const bool peerSelected = selectedPeerSpectrumId.isNotEmpty();
    set ("selectedPeerSpectrumId", selectedPeerSpectrumId);
    // Not a measured count: 15 when a peer is selected and not fresh, otherwise 0.
    set ("selectedPeerAnalyzerStaleTicks", peerSelected && ! selectedPeerFresh ? 15 : 0);
    set ("selectedPeerAnalyzerFresh", selectedPeerFresh);
    set ("selectedPeerCounterBaselineEstablished", selectedPeerBaselineEstablished);
    set ("selectedPeerCounterHasAdvanced", selectedPeerHasAdvanced);
    set ("selectedPeerLastAudioProgressAgeMs",
         selectedPeerBaselineEstablished ? juce::jmax (0.0, juce::Time::getMillisecondCounterHiRes() - selectedPeerLastChangeMs) : -1.0);

    // Processor
    set ("diagnosticsEnvEnabled", vornel::diagnosticsEnabled());
    set ("deepClickDiagnosticsEnabled", p.isDeepClickDiagnosticsEnabled());
    set ("processorMidiTimerRunning", p.isMidiTimerServiceRunning());
    set ("analyzerCaptureLeaseBlocks", p.getAnalyzerCaptureLeaseBlocks());
    set ("spectrumCaptureLeaseBlocks", p.getSpectrumCaptureLeaseBlocks());
    set ("meterCaptureLeaseBlocks", p.getMeterCaptureLeaseBlocks());
    set ("meterVisibleFromUi", meterVisible);
    set ("spectrumAnalysisSkippedDuplicateRequests", (juce::int64) p.getSpectrumAnalysisSkippedDuplicateRequestCount());
    // Both timings arrive in microseconds and are reported in milliseconds.
    set ("lastSpectrumAnalysisMs", p.getLastSpectrumAnalysisMicros() / 1000.0);
    set ("audioBlockMaxMs", p.getAudioBlockMaxMicros() / 1000.0);
    // Mode 1 reads "context"; every other value reads "isolate".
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

    // Installed plug-in: the user's own VST3 folder on Linux, and the binary inside the bundle.
    const auto installed = juce::File::getSpecialLocation (juce::File::userHomeDirectory)
                               .getChildFile (".vst3/Vornel EQ.vst3/Contents/x86_64-linux/Vornel EQ.so");
    set ("installedVst3Source", "installed-search-fallback");
    set ("installedVst3Path", installed.getFullPathName());
    set ("installedVst3Exists", installed.existsAsFile());
    // Size and last-write time appear only when the file exists; consumers must handle the keys
    // being absent.
    if (installed.existsAsFile())
    {
        set ("installedVst3Bytes", (juce::int64) installed.getSize());
        set ("installedVst3LastWrite", installed.getLastModificationTime().toISO8601 (true));
        set ("installedVst3Sha256", juce::String());
    }

    // Uses the caller's maxLines, clamped inside logsObject.
    set ("logs", logsObject (maxLines));
    return juce::var (d);
}
