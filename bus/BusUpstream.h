#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <juce_core/juce_core.h>

#include "bus/BusBroker.h"
#include "bus/BusQueues.h"
#include "bus/BusRegistrations.h"
#include "bus/RemoteRegistry.h"

// Every process's one connection to its session's broker (the broker's own included): find
// the broker (or become it), prove the right to join with the manifest's token, keep the
// connection alive, and start over whenever it breaks. Only the bus worker thread calls in.
namespace vornel::bus
{
class BusUpstream
{
public:
    using ErrorSink = std::function<void (const juce::String&)>;

    // What the connection feeds and drains, all owned by the bus.
    struct Links
    {
        BusOutbox& outbox;
        BusInbox& inbox;
        RemoteRegistry& remote;
        PendingRegistry& pendingRegistry;
        std::function<bool (const juce::String& instanceId)> isRegisteredHere;
        std::function<void()> wantUpdate; // the message thread has queued work
    };

    BusUpstream (const BusConfig& config, BusCounters& counters, ErrorSink setLastError, Links links);
    ~BusUpstream();

    /** Connects when there is no connection and the last attempt is 250 ms old: to the
        broker's own listener, to the broker a valid manifest names, or, with none, after
        trying to become the broker. */
    void connectIfDue (int64_t nowMs, BusBroker& broker);
    /** Reads and handles what the broker sent; a broken connection is dropped. */
    void read (int64_t nowMs);
    /** Sends this process's newest instance list, then the queued commands, hydration
        requests and answers; without an acknowledged connection they are thrown away (the
        commands counted as dropped) and the list is kept for the next connection. */
    void drainOutbound();
    /** Sends the heartbeat once a second while acknowledged. */
    void pingIfDue (int64_t nowMs);
    void disconnect (const juce::String& reason);

    bool isConnected() const noexcept { return connected.load(); }
    int getSocket() const noexcept { return socket; }
    int64_t getReconnects() const noexcept { return reconnects.load(); }

    static constexpr int64_t retryMs = 250, pingMs = 1000;

private:
    bool handleFrame (const juce::var& frame);
    void handleAcknowledged (const juce::String& kind, const juce::var& frame);
    bool send (const juce::var& frame);
    bool sendRegistry (const juce::var& instances);

    const BusConfig& config;
    BusCounters& counters;
    ErrorSink setLastError;
    Links links;
    juce::var lastLocalRegistry; // sent again after every reconnection
    juce::String failure;        // why a frame handler ended the connection
    int socket = -1;
    FrameReader reader;
    juce::String token, epoch;
    bool acknowledged = false, everConnected = false;
    std::atomic<bool> connected { false };
    std::atomic<int64_t> reconnects { 0 };
    int64_t lastAttemptMs = -retryMs, lastPingMs = 0, readTimeMs = 0;
};
} // namespace vornel::bus
