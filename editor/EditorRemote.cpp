// What the page does to other instances: writes and gestures on peers in this process
// (borrowed from the registry for the length of each step), commands to peers elsewhere
// through the instance bus, and the notices the visual owner editor gets about them.
#include "editor/PluginEditor.h"

#include "bus/MacVornelInstanceBus.h"
#include "editor/EditorLog.h"
#include "editor/JsonText.h"
#include "editor/ParameterWrites.h"
#include "processor/PluginProcessor.h"
#include "processor/RegistryBorrow.h"

namespace
{
// Peer ids arrive with any number of "remote_" prefixes, the same rule as sidechain sources.
juce::String stripRemotePrefixes (const juce::String& id)
{
    // Passes an empty second argument; only the stripping rule of normaliseSidechainSourceId is
    // wanted here.
    return VornelEQAudioProcessor::normaliseSidechainSourceId (id, {});
}
} // namespace

// True when any editor in the visual-focus registry belongs to the given processor; each member is
// cast to an editor to compare.
bool VornelEQAudioProcessorEditor::isEditorOpenFor (const VornelEQAudioProcessor* processor)
{
    return visualFocusRegistry().anyMember ([processor] (const vornel::editor::VisualFocusMember& member)
    {
        return &static_cast<const VornelEQAudioProcessorEditor&> (member).processorRef == processor;
    });
}

// Only the editor on screen hears of other instances' changes; the source's own editors
// learn through their parameter listeners. The mutex is released before the event goes out.
void VornelEQAudioProcessorEditor::notifyVisualOwnerOfPeerChange (const juce::String& sourceId, const juce::String& eventId, const juce::var& payload)
{
    // A weak reference, so the event is skipped if the owner editor has been deleted by the time
    // it is sent.
    juce::WeakReference<VornelEQAudioProcessorEditor> target;
    if (auto* owner = const_cast<VornelEQAudioProcessorEditor*> (static_cast<const VornelEQAudioProcessorEditor*> (visualFocusRegistry().currentOwner().member));
        owner != nullptr && owner->processorRef.getVstInstanceId() != sourceId)
        target = owner;
    // Sent only if the owner's browser is visible.
    if (auto* editor = target.get(); editor != nullptr && editor->webView != nullptr)
        editor->webView->emitEventIfBrowserIsVisible (eventId, payload);
}

void VornelEQAudioProcessorEditor::broadcastParameterChange (const juce::String& sourceId, const juce::String& parameterId, float value)
{
    notifyVisualOwnerOfPeerChange (sourceId, "remoteParameterUpdate", vornel::web::makeObject ({ { "sourceId", sourceId }, { "paramId", parameterId }, { "value", value } }));
}

void VornelEQAudioProcessorEditor::broadcastParameterBatchChange (const juce::String& sourceId, const juce::var& params)
{
    notifyVisualOwnerOfPeerChange (sourceId, "remoteParameterBatchUpdate", vornel::web::makeObject ({ { "sourceId", sourceId }, { "params", params } }));
}

// A peer in this process is written directly. Otherwise the write goes over the bus as a
// "setParameter" command; the registry borrow ends before the bus is used.
void VornelEQAudioProcessorEditor::applyRemoteParameterFromUi (const juce::String& targetId, const juce::String& parameterId, float value)
{
    if (! std::isfinite (value))
        return;

    {
        RegistryBorrow borrowed (targetId);
        if (auto* peer = borrowed.get())
        {
            auto* parameter = peer->getParameterTree().getParameter (parameterId);
            if (parameter == nullptr)
                return;
            wakeEditorTimer();
            // The key is built inline in the same "target::param" form as makeGestureKey, so
            // gestures opened by setRemoteParameterGesture apply here.
            vornel::editor::writeParameterFromPage (*parameter, value, openGestureKeys.count (targetId + "::" + parameterId) != 0);
            // Broadcast only when no editor is open for the peer; an open editor learns through
            // its own listeners.
            if (! isEditorOpenFor (peer))
                broadcastParameterChange (targetId, parameterId, value);
            return;
        }
    }

    // The timer is woken only when the bus accepts the command.
    if (MacVornelInstanceBus::instance().sendCommand (targetId, "setParameter", vornel::web::makeObject ({ { "paramId", parameterId }, { "value", value } }), {}))
        wakeEditorTimer();
}

void VornelEQAudioProcessorEditor::applyRemoteParameterBatchFromUi (const juce::String& targetId, const juce::var& updates)
{
    // Anything other than an object of id-to-value pairs is ignored.
    auto* properties = updates.getDynamicObject();
    if (properties == nullptr)
        return;

    {
        RegistryBorrow borrowed (targetId);
        if (auto* peer = borrowed.get())
        {
            auto* written = new juce::DynamicObject();
            juce::var writtenVar (written);
            for (const auto& property : properties->getProperties())
            {
                const auto value = (double) property.value;
                auto* parameter = peer->getParameterTree().getParameter (property.name.toString());
                // Only numeric values (double, int or int64) that are finite and name an existing
                // parameter are written; every other entry is skipped without error.
                if (! std::isfinite (value) || ! (property.value.isDouble() || property.value.isInt() || property.value.isInt64()) || parameter == nullptr)
                    continue;
                vornel::editor::writeParameterFromPage (*parameter, (float) value, openGestureKeys.count (targetId + "::" + property.name.toString()) != 0);
                // Only entries actually written are recorded, so the broadcast below reports
                // exactly what changed.
                written->setProperty (property.name, value);
            }
            if (written->getProperties().size() > 0)
            {
                wakeEditorTimer();
                if (! isEditorOpenFor (peer))
                    broadcastParameterBatchChange (targetId, writtenVar);
            }
            return;
        }
    }

    // The bus path forwards the page's updates as they came, without the filtering done for local
    // peers.
    if (MacVornelInstanceBus::instance().sendCommand (targetId, "setParametersBatch", updates, {}))
        wakeEditorTimer();
}

void VornelEQAudioProcessorEditor::setRemoteParameterGesture (const juce::String& targetId, const juce::String& parameterId, bool begin)
{
    // Peers in other processes get no gestures: their hosts cannot record ours.
    RegistryBorrow borrowed (targetId);
    auto* peer = borrowed.get();
    // Gestures are only held on peers in this process; there is no bus fallback.
    if (peer == nullptr)
        return;
    auto* parameter = peer->getParameterTree().getParameter (parameterId);
    if (parameter == nullptr)
        return;

    wakeEditorTimer();
    const auto key = targetId + "::" + parameterId;
    // The same insert/erase rule as local gestures applies: a duplicate begin or an unmatched end
    // does nothing.
    if (begin && openGestureKeys.insert (key).second)
        parameter->beginChangeGesture();
    else if (! begin && openGestureKeys.erase (key) != 0)
        parameter->endChangeGesture();
}

void VornelEQAudioProcessorEditor::setRemoteBandSoloModeFromUi (const juce::String& targetId, int mode)
{
    {
        RegistryBorrow borrowed (targetId);
        if (auto* peer = borrowed.get())
        {
            // An in-process peer is set directly; otherwise a "setBandSoloMode" command goes over
            // the bus, and its result is not checked.
            peer->setBandSoloMode (mode);
            return;
        }
    }
    MacVornelInstanceBus::instance().sendCommand (targetId, "setBandSoloMode", vornel::web::makeObject ({ { "mode", mode } }), {});
}

void VornelEQAudioProcessorEditor::setRemoteBandSidechainSourceFromUi (const juce::String& targetId, int bandId, const juce::String& source)
{
    const auto id = stripRemotePrefixes (targetId);
    // Band ids 1..12 from the page become the 0-based index 0..11. Out-of-range ids, empty ids and
    // peers outside this process are ignored.
    if (bandId < 1 || bandId > 12 || id.isEmpty())
        return;
    RegistryBorrow borrowed (id);
    if (auto* peer = borrowed.get())
        peer->setBandSidechainSource (bandId - 1, source);
}

void VornelEQAudioProcessorEditor::setSelectedPeerSpectrumTarget (const juce::String& targetId, int requestToken)
{
    const auto id = stripRemotePrefixes (targetId);
    // A new target resets every freshness field, so the peer must show audio progress again.
    // Reselecting the same id keeps them and only updates the token.
    if (id != selectedPeerSpectrumId)
    {
        selectedPeerSpectrumId = id;
        selectedPeerFreshnessId = {};
        selectedPeerBaselineEstablished = false;
        selectedPeerHasAdvanced = false;
        selectedPeerFresh = false;
        selectedPeerSpectrumEpochPending = id.isNotEmpty();
    }
    selectedPeerRequestToken = requestToken;
    spectrumTickCounter = 1000;
    if (id.isNotEmpty())
        setOverlayVisualActive (false);
    quietSignal.forget();
}

void VornelEQAudioProcessorEditor::setVornelMonitorFromUi (const juce::String& targetId, bool active)
{
    // Only one "remote_" prefix is removed here, e.g. "remote_remote_x" becomes "remote_x", unlike
    // stripRemotePrefixes.
    auto id = targetId.trim();
    if (id.startsWith ("remote_"))
        id = id.substring (7);
    const auto localId = processorRef.getVstInstanceId();
    auto log = [] (const juce::String& line) { vornel::editor::appendBridgeLine ("[setVornelMonitor] " + line, false); };

    // An empty id, "master" and this instance's own id all mean the local processor.
    if (id.isEmpty() || id == "master" || id == localId)
    {
        processorRef.setVornelMonitorEnabled (active);
        log (juce::String (active ? "ON " : "OFF ") + localId + " requestedBy=" + localId);
    }
    else
    {
        RegistryBorrow borrowed (id);
        if (auto* peer = borrowed.get())
        {
            peer->setVornelMonitorEnabled (active);
            log (juce::String (active ? "ON " : "OFF ") + peer->getVstInstanceId() + " requestedBy=" + localId);
        }
        else
        {
            log ("TARGET NOT FOUND target='" + id + "' requestedBy=" + localId);
        }
    }

    // The version bump and cleared cache make remote state be fetched again, and the local list is
    // re-sent at once to show the new monitor flag.
    VornelEQAudioProcessor::bumpPeerStateVersion();
    knownRemoteStates.clear();
    visualResyncPending = true;
    sendLocalInstancesToUI();
}

juce::var VornelEQAudioProcessorEditor::buildRemoteHydrationParams (VornelEQAudioProcessor& peer)
{
    return peer.buildHydrationObject();
}

void VornelEQAudioProcessorEditor::sendRemoteHydration (const juce::String& sourceId, const juce::var& params)
{
    if (webView != nullptr)
        webView->emitEventUnconditionally ("remoteStateHydration", vornel::web::makeObject ({ { "sourceId", sourceId }, { "params", params } }));
}

void VornelEQAudioProcessorEditor::requestRemoteStateFromUi (const juce::String& targetId)
{
    wakeEditorTimer();
    {
        RegistryBorrow borrowed (targetId);
        if (auto* peer = borrowed.get())
        {
            sendRemoteHydration (targetId, buildRemoteHydrationParams (*peer));
            return;
        }
    }
    if (targetId.isEmpty())
        return;

    // Peers in other processes answer through the bus, which may already hold the state.
    const auto known = knownRemoteStates.find (targetId);
    // An unknown target asks for version 0.
    const auto version = known != knownRemoteStates.end() ? known->second : (juce::uint64) 0;
    auto& bus = MacVornelInstanceBus::instance();
    // An accepted request is recorded as pending, with its time and the bus topology version. When
    // the bus does not accept the request, a state it already holds for that version is sent
    // instead, if there is one.
    if (bus.requestRemoteHydration (targetId, (uint32_t) version))
    {
        pendingRemoteHydrationSourceId = targetId;
        pendingRemoteHydrationVersion = version;
        pendingRemoteHydrationRequestMs = juce::Time::currentTimeMillis();
        pendingRemoteHydrationTopologyVersion = bus.getTopologyVersion();
        wakeEditorTimer();
        return;
    }
    const auto cached = bus.getRemoteHydration (targetId, (uint32_t) version);
    if (cached.isObject())
        sendRemoteHydration (targetId, cached);
}

void VornelEQAudioProcessorEditor::applyRemoteABSlotFromUi (const juce::String& targetId, int slot)
{
    {
        RegistryBorrow borrowed (targetId);
        if (auto* peer = borrowed.get())
        {
            // The registry version, the host display and the page are updated only when the stored
            // slot was applied.
            if (peer->applyStoredABSlot (slot))
            {
                VornelEQAudioProcessor::bumpRegistryVersion();
                peer->updateHostDisplay (juce::AudioProcessor::ChangeDetails().withNonParameterStateChanged (true));
                wakeEditorTimer();
                sendRemoteHydration (targetId, buildRemoteHydrationParams (*peer));
            }
            return;
        }
    }
    if (MacVornelInstanceBus::instance().sendCommand (targetId, "applyABSlot", vornel::web::makeObject ({ { "slotIndex", slot } }), {}))
    {
        wakeEditorTimer();
        // A bus command cannot return the new state here, so a visual resync is marked pending.
        visualResyncPending = true;
    }
}

void VornelEQAudioProcessorEditor::setGlobalSoloFromUi (const juce::String& rawTarget, bool active)
{
    const auto localId = processorRef.getVstInstanceId();
    juce::String line;

    auto id = rawTarget.trim();
    if (id.startsWith ("remote_"))
        id = id.substring (7);

    if (id.isEmpty() || id == "master" || id == localId)
    {
        // requestGlobalSolo returns the line to log; an empty line writes nothing.
        line = VornelEQAudioProcessor::requestGlobalSolo (processorRef, &processorRef, id, rawTarget, active);
    }
    else
    {
        RegistryBorrow borrowed (id);
        // The borrowed pointer is null when the peer is not in this process, and requestGlobalSolo
        // receives it as is.
        line = VornelEQAudioProcessor::requestGlobalSolo (processorRef, borrowed.get(), id, rawTarget, active);
    }

    if (line.isNotEmpty())
        vornel::editor::appendBridgeLine ("[setGlobalSolo] " + line, false);
    VornelEQAudioProcessor::bumpPeerStateVersion();
    knownRemoteStates.clear();
    visualResyncPending = true;
}

void VornelEQAudioProcessorEditor::setLocalGlobalSoloFromUi (bool active)
{
    // Unlike setGlobalSoloFromUi, the returned line is logged even when empty.
    const auto line = VornelEQAudioProcessor::requestLocalGlobalSolo (processorRef, active);
    vornel::editor::appendBridgeLine ("[setGlobalSolo] " + line, false);
    VornelEQAudioProcessor::bumpPeerStateVersion();
    knownRemoteStates.clear();
    visualResyncPending = true;
}
