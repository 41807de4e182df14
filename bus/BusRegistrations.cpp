/*
 * Keeps each local instance's callbacks in a map keyed by trimmed id, and lets any thread remove
 * them while their callbacks may still be running. A call into a callback first looks up the
 * registration under the map mutex and copies its shared pointer out. It then takes a Lease, which
 * counts the call only while the registration is alive, and copies the callback under the
 * registration's own mutex so the callback runs unlocked. Remove, replace, rename and clear detach
 * a registration from the map first, then retire it: its callbacks are cleared and the call waits
 * until no counted call remains. publish caches one lean snapshot per registration and rebuilds
 * only those whose revision moved or that are dirty, while PendingRegistry holds a single unsent
 * registry.
 */
#include "bus/BusRegistrations.h"

#include "bus/BusFrameCodec.h"

#include <algorithm>
#include <optional>

namespace vornel::bus
{
// Shared by the map, by every Lease and by publish's copy of the list; its own mutex guards every
// field, so a holder can outlive removal from the map and still see alive turn false.
struct BusRegistrations::Registration
{
    std::mutex mutex;
    std::condition_variable idle;
    // Number of counted Leases in flight; retire waits on idle until this reaches zero.
    int64_t activeCallbacks = 0;
    bool alive = true;
    bool dirty = true; // a new registration is always published
    // Set by the first stored snapshot; until then publish leaves the registration out of the list
    // it returns.
    bool hasSnapshot = false;
    juce::String instanceId;
    // Revision of publishedSnapshot, and the fallback that currentRevision and publish use when
    // there is no revision callback.
    uint32_t publishedRevision = 0;
    juce::var publishedSnapshot;
    RevisionCallback revision;
    SnapshotCallback snapshot;
    HydrationCallback hydration;
    CommandCallback command;
};

namespace
{
// Registrations whose callback runs on this thread now: retiring one of them from inside its
// own callback must not wait for itself. Plain arrays: a thread-local with a destructor in a
// plug-in's library runs at thread exit into the loader's own clean-up of that library's
// thread storage.
constexpr int maxNestedCallbacks = 16;
thread_local const void* activeRegistrationCallbacks[maxNestedCallbacks];
thread_local int activeRegistrationCallbackCount = 0;

struct ActiveRegistrationCallbackScope
{
    explicit ActiveRegistrationCallbackScope (const void* r)
    {
        // Past 16 nested scopes the pointer is not stored, but the count still rises so the
        // destructor's decrement stays paired; isInsideCallbackOf does not find such a
        // registration.
        if (activeRegistrationCallbackCount < maxNestedCallbacks)
            activeRegistrationCallbacks[activeRegistrationCallbackCount] = r;
        ++activeRegistrationCallbackCount;
    }
    ~ActiveRegistrationCallbackScope() { --activeRegistrationCallbackCount; }
};

// Scans only the stored entries, because the count may exceed the array's size.
bool isInsideCallbackOf (const void* r)
{
    for (int i = 0; i < std::min (activeRegistrationCallbackCount, maxNestedCallbacks); ++i)
        if (activeRegistrationCallbacks[i] == r)
            return true;
    return false;
}
} // namespace

// One running callback of a registration that was alive when the lease was taken.
struct BusRegistrations::Lease
{
    explicit Lease (std::shared_ptr<Registration> r) : registration (std::move (r))
    {
        std::lock_guard<std::mutex> lock (registration->mutex);
        // counted is fixed here: a registration already retired gives an uncounted lease whose
        // take returns empty callbacks, so retire never waits on it.
        counted = registration->alive;
        if (counted)
            ++registration->activeCallbacks;
    }

    ~Lease()
    {
        if (! counted)
            return;
        std::lock_guard<std::mutex> lock (registration->mutex);
        // The last counted callback to finish wakes every retire waiting on idle.
        if (--registration->activeCallbacks == 0)
            registration->idle.notify_all();
    }

    // A copy of the callback while the registration lives, so it runs without the lock.
    template <typename Callback>
    Callback take (Callback Registration::*member) const
    {
        if (! counted)
            return {};
        std::lock_guard<std::mutex> lock (registration->mutex);
        // alive is checked again because retire may run between the constructor and take.
        return registration->alive ? (*registration).*member : Callback {};
    }

    std::shared_ptr<Registration> registration;
    bool counted = false;
};

// Retires every registration, so destruction waits for callbacks running on other threads.
BusRegistrations::~BusRegistrations() { clear(); }

// Callers release the map mutex before calling this, so a callback that calls add or remove while
// retire waits does not block on that mutex.
void BusRegistrations::retire (const std::shared_ptr<Registration>& registration)
{
    if (registration == nullptr)
        return;
    std::unique_lock<std::mutex> lock (registration->mutex);
    registration->alive = false;
    // This releases the registration's own copies of the callbacks now; a copy that a Lease
    // already took lives until its call returns.
    registration->revision = {};
    registration->snapshot = {};
    registration->hydration = {};
    registration->command = {};

    // A thread running one of this registration's callbacks would wait on its own Lease forever,
    // so here the wait is skipped, and callbacks of it on other threads are not waited for either.
    if (! isInsideCallbackOf (registration.get()))
        registration->idle.wait (lock, [&] { return registration->activeCallbacks == 0; });
}

bool BusRegistrations::add (const juce::String& instanceId, RevisionCallback revision, SnapshotCallback snapshot,
                            HydrationCallback hydration, CommandCallback command)
{
    // Ids are trimmed here, in remove and in rename, but not in contains, deliverCommand,
    // buildHydration or currentRevision, which need the stored form.
    const auto id = instanceId.trim();
    if (! isValidIdentifier (id, limits::instanceId))
        return false;

    // The registration is complete before it enters the map, so no lookup sees it without
    // callbacks.
    auto registration = std::make_shared<Registration>();
    registration->instanceId = id;
    registration->revision = std::move (revision);
    registration->snapshot = std::move (snapshot);
    registration->hydration = std::move (hydration);
    registration->command = std::move (command);

    std::shared_ptr<Registration> replaced;
    {
        std::lock_guard<std::mutex> lock (mutex);
        // operator[] creates the slot for a new id; any old occupant is moved out and retired
        // after the map lock is released.
        auto& slot = registrations[id];
        replaced = std::move (slot);
        slot = std::move (registration);
    }
    retire (replaced);
    return true;
}

bool BusRegistrations::remove (const juce::String& instanceId)
{
    std::shared_ptr<Registration> removed;
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto it = registrations.find (instanceId.trim());
        if (it == registrations.end())
            return false;
        removed = std::move (it->second);
        registrations.erase (it);
    }
    retire (removed);
    return true;
}

bool BusRegistrations::rename (const juce::String& oldId, const juce::String& newId)
{
    const auto from = oldId.trim(), to = newId.trim();
    // Only the new id is validated; renaming to the same id returns false and changes nothing.
    if (! isValidIdentifier (to, limits::instanceId) || from == to)
        return false;

    std::shared_ptr<Registration> displaced;
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto it = registrations.find (from);
        if (it == registrations.end())
            return false;
        auto moving = std::move (it->second);
        registrations.erase (it);
        {
            std::lock_guard<std::mutex> registrationLock (moving->mutex);
            moving->instanceId = to;
            // dirty makes the next publish rebuild the snapshot with the new instanceId even when
            // the revision is unchanged.
            moving->dirty = true;
        }
        auto& slot = registrations[to];
        displaced = std::move (slot);
        slot = std::move (moving);
    }
    retire (displaced);
    return true;
}

void BusRegistrations::clear()
{
    std::map<juce::String, std::shared_ptr<Registration>> all;
    {
        std::lock_guard<std::mutex> lock (mutex);
        // Swapping empties the map under the lock, so the retires below run unlocked, and anything
        // added meanwhile stays in the emptied map.
        all.swap (registrations);
    }
    for (const auto& entry : all)
        retire (entry.second);
}

int BusRegistrations::size() const
{
    std::lock_guard<std::mutex> lock (mutex);
    return (int) registrations.size();
}

bool BusRegistrations::contains (const juce::String& instanceId) const
{
    std::lock_guard<std::mutex> lock (mutex);
    // Exact match: the id is not trimmed here.
    return registrations.count (instanceId) > 0;
}

bool BusRegistrations::deliverCommand (const juce::String& instanceId, const juce::String& type, const juce::var& payload, const juce::String& requestId)
{
    std::shared_ptr<Registration> registration;
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto it = registrations.find (instanceId);
        if (it == registrations.end())
            return false;
        registration = it->second;
    }
    // Returns true even when the registration was retired after the lookup, in which case the
    // command is not run.
    Lease lease (registration);
    if (auto command = lease.take (&Registration::command))
    {
        // Marks this registration as running on this thread, so a remove issued from inside the
        // command does not wait for itself.
        ActiveRegistrationCallbackScope scope (registration.get());
        command (type, payload, requestId);
    }
    return true;
}

juce::var BusRegistrations::buildHydration (const juce::String& instanceId)
{
    std::shared_ptr<Registration> registration;
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto it = registrations.find (instanceId);
        if (it == registrations.end())
            return {};
        registration = it->second;
    }
    Lease lease (registration);
    if (auto hydration = lease.take (&Registration::hydration))
    {
        ActiveRegistrationCallbackScope scope (registration.get());
        // The Lease outlives hydration(), so a retire on another thread waits until it returns.
        return hydration();
    }
    return {};
}

std::optional<uint32_t> BusRegistrations::currentRevision (const juce::String& instanceId)
{
    std::shared_ptr<Registration> registration;
    {
        std::lock_guard<std::mutex> lock (mutex);
        const auto it = registrations.find (instanceId);
        if (it == registrations.end())
            return std::nullopt;
        registration = it->second;
    }
    Lease lease (registration);
    if (auto revision = lease.take (&Registration::revision))
    {
        ActiveRegistrationCallbackScope scope (registration.get());
        return revision();
    }
    // Reached with no revision callback, or when the registration was retired after the lookup.
    std::lock_guard<std::mutex> lock (registration->mutex);
    return registration->publishedRevision;
}

juce::var BusRegistrations::publish (bool forceList)
{
    // Copying the pointers lets callbacks run without the map lock; a registration removed during
    // the loop fails its Lease or the later alive check.
    std::vector<std::shared_ptr<Registration>> all;
    {
        std::lock_guard<std::mutex> lock (mutex);
        for (const auto& entry : registrations)
            all.push_back (entry.second);
    }

    bool rebuilt = false;
    for (const auto& registration : all)
    {
        Lease lease (registration);
        if (! lease.counted)
            continue;
        ActiveRegistrationCallbackScope scope (registration.get());

        std::optional<uint32_t> reported;
        if (auto revisionCallback = lease.take (&Registration::revision))
            reported = revisionCallback();

        uint32_t revision = 0;
        bool unchanged = false;
        {
            std::lock_guard<std::mutex> lock (registration->mutex);
            revision = reported.value_or (registration->publishedRevision);
            // Example: a callback reporting 7 against publishedRevision 7, with a snapshot stored
            // and dirty false, is skipped; reporting 8, or being new (dirty, no snapshot), leads
            // to a rebuild.
            unchanged = revision == registration->publishedRevision && registration->hasSnapshot && ! registration->dirty;
        }
        if (unchanged)
            continue;

        const auto snapshotCallback = lease.take (&Registration::snapshot);
        if (! snapshotCallback)
            continue;
        auto built = snapshotCallback();
        // Counted even when the result is discarded below.
        builds.fetch_add (1);
        auto* source = built.getDynamicObject();
        // A void, primitive or array result keeps the previous snapshot and revision, so the same
        // registration is tried again next time.
        if (source == nullptr || built.isArray())
            continue;

        // Lean: no hydration, and the bare id and revision the registry speaks of.
        auto* lean = new juce::DynamicObject();
        // The var owns lean from here, so every continue below releases it.
        juce::var leanVar (lean);
        for (const auto& property : source->getProperties())
            if (property.name.toString() != "hydration")
                lean->setProperty (property.name, property.value);

        std::lock_guard<std::mutex> lock (registration->mutex);
        // Rechecked because a retire may have run during the snapshot callback; nothing is stored
        // for a retired registration.
        if (! registration->alive)
            continue;
        // These overwrite any instanceId or previewRevision properties the snapshot itself
        // carried.
        lean->setProperty ("instanceId", registration->instanceId);
        lean->setProperty ("previewRevision", (juce::int64) revision);
        registration->publishedSnapshot = leanVar;
        registration->publishedRevision = revision;
        registration->dirty = false;
        registration->hasSnapshot = true;
        rebuilt = true;
    }

    // rebuilt is true only when this call stored at least one snapshot.
    if (! rebuilt && ! forceList)
        return {};

    juce::Array<juce::var> list;
    for (const auto& registration : all)
    {
        std::lock_guard<std::mutex> lock (registration->mutex);
        if (! registration->alive || ! registration->hasSnapshot)
            continue;
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("instanceId", registration->instanceId);
        entry->setProperty ("revision", (juce::int64) registration->publishedRevision);
        // The list gets a deep copy, and the cached snapshot stays with the registration.
        entry->setProperty ("snapshot", registration->publishedSnapshot.clone());
        list.add (juce::var (entry));
    }
    return list;
}

bool PendingRegistry::store (juce::var registry)
{
    std::lock_guard<std::mutex> lock (mutex);
    // Only a store over a non-void pending value counts as a drop.
    const bool replaced = ! pending.isVoid();
    if (replaced)
        droppedCount.fetch_add (1);
    pending = std::move (registry);
    return replaced;
}

juce::var PendingRegistry::take()
{
    std::lock_guard<std::mutex> lock (mutex);
    // Resetting to void leaves nothing pending, so the next store counts no drop.
    auto taken = std::move (pending);
    pending = juce::var();
    return taken;
}
} // namespace vornel::bus
