// The broker's registry of every process's instances, and the routing of commands and
// hydration between processes. The broker validates shapes and copies; it never interprets
// snapshots or commands.
#include "bus/BusBroker.h"

#include <set>

#include "bus/BusMessages.h"

namespace vornel::bus
{
namespace
{
using messages::isObject;
using messages::withoutHydration;

// The endpoint is left out of registry-delta entries, whose frame names the endpoint once, and is
// filled in for the full registry, which mixes the entries of every endpoint.
juce::var entryObject (const juce::String* endpoint, const juce::String& instanceId, uint32_t revision, const juce::var& snapshot)
{
    auto* object = new juce::DynamicObject();
    if (endpoint != nullptr)
        object->setProperty ("endpoint", *endpoint);
    object->setProperty ("instanceId", instanceId);
    object->setProperty ("revision", (juce::int64) revision);
    // The frame gets a clone of the snapshot rather than sharing the stored one.
    object->setProperty ("snapshot", snapshot.clone());
    return juce::var (object);
}
} // namespace

bool BusBroker::handleRegistry (Client& client, const juce::var& frame)
{
    auto reject = [this]
    {
        counters.rejectedFrames.fetch_add (1);
        return false;
    };
    const auto* instances = frame.getProperty ("instances", {}).getArray();
    // A list longer than maxInstancesPerProcess (64) rejects the whole frame.
    if (instances == nullptr || instances->size() > maxInstancesPerProcess)
        return reject();

    std::vector<Entry> fresh;
    std::set<juce::String> seen;
    for (const auto& element : *instances)
    {
        if (! isObject (element))
            return reject();
        auto snapshot = withoutHydration (element.getProperty ("snapshot", {}));
        const auto id = element.getProperty ("instanceId", {});
        // Ids are trimmed before validation and the duplicate test, so " a" and "a" count as the
        // same instance and the frame is rejected.
        const auto instanceId = id.isString() ? id.toString().trim() : juce::String();
        if (! isObject (snapshot) || ! isValidIdentifier (instanceId, limits::instanceId) || ! seen.insert (instanceId).second)
            return reject(); // the endpoint's previous list stays in force
        const auto revision = messages::readRevision (element.getProperty ("revision", {}));
        // instanceId and previewRevision inside the snapshot are overwritten with the checked id
        // and the entry's revision, so whatever the sender put there is replaced.
        snapshot.getDynamicObject()->setProperty ("instanceId", instanceId);
        snapshot.getDynamicObject()->setProperty ("previewRevision", (juce::int64) revision);
        fresh.push_back ({ instanceId, revision, snapshot });
    }

    // The delta carries every entry of the new list, not only changed ones, and removedIds lists
    // ids that were reported last time and are now gone: old a,b,c and new b,d give delta b,d and
    // removed a,c.
    juce::Array<juce::var> delta;
    for (const auto& entry : fresh)
        delta.add (entryObject (nullptr, entry.instanceId, entry.revision, entry.snapshot));
    juce::StringArray removedIds;
    if (const auto previous = records.find (client.endpoint); previous != records.end())
        for (const auto& old : previous->second.entries)
            if (seen.count (old.instanceId) == 0)
                removedIds.add (old.instanceId);

    records[client.endpoint] = { client.id, std::move (fresh) };
    // Broadcast to every other endpoint, and skipped at flush time if this client has stopped
    // owning its endpoint by then.
    defer ({ {}, client.endpoint, messages::registryDelta (epoch, client.endpoint, delta, removedIds), true, client.endpoint, client.id });
    return true;
}

std::optional<std::pair<juce::String, juce::String>> BusBroker::resolve (const juce::String& target) const
{
    // A qualified target is tried first, matching each endpoint and instance id joined with a
    // colon.
    for (const auto& [endpoint, record] : records)
        for (const auto& entry : record.entries)
            if (endpoint + ":" + entry.instanceId == target)
                return std::make_pair (endpoint, entry.instanceId);

    // Otherwise the bare id must occur exactly once: with "a" in endpoints p1 and p2, "a" resolves
    // to nothing while "p1:a" still resolves.
    std::optional<std::pair<juce::String, juce::String>> found;
    int matches = 0;
    for (const auto& [endpoint, record] : records)
        for (const auto& entry : record.entries)
            if (entry.instanceId == target && ++matches == 1)
                found = std::make_pair (endpoint, entry.instanceId);
    return matches == 1 ? found : std::nullopt; // a bare id held by two processes names neither
}

bool BusBroker::routeCommand (Client& client, const juce::var& frame)
{
    const auto command = messages::readCommand (frame, false);
    if (! command)
    {
        counters.rejectedFrames.fetch_add (1);
        return false;
    }
    // Gestures mean something only to a host watching the instance's own parameters.
    if (command->type == "beginGesture" || command->type == "endGesture")
        return true;
    const auto target = resolve (command->targetId);
    // An unresolved target drops the command silently and keeps the sender connected.
    if (! target)
        return true;
    // requiredSource and requiredClient make the flush skip this frame if the sender's connection
    // was replaced or removed before then.
    defer ({ target->first, {}, messages::forwardedCommand (epoch, client.endpoint, target->second, command->type, command->payload, command->requestId),
             false, client.endpoint, client.id });
    return true;
}

bool BusBroker::routeHydrateRequest (Client& client, const juce::var& frame)
{
    const auto request = messages::readHydrateRequest (frame, false);
    if (! request)
    {
        counters.rejectedFrames.fetch_add (1);
        return false;
    }
    const auto target = resolve (request->targetId);
    if (! target)
        return true;
    defer ({ target->first, {}, messages::forwardedHydrateRequest (epoch, client.endpoint, target->second, request->requestId, request->requiredRevision),
             false, client.endpoint, client.id });
    return true;
}

bool BusBroker::routeHydrateResponse (Client& client, const juce::var& frame)
{
    const auto response = messages::readHydrateResponse (frame, false);
    if (! response)
    {
        counters.rejectedFrames.fetch_add (1);
        return false;
    }
    // The destination endpoint is taken from the response as sent, not resolved; flushDeferred
    // delivers it only if that endpoint has an owning client.
    defer ({ response->destinationEndpoint, {},
             messages::forwardedHydrateResponse (epoch, client.endpoint, response->instanceId, response->requestId, response->responseRevision, response->hydration),
             false, client.endpoint, client.id });
    return true;
}

juce::var BusBroker::fullRegistry() const
{
    juce::Array<juce::var> all;
    for (const auto& [endpoint, record] : records)
        for (const auto& entry : record.entries)
            all.add (entryObject (&endpoint, entry.instanceId, entry.revision, entry.snapshot));
    return messages::registryAll (epoch, all);
}

BusBroker::Client* BusBroker::ownerOf (const juce::String& endpoint)
{
    // Returns the connection of the endpoint that owns it; displaced connections with the same
    // endpoint fail owns and are skipped.
    for (auto& client : clients)
        if (client->endpoint == endpoint && owns (*client))
            return client.get();
    return nullptr;
}

void BusBroker::flushDeferred()
{
    // Removing a client whose send failed may queue a broadcast of its removal: keep going
    // until nothing is left.
    for (size_t next = 0; next < deferred.size(); ++next)
    {
        // The item is copied because removeClient below can append to deferred, and the
        // reallocation would invalidate a reference.
        const auto item = deferred[next];
        // Frames whose source connection has lost its endpoint, or has gone, are skipped.
        if (item.requiredSource.isNotEmpty())
            if (const auto owner = owners.find (item.requiredSource); owner == owners.end() || owner->second != item.requiredClient)
                continue;

        const auto line = encodeFrame (item.frame);
        // An empty encoding counts as a dropped frame; otherwise the frame is encoded once and the
        // same line goes to every receiver.
        if (line.empty())
        {
            counters.droppedFrames.fetch_add (1);
            if (! item.broadcast)
                if (auto* client = ownerOf (item.destination))
                    client->closed = true;
            continue;
        }
        for (size_t i = 0; i < clients.size();)
        {
            auto& client = *clients[i];
            // Broadcasts go to every owning client except the excluded endpoint; directed frames
            // go only to the destination's owner.
            const bool wanted = owns (client) && (item.broadcast ? client.endpoint != item.excluded : client.endpoint == item.destination);
            if (wanted && writeLine (client.fd, line) != SendResult::sent)
            {
                // A failed write removes the client at once, and i stays put because the next
                // client moved into its slot; any removal broadcast queued by this is sent later
                // in the same loop.
                removeClient (i);
                continue;
            }
            if (wanted)
                counters.framesSent.fetch_add (1);
            ++i;
        }
    }
    deferred.clear();
    // A directed frame too large for its receiver ends that connection on the next pass.
}
} // namespace vornel::bus
