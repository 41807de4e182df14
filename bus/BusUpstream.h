#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <juce_core/juce_core.h>

#include "bus/BusBroker.h"

// Every process's one connection to its session's broker (the broker's own included): find
// the broker (or become it), prove the right to join with the manifest's token, keep the
// connection alive, and start over whenever it breaks. Only the bus worker thread calls in.
namespace vornel::bus
{
class BusUpstream
{
public:
    using ErrorSink = std::function<void (const juce::String&)>;

    BusUpstream (const BusConfig& config, BusCounters& counters, ErrorSink setLastError);
    ~BusUpstream();

    /** Connects when there is no connection and the last attempt is 250 ms old: to the
        broker's own listener, to the broker a valid manifest names, or, with none, after
        trying to become the broker. */
    void connectIfDue (int64_t nowMs, BusBroker& broker);
    /** Reads and handles what the broker sent; a broken connection is dropped. */
    void read (int64_t nowMs);
    /** Sends the heartbeat once a second while acknowledged. */
    void pingIfDue (int64_t nowMs);
    void disconnect (const juce::String& reason);

    bool isConnected() const noexcept { return connected.load(); }
    int64_t getReconnects() const noexcept { return reconnects.load(); }

    static constexpr int64_t retryMs = 250, pingMs = 1000;

private:
    bool handleFrame (const juce::var& frame);
    bool send (const juce::var& frame);

    const BusConfig& config;
    BusCounters& counters;
    ErrorSink setLastError;
    int socket = -1;
    FrameReader reader;
    juce::String token, epoch;
    bool acknowledged = false, everConnected = false;
    std::atomic<bool> connected { false };
    std::atomic<int64_t> reconnects { 0 };
    int64_t lastAttemptMs = -retryMs, lastPingMs = 0, readTimeMs = 0;
};
} // namespace vornel::bus
