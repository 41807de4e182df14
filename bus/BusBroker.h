#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <juce_core/juce_core.h>

#include "bus/BrokerManifest.h"
#include "bus/BusConfig.h"
#include "bus/BusFrameCodec.h"

// The broker side of the instance bus: the one process of a session that holds the lock
// listens on loopback, lets in connections that prove they read the private manifest, and
// drops the silent ones. Only the bus worker thread touches it.
namespace vornel::bus
{
struct BusCounters
{
    std::atomic<int64_t> framesSent { 0 }, framesReceived { 0 }, rejectedFrames { 0 }, droppedFrames { 0 };
};

/** Sends one frame and counts it: sent, or dropped when too large. True when it went out. */
bool sendCounted (int socket, const juce::var& frame, BusCounters& counters);

class BusBroker
{
public:
    BusBroker (const BusConfig& config, BusCounters& counters);
    ~BusBroker();

    /** Takes the lock, listens and publishes a fresh manifest. False when another process
        holds the lock (quietly) or a step failed (error says which). */
    bool tryBecome (juce::String& error);
    /** Deletes the manifest, releases the lock and closes every connection. */
    void resign();

    bool isBroker() const noexcept { return lock != nullptr; }
    int getPort() const noexcept { return port; }
    const juce::String& getToken() const noexcept { return token; }
    const juce::String& getEpoch() const noexcept { return epoch; }

    /** One worker pass: let in waiting connections, then read and answer every client. */
    void service (int64_t nowMs);
    int clientCount() const noexcept { return (int) clients.size(); }

    /** Clients silent for longer than this are dropped. */
    static constexpr int64_t silenceTimeoutMs = 5000;

private:
    struct Client
    {
        int fd = -1;
        FrameReader reader;
        bool authenticated = false, closed = false;
        juce::String endpoint;
        uint64_t id = 0;
        int64_t lastSeen = 0;
    };

    void acceptClients (int64_t nowMs);
    bool handleFrame (Client& client, const juce::var& frame, int64_t nowMs);
    bool send (Client& client, const juce::var& frame);
    void removeClient (size_t index);

    const BusConfig& config;
    BusCounters& counters;
    std::unique_ptr<BrokerLock> lock;
    int listener = -1, port = 0;
    juce::String token, epoch;
    std::vector<std::unique_ptr<Client>> clients;
    std::map<juce::String, uint64_t> owners; // endpoint → the client that speaks for it
    uint64_t nextClientId = 1;
};
} // namespace vornel::bus
