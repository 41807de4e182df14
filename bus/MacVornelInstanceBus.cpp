#include "bus/MacVornelInstanceBus.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include <juce_events/juce_events.h>

#include "bus/BusBroker.h"
#include "bus/BusConfig.h"
#include "bus/BusRegistrations.h"
#include "bus/BusQueues.h"
#include "bus/BusUpstream.h"
#include "bus/BusWake.h"
#include "bus/RemoteRegistry.h"

namespace
{
std::mutex& testSessionMutex()
{
    static std::mutex m;
    return m;
}

juce::String& testSessionOverride()
{
    static juce::String name;
    return name;
}

int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
}
} // namespace

// The worker thread owns the sockets, the election and the broker; the message thread runs
// the instances' callbacks and publishes their snapshots; any thread may report a change.
class MacVornelInstanceBus::Impl : public juce::Thread, private juce::Timer, private juce::AsyncUpdater
{
public:
    Impl()
        : juce::Thread ("VornelEQ Mac instance bus"),
          config (vornel::bus::decideBusConfig (vornel::bus::BusEnvironment::current ([]
          {
              std::lock_guard<std::mutex> lock (testSessionMutex());
              return testSessionOverride();
          }()))),
          remote (config.endpointId, outbox, { topologyVersion, stateVersion }, [this] { wake.signal(); }),
          broker (config, counters),
          upstream (config, counters, [this] (const juce::String& e) { setLastError (e); },
                    { outbox, inbox, remote, pendingRegistry,
                      [this] (const juce::String& id) { return registrations.contains (id); },
                      [this] { scheduleFromWorker(); } })
    {
        broker.onError = [this] (const juce::String& e) { setLastError (e); };
        enabled = config.enabled;
        if (! enabled)
            return;
        alive = true;
        startThread();
    }

    ~Impl() override
    {
        if (! enabled)
            return;
        enabled = false;
        stopTimer();
        {
            std::lock_guard<std::mutex> lock (schedulingMutex);
            alive = false;
            cancelPendingUpdate();
        }
        signalThreadShouldExit();
        wake.signal();
        waitForThreadToExit (-1);
        cancelPendingUpdate();
        registrations.clear();
    }

    void scheduleUpdate()
    {
        std::lock_guard<std::mutex> lock (schedulingMutex);
        if (alive && enabled)
            triggerAsyncUpdate();
    }

    // The message-thread side runs only while this process has instances. A plug-in's JUCE
    // shuts its message manager down when the host removes the last instance, and starts it
    // again for the next one; the bus outlives both. So its timer runs, and its worker posts to
    // the message thread, only while instances are registered: the last one leaves under the
    // scheduling mutex before the message manager can go.
    void instancesChanged (int count)
    {
        if (count > 0)
        {
            if (! isTimerRunning())
                startTimer (timerMs);
            {
                std::lock_guard<std::mutex> lock (schedulingMutex);
                instancesPresent = true;
            }
            scheduleUpdate();
        }
        else
        {
            stopTimer();
            std::lock_guard<std::mutex> lock (schedulingMutex);
            instancesPresent = false;
            cancelPendingUpdate();
        }
    }

    // The worker queued commands or requests for this process's instances: carried out at
    // once rather than at the timer's next tick.
    void scheduleFromWorker()
    {
        std::lock_guard<std::mutex> lock (schedulingMutex);
        if (alive && enabled && instancesPresent)
            triggerAsyncUpdate();
    }

    void setLastError (const juce::String& text)
    {
        std::lock_guard<std::mutex> lock (errorMutex);
        lastError = text;
    }

    juce::String getLastError() const
    {
        std::lock_guard<std::mutex> lock (errorMutex);
        return lastError;
    }

    const vornel::bus::BusConfig config;
    vornel::bus::BusCounters counters;
    vornel::bus::BusRegistrations registrations;
    vornel::bus::PendingRegistry pendingRegistry;
    std::atomic<bool> enabled { false }, dirty { false }, isBroker { false }, updateWanted { false };
    std::atomic<int> clients { 0 };
    std::atomic<uint64_t> topologyVersion { 1 }, stateVersion { 1 };
    vornel::bus::BusOutbox outbox;
    vornel::bus::BusInbox inbox;
    vornel::bus::BusWake wake;
    vornel::bus::RemoteRegistry remote;

private:
    void run() override
    {
        using namespace vornel::bus;
        if (const auto prepared = prepareIpcDirectory (config.ipcDirectory, config.uid); prepared.failed())
        {
            setLastError (prepared.getErrorMessage());
            return; // enabled but never connected
        }

        int64_t lastKick = 0;
        std::vector<int> sockets;
        while (! threadShouldExit())
        {
            const auto now = steadyMs();
            if (dirty.load() && now - lastKick >= 80)
            {
                lastKick = now;
                updateWanted = true; // the message thread's timer picks it up
            }
            upstream.connectIfDue (now, broker);
            broker.service (now);
            isBroker = broker.isBroker();
            clients = broker.clientCount();
            upstream.read (now);
            upstream.drainOutbound();
            upstream.pingIfDue (now);
            sockets.clear();
            sockets.push_back (upstream.getSocket());
            broker.appendSockets (sockets);
            // Sockets and wake-ups end the wait at once; the period only paces the timed
            // duties. Those are frequent while there is a list to publish or a broker to find,
            // and otherwise a heartbeat a second, so an idle session sleeps longer.
            wake.wait (sockets, dirty.load() || ! upstream.isConnected() ? busyPeriodMs : idlePeriodMs);
        }
        upstream.disconnect ({});
        broker.resign();
        remote.clear();
        isBroker = false;
        clients = 0;
    }

    // Every 200 ms, and sooner when the worker asks.
    // Every 200 ms, when the worker asks, and every 80 ms while an instance has changed: the
    // message thread sees a change without waiting for the worker, which may sleep longer than
    // that while the session is idle.
    void timerCallback() override
    {
        const bool changed = dirty.load() && ++dirtyTicks >= 2;
        if (updateWanted.exchange (false) || changed || ++timerTicks % (200 / timerMs) == 0)
        {
            dirtyTicks = 0;
            handleAsyncUpdate();
        }
    }

    void handleAsyncUpdate() override
    {
        std::lock_guard<std::mutex> lock (updateMutex);
        if (! enabled)
            return;
        std::vector<vornel::bus::IncomingCommand> commands;
        std::vector<vornel::bus::IncomingHydrationRequest> requests;
        inbox.take (commands, requests);
        for (const auto& c : commands)
            registrations.deliverCommand (c.targetId, c.type, c.payload, c.requestId);
        for (auto& r : requests)
            answerHydrationRequest (r);

        const bool listDue = dirty.exchange (false);
        auto registry = registrations.publish (listDue);
        if (! registry.isVoid())
        {
            pendingRegistry.store (std::move (registry));
            wake.signal();
        }
    }

    // Another process asked for one of this process's instances in full. The answer must be
    // of one revision throughout; an instance that changes while it is built is asked again
    // at the next update, fifteen times at most.
    void answerHydrationRequest (vornel::bus::IncomingHydrationRequest& request)
    {
        const auto before = registrations.currentRevision (request.instanceId);
        if (! before)
            return; // not (or no longer) an instance of this process
        const auto hydration = registrations.buildHydration (request.instanceId);
        const auto after = registrations.currentRevision (request.instanceId);
        if (hydration.getDynamicObject() != nullptr && ! hydration.isArray() && after == before && *before >= request.requiredRevision)
        {
            if (outbox.pushHydrationResponse ({ request.sourceEndpoint, request.instanceId, request.requestId, request.requiredRevision, *before, hydration }))
                wake.signal();
            return;
        }
        if (++request.attempts < 15 && inbox.pushHydrationRequest (request))
            updateWanted = true; // the next tick, not this very update
    }

public:
    vornel::bus::BusBroker broker;
    vornel::bus::BusUpstream upstream;

private:
    std::mutex schedulingMutex, updateMutex;
    mutable std::mutex errorMutex;
    juce::String lastError;
    bool alive = false, instancesPresent = false;
    static constexpr int timerMs = 40, busyPeriodMs = 15, idlePeriodMs = 100;
    int timerTicks = 0, dirtyTicks = 0;
};

MacVornelInstanceBus& MacVornelInstanceBus::instance()
{
    static MacVornelInstanceBus bus;
    return bus;
}

MacVornelInstanceBus::MacVornelInstanceBus() : impl (std::make_unique<Impl>()) {}
MacVornelInstanceBus::~MacVornelInstanceBus() = default;

void MacVornelInstanceBus::registerInstance (const juce::String& instanceId, RevisionCallback revision, SnapshotCallback snapshot,
                                             HydrationCallback hydration, CommandCallback command)
{
    if (! impl->enabled || ! impl->registrations.add (instanceId, std::move (revision), std::move (snapshot), std::move (hydration), std::move (command)))
        return;
    impl->topologyVersion.fetch_add (1);
    impl->dirty = true;
    impl->instancesChanged (impl->registrations.size());
}

void MacVornelInstanceBus::registerInstance (const juce::String& instanceId, RevisionCallback revision,
                                             SnapshotCallback snapshot, CommandCallback command)
{
    registerInstance (instanceId, std::move (revision), std::move (snapshot), HydrationCallback {}, std::move (command));
}

void MacVornelInstanceBus::unregisterInstance (const juce::String& instanceId)
{
    if (! impl->enabled || ! impl->registrations.remove (instanceId))
        return;
    impl->topologyVersion.fetch_add (1);
    impl->dirty = true;
    impl->instancesChanged (impl->registrations.size());
}

void MacVornelInstanceBus::renameInstance (const juce::String& oldId, const juce::String& newId)
{
    if (! impl->enabled || ! impl->registrations.rename (oldId, newId))
        return;
    impl->topologyVersion.fetch_add (1);
    impl->dirty = true;
    impl->instancesChanged (impl->registrations.size());
}

void MacVornelInstanceBus::notifyInstanceChanged() noexcept
{
    if (impl->enabled.load (std::memory_order_relaxed))
        impl->dirty.store (true, std::memory_order_release);
}

uint64_t MacVornelInstanceBus::getTopologyVersion() const noexcept { return impl->topologyVersion.load(); }
uint64_t MacVornelInstanceBus::getStateVersion() const noexcept { return impl->stateVersion.load(); }

juce::Array<juce::var> MacVornelInstanceBus::getRemoteSnapshots (const juce::String& excludedId, std::map<juce::String, juce::uint64>* knownRevisions,
                                                                bool skipUnchanged) const
{
    if (! impl->enabled)
        return {};
    return impl->remote.snapshots (excludedId, knownRevisions, skipUnchanged);
}

juce::var MacVornelInstanceBus::getRemoteHydration (const juce::String& instanceId, uint32_t minimumRevision) const
{
    return impl->enabled ? impl->remote.hydration (instanceId.trim(), minimumRevision) : juce::var();
}

bool MacVornelInstanceBus::requestRemoteHydration (const juce::String& instanceId, uint32_t minimumRevision)
{
    return impl->enabled && isConnected() && impl->remote.requestHydration (instanceId.trim(), minimumRevision);
}

bool MacVornelInstanceBus::hasRemotePeer (const juce::String& instanceId) const
{
    return impl->enabled && impl->remote.hasPeer (instanceId.trim());
}

// The editor sends its edits without a request id; one that is given must be a valid
// identifier.
bool MacVornelInstanceBus::sendCommand (const juce::String& targetId, const juce::String& type, const juce::var& payload, const juce::String& requestId)
{
    using vornel::bus::isValidIdentifier;
    namespace limits = vornel::bus::limits;
    const auto target = targetId.trim(), kind = type.trim(), request = requestId.trim();
    if (! impl->enabled || ! isConnected() || ! isValidIdentifier (target, limits::instanceId) || ! isValidIdentifier (kind, limits::commandType)
        || (request.isNotEmpty() && ! isValidIdentifier (request, limits::instanceId)) || ! impl->remote.hasPeer (target))
        return false;
    if (! impl->outbox.pushCommand ({ target, kind, request, payload.clone() }))
        return false;
    impl->wake.signal();
    return true;
}

bool MacVornelInstanceBus::isEnabled() const noexcept { return impl->enabled.load(); }
bool MacVornelInstanceBus::isConnected() const noexcept { return impl->upstream.isConnected(); }
juce::String MacVornelInstanceBus::getSessionId() const { return impl->config.sessionKey; }
juce::String MacVornelInstanceBus::getEndpointId() const { return impl->config.endpointId; }

MacVornelInstanceBus::Diagnostics MacVornelInstanceBus::getDiagnostics() const
{
    Diagnostics d;
    d.enabled = isEnabled();
    d.broker = impl->isBroker.load();
    d.connected = isConnected();
    d.localInstances = impl->registrations.size();
    d.remoteInstances = impl->remote.count();
    d.clients = impl->clients.load();
    d.reconnects = impl->upstream.getReconnects();
    d.framesSent = impl->counters.framesSent.load();
    d.framesReceived = impl->counters.framesReceived.load();
    d.rejectedFrames = impl->counters.rejectedFrames.load();
    d.droppedFrames = impl->counters.droppedFrames.load() + impl->pendingRegistry.dropped() + impl->outbox.dropped() + impl->inbox.dropped();
    d.sessionId = impl->config.sessionKey;
    d.endpointId = impl->config.endpointId;
    d.lastError = impl->getLastError();
    return d;
}

void MacVornelInstanceBus::setTestSessionOverride (const juce::String& name)
{
    std::lock_guard<std::mutex> lock (testSessionMutex());
    testSessionOverride() = name;
}
