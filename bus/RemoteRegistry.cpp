/*
 * Keeps the broker's view of other processes' instances in a map keyed by endpoint and instance
 * id, and tracks the hydration fetched for them. The worker-side calls (replaceAll, applyDelta,
 * removeEndpoint, clear) rewrite entries under registryMutex, drop queued requests and
 * expectations for instances no longer present, then bump the topology and state counters.
 * requestHydration records one expectation per transport id and queues a request in the outbox.
 * cacheResponse stores only the answer whose request id matches, and asks again when the answer is
 * too old. hydrationStateMutex is always taken innermost, and registryMutex is always released
 * before any outbox callback runs.
 */
#include "bus/RemoteRegistry.h"

#include <optional>
#include <set>

#include "bus/BusFrameCodec.h"
#include "bus/BusMessages.h"

namespace vornel::bus
{
namespace
{
// Comparing these one-line texts is how a snapshot that changed under an unchanged revision is
// noticed.
juce::String oneLine (const juce::var& value) { return juce::JSON::toString (value, true); }

using messages::isObject;
using messages::withoutHydration;

// A valid identifier of at most maxLength in `key`, trimmed; empty when there is none.
juce::String identifierIn (const juce::var& object, const char* key, int maxLength)
{
    // A missing key, a number or any other non-string value yields an empty id, which callers
    // treat as absent.
    const auto value = object.getProperty (key, {});
    if (! value.isString())
        return {};
    // Surrounding spaces are dropped both before the validity check and in the id that is kept.
    const auto text = value.toString().trim();
    return isValidIdentifier (text, maxLength) ? text : juce::String();
}
// An entry of `endpoint` from a list element: a valid "instanceId" and a "snapshot" object.
std::optional<RemoteEntry> entryFrom (const juce::String& endpoint, const juce::var& element)
{
    // An element with no valid instance id, or whose snapshot is not an object, gives no entry,
    // and the caller skips it.
    const auto instanceId = identifierIn (element, "instanceId", limits::instanceId);
    const auto snapshot = element.getProperty ("snapshot", {});
    if (instanceId.isEmpty() || ! isObject (snapshot))
        return std::nullopt;
    RemoteEntry entry;
    entry.endpoint = endpoint;
    entry.instanceId = instanceId;
    entry.revision = messages::readRevision (element.getProperty ("revision", {}));
    entry.snapshot = withoutHydration (snapshot);
    // The text is made from the snapshot as stored, so both sides of a later comparison are built
    // the same way.
    entry.snapshotText = oneLine (entry.snapshot);
    return entry;
}
} // namespace

RemoteRegistry::RemoteRegistry (juce::String own, BusOutbox& out, Versions v, std::function<void()> wake)
    : ownEndpoint (std::move (own)), outbox (out), versions (v), wakeWorker (std::move (wake))
{
}

// Refusing this process's own endpoint keeps its own instances out of the registry even when the
// broker lists them.
bool RemoteRegistry::acceptedEndpoint (const juce::var& endpoint) const
{
    return endpoint.isString() && endpoint.toString() != ownEndpoint && isValidIdentifier (endpoint.toString(), limits::endpointId);
}

// Cached hydration survives a refresh only while its integer revision equals the fresh revision.
// Cached at 7 with a fresh revision of 7, it carries over. With a fresh revision of 8 it is
// dropped, and hydration() returns nothing until a new request is answered.
void RemoteRegistry::carryHydration (const RemoteEntry* old, RemoteEntry& fresh)
{
    if (old == nullptr)
        return;
    const auto cached = old->snapshot.getProperty ("hydration", {});
    const auto at = old->snapshot.getProperty ("hydrationRevision", {});
    if (! isObject (cached) || messages::readRevision (at) != fresh.revision || ! (at.isInt() || at.isInt64()))
        return;
    if (auto* object = fresh.snapshot.getDynamicObject())
    {
        object->setProperty ("hydration", cached);
        object->setProperty ("hydrationRevision", at);
    }
}

// A topology change also counts as a state change, so readers that watch only the state counter
// still see instances added or removed.
void RemoteRegistry::bump (bool topologyChanged, bool stateChanged)
{
    if (topologyChanged)
        versions.topology.fetch_add (1);
    if (topologyChanged || stateChanged)
        versions.state.fetch_add (1);
}

// Replaces the whole registry with a broker's full list. A non-array, or one with more than
// maxAllInstances elements, is refused with false; bad elements inside an accepted list are
// skipped one by one. The new map is built before the lock is taken.
bool RemoteRegistry::replaceAll (const juce::var& instances)
{
    const auto* list = instances.getArray();
    if (list == nullptr || list->size() > maxAllInstances)
        return false;

    Map fresh;
    for (const auto& element : *list)
    {
        if (! isObject (element) || ! acceptedEndpoint (element.getProperty ("endpoint", {})))
            continue;
        // When two elements share an endpoint and instance id, the later one wins.
        if (auto entry = entryFrom (element["endpoint"].toString(), element))
            fresh[keyOf (entry->endpoint, entry->instanceId)] = std::move (*entry);
    }

    bool topologyChanged = false, stateChanged = false;
    {
        std::lock_guard<std::mutex> lock (registryMutex);
        // Keys are unique, so equal sizes with every fresh key already present mean the same set
        // of instances; a size change or any new key is a topology change.
        topologyChanged = fresh.size() != entries.size();
        for (auto& [key, entry] : fresh)
        {
            const auto old = entries.find (key);
            if (old == entries.end())
            {
                topologyChanged = true;
                continue;
            }
            stateChanged = stateChanged || old->second.revision != entry.revision || old->second.snapshotText != entry.snapshotText;
            // This runs before the swap, while the old entry is still reachable.
            carryHydration (&old->second, entry);
        }
        entries.swap (fresh);
        remoteCount = (int) entries.size();
    }
    // prune locks registryMutex itself, and std::mutex cannot be locked twice, so it runs only
    // after this block releases the lock.
    prune();
    bump (topologyChanged, stateChanged);
    return true;
}

// Applies one endpoint's changes: removals first, then upserts, so an id found in both removedIds
// and instances ends up present. An unaccepted endpoint, a non-array list or more than
// maxDeltaInstances elements is ignored yet still answered true.
bool RemoteRegistry::applyDelta (const juce::String& endpoint, const juce::var& instances, const juce::var& removedIds)
{
    const auto* list = instances.getArray();
    if (! acceptedEndpoint (endpoint) || list == nullptr || list->size() > maxDeltaInstances)
        return true; // ignored, not refused

    bool topologyChanged = false, stateChanged = false;
    {
        std::lock_guard<std::mutex> lock (registryMutex);
        // A removedIds that is not an array removes nothing, and ids are looked up only under this
        // endpoint.
        if (const auto* removed = removedIds.getArray())
            for (const auto& id : *removed)
                if (id.isString() && entries.erase (keyOf (endpoint, id.toString())) > 0)
                    topologyChanged = true;
        for (const auto& element : *list)
        {
            auto fresh = isObject (element) ? entryFrom (endpoint, element) : std::nullopt;
            if (! fresh)
                continue;
            auto& entry = *fresh;
            const auto key = keyOf (endpoint, entry.instanceId);
            const auto old = entries.find (key);
            // A new instance sets only topologyChanged; bump turns that into a state change as
            // well.
            if (old == entries.end())
                topologyChanged = true;
            else
            {
                stateChanged = stateChanged || old->second.revision != entry.revision || old->second.snapshotText != entry.snapshotText;
                carryHydration (&old->second, entry);
            }
            entries[key] = std::move (entry);
        }
        remoteCount = (int) entries.size();
    }
    prune();
    bump (topologyChanged, stateChanged);
    return true;
}

void RemoteRegistry::removeEndpoint (const juce::String& endpoint)
{
    bool erased = false;
    {
        std::lock_guard<std::mutex> lock (registryMutex);
        for (auto it = entries.begin(); it != entries.end();)
        {
            if (it->second.endpoint == endpoint)
            {
                it = entries.erase (it);
                erased = true;
            }
            else
                ++it;
        }
        remoteCount = (int) entries.size();
    }
    // The colon keeps endpoint "ab" from matching the transport ids of "abc": the prefix "ab:"
    // matches "ab:1" but not "abc:1".
    const auto prefix = endpoint + ":";
    outbox.withHydrationRequests ([&] (std::map<juce::String, OutgoingHydrationRequest>& requests)
    {
        std::lock_guard<std::mutex> lock (hydrationStateMutex);
        for (auto it = requests.begin(); it != requests.end();)
            it = it->first.startsWith (prefix) ? requests.erase (it) : std::next (it);
        for (auto it = expectations.begin(); it != expectations.end();)
            it = it->first.startsWith (prefix) ? expectations.erase (it) : std::next (it);
        return 0;
    });
    // Counters move only when an instance was actually removed; dropping stale requests alone
    // changes nothing that readers see.
    if (erased)
        bump (true, true);
}

// Collects the live transport ids under registryMutex, releases it, then drops every queued
// request and expectation keyed by an id outside that set.
void RemoteRegistry::prune()
{
    std::set<juce::String> live;
    {
        std::lock_guard<std::mutex> lock (registryMutex);
        for (const auto& [key, entry] : entries)
            live.insert (entry.transportId());
    }
    outbox.withHydrationRequests ([&] (std::map<juce::String, OutgoingHydrationRequest>& requests)
    {
        std::lock_guard<std::mutex> lock (hydrationStateMutex);
        for (auto it = requests.begin(); it != requests.end();)
            it = live.count (it->first) == 0 ? requests.erase (it) : std::next (it);
        for (auto it = expectations.begin(); it != expectations.end();)
            it = live.count (it->first) == 0 ? expectations.erase (it) : std::next (it);
        return 0;
    });
}

void RemoteRegistry::clear()
{
    bool had = false;
    {
        std::lock_guard<std::mutex> lock (registryMutex);
        had = ! entries.empty();
        entries.clear();
        remoteCount = 0;
    }
    outbox.withHydrationRequests ([&] (std::map<juce::String, OutgoingHydrationRequest>& requests)
    {
        std::lock_guard<std::mutex> lock (hydrationStateMutex);
        requests.clear();
        expectations.clear();
        return 0;
    });
    // Counters move only when there were entries to clear.
    if (had)
        bump (true, true);
}

// Every caller holds registryMutex, and the map is read here without locking. An exact transport
// id match wins at once; a bare instance id counts only when it is unique. With "a:1" and "b:1"
// present, "1" finds nothing and "a:1" finds the first.
const RemoteEntry* RemoteRegistry::findLocked (const Map& map, const juce::String& id)
{
    const RemoteEntry* bare = nullptr;
    int bareMatches = 0;
    for (const auto& [key, entry] : map)
    {
        if (entry.transportId() == id)
            return &entry;
        if (entry.instanceId == id)
        {
            bare = &entry;
            ++bareMatches;
        }
    }
    return bareMatches == 1 ? bare : nullptr;
}

RemoteEntry* RemoteRegistry::findLocked (Map& map, const juce::String& id)
{
    // The cast back to non-const is sound because the map passed in is itself non-const.
    return const_cast<RemoteEntry*> (findLocked (static_cast<const Map&> (map), id));
}

bool RemoteRegistry::hasPeer (const juce::String& id) const
{
    std::lock_guard<std::mutex> lock (registryMutex);
    return findLocked (entries, id) != nullptr;
}

// Lists each entry except excludedId. When knownRevisions is given, each listed entry's revision
// is recorded in it. With skipUnchanged, entries whose recorded revision equals the current one
// are left out. For example, known {"a:1": 5} skips a:1 at revision 5, lists it at revision 6,
// then records 6.
juce::Array<juce::var> RemoteRegistry::snapshots (const juce::String& excludedId, std::map<juce::String, juce::uint64>* knownRevisions, bool skipUnchanged) const
{
    juce::Array<juce::var> list;
    std::lock_guard<std::mutex> lock (registryMutex);
    for (const auto& [key, entry] : entries)
    {
        const auto transportId = entry.transportId();
        if (transportId == excludedId)
            continue;
        if (knownRevisions != nullptr && skipUnchanged)
            if (const auto known = knownRevisions->find (transportId); known != knownRevisions->end() && known->second == entry.revision)
                continue;
        auto snapshot = withoutHydration (entry.snapshot);
        if (auto* object = snapshot.getDynamicObject())
        {
            object->setProperty ("persistentInstanceId", entry.instanceId);
            object->setProperty ("transportId", transportId);
            // The id becomes the transport id, so instances of two endpoints that share an id
            // differ in the list; the endpoint's own id stays in persistentInstanceId.
            object->setProperty ("instanceId", transportId);
            object->setProperty ("isCrossProcess", true);
            object->setProperty ("supportsPeerAudio", false);
            object->setProperty ("supportsSelectedAnalyzer", false);
            auto* capabilities = new juce::DynamicObject();
            capabilities->setProperty ("crossProcess", true);
            capabilities->setProperty ("peerAudio", false);
            capabilities->setProperty ("selectedAnalyzer", false);
            object->setProperty ("capabilities", juce::var (capabilities));
        }
        list.add (snapshot);
        if (knownRevisions != nullptr)
            (*knownRevisions)[transportId] = entry.revision;
    }
    return list;
}

// Returns a copy only when the cache holds an integer revision at least minimumRevision and at
// least the entry's current revision. An entry at 9 with hydration cached at 8 yields nothing,
// whatever the minimum.
juce::var RemoteRegistry::hydration (const juce::String& id, uint32_t minimumRevision) const
{
    std::lock_guard<std::mutex> lock (registryMutex);
    const auto* entry = findLocked (entries, id);
    if (entry == nullptr)
        return {};
    const auto cached = entry->snapshot.getProperty ("hydration", {});
    const auto at = entry->snapshot.getProperty ("hydrationRevision", {});
    if (! isObject (cached) || ! (at.isInt() || at.isInt64()))
        return {};
    const auto revision = messages::readRevision (at);
    return revision >= minimumRevision && revision >= entry->revision ? cached.clone() : juce::var();
}

// hydrationRequestMutex serialises this with cacheResponse, so an expectation and its queued
// request are always replaced together.
bool RemoteRegistry::requestHydration (const juce::String& id, uint32_t minimumRevision)
{
    if (! isValidIdentifier (id, limits::instanceId))
        return false;
    bool queued = false;
    {
        std::lock_guard<std::mutex> requestLock (hydrationRequestMutex);
        juce::String transportId;
        uint32_t required = 0;
        {
            std::lock_guard<std::mutex> lock (registryMutex);
            auto* entry = findLocked (entries, id);
            if (entry == nullptr)
                return false;
            if (auto* object = entry->snapshot.getDynamicObject())
            {
                // The cache is cleared at once, so hydration() returns nothing until an answer to
                // this request is stored.
                object->removeProperty ("hydration");
                object->removeProperty ("hydrationRevision");
            }
            transportId = entry->transportId();
            // The answer must be as new as both the entry and the caller's minimum: an entry at 4
            // with a minimum of 6 requires 6.
            required = std::max (entry->revision, minimumRevision);
        }
        // Request ids count up from 1 and are prefixed with this endpoint, so each request for an
        // instance gets a distinct id.
        const auto requestId = ownEndpoint + "-h" + juce::String ((juce::int64) requestCounter.fetch_add (1) + 1);
        queued = outbox.withHydrationRequests ([&] (std::map<juce::String, OutgoingHydrationRequest>& requests)
        {
            // A new transport id is refused once queueCapacity requests are queued; replacing the
            // request already queued for the same instance is always allowed.
            if (requests.count (transportId) == 0 && requests.size() >= queueCapacity)
                return false;
            std::lock_guard<std::mutex> lock (hydrationStateMutex);
            // Overwriting the expectation makes any answer to an earlier request for this instance
            // stale, and cacheResponse drops such answers by request id.
            expectations[transportId] = { requestId, required };
            requests[transportId] = { transportId, requestId, required };
            return true;
        });
        if (! queued)
            outbox.countDropped (1);
    }
    // The worker is woken only after all locks are released.
    if (queued && wakeWorker)
        wakeWorker();
    return queued;
}

// An answer older than the required revision, or older than the entry's revision when it arrives,
// is not stored; a new request is made at the higher revision instead. With 5 required, an answer
// at 4 asks again at 5; with 5 required, an answer at 6 and the entry now at 7, it asks again at
// 7.
void RemoteRegistry::cacheResponse (const juce::String& sourceEndpoint, const juce::String& instanceId, const juce::String& requestId,
                                    uint32_t responseRevision, const juce::var& hydration)
{
    const auto transportId = sourceEndpoint + ":" + instanceId;
    std::optional<uint32_t> askAgainAt;
    {
        std::lock_guard<std::mutex> requestLock (hydrationRequestMutex);
        Expectation expected;
        {
            std::lock_guard<std::mutex> lock (hydrationStateMutex);
            const auto found = expectations.find (transportId);
            if (found == expectations.end() || found->second.requestId != requestId)
                return; // a late answer to a request that a newer one replaced
            expected = found->second;
        }
        if (responseRevision < expected.requiredRevision)
            askAgainAt = expected.requiredRevision;
        else
        {
            std::lock_guard<std::mutex> lock (registryMutex);
            const auto entry = entries.find (keyOf (sourceEndpoint, instanceId));
            // The instance left the registry while the answer travelled, so nothing is stored and
            // no counter moves.
            if (entry == entries.end())
                return;
            if (entry->second.revision > responseRevision)
                askAgainAt = entry->second.revision; // it changed while the answer travelled
            else if (auto* object = entry->second.snapshot.getDynamicObject())
            {
                object->setProperty ("hydration", hydration.clone());
                // Stored as a 64-bit integer so that the integer checks in hydration() and
                // carryHydration() accept it.
                object->setProperty ("hydrationRevision", (juce::int64) responseRevision);
                std::lock_guard<std::mutex> stateLock (hydrationStateMutex);
                // This is checked again because prune, removeEndpoint and clear erase expectations
                // without taking hydrationRequestMutex.
                if (const auto found = expectations.find (transportId); found != expectations.end() && found->second.requestId == requestId)
                    expectations.erase (found);
            }
        }
    }
    // The new request is made only after hydrationRequestMutex is released, since requestHydration
    // locks it again. Otherwise the state counter moves so that readers pick up the stored
    // hydration.
    if (askAgainAt)
        requestHydration (transportId, *askAgainAt);
    else
        versions.state.fetch_add (1);
}
} // namespace vornel::bus
