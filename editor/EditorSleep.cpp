// Keeping an editor that is not being looked at cheap: suspension requested by the page,
// waking for page requests, and resizing from the page.
#include "editor/PluginEditor.h"

#include <cfenv>

#include "diagnostics/DesktopLog.h"
#include "editor/EditorLog.h"
#include "editor/JsonText.h"
#include "editor/WebViewFreeze.h"
#include "processor/PluginProcessor.h"
#include "processor/RegistryBorrow.h"

namespace
{
// Every deep-sleep deadline event below is written through this one helper, always with
// appendBridgeLine's second argument false.
void logVisualSleep (const juce::String& line)
{
    vornel::editor::appendBridgeLine (line, false);
}
} // namespace

// The freeze and the scheduling setup both ask here, so they act on the same component, or on none
// when neither the editor nor its top-level component has a peer.
juce::Component* VornelEQAudioProcessorEditor::nativeViewForFreeze()
{
    // Our own root rather than the host's window: the picture belongs over our web view, and
    // a host's components are not ours to add children to. None without a window.
    return getPeer() != nullptr || getTopLevelComponent()->getPeer() != nullptr ? this : nullptr;
}

void VornelEQAudioProcessorEditor::wakeEditorTimer()
{
    // A page-requested suspension outranks every wake request; only setEditorVisualSuspendedFromUi
    // clears uiVisualSuspended and then calls back in here.
    if (uiVisualSuspended)
        return;
    // An editor resting in its grace period, but not owning the visuals, keeps its armed deadline
    // and its frozen state. Every other wake drops the deadline and unfreezes the web view.
    if (! visualSleepGraceActive || isActiveVisualEditor)
    {
        cancelNativeWebViewDeepSleepDeadline();
        setNativeWebViewDeepSleep (false);
    }
    // suspendEditorVisuals leaves this flag set, so the first wake after it restarts capture. When
    // the selected peer is this instance, an empty id is borrowed; if nothing is borrowed, the
    // local processor starts the epoch.
    if (selectedPeerSpectrumEpochPending)
    {
        RegistryBorrow borrowed (selectedPeerSpectrumId != processorRef.getVstInstanceId() ? selectedPeerSpectrumId : juce::String());
        if (auto* peer = borrowed.get())
            peer->beginSpectrumCaptureEpoch();
        else
            processorRef.beginSpectrumCaptureEpoch();
        selectedPeerSpectrumEpochPending = false;
    }
    if (! isTimerRunning())
    {
        previousTimerTicks = 0;
        startTimerHz (60);
    }
    editorTimerRunning = true;
}

void VornelEQAudioProcessorEditor::suspendEditorVisuals()
{
    // Leases are dropped both locally and on a borrowed selected peer, so a suspended editor keeps
    // no processor capturing for it.
    visualSleepGraceActive = false;
    uiVisualSuspended = true;
    selectedPeerSpectrumEpochPending = true;
    setOverlayVisualActive (false);
    processorRef.clearAnalyzerCaptureLease();
    if (selectedPeerSpectrumId.isNotEmpty() && selectedPeerSpectrumId != processorRef.getVstInstanceId())
    {
        RegistryBorrow borrowed (selectedPeerSpectrumId);
        if (auto* peer = borrowed.get())
            peer->clearSpectrumCaptureLease();
    }
    // A drag in progress keeps the timer, or the gesture's end would never be flushed.
    if (openGestureKeys.empty())
    {
        stopTimer();
        editorTimerRunning = false;
        previousTimerTicks = 0;
    }
    // Clearing this makes the next eligible tick prime the page again: a full state if none went
    // out this page, and the remote lists from scratch.
    visualsPrimed = false;
}

void VornelEQAudioProcessorEditor::setEditorVisualSuspendedFromUi (bool suspended, bool deepSleep)
{
    if (! suspended)
    {
        visualSleepGraceActive = false;
        uiVisualSuspended = false;
        wakeEditorTimer();
        return;
    }

    // Deep sleep skips the grace period. Visuals are suspended at once, any armed deadline is
    // dropped, and the web view is frozen.
    if (deepSleep)
    {
        visualSleepGraceActive = false;
        suspendEditorVisuals();
        cancelNativeWebViewDeepSleepDeadline();
        setNativeWebViewDeepSleep (true);
        return;
    }

    // A light suspension only lets go of ownership or starts the grace period. An editor that is
    // already deep sleeping stays as it is.
    if (isActiveVisualEditor)
        releaseVisualFocusToExternalEditor(); // rests in its grace period
    else if (! nativeWebViewDeepSleeping)
        beginVisualSleepGrace();
}

void VornelEQAudioProcessorEditor::beginVisualSleepGrace()
{
    if (isActiveVisualEditor || nativeWebViewDeepSleeping)
        return;
    // The grace period keeps the 60 Hz timer running and uiVisualSuspended false, so ticks go on
    // until the deadline fires or something wakes the editor.
    visualSleepGraceActive = true;
    uiVisualSuspended = false;
    if (! isTimerRunning())
    {
        previousTimerTicks = 0;
        startTimerHz (60);
    }
    editorTimerRunning = true;
    if (! isVisualRestDisabled())
        armNativeWebViewDeepSleepDeadline();
}

void VornelEQAudioProcessorEditor::armNativeWebViewDeepSleepDeadline()
{
    // When arm yields no generation, nothing is logged or scheduled.
    const auto generation = deepSleepDeadline.arm (nativeWebViewDeepSleeping);
    if (! generation.has_value())
        return;
    const auto vst = processorRef.getVstInstanceId();
    logVisualSleep (vornel::editor::DeepSleepDeadline::armLine (vst, *generation));

    juce::Component::SafePointer<VornelEQAudioProcessorEditor> safe (this);
    // The generation is captured so that fire can tell a callback left over from a cancelled or
    // re-armed deadline (stale) from the current one. The SafePointer covers an editor deleted
    // during the delay.
    juce::Timer::callAfterDelay (vornel::editor::DeepSleepDeadline::delayMs, [safe, g = *generation]
    {
        auto* editor = safe.getComponent();
        if (editor == nullptr)
            return;
        using Outcome = vornel::editor::DeepSleepDeadline::Outcome;
        const auto id = editor->processorRef.getVstInstanceId();
        const bool grace = editor->visualSleepGraceActive, owner = editor->isActiveVisualEditor;
        // Grace and ownership are read when the deadline fires, not when it was armed, so an
        // editor that regained ownership meanwhile is rejected.
        switch (editor->deepSleepDeadline.fire (g, grace, owner))
        {
            case Outcome::stale:
                logVisualSleep (vornel::editor::DeepSleepDeadline::staleLine (id, g, editor->deepSleepDeadline.getGeneration()));
                return;
            case Outcome::accepted:
                logVisualSleep (vornel::editor::DeepSleepDeadline::acceptedLine (id));
                editor->visualSleepGraceActive = false;
                // The page is told before the freeze, while it can still react.
                // emitVisualSleepDeadline does nothing until the page has loaded.
                editor->suspendEditorVisuals();
                editor->emitVisualSleepDeadline();
                editor->setNativeWebViewDeepSleep (true);
                return;
            case Outcome::rejected:
                logVisualSleep (vornel::editor::DeepSleepDeadline::rejectedLine (id, owner, grace));
                return;
        }
    });
}

void VornelEQAudioProcessorEditor::cancelNativeWebViewDeepSleepDeadline()
{
    if (deepSleepDeadline.isArmed())
        logVisualSleep (vornel::editor::DeepSleepDeadline::cancelLine (processorRef.getVstInstanceId(), isActiveVisualEditor, visualSleepGraceActive,
                                                                       deepSleepDeadline.getGeneration()));
    // Grace always ends here, even when no deadline was armed.
    visualSleepGraceActive = false;
    deepSleepDeadline.cancel();
}

void VornelEQAudioProcessorEditor::emitVisualSleepDeadline()
{
    if (webView == nullptr || ! pageLoaded)
        return;
    webView->emitEventUnconditionally ("visualSleepDeadlineUpdate",
                                       vornel::web::makeObject ({ { "vstInstanceId", processorRef.getVstInstanceId() }, { "editorRuntimeId", editorRuntimeId } }));
}

void VornelEQAudioProcessorEditor::setNativeWebViewDeepSleep (bool sleep)
{
    configureMacWebViewScheduling();
    // Only a sleeping web view gets a wake callback. It posts to the message thread and reaches
    // the editor through a SafePointer, so a wake after deletion does nothing. Unfreezing passes
    // an empty function.
    std::function<void()> wake;
    if (sleep)
    {
        juce::Component::SafePointer<VornelEQAudioProcessorEditor> safe (this);
        wake = [safe]
        {
            juce::MessageManager::callAsync ([safe]
            {
                if (auto* editor = safe.getComponent())
                    editor->handleMacSnapshotNoticeWake();
            });
        };
    }
    vornel::editor::setVornelEQMacWebViewSnapshotFrozen (nativeViewForFreeze(), sleep, std::move (wake));
    nativeWebViewDeepSleeping = sleep;
    // Both freezing and unfreezing leave the web view visible.
    if (webView != nullptr && ! webView->isVisible())
        webView->setVisible (true);
}

// The editor comes back live and current: owner again (or, when it already was, a full state
// within the coalescing rule), the instance list, and one tick at once.
void VornelEQAudioProcessorEditor::handleMacSnapshotNoticeWake()
{
    ++interactiveClaimsAccepted;
    uiVisualSuspended = false;
    if (! claimVisualFocus())
        applyCoalescedFullStateRule();
    sendLocalInstancesToUI();
    // The resync request goes to the list planner on the next tick, which the direct call below
    // runs at once.
    visualResyncPending = true;
    pushMetersAndSpectrumToUI();
}

void VornelEQAudioProcessorEditor::configureMacWebViewScheduling()
{
    auto* view = nativeViewForFreeze();
    vornel::editor::configureVornelEQMacWebViewScheduling (view);
    if (! vornel::diagnosticsEnabled())
        return;
    const auto s = vornel::editor::inspectVornelEQMacWebViewScheduling (view);
    logVisualSleep ("[Mac WK scheduling] found=" + juce::String (s.webViewFound ? 1 : 0) + " api=" + juce::String (s.inactiveSchedulingApiAvailable ? 1 : 0)
                    + " disabled=" + juce::String (s.inactiveSchedulingDisabled ? 1 : 0) + " policy=" + juce::String (s.policyValue)
                    + " applies=" + juce::String ((juce::int64) s.applyCount));
}

void VornelEQAudioProcessorEditor::setInstanceNetworkVisibleFromUi (bool visible)
{
    if (visible)
    {
        claimPassiveVisualFocus();
        // A resync is requested only when the network view goes from hidden to shown, not on
        // repeated shows.
        if (! instanceNetworkVisible)
            visualResyncPending = true;
    }
    instanceNetworkVisible = visible;
}

void VornelEQAudioProcessorEditor::requestEditorResizeFromUi (double scale)
{
    // A non-finite scale falls back to 0.78. The scale is then clamped, so 0.78 gives 1540 × 0.78
    // = 1201.2 → 1201 by 900 × 0.78 = 702; the limits give 847 × 495 and 1386 × 810.
    if (! std::isfinite (scale))
        scale = 0.78;
    scale = juce::jlimit (0.55, 0.9, scale);
    // Halves round to even, so a scale maps to the same size on every platform.
    pendingEditorWidth = (int) std::nearbyint (scale * 1540.0);
    pendingEditorHeight = (int) std::nearbyint (scale * 900.0);

    // Only one resize is queued at a time. Later requests just overwrite the pending size, and the
    // queued callback reads whichever size came last.
    if (resizeQueued)
        return;
    resizeQueued = true;

    juce::Component::SafePointer<VornelEQAudioProcessorEditor> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        auto* editor = safe.getComponent();
        if (editor == nullptr)
            return;
        editor->resizeQueued = false;
        const int w = juce::jlimit (minWidth, maxWidth, editor->pendingEditorWidth);
        const int h = juce::jlimit (minHeight, maxHeight, editor->pendingEditorHeight);
        // An unchanged size would not lay the children out through setSize, so they are laid out
        // directly.
        if (editor->getWidth() == w && editor->getHeight() == h)
            editor->layoutEditorChildren();
        else
            editor->setSize (w, h);
        editor->scheduleEditorBoundsReconciliation();
    });
}

void VornelEQAudioProcessorEditor::scheduleEditorBoundsReconciliation()
{
    // In FL Studio, reconciliation is only counted and never run.
    if (juce::PluginHostType().isFruityLoops())
    {
        ++reconcileSuppressedCount;
        return;
    }
    // Each request gets a number, and only one callback waits at a time. When the callback sees a
    // later number than the one it captured, it schedules one more run, so the last request is
    // always followed by a layout.
    const auto request = ++reconcileRequestCount;
    if (reconcileQueued)
        return;
    reconcileQueued = true;

    juce::Component::SafePointer<VornelEQAudioProcessorEditor> safe (this);
    juce::Timer::callAfterDelay (16, [safe, request]
    {
        auto* editor = safe.getComponent();
        if (editor == nullptr)
            return;
        editor->reconcileQueued = false;
        ++editor->reconcileRunCount;
        editor->layoutEditorChildren();
        editor->repaint();
        if (editor->reconcileRequestCount != request)
            editor->scheduleEditorBoundsReconciliation();
    });
}
