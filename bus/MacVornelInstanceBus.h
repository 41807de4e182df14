#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include <juce_core/juce_core.h>

#include "bus/BusRegistrations.h"

/** The process-wide facade of the cross-process instance bus. Instances register callbacks
    that the bus calls on the message thread; editors read remote snapshots and send commands.

    The bus decides once per process whether it runs: in a test session or inside a host that
    runs plug-ins in processes of their own. Otherwise it is disabled: every operation returns
    at once (false, empty or no-op) and the plug-in works as a single-process program. */
class MacVornelInstanceBus
{
public:
    using RevisionCallback = vornel::bus::BusRegistrations::RevisionCallback;
    using SnapshotCallback = vornel::bus::BusRegistrations::SnapshotCallback;
    using HydrationCallback = vornel::bus::BusRegistrations::HydrationCallback;
    using CommandCallback = vornel::bus::BusRegistrations::CommandCallback;

    struct Diagnostics
    {
        bool enabled = false, broker = false, connected = false;
        int localInstances = 0, remoteInstances = 0, clients = 0;
        int64_t reconnects = 0, framesSent = 0, framesReceived = 0, rejectedFrames = 0, droppedFrames = 0;
        juce::String sessionId, endpointId, lastError;
    };

    static MacVornelInstanceBus& instance();

    void registerInstance (const juce::String& instanceId, RevisionCallback revision, SnapshotCallback snapshot,
                           HydrationCallback hydration, CommandCallback command);
    void registerInstance (const juce::String& instanceId, RevisionCallback revision, SnapshotCallback snapshot,
                           CommandCallback command);
    void unregisterInstance (const juce::String& instanceId);
    void renameInstance (const juce::String& oldId, const juce::String& newId);

    /** One atomic store; safe on the audio thread. */
    void notifyInstanceChanged() noexcept;

    uint64_t getTopologyVersion() const noexcept;
    uint64_t getStateVersion() const noexcept;

    /** Snapshots of instances in other processes, like the processor's buildRemoteStateArray:
        with skipUnchanged, those whose revision knownRevisions holds are left out, and the map
        learns every revision returned. */
    juce::Array<juce::var> getRemoteSnapshots (const juce::String& excludedId, std::map<juce::String, juce::uint64>* knownRevisions,
                                               bool skipUnchanged) const;
    juce::var getRemoteHydration (const juce::String& instanceId, uint32_t minimumRevision) const;
    /** True when a request went out. */
    bool requestRemoteHydration (const juce::String& instanceId, uint32_t minimumRevision);
    bool hasRemotePeer (const juce::String& instanceId) const;
    bool sendCommand (const juce::String& targetId, const juce::String& type, const juce::var& payload, const juce::String& requestId);

    bool isEnabled() const noexcept;
    bool isConnected() const noexcept;
    juce::String getSessionId() const;
    juce::String getEndpointId() const;
    Diagnostics getDiagnostics() const;

    static void setTestSessionOverride (const juce::String& name);

    ~MacVornelInstanceBus();

private:
    MacVornelInstanceBus();

    class Impl;
    std::unique_ptr<Impl> impl;

    JUCE_DECLARE_NON_COPYABLE (MacVornelInstanceBus)
};
