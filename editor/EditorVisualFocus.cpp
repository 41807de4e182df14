#include "editor/PluginEditor.h"

#include "editor/EditorLog.h"
#include "processor/PluginProcessor.h"

std::set<VornelEQAudioProcessorEditor*> VornelEQAudioProcessorEditor::activeEditors;
VornelEQAudioProcessorEditor* VornelEQAudioProcessorEditor::activeVisualEditor = nullptr;
std::mutex VornelEQAudioProcessorEditor::activeEditorsMutex;
std::atomic<juce::uint64> VornelEQAudioProcessorEditor::visualFocusRevision { 0 };
std::atomic<juce::uint64> VornelEQAudioProcessorEditor::visualFocusSequence { 0 };

namespace
{
std::atomic<bool> claimInProgress { false };

struct ClaimGuard
{
    bool acquired = ! claimInProgress.exchange (true);
    ~ClaimGuard()
    {
        if (acquired)
            claimInProgress.store (false);
    }
};
} // namespace

juce::File VornelEQAudioProcessorEditor::getSharedVisualFocusFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("VornelEQ").getChildFile ("active_visual_editor.txt");
}

void VornelEQAudioProcessorEditor::publishExternalVisualFocusClaim()
{
    // Editors in other host processes read this to learn that they are no longer on screen.
    const auto file = getSharedVisualFocusFile();
    file.getParentDirectory().createDirectory();
    file.replaceWithText (editorRuntimeId + "\n", false, false, "\n");
}

void VornelEQAudioProcessorEditor::pollExternalVisualFocusClaim()
{
    if (! isActiveVisualEditor)
        return;
    if (externalClaimPollCounter++ < 5)
        return;
    externalClaimPollCounter = 0;
    const auto owner = getSharedVisualFocusFile().loadFileAsString().trim();
    if (owner.isNotEmpty() && owner != editorRuntimeId)
        releaseVisualFocusToExternalEditor();
}

void VornelEQAudioProcessorEditor::releaseVisualFocusToExternalEditor()
{
    {
        const std::lock_guard<std::mutex> lock (activeEditorsMutex);
        if (activeVisualEditor != this)
            return;
        activeVisualEditor = nullptr;
        ++visualFocusRevision;
    }
    ++visualGeneration;
    closeOpenGestures();
    refreshActiveVisualEditorCache();
    if (! nativeWebViewDeepSleeping)
        beginVisualSleepGrace();
    emitVisualFocusState (false);
    visualResyncPending = true;
    visualsPrimed = false;
}

VornelEQAudioProcessorEditor* VornelEQAudioProcessorEditor::getActiveVisualEditor()
{
    const std::lock_guard<std::mutex> lock (activeEditorsMutex);
    return activeVisualEditor;
}

bool VornelEQAudioProcessorEditor::isShowingOnScreen() const
{
    if (! isShowing())
        return false;
    auto* peer = getPeer();
    return peer != nullptr && ! peer->isMinimised();
}

void VornelEQAudioProcessorEditor::refreshActiveVisualEditorCache()
{
    const std::lock_guard<std::mutex> lock (activeEditorsMutex);
    isActiveVisualEditor = activeVisualEditor == this;
}

bool VornelEQAudioProcessorEditor::claimHostPresentedVisualFocus()
{
    ++passiveClaimAttempts;
    if (! isShowingOnScreen())
    {
        ++passiveClaimsRejected;
        return false;
    }
    ++passiveClaimsAccepted;
    visualSleepGraceActive = false;
    uiVisualSuspended = false;
    claimVisualFocus();
    refreshActiveVisualEditorCache();
    return isActiveVisualEditor;
}

bool VornelEQAudioProcessorEditor::claimPassiveVisualFocus()
{
    ++passiveClaimAttempts;
    if (uiVisualSuspended || ! isShowingOnScreen())
    {
        ++passiveClaimsRejected;
        return false;
    }
    ++passiveClaimsAccepted;
    claimVisualFocus();
    return true;
}

bool VornelEQAudioProcessorEditor::claimVisualFocus()
{
    ClaimGuard guard;
    if (! guard.acquired)
        return false;

    ++visualGeneration;

    juce::WeakReference<VornelEQAudioProcessorEditor> previous;
    bool changed = false;
    {
        const std::lock_guard<std::mutex> lock (activeEditorsMutex);
        if (activeEditors.count (this) == 0)
            return false;
        visualFocusClaimSequence = ++visualFocusSequence;
        changed = activeVisualEditor != this;
        if (changed)
        {
            previous = activeVisualEditor;
            activeVisualEditor = this;
            ++visualFocusRevision;
        }
    }

    visualSleepGraceActive = false;
    uiVisualSuspended = false;
    wakeEditorTimer();
    publishExternalVisualFocusClaim();

    if (! changed)
    {
        emitVisualFocusState (true);
        return false;
    }

    if (auto* old = previous.get())
    {
        ++old->visualGeneration;
        old->refreshActiveVisualEditorCache();
        if (! old->nativeWebViewDeepSleeping)
            old->beginVisualSleepGrace();
        old->emitVisualFocusState (false);
    }

    refreshActiveVisualEditorCache();
    visualsPrimed = false;
    visualResyncPending = true;
    knownRemoteStates.clear();
    remoteInstancesKnown = false;
    lastTrackInfoSent = {};
    spectrumTickCounter = 1000;
    engineStatsTickCounter = 1000;
    if (pageLoaded)
        syncAllParametersToUI();
    emitVisualFocusState (true);
    vornel::editor::appendLifecycleSnapshot ("VISUAL_FOCUS_CLAIM", processorRef);
    VornelEQAudioProcessor::setMidiFocusInstance (&processorRef);
    return true;
}

void VornelEQAudioProcessorEditor::emitVisualFocusState (bool active)
{
    if (webView == nullptr || ! pageLoaded)
        return;

    auto* state = new juce::DynamicObject();
    state->setProperty ("active", active);
    state->setProperty ("vstInstanceId", processorRef.getVstInstanceId());
    state->setProperty ("editorRuntimeId", editorRuntimeId);
    {
        const std::lock_guard<std::mutex> lock (activeEditorsMutex);
        state->setProperty ("focusRevision", (juce::int64) visualFocusRevision.load());
        const bool ownerKnown = activeVisualEditor != nullptr && activeEditors.count (activeVisualEditor) != 0;
        state->setProperty ("activeEditorRuntimeId", ownerKnown ? activeVisualEditor->editorRuntimeId : juce::String());
    }
    webView->emitEventUnconditionally ("visualFocusStateUpdate", juce::var (state));
}
