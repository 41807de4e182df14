// The page's list of other instances, kept current from the editor's tick: full lists when
// instances come or go, deltas of the peers that changed, answers to the page's requests for
// a peer's full state, and the host's track name and colour.
#include "editor/PluginEditor.h"

#include <set>

#include "bus/MacVornelInstanceBus.h"
#include "editor/JsonText.h"
#include "processor/PluginProcessor.h"

namespace
{
// A hydration the bus has not answered in this long is given up; the page may ask again.
constexpr double hydrationTimeoutMs = 3000.0;
} // namespace

vornel::editor::RemoteListVersions VornelEQAudioProcessorEditor::currentRemoteListVersions() const
{
    const auto& bus = MacVornelInstanceBus::instance();
    return { VornelEQAudioProcessor::getRegistryVersion(), VornelEQAudioProcessor::getPeerStateVersion(),
             bus.getTopologyVersion(), bus.getStateVersion() };
}

void VornelEQAudioProcessorEditor::pollRemoteHydration()
{
    if (pendingRemoteHydrationSourceId.isEmpty())
        return;

    auto& bus = MacVornelInstanceBus::instance();
    const auto id = pendingRemoteHydrationSourceId;
    const auto params = bus.getRemoteHydration (id, (uint32_t) pendingRemoteHydrationVersion);
    if (params.isObject())
    {
        pendingRemoteHydrationSourceId = {};
        sendRemoteHydration (id, params);
        return;
    }

    // The peer moved on (or the bus was rebuilt) since the request: ask for what it is now.
    const auto known = knownRemoteStates.find (id);
    if (known != knownRemoteStates.end()
        && (known->second > pendingRemoteHydrationVersion || bus.getTopologyVersion() != pendingRemoteHydrationTopologyVersion))
    {
        if (bus.requestRemoteHydration (id, (uint32_t) known->second))
        {
            pendingRemoteHydrationVersion = known->second;
            pendingRemoteHydrationRequestMs = juce::Time::currentTimeMillis();
            pendingRemoteHydrationTopologyVersion = bus.getTopologyVersion();
        }
        return;
    }

    if (pendingRemoteHydrationRequestMs > 0.0 && (double) juce::Time::currentTimeMillis() - pendingRemoteHydrationRequestMs > hydrationTimeoutMs)
        pendingRemoteHydrationSourceId = {};
}

void VornelEQAudioProcessorEditor::refreshRemoteInstanceLists()
{
    using vornel::editor::RemoteListAction;
    const auto now = currentRemoteListVersions();
    const auto decision = remoteListRound.plan (now, { visualResyncPending, selectedPeerSpectrumId.isNotEmpty(),
                                                       instanceNetworkVisible, remoteInstancesKnown });
    if (decision.action == RemoteListAction::nothing)
        return;

    if (decision.action == RemoteListAction::fullList || decision.action == RemoteListAction::deltaList)
    {
        const bool full = decision.action == RemoteListAction::fullList;
        if (full)
            knownRemoteStates.clear();

        const auto localId = processorRef.getVstInstanceId();
        auto entries = VornelEQAudioProcessor::buildRemoteStateArray (localId, &knownRemoteStates, ! full);
        std::set<juce::String> present;
        for (const auto& entry : entries)
            present.insert (entry.getProperty ("instanceId", {}).toString());
        for (const auto& entry : MacVornelInstanceBus::instance().getRemoteSnapshots (localId, &knownRemoteStates, ! full))
        {
            const auto id = entry.getProperty ("instanceId", {}).toString();
            if (id.isNotEmpty() && present.insert (id).second)
                entries.add (entry);
        }

        if (full)
        {
            // An emptied list goes out once, so the page drops the last peer.
            if (decision.topologyChanged || remoteInstancesKnown || ! entries.isEmpty())
                webView->emitEventUnconditionally ("updateRemoteInstances", vornel::web::makeObject ({ { "instances", juce::var (entries) } }));
            remoteInstancesKnown = ! entries.isEmpty();
        }
        else if (! entries.isEmpty())
        {
            webView->emitEventUnconditionally ("updateRemoteInstanceDeltas", vornel::web::makeObject ({ { "instances", juce::var (entries) } }));
            remoteInstancesKnown = true;
        }
        remoteListRound.listSent (now);
    }

    visualResyncPending = false;

    const auto name = processorRef.getTrackName();
    const auto colour = processorRef.getTrackColor();
    const auto key = name + "|" + colour;
    if (key != lastTrackInfoSent)
    {
        lastTrackInfoSent = key;
        webView->emitEventUnconditionally ("trackInfoUpdate", vornel::web::makeObject ({ { "name", name }, { "color", colour } }));
    }
}
