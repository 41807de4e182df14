// Keeping an editor that is not being looked at cheap: suspension requested by the page,
// waking for page requests, and resizing from the page.
#include "editor/PluginEditor.h"

#include <cfenv>

#include "processor/PluginProcessor.h"

void VornelEQAudioProcessorEditor::wakeEditorTimer()
{
    if (uiVisualSuspended)
        return;
    if (! visualSleepGraceActive || isActiveVisualEditor)
    {
        deepSleepDeadlineArmed = false;
        ++deepSleepDeadlineGeneration;
        nativeWebViewDeepSleeping = false;
    }
    if (selectedPeerSpectrumEpochPending)
    {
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
    visualSleepGraceActive = false;
    uiVisualSuspended = true;
    selectedPeerSpectrumEpochPending = true;
    setOverlayVisualActive (false);
    processorRef.clearAnalyzerCaptureLease();
    // A drag in progress keeps the timer, or the gesture's end would never be flushed.
    if (openGestureKeys.empty())
    {
        stopTimer();
        editorTimerRunning = false;
        previousTimerTicks = 0;
    }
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

    if (deepSleep)
    {
        visualSleepGraceActive = false;
        suspendEditorVisuals();
        deepSleepDeadlineArmed = false;
        ++deepSleepDeadlineGeneration;
        nativeWebViewDeepSleeping = true;
        return;
    }

    if (isActiveVisualEditor)
        releaseVisualFocusToExternalEditor(); // rests in its grace period
    else if (! nativeWebViewDeepSleeping)
        beginVisualSleepGrace();
}

void VornelEQAudioProcessorEditor::beginVisualSleepGrace()
{
    if (isActiveVisualEditor || nativeWebViewDeepSleeping)
        return;
    visualSleepGraceActive = true;
    uiVisualSuspended = false;
    if (! isTimerRunning())
    {
        previousTimerTicks = 0;
        startTimerHz (60);
    }
    editorTimerRunning = true;
}

void VornelEQAudioProcessorEditor::setInstanceNetworkVisibleFromUi (bool visible)
{
    if (visible)
    {
        claimPassiveVisualFocus();
        if (! instanceNetworkVisible)
            visualResyncPending = true;
    }
    instanceNetworkVisible = visible;
}

void VornelEQAudioProcessorEditor::requestEditorResizeFromUi (double scale)
{
    if (! std::isfinite (scale))
        scale = 0.78;
    scale = juce::jlimit (0.55, 0.9, scale);
    // Halves round to even, so a scale maps to the same size on every platform.
    pendingEditorWidth = (int) std::nearbyint (scale * 1540.0);
    pendingEditorHeight = (int) std::nearbyint (scale * 900.0);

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
        if (editor->getWidth() == w && editor->getHeight() == h)
            editor->layoutEditorChildren();
        else
            editor->setSize (w, h);
        editor->scheduleEditorBoundsReconciliation();
    });
}

void VornelEQAudioProcessorEditor::scheduleEditorBoundsReconciliation()
{
    if (juce::PluginHostType().isFruityLoops())
    {
        ++reconcileSuppressedCount;
        return;
    }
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
