/*
 * Builds the bus's frames as JSON objects and reads received frames back into plain structs. Every
 * builder goes through Builder, which sets "v", "kind" and "epoch" first and then adds fields in
 * the order of its with calls. The broker's forwarded frames reuse the client kinds "command",
 * "hydrate_request" and "hydrate_response" and differ by carrying "sourceEndpoint". That is why
 * the readers take a flag saying which form to expect. Readers check each field's type and length
 * through identifier and requestIdOf, and deep-copy any nested value they keep.
 */
#include "bus/BusMessages.h"

#include "bus/BusFrameCodec.h"

namespace vornel::bus::messages
{
namespace
{
struct Builder
{
    // object is declared before frame, so it is set first and frame can take it. frame owns the
    // DynamicObject through its reference count. object is a raw alias for setProperty and stays
    // valid while the Builder or a copy of frame lives.
    Builder (const char* kind, const juce::String& epoch) : object (new juce::DynamicObject()), frame (object)
    {
        object->setProperty ("v", 1);
        object->setProperty ("kind", kind);
        object->setProperty ("epoch", epoch);
    }

    Builder& with (const char* key, const juce::var& value)
    {
        object->setProperty (key, value);
        return *this;
    }

    juce::DynamicObject* object;
    juce::var frame;
};

// Turns the removed ids into a JSON array of strings for registryDelta.
juce::var textList (const juce::StringArray& texts)
{
    juce::Array<juce::var> list;
    for (const auto& t : texts)
        list.add (t);
    return list;
}

// A text field, trimmed, when it is a valid identifier of at most maxLength.
std::optional<juce::String> identifier (const juce::var& frame, const char* key, int maxLength)
{
    // A missing key gives a void var, and a number or object fails the string test, so both reject
    // the field.
    const auto value = frame.getProperty (key, {});
    if (! value.isString())
        return std::nullopt;
    // Because of the trim, "  abc " is accepted as "abc", while an all-space value trims to empty
    // and is refused.
    const auto text = value.toString().trim();
    if (! isValidIdentifier (text, maxLength))
        return std::nullopt;
    return text;
}

// An optional request id: empty, or a valid identifier.
std::optional<juce::String> requestIdOf (const juce::var& frame)
{
    // The default here is an empty string, so a missing requestId reads as empty and is accepted.
    // A present non-string, such as 5, rejects the whole frame.
    const auto value = frame.getProperty ("requestId", juce::String());
    if (! value.isString())
        return std::nullopt;
    const auto text = value.toString().trim();
    if (text.isNotEmpty() && ! isValidIdentifier (text, limits::instanceId))
        return std::nullopt;
    return text;
}
} // namespace

juce::var hello (const juce::String& epoch, const juce::String& token, const juce::String& endpoint, int pid, uint32_t uid)
{
    // uid goes out as int64, so ids above 2147483647 stay positive on the wire.
    return Builder ("hello", epoch).with ("token", token).with ("endpoint", endpoint).with ("pid", pid).with ("uid", (juce::int64) uid).frame;
}

juce::var ping (const juce::String& epoch) { return Builder ("ping", epoch).frame; }

juce::var registry (const juce::String& epoch, const juce::String& endpoint, const juce::Array<juce::var>& instances)
{
    return Builder ("registry", epoch).with ("endpoint", endpoint).with ("instances", instances).frame;
}

juce::var command (const juce::String& epoch, const juce::String& targetId, const juce::String& type, const juce::var& payload, const juce::String& requestId)
{
    return Builder ("command", epoch).with ("targetId", targetId).with ("type", type).with ("payload", payload).with ("requestId", requestId).frame;
}

juce::var hydrateRequest (const juce::String& epoch, const juce::String& targetId, const juce::String& requestId, uint32_t requiredRevision)
{
    return Builder ("hydrate_request", epoch).with ("targetId", targetId).with ("requestId", requestId)
        .with ("requiredRevision", (juce::int64) requiredRevision).frame;
}

juce::var hydrateResponse (const juce::String& epoch, const juce::String& destinationEndpoint, const juce::String& instanceId,
                           const juce::String& requestId, uint32_t responseRevision, const juce::var& hydration)
{
    return Builder ("hydrate_response", epoch).with ("destinationEndpoint", destinationEndpoint).with ("instanceId", instanceId)
        .with ("requestId", requestId).with ("responseRevision", (juce::int64) responseRevision).with ("hydration", hydration).frame;
}

juce::var helloAck (const juce::String& epoch) { return Builder ("hello_ack", epoch).frame; }

juce::var registryAll (const juce::String& epoch, const juce::Array<juce::var>& entries)
{
    return Builder ("registry_all", epoch).with ("instances", entries).frame;
}

juce::var registryDelta (const juce::String& epoch, const juce::String& endpoint, const juce::Array<juce::var>& instances, const juce::StringArray& removedIds)
{
    return Builder ("registry_delta", epoch).with ("endpoint", endpoint).with ("instances", instances).with ("removedIds", textList (removedIds)).frame;
}

juce::var registryRemoveEndpoint (const juce::String& epoch, const juce::String& endpoint)
{
    return Builder ("registry_remove_endpoint", epoch).with ("endpoint", endpoint).frame;
}

juce::var forwardedCommand (const juce::String& epoch, const juce::String& sourceEndpoint, const juce::String& targetId, const juce::String& type,
                            const juce::var& payload, const juce::String& requestId)
{
    return Builder ("command", epoch).with ("sourceEndpoint", sourceEndpoint).with ("targetId", targetId).with ("type", type)
        .with ("payload", payload).with ("requestId", requestId).frame;
}

juce::var forwardedHydrateRequest (const juce::String& epoch, const juce::String& sourceEndpoint, const juce::String& targetId,
                                   const juce::String& requestId, uint32_t requiredRevision)
{
    return Builder ("hydrate_request", epoch).with ("sourceEndpoint", sourceEndpoint).with ("targetId", targetId).with ("requestId", requestId)
        .with ("requiredRevision", (juce::int64) requiredRevision).frame;
}

juce::var forwardedHydrateResponse (const juce::String& epoch, const juce::String& sourceEndpoint, const juce::String& instanceId,
                                    const juce::String& requestId, uint32_t responseRevision, const juce::var& hydration)
{
    return Builder ("hydrate_response", epoch).with ("sourceEndpoint", sourceEndpoint).with ("instanceId", instanceId).with ("requestId", requestId)
        .with ("responseRevision", (juce::int64) responseRevision).with ("hydration", hydration).frame;
}

bool hasVersionOne (const juce::var& frame)
{
    const auto v = frame.getProperty ("v", {});
    // Only integer types pass. A value held as a double fails even when it equals 1.
    return (v.isInt() || v.isInt64()) && (juce::int64) v == 1;
}

bool isObject (const juce::var& value) { return value.getDynamicObject() != nullptr && ! value.isArray(); }

juce::var withoutHydration (const juce::var& snapshot)
{
    // clone makes a deep copy, so removing "hydration" leaves the caller's snapshot untouched. A
    // snapshot that is not an object comes back as an unchanged copy.
    auto copy = snapshot.clone();
    if (auto* object = copy.getDynamicObject())
        object->removeProperty ("hydration");
    return copy;
}

uint32_t readRevision (const juce::var& value)
{
    if (! (value.isInt() || value.isInt64()))
        return 0;
    const auto n = (juce::int64) value;
    // Values out of range read as 0: -1 and 4294967296 give 0, while 7 gives 7. So does any value
    // that is not an integer.
    return n >= 0 && n <= (juce::int64) 0xffffffffu ? (uint32_t) n : 0u;
}

std::optional<Hello> readHello (const juce::var& frame)
{
    const auto token = frame.getProperty ("token", {});
    const auto uid = frame.getProperty ("uid", {});
    const auto endpoint = frame.getProperty ("endpoint", {});
    // The token only has to be a string; its value is not checked here.
    if (! token.isString() || ! (uid.isInt() || uid.isInt64()) || (juce::int64) uid < 0 || ! endpoint.isString()
        || ! isValidIdentifier (endpoint.toString(), limits::endpointId))
        return std::nullopt;
    return Hello { token.toString(), endpoint.toString(), (uint32_t) (juce::int64) uid };
}

std::optional<Command> readCommand (const juce::var& frame, bool sourceRequired)
{
    Command c;
    // Only forwarded commands name their sender. A command as a client sends it has no
    // sourceEndpoint and is read with sourceRequired false.
    if (sourceRequired)
    {
        const auto source = identifier (frame, "sourceEndpoint", limits::endpointId);
        if (! source)
            return std::nullopt;
        c.sourceEndpoint = *source;
    }
    const auto target = identifier (frame, "targetId", limits::instanceId);
    const auto type = identifier (frame, "type", limits::commandType);
    const auto requestId = requestIdOf (frame);
    if (! target || ! type || ! requestId)
        return std::nullopt;
    c.targetId = *target;
    c.type = *type;
    c.requestId = *requestId;
    // A deep copy, so the Command keeps no reference into the parsed frame. A missing payload
    // stays void.
    c.payload = frame.getProperty ("payload", {}).clone();
    return c;
}

std::optional<HydrateRequest> readHydrateRequest (const juce::var& frame, bool sourceRequired)
{
    HydrateRequest r;
    if (sourceRequired)
    {
        const auto source = identifier (frame, "sourceEndpoint", limits::endpointId);
        if (! source)
            return std::nullopt;
        r.sourceEndpoint = *source;
    }
    const auto target = identifier (frame, "targetId", limits::instanceId);
    // Unlike a command, a hydrate request must carry a non-empty request id.
    const auto requestId = identifier (frame, "requestId", limits::instanceId);
    if (! target || ! requestId)
        return std::nullopt;
    r.targetId = *target;
    r.requestId = *requestId;
    // A missing or malformed revision reads as 0.
    r.requiredRevision = readRevision (frame.getProperty ("requiredRevision", {}));
    return r;
}

std::optional<HydrateResponse> readHydrateResponse (const juce::var& frame, bool forwarded)
{
    HydrateResponse r;
    // The peer comes from destinationEndpoint on a client's response and from sourceEndpoint on a
    // forwarded one. The other member stays empty.
    const auto peer = identifier (frame, forwarded ? "sourceEndpoint" : "destinationEndpoint", limits::endpointId);
    const auto instance = identifier (frame, "instanceId", limits::instanceId);
    const auto requestId = identifier (frame, "requestId", limits::instanceId);
    const auto hydration = frame.getProperty ("hydration", {});
    // Arrays and scalars are refused as hydration; only an object is kept.
    if (! peer || ! instance || ! requestId || ! isObject (hydration))
        return std::nullopt;
    (forwarded ? r.sourceEndpoint : r.destinationEndpoint) = *peer;
    r.instanceId = *instance;
    r.requestId = *requestId;
    r.responseRevision = readRevision (frame.getProperty ("responseRevision", {}));
    r.hydration = hydration.clone();
    return r;
}
} // namespace vornel::bus::messages
