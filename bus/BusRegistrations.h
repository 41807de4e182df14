#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <juce_core/juce_core.h>

// The instances of this process as the bus knows them: their callbacks, and the lean
// snapshots published for other processes. Callbacks run on the message thread; an instance
// may be unregistered from any thread, and unregistering waits until no callback of that
// instance runs any more, so the instance can be destroyed right after.
namespace vornel::bus
{
class BusRegistrations
{
public:
    using RevisionCallback = std::function<uint32_t()>;
    using SnapshotCallback = std::function<juce::var()>;
    using HydrationCallback = std::function<juce::var()>;
    using CommandCallback = std::function<void (const juce::String& type, const juce::var& payload, const juce::String& requestId)>;

    ~BusRegistrations();

    /** False (ignored) when the trimmed id is not a valid identifier of at most 192 characters.
        An earlier registration of the id is replaced and retired. */
    bool add (const juce::String& instanceId, RevisionCallback revision, SnapshotCallback snapshot,
              HydrationCallback hydration, CommandCallback command);
    bool remove (const juce::String& instanceId);
    /** Moves a registration to a new valid id, retiring one that held it; marks it dirty. */
    bool rename (const juce::String& oldId, const juce::String& newId);
    /** Retires everything (shutdown). */
    void clear();

    int size() const;
    bool contains (const juce::String& instanceId) const;

    /** Calls the instance's command callback; false when it is not registered (dropped). */
    bool deliverCommand (const juce::String& instanceId, const juce::String& type, const juce::var& payload, const juce::String& requestId);
    /** The instance's hydration callback's result, or void. */
    juce::var buildHydration (const juce::String& instanceId);
    /** Revision the instance reports now (its published one when it has no callback). */
    std::optional<uint32_t> currentRevision (const juce::String& instanceId);

    /** Rebuilds the lean snapshots of instances whose revision changed or that are dirty.
        Returns the registry to send ("instanceId", "revision", "snapshot" per instance), or
        void when nothing changed and forceList is false. */
    juce::var publish (bool forceList);

    /** Rebuilds of snapshots so far, for diagnosis and tests. */
    uint64_t snapshotBuilds() const noexcept { return builds.load(); }

private:
    struct Registration;
    struct Lease;
    static void retire (const std::shared_ptr<Registration>& registration);

    mutable std::mutex mutex;
    std::map<juce::String, std::shared_ptr<Registration>> registrations;
    std::atomic<uint64_t> builds { 0 };
};

/** The newest registry waiting for the worker to send it. A newer one replaces an unsent one,
    which counts as dropped: only the latest list matters to the other processes. */
class PendingRegistry
{
public:
    /** True when an unsent registry was replaced. */
    bool store (juce::var registry);
    /** The registry to send, or void when none is pending. */
    juce::var take();
    int64_t dropped() const noexcept { return droppedCount.load(); }

private:
    std::mutex mutex;
    juce::var pending;
    std::atomic<int64_t> droppedCount { 0 };
};
} // namespace vornel::bus
