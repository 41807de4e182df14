// Which editor is the one the user looks at: claims, the hand-over to resting, other host
// processes' claims through a shared file, and pointer presence.
#include "editor/PluginEditor.h"

#include <cstdlib>

#include "editor/EditorLog.h"
#include "editor/JsonText.h"
#include "editor/WebViewFreeze.h"
#include "processor/PluginProcessor.h"

// One registry per process, built on first call and shared by every editor in that process; other
// host processes are reached only through the shared file.
vornel::editor::VisualFocusRegistry& VornelEQAudioProcessorEditor::visualFocusRegistry()
{
    static vornel::editor::VisualFocusRegistry registry;
    return registry;
}

juce::File VornelEQAudioProcessorEditor::getSharedVisualFocusFile()
{
    // The path depends only on the user's application data folder, so every process of the same
    // user reads and writes the same file.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("VornelEQ").getChildFile ("active_visual_editor.txt");
}

void VornelEQAudioProcessorEditor::publishExternalVisualFocusClaim()
{
    // Editors in other host processes read this to learn that they are no longer on screen.
    const auto file = getSharedVisualFocusFile();
    // The folder may not exist yet on a first run, and the write below needs it; the last writer
    // wins, leaving its runtime id plus a newline.
    file.getParentDirectory().createDirectory();
    file.replaceWithText (editorRuntimeId + "\n", false, false, "\n");
}

void VornelEQAudioProcessorEditor::pollExternalVisualFocusClaim()
{
    // Only the current owner has anything to lose, and `externalClaimPoll` decides when a read is
    // due, so inactive editors never touch the file.
    if (! isActiveVisualEditor || ! externalClaimPoll.isDue())
        return;
    if (vornel::editor::ExternalClaimPoll::namesAnotherEditor (getSharedVisualFocusFile().loadFileAsString(), editorRuntimeId))
        releaseVisualFocusToExternalEditor();
}

void VornelEQAudioProcessorEditor::releaseVisualFocusToExternalEditor()
{
    // When the registry reports that nothing was released, none of the hand-over below runs.
    if (! visualFocusRegistry().release (this))
        return;
    // Bumping the generation means host presentation retries scheduled earlier carry a stale value
    // into `shouldClaim`.
    ++visualGeneration;
    closeOpenGestures();
    refreshActiveVisualEditorCache();
    // A web view already in deep sleep gets no grace period.
    if (! nativeWebViewDeepSleeping)
        beginVisualSleepGrace();
    emitVisualFocusState (false);
    // With these two flags set, a later claim starts from a full resync rather than from stale
    // visuals.
    visualResyncPending = true;
    visualsPrimed = false;
}

bool VornelEQAudioProcessorEditor::isShowingOnScreen() const
{
    if (! isShowing())
        return false;
    // A minimised window is treated as off screen even though the component itself is showing.
    auto* peer = getPeer();
    return peer != nullptr && ! peer->isMinimised();
}

bool VornelEQAudioProcessorEditor::hasAttachedHostWindow() const
{
    // Either this editor's own peer or its top-level component's peer counts as a host window.
    return getPeer() != nullptr || getTopLevelComponent()->getPeer() != nullptr;
}

bool VornelEQAudioProcessorEditor::isHostWindowPresented()
{
    return vornel::platform::isHostWindowPresented (vornel::editor::inspectVornelEQMacHostWindow (getTopLevelComponent()));
}

bool VornelEQAudioProcessorEditor::isVisualRestDisabled()
{
    // For measuring what resting saves: every open editor stays live, as before editors rested.
    // Read each time, so that one measuring process can open editors both ways.
    return std::getenv ("VORNELEQ_BENCH_NO_VISUAL_REST") != nullptr;
}

bool VornelEQAudioProcessorEditor::isVisualDeliveryEligible() const
{
    // Disabling rest lets every editor deliver; otherwise the editor must not be suspended and
    // must either own focus or be inside its sleep grace.
    return isVisualRestDisabled() || (! uiVisualSuspended && (isActiveVisualEditor || visualSleepGraceActive));
}

void VornelEQAudioProcessorEditor::refreshActiveVisualEditorCache()
{
    isActiveVisualEditor = visualFocusRegistry().isOwner (this);
}

bool VornelEQAudioProcessorEditor::claimHostPresentedVisualFocus()
{
    ++passiveClaimAttempts;
    if (! isShowingOnScreen() || ! isHostWindowPresented())
    {
        ++passiveClaimsRejected;
        return false;
    }
    ++passiveClaimsAccepted;
    // Unlike the passive claim, a host-presented claim lifts suspension itself before claiming.
    visualSleepGraceActive = false;
    uiVisualSuspended = false;
    claimVisualFocus();
    refreshActiveVisualEditorCache();
    // The cached ownership is returned, because `claimVisualFocus` also returns false when this
    // editor already owned focus.
    return isActiveVisualEditor;
}

bool VornelEQAudioProcessorEditor::claimPassiveVisualFocus()
{
    ++passiveClaimAttempts;
    // A suspended editor cannot take focus passively; it must go through the host-presented path.
    if (uiVisualSuspended || ! isShowingOnScreen() || ! isHostWindowPresented())
    {
        ++passiveClaimsRejected;
        return false;
    }
    ++passiveClaimsAccepted;
    claimVisualFocus();
    return true;
}

void VornelEQAudioProcessorEditor::scheduleHostPresentationClaimRetries()
{
    // Each delayed retry compares this captured generation with the editor's current one, so any
    // later claim or release can stop the retries still pending.
    const auto generation = ++visualGeneration;
    // If the editor is deleted before a retry fires, the SafePointer yields null and that retry
    // does nothing.
    juce::Component::SafePointer<VornelEQAudioProcessorEditor> safe (this);
    for (const int delay : vornel::editor::HostPresentationRetries::delaysMs)
    {
        juce::Timer::callAfterDelay (delay, [safe, generation]
        {
            auto* editor = safe.getComponent();
            if (editor != nullptr
                && vornel::editor::HostPresentationRetries::shouldClaim (generation, editor->visualGeneration, editor->pageLoaded, editor->isActiveVisualEditor))
                editor->claimHostPresentedVisualFocus();
        });
    }
}

bool VornelEQAudioProcessorEditor::claimVisualFocus()
{
    auto& registry = visualFocusRegistry();
    const vornel::editor::VisualFocusRegistry::ClaimScope scope (registry);
    // When the scope cannot be acquired, no claim is attempted and nothing changes.
    if (! scope.isAcquired())
        return false;

    // The generation is bumped even when the claim is then refused, so pending retries are stopped
    // in either case.
    ++visualGeneration;

    const auto claim = registry.claim (this);
    if (! claim.accepted)
        return false;
    // A weak reference makes a previous owner that has since been deleted read as null below.
    juce::WeakReference<VornelEQAudioProcessorEditor> previous (static_cast<VornelEQAudioProcessorEditor*> (claim.previous));

    visualSleepGraceActive = false;
    uiVisualSuspended = false;
    wakeEditorTimer();
    // The shared file is rewritten even when ownership did not change, so this process re-asserts
    // its claim to other processes.
    publishExternalVisualFocusClaim();

    if (! claim.changed)
    {
        // A re-claim by the current owner only repeats the active state and reports false, meaning
        // no change of owner.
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
    // Remote-instance knowledge is cleared, so the new owner learns it afresh.
    remoteListRound.reset();
    pendingRemoteHydrationSourceId = {};
    pendingRemoteHydrationVersion = 0;
    knownRemoteStates.clear();
    remoteInstancesKnown = false;
    lastTrackInfoSent = {};
    spectrumTickCounter = 1000;
    engineStatsTickCounter = 1000;
    if (pageLoaded)
        syncAllParametersToUI();
    emitVisualFocusState (true);
    vornel::editor::appendLifecycleSnapshot ("VISUAL_FOCUS_CLAIM", processorRef);
    // MIDI focus moves to this editor's processor together with visual focus.
    VornelEQAudioProcessor::setMidiFocusInstance (&processorRef);
    return true;
}

void VornelEQAudioProcessorEditor::emitVisualFocusState (bool active)
{
    if (webView == nullptr || ! pageLoaded)
        return;

    const auto owner = visualFocusRegistry().currentOwner();
    const auto* ownerEditor = static_cast<const VornelEQAudioProcessorEditor*> (owner.member);
    auto* state = new juce::DynamicObject();
    state->setProperty ("active", active);
    state->setProperty ("vstInstanceId", processorRef.getVstInstanceId());
    state->setProperty ("editorRuntimeId", editorRuntimeId);
    // The revision is cast to `juce::int64` because `juce::var` has no unsigned 64-bit form.
    state->setProperty ("focusRevision", (juce::int64) owner.revision);
    state->setProperty ("activeEditorRuntimeId", ownerEditor != nullptr ? ownerEditor->editorRuntimeId : juce::String());
    webView->emitEventUnconditionally ("visualFocusStateUpdate", juce::var (state));
}

bool VornelEQAudioProcessorEditor::isMouseOverEditor()
{
    const auto mouse = juce::Desktop::getInstance().getMainMouseSource().getScreenPosition().roundToInt();
    if (! getScreenBounds().contains (mouse))
        return false;
    // When `isFruityLoops()` is true, the pointer counts only if the host window is presented.
    return ! juce::PluginHostType().isFruityLoops() || isHostWindowPresented();
}

void VornelEQAudioProcessorEditor::emitEditorPointerPresenceIfChanged (bool inside)
{
    if (webView == nullptr || ! pageLoaded)
        return;
    // The first report is always sent; after that, a report goes out only when the inside state
    // changes.
    if (pointerPresenceSent && lastPointerInside == inside)
        return;
    pointerPresenceSent = true;
    lastPointerInside = inside;
    webView->emitEventUnconditionally ("editorPointerPresenceUpdate", vornel::web::makeObject ({ { "inside", inside } }));
}
