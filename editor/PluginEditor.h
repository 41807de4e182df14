/*
 * Declares the plug-in editor, which hears every tracked parameter change from the parameter tree
 * and takes part in a visual-focus scheme shared by all editors. A change may arrive on the audio
 * thread. It is therefore parked in a per-parameter atomic slot, with a pending flag and a shared
 * dirty flag, for the editor's own timer tick to pass on to the page. The same tick pushes meters
 * and spectra and polls remote peers. The private state below records page loading, visual
 * ownership, sleep, pending resizes and open gestures between ticks.
 */
#pragma once

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <juce_audio_processors/juce_audio_processors.h>

#include "diagnostics/CrashLog.h"
#include "editor/QuietSignal.h"
#include "editor/RemoteListRound.h"
#include "editor/VisualFocusRules.h"
#include "editor/VornelEQWebView.h"
#include "platform/linux/X11ErrorGuard.h"

class NativeAnalyzerOverlay;
// Known only by name here: the overlay is held by unique_ptr and the processor by reference, so
// this header needs neither definition.
class VornelEQAudioProcessor;

// The plug-in window: one web view filling it, fed by a 60 Hz timer.
class VornelEQAudioProcessorEditor : public juce::AudioProcessorEditor,
                                     public juce::AudioProcessorValueTreeState::Listener,
                                     public juce::Timer,
                                     public vornel::editor::VisualFocusMember
{
public:
    // Each size lies exactly on the aspect ratio: 1078 × 630, 770 × 450 and 2310 × 1350 are 0.7,
    // 0.5 and 1.5 times 1540 × 900.
    static constexpr int defaultWidth = 1078, defaultHeight = 630;
    static constexpr int minWidth = 770, minHeight = 450, maxWidth = 2310, maxHeight = 1350;
    // Width over height, about 1.711.
    static constexpr double aspectRatio = 1540.0 / 900.0;
    // Sets the length of the three per-parameter mirror arrays below.
    static constexpr int numTrackedParameters = 179;

    // The processor is held by reference in processorRef, so it must outlive this editor.
    explicit VornelEQAudioProcessorEditor (VornelEQAudioProcessor& owner);
    // Must stay defined in a source file that sees NativeAnalyzerOverlay in full, because
    // destroying analyzerOverlay deletes one through its unique_ptr.
    ~VornelEQAudioProcessorEditor() override;

    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics&) override;
    void resized() override;
    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void timerCallback() override;

    // The user script injected into every page load: the native overlay's two flags (an
    // overlay exists; it paints), that a resting editor shows a native picture of its page (so
    // the page draws no sleep scrim of its own) and, only when measuring, that it never rests,
    // the identity globals, then the bridge.
    static juce::String buildUserScript (const juce::String& vstInstanceId, const juce::String& editorRuntimeId,
                                         bool nativeOverlayActive = false, bool nativeOverlayPaintEnabled = false);

    // Read access for diagnostics and tests.
    const juce::String& getEditorRuntimeId() const noexcept { return editorRuntimeId; }
    // Borrowed from the owning unique_ptr: it dies with the editor, and callers must not delete
    // it.
    VornelEQWebView* getWebView() const noexcept { return webView.get(); }
    // Null unless the build switched the native analyser experiment on.
    NativeAnalyzerOverlay* getAnalyzerOverlay() const noexcept { return analyzerOverlay.get(); }
    bool isPageLoaded() const noexcept { return pageLoaded; }
    bool isVisualOwner() const noexcept { return isActiveVisualEditor; }
    juce::uint64 getVisualGeneration() const noexcept { return visualGeneration; }
    // Milliseconds: the last tick's interval and work time, and the largest of each recorded so
    // far.
    double getTimerLastIntervalMs() const noexcept { return timerLastIntervalMs; }
    double getTimerMaxIntervalMs() const noexcept { return timerMaxIntervalMs; }
    double getTimerLastWorkMs() const noexcept { return timerLastWorkMs; }
    double getTimerMaxWorkMs() const noexcept { return timerMaxWorkMs; }
    int getTrackedParameterCount() const noexcept { return trackedParameterCount; }
    juce::uint64 getResizeCallbackCount() const noexcept { return resizeCallbackCount; }

    bool isShowingOnScreen() const override;

private:
    // Gives the test helper access to the private members below without widening the public
    // interface.
    friend class VornelEQEditorTestAccess;

    // Page lifecycle (PluginEditor.cpp)
    void handlePageAboutToLoad();
    void handlePageFinishedLoading();
    void layoutEditorChildren();
    void setOverlayVisualActive (bool active);

    // Parameter mirror (EditorParameterSync.cpp)
    void registerAllListeners();
    // Must run before the editor is destroyed, because the parameter tree keeps listeners as plain
    // pointers and would otherwise call into a dead editor.
    void unregisterAllListeners();
    void closeOpenGestures();
    void syncAllParametersToUI();

    // Page to native (EditorBridge.cpp)
    VornelEQWebView::Options withNativeBridge (VornelEQWebView::Options options);

    // Parameter writes and full state (EditorParameterSync.cpp)
    void applyLocalParameterFromUi (const juce::String& parameterId, float value);
    void beginLocalParameterGesture (const juce::String& parameterId);
    void endLocalParameterGesture (const juce::String& parameterId);
    void applyCoalescedFullStateRule();
    juce::var performExplicitInteractionHydration (const juce::var& token);
    void setMeterVisibleFromUi (bool visible);

    // Peers in this process and beyond (EditorRemote.cpp)
    void applyRemoteParameterFromUi (const juce::String& targetId, const juce::String& parameterId, float value);
    void applyRemoteParameterBatchFromUi (const juce::String& targetId, const juce::var& updates);
    void setRemoteParameterGesture (const juce::String& targetId, const juce::String& parameterId, bool begin);
    void requestRemoteStateFromUi (const juce::String& targetId);
    void sendLocalInstancesToUI();
    // Static: builds its result from a peer processor alone, with no editor of its own.
    static juce::var buildRemoteHydrationParams (VornelEQAudioProcessor& peer);
    void sendRemoteHydration (const juce::String& sourceId, const juce::var& params);
    static const juce::StringArray& trackedBandSuffixes();
    void applyRemoteABSlotFromUi (const juce::String& targetId, int slot);
    void setRemoteBandSoloModeFromUi (const juce::String& targetId, int mode);
    void setRemoteBandSidechainSourceFromUi (const juce::String& targetId, int bandId, const juce::String& source);
    void setVornelMonitorFromUi (const juce::String& targetId, bool active);
    void setGlobalSoloFromUi (const juce::String& targetId, bool active);
    void setLocalGlobalSoloFromUi (bool active);
    void setSelectedPeerSpectrumTarget (const juce::String& targetId, int requestToken);
    // Static, so the sender is named by sourceId rather than taken from an editor.
    static void broadcastParameterChange (const juce::String& sourceId, const juce::String& parameterId, float value);
    static void broadcastParameterBatchChange (const juce::String& sourceId, const juce::var& params);
    static bool isEditorOpenFor (const VornelEQAudioProcessor* processor);
    static void notifyVisualOwnerOfPeerChange (const juce::String& sourceId, const juce::String& eventId, const juce::var& payload);

    // Sleep and size (EditorSleep.cpp)
    void wakeEditorTimer();
    void suspendEditorVisuals();
    void beginVisualSleepGrace();
    void armNativeWebViewDeepSleepDeadline();
    void cancelNativeWebViewDeepSleepDeadline();
    void emitVisualSleepDeadline();
    void setNativeWebViewDeepSleep (bool sleep);
    void handleMacSnapshotNoticeWake();
    void configureMacWebViewScheduling();
    // The view the native layer freezes: this editor, the root of everything it shows.
    juce::Component* nativeViewForFreeze();
    void setEditorVisualSuspendedFromUi (bool suspended, bool deepSleep);
    void setInstanceNetworkVisibleFromUi (bool visible);
    void requestEditorResizeFromUi (double scale);
    void scheduleEditorBoundsReconciliation();

    // Logs the editor writes (EditorLogs.cpp)
    void logFullStateApplied (int uiActiveBands);
    void logRealtimeBridgeReady (double peakL, int spectrumBins);
    void writeCrashReport (const vornel::CrashReport& report);
    void writeClickReports();

    // Diagnostics (EditorDiagnostics.cpp)
    juce::var buildNativeResponseCurvePayload (int pointCount);
    juce::var buildDiagnosticsSnapshot (int maxLines);

    // Tick (EditorTick.cpp)
    void pushMetersAndSpectrumToUI();
    // Tick step 9 (EditorRemoteLists.cpp).
    void pollRemoteHydration();
    void refreshRemoteInstanceLists();
    vornel::editor::RemoteListVersions currentRemoteListVersions() const;
    void flushPendingParameterUpdates();
    juce::var buildEngineStats();
    void addTimerAndLaneStatistics (juce::DynamicObject& stats) const;

    // Visual focus (EditorVisualFocus.cpp)
    bool claimHostPresentedVisualFocus();
    bool claimPassiveVisualFocus();
    bool claimVisualFocus();
    void refreshActiveVisualEditorCache();
    void emitVisualFocusState (bool active);
    bool isVisualDeliveryEligible() const;
    static bool isVisualRestDisabled();
    bool isHostWindowPresented();
    bool hasAttachedHostWindow() const;
    bool isMouseOverEditor();
    void emitEditorPointerPresenceIfChanged (bool inside);
    void scheduleHostPresentationClaimRetries();
    void publishExternalVisualFocusClaim();
    void pollExternalVisualFocusClaim();
    void releaseVisualFocusToExternalEditor();
    // Static, so this file and the registry below belong to the class, not to any one editor.
    static juce::File getSharedVisualFocusFile();
    static vornel::editor::VisualFocusRegistry& visualFocusRegistry();

    //==============================================================================
    // First in, last out: X errors of everything below, and of the window the host tears down
    // around this editor, stay away from the host's error handler.
    vornel::platform::X11ErrorGuard xErrorGuard;

    // identity
    juce::String editorRuntimeId;
    // A reference: never null and never reseated, so the editor stays tied to one processor for
    // its whole life.
    VornelEQAudioProcessor& processorRef;

    // page state
    bool pageLoaded = false;
    bool fullStateSentThisPage = false;
    bool fullStateCoalesceArmed = false;
    // Milliseconds; it starts a full second below zero.
    double lastFullStateDeliveryMs = -1000.0;

    // window focus
    bool lastWindowFocusSent = true;
    // An untyped address: it can be compared with another instance's address, but reaching the
    // instance through it would need a cast.
    const void* lastGlobalSoloInstance = nullptr;

    // visual focus
    vornel::editor::ExternalClaimPoll externalClaimPoll;
    bool pointerPresenceSent = false;
    bool lastPointerInside = false;
    // 32-bit counters that wrap to zero after 4,294,967,295.
    juce::uint32 passiveClaimAttempts = 0, passiveClaimsAccepted = 0, passiveClaimsRejected = 0;
    juce::uint32 interactiveClaimsAccepted = 0, interactiveClaimsRejected = 0;

    // children
    std::unique_ptr<VornelEQWebView> webView;
    // Declared after webView, so it is destroyed first.
    std::unique_ptr<NativeAnalyzerOverlay> analyzerOverlay;

    // tick state
    bool visualsPrimed = false;
    // If advanced once per 60 Hz tick, a 32-bit counter wraps after 2^32 / 60 ≈ 71.6 million
    // seconds, about 828 days.
    juce::uint32 spectrumTickCounter = 0, engineStatsTickCounter = 0;
    // 64-bit, so a sequence advanced at 60 Hz would not wrap in billions of years.
    juce::uint64 realtimeTickSequence = 0;

    // timer statistics
    juce::int64 previousTimerTicks = 0;
    double timerLastIntervalMs = 0.0, timerMaxIntervalMs = 0.0;
    double timerLastWorkMs = 0.0, timerMaxWorkMs = 0.0;

    // remote tracking
    vornel::editor::RemoteListRound remoteListRound;
    juce::String pendingRemoteHydrationSourceId;
    juce::uint64 pendingRemoteHydrationVersion = 0;
    double pendingRemoteHydrationRequestMs = 0.0;
    juce::uint64 pendingRemoteHydrationTopologyVersion = 0;
    // A std::map holds one entry per source ID, kept in ID order; a second insert under the same
    // ID never yields two entries.
    std::map<juce::String, juce::uint64> knownRemoteStates;
    bool visualResyncPending = false;
    bool remoteInstancesKnown = false;

    // dynamic telemetry
    juce::String lastTelemetrySourceId;
    juce::int32 lastTelemetryRequestToken = -1;
    juce::uint64 telemetrySequence = 0;
    juce::uint32 telemetryThrottleCounter = 0;
    bool lastTelemetryActive = false;
    vornel::editor::QuietSignal quietSignal;

    // analyser watchdog
    juce::uint64 lastAnalyzerProgressSeen = 0;
    juce::uint32 ticksWithoutAnalyzerProgress = 0;
    bool analyzerEpochRestartIssued = false;

    // page switches
    bool instanceNetworkVisible = false;
    bool meterVisible = true;
    juce::uint64 interactionHydrationCount = 0;
    bool uiVisualSuspended = false;

    // track info
    juce::String lastTrackInfoSent;

    // selected peer
    juce::String selectedPeerSpectrumId;
    juce::int32 selectedPeerRequestToken = 0;
    juce::uint64 selectedPeerSpectrumSequence = 0;
    juce::String selectedPeerFreshnessId;
    juce::uint64 selectedPeerLastAnalyzerCounter = 0;
    double selectedPeerLastChangeMs = 0.0;
    bool selectedPeerBaselineEstablished = false, selectedPeerHasAdvanced = false;
    bool selectedPeerFresh = false, selectedPeerSpectrumEpochPending = false;

    // visual ownership cache
    bool isActiveVisualEditor = false;

    // sleep
    bool editorTimerRunning = false;
    bool nativeWebViewDeepSleeping = false;
    bool visualSleepGraceActive = false;
    vornel::editor::DeepSleepDeadline deepSleepDeadline;
    juce::uint64 visualGeneration = 0;

    // resize
    int pendingEditorWidth = defaultWidth, pendingEditorHeight = defaultHeight;
    bool resizeQueued = false, reconcileQueued = false;
    juce::uint64 reconcileRequestCount = 0;
    // The bounds at the last layout, so a layout requested with the same bounds can be recognised
    // and counted in duplicateLayoutSuppressedCount.
    juce::Rectangle<int> lastLaidOutBounds;
    // 64-bit counts; at any realistic rate they never wrap.
    juce::uint64 resizeCallbackCount = 0, reconcileRunCount = 0, reconcileSuppressedCount = 0, duplicateLayoutSuppressedCount = 0;

    // gestures
    std::set<juce::String> openGestureKeys;

    // MIDI learn echo
    bool lastMidiLearnActiveSent = false;

    // parameter mirror
    std::array<juce::String, numTrackedParameters> trackedParameterIds;
    // Atomic so that a value written on the audio thread is never a torn or racy read.
    std::array<std::atomic<float>, numTrackedParameters> pendingParameterValues {};
    // The braces value-initialise this array and pendingParameterValues: all flags start false and
    // all values at 0.0f, so nothing is pending at first.
    std::array<std::atomic<bool>, numTrackedParameters> pendingParameterFlags {};
    // Maps a parameter ID to its slot in the arrays above; as a std::map, it holds each ID once.
    std::map<juce::String, int> trackedParameterIndex;
    // One flag for all slots, letting a reader see that something may be pending without checking
    // all 179 flags.
    std::atomic<bool> parameterUpdatesDirty { false };
    int trackedParameterCount = 0;

    // Lets juce::WeakReference track this editor, so code holding one, such as a deferred
    // callback, can find the editor gone instead of calling into freed memory.
    JUCE_DECLARE_WEAK_REFERENCEABLE (VornelEQAudioProcessorEditor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VornelEQAudioProcessorEditor)
};
