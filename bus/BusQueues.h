#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include <juce_core/juce_core.h>

// What waits between the bus worker and the rest of the process: work for the broker that any
// thread queues and the worker sends (the outbox), and what the worker received for this
// process's instances, which the message thread carries out (the inbox). Each queue holds at
// most `capacity` elements; what does not fit is counted as dropped and never sent or run.
namespace vornel::bus
{
constexpr size_t queueCapacity = 256;

struct OutgoingCommand
{
    juce::String targetId, type, requestId;
    juce::var payload;
};

struct OutgoingHydrationRequest
{
    juce::String targetId, requestId; // targetId is the transport id
    uint32_t requiredRevision = 0;
};

struct OutgoingHydrationResponse
{
    juce::String destinationEndpoint, instanceId, requestId;
    uint32_t requiredRevision = 0, responseRevision = 0;
    juce::var hydration;
};

struct IncomingCommand
{
    juce::String targetId, type, requestId, sourceEndpoint;
    juce::var payload;
};

struct IncomingHydrationRequest
{
    juce::String sourceEndpoint, instanceId, requestId;
    uint32_t requiredRevision = 0;
    int attempts = 0;
};

class BusOutbox
{
public:
    struct Taken
    {
        std::vector<OutgoingCommand> commands;
        std::vector<OutgoingHydrationRequest> hydrationRequests;
        std::vector<OutgoingHydrationResponse> hydrationResponses;
    };

    /** False (and counted as dropped) when the queue is full. */
    bool pushCommand (OutgoingCommand command);
    bool pushHydrationResponse (OutgoingHydrationResponse response);

    /** Runs `body` with the hydration requests (transport id → request) under the outbound
        mutex, for the remote registry's bookkeeping, which must hold it while it records
        the request and its expectation together. */
    template <typename Body>
    auto withHydrationRequests (Body&& body)
    {
        std::lock_guard<std::mutex> lock (mutex);
        return body (hydrationRequests);
    }

    Taken takeAll();
    /** Clears every queue; the commands thrown away count as dropped. */
    void discardAll();

    int64_t dropped() const noexcept { return droppedCount.load(); }
    void countDropped (int64_t n) noexcept { droppedCount.fetch_add (n); }

private:
    std::mutex mutex;
    std::vector<OutgoingCommand> commands;
    std::map<juce::String, OutgoingHydrationRequest> hydrationRequests;
    std::vector<OutgoingHydrationResponse> hydrationResponses;
    std::atomic<int64_t> droppedCount { 0 };
};

class BusInbox
{
public:
    bool pushCommand (IncomingCommand command);
    bool pushHydrationRequest (IncomingHydrationRequest request);

    void take (std::vector<IncomingCommand>& commands, std::vector<IncomingHydrationRequest>& requests);

    int64_t dropped() const noexcept { return droppedCount.load(); }

private:
    std::mutex mutex;
    std::vector<IncomingCommand> commands;
    std::vector<IncomingHydrationRequest> hydrationRequests;
    std::atomic<int64_t> droppedCount { 0 };
};
} // namespace vornel::bus
