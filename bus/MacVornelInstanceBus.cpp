#include "bus/MacVornelInstanceBus.h"

#include <atomic>
#include <chrono>
#include <mutex>

#include <juce_events/juce_events.h>

#include "bus/BusBroker.h"
#include "bus/BusConfig.h"
#include "bus/BusRegistrations.h"
#include "bus/BusUpstream.h"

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
          broker (config, counters),
          upstream (config, counters, [this] (const juce::String& e) { setLastError (e); })
    {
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
    // again for the next one; the bus outlives both, so it never posts to the message thread
    // from its worker and keeps its timer only while instances can receive its calls.
    void instancesChanged (int count)
    {
        if (count > 0)
        {
            if (! isTimerRunning())
                startTimer (timerMs);
            scheduleUpdate();
        }
        else
        {
            stopTimer();
            cancelPendingUpdate();
        }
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
            // The newest published list of this process's instances; it goes to the broker
            // once processes exchange their lists, and again after every reconnection.
            if (auto published = pendingRegistry.take(); ! published.isVoid())
                lastLocalRegistry = std::move (published);
            upstream.pingIfDue (now);
            wake.wait (15);
        }
        upstream.disconnect ({});
        broker.resign();
        isBroker = false;
        clients = 0;
    }

    // Every 200 ms, and sooner when the worker asks.
    void timerCallback() override
    {
        if (updateWanted.exchange (false) || ++timerTicks % (200 / timerMs) == 0)
            handleAsyncUpdate();
    }

    void handleAsyncUpdate() override
    {
        std::lock_guard<std::mutex> lock (updateMutex);
        if (! enabled)
            return;
        const bool listDue = dirty.exchange (false);
        auto registry = registrations.publish (listDue);
        if (! registry.isVoid())
        {
            pendingRegistry.store (std::move (registry));
            wake.signal();
        }
    }

public:
    vornel::bus::BusBroker broker;
    vornel::bus::BusUpstream upstream;
    juce::WaitableEvent wake;

private:
    std::mutex schedulingMutex, updateMutex;
    mutable std::mutex errorMutex;
    juce::String lastError;
    bool alive = false;
    static constexpr int timerMs = 40;
    int timerTicks = 0;
    juce::var lastLocalRegistry;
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

juce::Array<juce::var> MacVornelInstanceBus::getRemoteSnapshots (const juce::String&, std::map<juce::String, juce::uint64>*, bool) const
{
    return {}; // instances of other processes arrive with the registry exchange
}

juce::var MacVornelInstanceBus::getRemoteHydration (const juce::String&, uint32_t) const { return {}; }
bool MacVornelInstanceBus::requestRemoteHydration (const juce::String&, uint32_t) { return false; }
bool MacVornelInstanceBus::hasRemotePeer (const juce::String&) const { return false; }

bool MacVornelInstanceBus::sendCommand (const juce::String&, const juce::String&, const juce::var&, const juce::String&)
{
    // No remote peer is known, so there is no one to send to.
    return false;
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
    d.clients = impl->clients.load();
    d.reconnects = impl->upstream.getReconnects();
    d.framesSent = impl->counters.framesSent.load();
    d.framesReceived = impl->counters.framesReceived.load();
    d.rejectedFrames = impl->counters.rejectedFrames.load();
    d.droppedFrames = impl->counters.droppedFrames.load() + impl->pendingRegistry.dropped();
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
