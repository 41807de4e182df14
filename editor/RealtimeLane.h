#pragma once

#include <optional>

#include <juce_core/juce_core.h>

// Latest-only delivery of realtime data to the page: at most one script evaluation in flight;
// while one is, newer data merges into a single pending delivery instead of queueing, and a
// page load (new generation) makes every older completion meaningless.
class VornelEQLatestOnlyRealtimeLane
{
public:
    struct Delivery
    {
        juce::String eventName;
        juce::var payload;
        juce::uint64 generation = 0;
    };

    // The delivery to evaluate now, or nothing when it has to wait.
    std::optional<Delivery> submit (const juce::String& eventName, const juce::var& payload);

    // Called when the evaluation of a delivery of the given generation finished; returns the
    // delivery to evaluate next, if any.
    std::optional<Delivery> complete (juce::uint64 deliveryGeneration);

    // A page starts or finishes loading: older completions no longer count, nothing waits.
    void resetForPageLoad();

    static void mergeStructuredFields (Delivery& pending, const Delivery& incoming);

    juce::uint64 getGeneration() const noexcept { return generation; }
    bool isInFlight() const noexcept { return inFlight; }
    bool hasPending() const noexcept { return pending.has_value(); }
    const std::optional<Delivery>& getPending() const noexcept { return pending; }
    juce::uint64 getSubmitted() const noexcept { return submitted; }
    juce::uint64 getStarted() const noexcept { return started; }
    juce::uint64 getCompleted() const noexcept { return completed; }
    juce::uint64 getSuperseded() const noexcept { return superseded; }

private:
    bool inFlight = false;
    std::optional<Delivery> pending;
    juce::uint64 generation = 1;
    juce::uint64 submitted = 0, started = 0, completed = 0, superseded = 0;
};
