/*
 * Runs the lane's state machine. submit starts a delivery when nothing is in flight and otherwise
 * parks it in the single pending slot. complete hands the parked delivery on, leaving the lane in
 * flight, or clears the flag. The caller passes complete the generation the delivery carried.
 * resetForPageLoad moves that generation so completions belonging to the old page are ignored. The
 * counters only grow.
 */
#include "editor/RealtimeLane.h"

std::optional<VornelEQLatestOnlyRealtimeLane::Delivery> VornelEQLatestOnlyRealtimeLane::submit (const juce::String& eventName, const juce::var& payload)
{
    ++submitted;
    Delivery delivery { eventName, payload, generation };

    if (! inFlight)
    {
        inFlight = true;
        ++started;
        return delivery;
    }

    if (pending.has_value())
    {
        ++superseded;
        // Same event with object payloads on both sides merge so later fields win; anything else
        // replaces the pending delivery outright.
        mergeStructuredFields (*pending, delivery);
    }
    else
    {
        pending = std::move (delivery);
    }
    return std::nullopt;
}

std::optional<VornelEQLatestOnlyRealtimeLane::Delivery> VornelEQLatestOnlyRealtimeLane::complete (juce::uint64 deliveryGeneration)
{
    // A completion from before the last page load, or with nothing in flight, changes nothing, so
    // an old page's callback cannot start a delivery.
    if (deliveryGeneration != generation || ! inFlight)
        return std::nullopt;

    ++completed;
    if (pending.has_value())
    {
        auto next = std::move (*pending);
        pending.reset();
        ++started;
        return next;
    }
    inFlight = false;
    return std::nullopt;
}

void VornelEQLatestOnlyRealtimeLane::resetForPageLoad()
{
    ++generation;
    inFlight = false;
    pending.reset();
}

void VornelEQLatestOnlyRealtimeLane::mergeStructuredFields (Delivery& pending, const Delivery& incoming)
{
    auto* pendingObject = pending.payload.getDynamicObject();
    auto* incomingObject = incoming.payload.getDynamicObject();

    // Both must be objects: a non-object payload of the same event simply replaces the pending
    // one.
    if (pending.eventName == incoming.eventName && pendingObject != nullptr && incomingObject != nullptr)
    {
        // The pending object may be shared with whoever built it: merge into a copy.
        auto merged = pendingObject->clone();
        for (const auto& property : incomingObject->getProperties())
            merged->setProperty (property.name, property.value);
        pending.payload = juce::var (merged.get());
    }
    else
    {
        pending.eventName = incoming.eventName;
        pending.payload = incoming.payload;
    }
    pending.generation = incoming.generation;
}
