#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include <juce_core/juce_core.h>

#include "bus/BusQueues.h"

// This process's copy of every other process's instances, as the broker reports them, and
// the full parameter sets (hydration) fetched for them, kept while the instance's revision
// stays. The bus worker writes it; editors read it on the message thread. Snapshots handed
// out are deep copies.
namespace vornel::bus
{
struct RemoteEntry
{
    juce::String endpoint, instanceId;
    uint32_t revision = 0;
    juce::var snapshot; // may hold "hydration" and "hydrationRevision"
    juce::String snapshotText;

    juce::String transportId() const { return endpoint + ":" + instanceId; }
};

class RemoteRegistry
{
public:
    struct Versions
    {
        std::atomic<uint64_t>& topology;
        std::atomic<uint64_t>& state;
    };

    /** `ownEndpoint` entries are never taken in; requests for hydration go through `outbox`;
        `wakeWorker` is called after a request was queued. */
    RemoteRegistry (juce::String ownEndpoint, BusOutbox& outbox, Versions versions, std::function<void()> wakeWorker);

    // Worker side. Each returns false for a message it refused (counted as rejected by the
    // caller) and true otherwise, ignored ones included.
    bool replaceAll (const juce::var& instances);
    bool applyDelta (const juce::String& endpoint, const juce::var& instances, const juce::var& removedIds);
    void removeEndpoint (const juce::String& endpoint);
    void cacheResponse (const juce::String& sourceEndpoint, const juce::String& instanceId, const juce::String& requestId,
                        uint32_t responseRevision, const juce::var& hydration);
    void clear();

    // Message-thread side.
    juce::Array<juce::var> snapshots (const juce::String& excludedId, std::map<juce::String, juce::uint64>* knownRevisions, bool skipUnchanged) const;
    juce::var hydration (const juce::String& id, uint32_t minimumRevision) const;
    bool requestHydration (const juce::String& id, uint32_t minimumRevision);
    bool hasPeer (const juce::String& id) const;
    int count() const noexcept { return remoteCount.load(); }

    static constexpr int maxAllInstances = 4096, maxDeltaInstances = 64;

private:
    using Map = std::map<juce::String, RemoteEntry>; // endpoint + "\n" + instance id

    static juce::String keyOf (const juce::String& endpoint, const juce::String& instanceId) { return endpoint + "\n" + instanceId; }
    /** The entry the id names: by transport id, else the one entry with that bare id. */
    static const RemoteEntry* findLocked (const Map& map, const juce::String& id);
    static RemoteEntry* findLocked (Map& map, const juce::String& id);
    bool acceptedEndpoint (const juce::var& endpoint) const;
    static void carryHydration (const RemoteEntry* old, RemoteEntry& fresh);
    void prune();
    void bump (bool topologyChanged, bool stateChanged);

    const juce::String ownEndpoint;
    BusOutbox& outbox;
    Versions versions;
    std::function<void()> wakeWorker;

    std::mutex hydrationRequestMutex;
    mutable std::mutex registryMutex;
    Map entries;
    std::atomic<int> remoteCount { 0 };

    struct Expectation
    {
        juce::String requestId;
        uint32_t requiredRevision = 0;
    };
    std::mutex hydrationStateMutex;
    std::map<juce::String, Expectation> expectations; // transport id → the one outstanding request
    std::atomic<uint64_t> requestCounter { 0 };
};
} // namespace vornel::bus
