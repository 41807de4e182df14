/*
 * Implements the bounded, mutex-guarded queues between the bus worker and the rest of the process.
 * Producers push under the lock, and the consumer takes everything at once by swapping containers,
 * so the lock is held only for the swap.
 */
#include "bus/BusQueues.h"

namespace vornel::bus
{
namespace
{
template <typename T>
bool pushBounded (std::vector<T>& queue, T&& element, std::atomic<int64_t>& dropped)
{
    // At 256 elements a push is refused and counted in the queue's shared dropped counter.
    if (queue.size() >= queueCapacity)
    {
        dropped.fetch_add (1);
        return false;
    }
    queue.push_back (std::move (element));
    return true;
}
} // namespace

bool BusOutbox::pushCommand (OutgoingCommand command)
{
    std::lock_guard<std::mutex> lock (mutex);
    return pushBounded (commands, std::move (command), droppedCount);
}

bool BusOutbox::pushHydrationResponse (OutgoingHydrationResponse response)
{
    std::lock_guard<std::mutex> lock (mutex);
    return pushBounded (hydrationResponses, std::move (response), droppedCount);
}

BusOutbox::Taken BusOutbox::takeAll()
{
    Taken taken;
    std::lock_guard<std::mutex> lock (mutex);
    taken.commands.swap (commands);
    taken.hydrationResponses.swap (hydrationResponses);
    // The map keys requests by transport id, so they come out in key order with at most one per
    // id.
    for (auto& [id, request] : hydrationRequests)
        taken.hydrationRequests.push_back (std::move (request));
    hydrationRequests.clear();
    return taken;
}

void BusOutbox::discardAll()
{
    std::lock_guard<std::mutex> lock (mutex);
    // Only the commands add to the dropped count; the cleared requests and responses are not
    // counted.
    droppedCount.fetch_add ((int64_t) commands.size());
    commands.clear();
    hydrationRequests.clear();
    hydrationResponses.clear();
}

bool BusInbox::pushCommand (IncomingCommand command)
{
    std::lock_guard<std::mutex> lock (mutex);
    return pushBounded (commands, std::move (command), droppedCount);
}

bool BusInbox::pushHydrationRequest (IncomingHydrationRequest request)
{
    std::lock_guard<std::mutex> lock (mutex);
    return pushBounded (hydrationRequests, std::move (request), droppedCount);
}

void BusInbox::take (std::vector<IncomingCommand>& takenCommands, std::vector<IncomingHydrationRequest>& takenRequests)
{
    std::lock_guard<std::mutex> lock (mutex);
    // After the swap, the caller's old elements sit in the queues and the clears drop them. The
    // caller gets exactly what was queued, and the queues start empty.
    takenCommands.swap (commands);
    takenRequests.swap (hydrationRequests);
    commands.clear();
    hydrationRequests.clear();
}
} // namespace vornel::bus
