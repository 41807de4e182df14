#pragma once

#include <cstdint>
#include <optional>

#include <juce_core/juce_core.h>

// Every message of the instance bus: how each is built, with its fields in their order, and
// how each is read back with the checks a receiver makes before trusting it. Readers return
// nothing for a frame that fails a check; the caller counts it as rejected.
namespace vornel::bus::messages
{
// Client to broker
juce::var hello (const juce::String& epoch, const juce::String& token, const juce::String& endpoint, int pid, uint32_t uid);
juce::var ping (const juce::String& epoch);
juce::var registry (const juce::String& epoch, const juce::String& endpoint, const juce::Array<juce::var>& instances);
juce::var command (const juce::String& epoch, const juce::String& targetId, const juce::String& type, const juce::var& payload, const juce::String& requestId);
juce::var hydrateRequest (const juce::String& epoch, const juce::String& targetId, const juce::String& requestId, uint32_t requiredRevision);
juce::var hydrateResponse (const juce::String& epoch, const juce::String& destinationEndpoint, const juce::String& instanceId,
                           const juce::String& requestId, uint32_t responseRevision, const juce::var& hydration);

// Broker to client
juce::var helloAck (const juce::String& epoch);
juce::var registryAll (const juce::String& epoch, const juce::Array<juce::var>& entries);
juce::var registryDelta (const juce::String& epoch, const juce::String& endpoint, const juce::Array<juce::var>& instances, const juce::StringArray& removedIds);
juce::var registryRemoveEndpoint (const juce::String& epoch, const juce::String& endpoint);
juce::var forwardedCommand (const juce::String& epoch, const juce::String& sourceEndpoint, const juce::String& targetId, const juce::String& type,
                            const juce::var& payload, const juce::String& requestId);
juce::var forwardedHydrateRequest (const juce::String& epoch, const juce::String& sourceEndpoint, const juce::String& targetId,
                                   const juce::String& requestId, uint32_t requiredRevision);
juce::var forwardedHydrateResponse (const juce::String& epoch, const juce::String& sourceEndpoint, const juce::String& instanceId,
                                    const juce::String& requestId, uint32_t responseRevision, const juce::var& hydration);

/** "v" is the integer 1. */
bool hasVersionOne (const juce::var& frame);

struct Hello
{
    juce::String token, endpoint;
    uint32_t uid = 0;
};
/** A hello with a token, a valid endpoint (at most 80) and a user id; "pid" is not checked. */
std::optional<Hello> readHello (const juce::var& frame);

struct Command
{
    juce::String sourceEndpoint, targetId, type, requestId;
    juce::var payload;
};
/** Target (at most 192), type (at most 96) trimmed and valid; the request id may be empty,
    else it must be valid (at most 192). With sourceRequired, a valid "sourceEndpoint" too. */
std::optional<Command> readCommand (const juce::var& frame, bool sourceRequired);

struct HydrateRequest
{
    juce::String sourceEndpoint, targetId, requestId;
    uint32_t requiredRevision = 0;
};
std::optional<HydrateRequest> readHydrateRequest (const juce::var& frame, bool sourceRequired);

struct HydrateResponse
{
    juce::String sourceEndpoint, destinationEndpoint, instanceId, requestId;
    uint32_t responseRevision = 0;
    juce::var hydration;
};
/** From a client (destinationEndpoint required) or forwarded by the broker (sourceEndpoint
    required); the hydration must be an object. */
std::optional<HydrateResponse> readHydrateResponse (const juce::var& frame, bool forwarded);

/** A JSON object (not an array, not a scalar). */
bool isObject (const juce::var& value);
/** A deep copy of an instance's snapshot without its "hydration": the full parameter set
    travels only on request. */
juce::var withoutHydration (const juce::var& snapshot);

/** A revision as the wire carries it: an unsigned 32-bit integer; anything else reads as 0. */
uint32_t readRevision (const juce::var& value);
} // namespace vornel::bus::messages
