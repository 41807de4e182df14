#pragma once

#include <atomic>
#include <functional>
#include <optional>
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

    /** One worker pass: let in waiting connections, then read and answer every client, then
        send what their frames produced. */
    void service (int64_t nowMs);
    int clientCount() const noexcept { return (int) clients.size(); }
    /** The sockets whose input the worker should wake for: the listener and every client. */
    void appendSockets (std::vector<int>& sockets) const;

    /** Where the broker reports an error worth showing (a registry too large to send). */
    std::function<void (const juce::String&)> onError;

    /** Clients silent for longer than this are dropped. */
    static constexpr int64_t silenceTimeoutMs = 5000;
    static constexpr int maxInstancesPerProcess = 64;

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

    // One instance of a process as that process last reported it.
    struct Entry
    {
        juce::String instanceId;
        uint32_t revision = 0;
        juce::var snapshot;
    };
    struct ProcessRecord
    {
        uint64_t clientId = 0;
        std::vector<Entry> entries;
    };
    // Sent after every client has been read, so that handling a frame never writes to a
    // socket that a later step of the same pass removes.
    struct DeferredSend
    {
        juce::String destination, excluded;
        juce::var frame;
        bool broadcast = false;
        juce::String requiredSource;
        uint64_t requiredClient = 0;
    };

    void acceptClients (int64_t nowMs);
    bool handleFrame (Client& client, const juce::var& frame, int64_t nowMs);
    bool handleRegistry (Client& client, const juce::var& frame);
    bool routeCommand (Client& client, const juce::var& frame);
    bool routeHydrateRequest (Client& client, const juce::var& frame);
    bool routeHydrateResponse (Client& client, const juce::var& frame);
    /** The endpoint and bare id an instance id names: by "endpoint:id", else the one entry
        with that bare id anywhere. */
    std::optional<std::pair<juce::String, juce::String>> resolve (const juce::String& target) const;
    juce::var fullRegistry() const;
    void defer (DeferredSend send) { deferred.push_back (std::move (send)); }
    void flushDeferred();
    bool owns (const Client& client) const;
    bool send (Client& client, const juce::var& frame);
    void removeClient (size_t index);
    Client* ownerOf (const juce::String& endpoint);

    const BusConfig& config;
    BusCounters& counters;
    std::unique_ptr<BrokerLock> lock;
    int listener = -1, port = 0;
    juce::String token, epoch;
    std::vector<std::unique_ptr<Client>> clients;
    std::map<juce::String, uint64_t> owners; // endpoint → the client that speaks for it
    std::map<juce::String, ProcessRecord> records;
    std::vector<DeferredSend> deferred;
    uint64_t nextClientId = 1;
};
} // namespace vornel::bus
