/*
 * Runs the broker side of the instance bus for one session. tryBecome takes the lock, binds a
 * loopback listener on a port the kernel picks and publishes the manifest; only after all of that
 * succeeds does it store lock, listener, port, token and epoch, and resign undoes them. Each
 * service pass accepts new connections and reads every client, passing each frame to handleFrame.
 * It then removes clients that failed or fell silent and flushes the frames that handling queued.
 * A client's first frame must be a hello carrying the manifest's epoch and token.
 */
#include "bus/BusBroker.h"

#include "bus/BusMessages.h"

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vornel::bus
{
namespace
{
// Compares every character of the longer text, so the time taken says nothing about how
// much of a guessed token was right.
bool sameSecret (const juce::String& a, const juce::String& b)
{
    // The XOR of the lengths makes texts of different lengths unequal; past the end of the shorter
    // text its characters count as 0.
    const int length = juce::jmax (a.length(), b.length());
    int difference = a.length() ^ b.length();
    for (int i = 0; i < length; ++i)
        difference |= (int) (i < a.length() ? a[i] : 0) ^ (int) (i < b.length() ? b[i] : 0);
    return difference == 0;
}

} // namespace

BusBroker::BusBroker (const BusConfig& c, BusCounters& k) : config (c), counters (k) {}

BusBroker::~BusBroker() { resign(); }

bool BusBroker::tryBecome (juce::String& error)
{
    if (isBroker())
        return true;

    auto held = BrokerLock::tryAcquire (config.lockPath, config.uid);
    if (held == nullptr)
        return false; // another process is, or is becoming, the broker

    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    socklen_t length = sizeof (address);
    if (fd < 0 || ::bind (fd, (sockaddr*) &address, length) != 0 || ::listen (fd, 64) != 0
        || ::getsockname (fd, (sockaddr*) &address, &length) != 0)
    {
        if (fd >= 0)
            ::close (fd);
        error = "Cannot bind VornelEQ loopback broker";
        return false;
    }

    // The broker's own pid and start time go into the manifest so that readers can tell a live
    // broker from a reused pid.
    const auto self = readProcessIdentity ((int) ::getpid());
    if (! self.has_value())
    {
        ::close (fd);
        return false;
    }

    BrokerManifest manifest;
    manifest.session = config.sessionKey;
    manifest.uid = config.uid;
    manifest.hostPid = config.hostPid;
    manifest.hostStart = config.hostStart;
    manifest.brokerPid = self->pid;
    manifest.brokerStart = self->startMicros;
    manifest.port = (int) ntohs (address.sin_port);
    manifest.token = makeBrokerToken();
    // A new epoch is made on each successful takeover; handleFrame rejects frames that carry any
    // other epoch.
    manifest.epoch = juce::Uuid().toString();
    const auto written = writeManifestAtomically (config.manifestPath, manifest, config.endpointId);
    if (manifest.token.isEmpty() || written.failed())
    {
        ::close (fd);
        error = written.failed() ? written.getErrorMessage() : juce::String ("Cannot publish IPC manifest");
        return false;
    }

    // On each earlier return, held goes out of scope and releases the lock, so a failed attempt
    // leaves isBroker() false.
    lock = std::move (held);
    listener = fd;
    port = manifest.port;
    token = manifest.token;
    epoch = manifest.epoch;
    return true;
}

void BusBroker::resign()
{
    if (! isBroker())
        return;
    // The manifest is deleted while the lock is still held, so it cannot be the manifest of a
    // broker that took the lock afterwards.
    config.manifestPath.deleteFile();
    lock = nullptr;
    ::close (listener);
    listener = -1;
    port = 0;
    for (auto& client : clients)
        ::close (client->fd);
    clients.clear();
    owners.clear();
    records.clear();
    deferred.clear();
    token = epoch = {};
}

void BusBroker::acceptClients (int64_t nowMs)
{
    for (;;)
    {
        // The socket is non-blocking: the loop takes every queued connection and ends when accept4
        // fails, as it does once none is waiting.
        const int fd = ::accept4 (listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        sendWithoutDelay (fd);
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->id = nextClientId;
        nextClientId = nextClientId == std::numeric_limits<uint64_t>::max() ? 1 : nextClientId + 1;
        client->lastSeen = nowMs;
        clients.push_back (std::move (client));
    }
}

void BusBroker::appendSockets (std::vector<int>& sockets) const
{
    if (listener >= 0)
        sockets.push_back (listener);
    for (const auto& client : clients)
        sockets.push_back (client->fd);
}

bool sendCounted (int socket, const juce::var& frame, BusCounters& counters)
{
    const auto result = sendFrame (socket, frame);
    if (result == SendResult::sent)
        counters.framesSent.fetch_add (1);
    else if (result == SendResult::refused)
        counters.droppedFrames.fetch_add (1);
    return result == SendResult::sent;
}

bool BusBroker::send (Client& client, const juce::var& frame)
{
    return sendCounted (client.fd, frame, counters);
}

bool BusBroker::owns (const Client& client) const
{
    const auto owner = owners.find (client.endpoint);
    // A client speaks for its endpoint only while it is authenticated, not closed and still
    // recorded as the owner; an older connection replaced by a newer hello fails the last test.
    return client.authenticated && ! client.closed && owner != owners.end() && owner->second == client.id;
}

// A connection that lost its endpoint to a newer one leaves the record to its successor.
void BusBroker::removeClient (size_t index)
{
    auto& client = *clients[index];
    ::close (client.fd);
    // The removal broadcast has no excluded endpoint and no required source, so flushDeferred
    // sends it to every owning client.
    if (client.endpoint.isNotEmpty())
        if (const auto owner = owners.find (client.endpoint); owner != owners.end() && owner->second == client.id)
        {
            owners.erase (owner);
            records.erase (client.endpoint);
            defer ({ {}, {}, messages::registryRemoveEndpoint (epoch, client.endpoint), true, {}, 0 });
        }
    clients.erase (clients.begin() + (std::ptrdiff_t) index);
}

void BusBroker::service (int64_t nowMs)
{
    if (! isBroker())
        return;
    acceptClients (nowMs);

    for (size_t i = 0; i < clients.size();)
    {
        auto& client = *clients[i];
        // Closed clients and clients silent for longer than silenceTimeoutMs are dropped without a
        // read: a client last seen at 1000 ms is dropped at 6001 ms.
        bool keep = client.fd >= 0 && ! client.closed && nowMs - client.lastSeen <= silenceTimeoutMs;
        if (keep)
            keep = client.reader.readFrom (client.fd, [&] (const juce::var& frame)
            {
                counters.framesReceived.fetch_add (1);
                return handleFrame (client, frame, nowMs);
            });
        // The index advances only when the client stays, because removeClient shifts the next
        // client into slot i.
        if (keep)
            ++i;
        else
            removeClient (i);
    }
    flushDeferred();
}

bool BusBroker::handleFrame (Client& client, const juce::var& frame, int64_t nowMs)
{
    auto reject = [this]
    {
        counters.rejectedFrames.fetch_add (1);
        return false;
    };
    if (! messages::hasVersionOne (frame))
        return reject();

    const auto kind = frame["kind"].toString();
    if (! client.authenticated)
    {
        const auto hello = kind == "hello" ? messages::readHello (frame) : std::nullopt;
        // Anything other than a valid hello with the current epoch, the manifest's token and this
        // session's uid ends an unauthenticated connection.
        if (! hello || ! frame["epoch"].isString() || frame["epoch"].toString() != epoch || ! sameSecret (hello->token, token)
            || hello->uid != config.uid)
            return reject();
        const auto endpoint = hello->endpoint;

        // The newest connection of an endpoint speaks for it; an older one is closed.
        for (auto& other : clients)
            if (other.get() != &client && other->authenticated && other->endpoint == endpoint)
                other->closed = true;
        // Ownership moves to this connection at once; the older ones are only marked closed, and
        // service removes them when it reaches them.
        owners[endpoint] = client.id;
        client.authenticated = true;
        client.endpoint = endpoint;
        client.lastSeen = nowMs;
        if (! send (client, messages::helloAck (epoch)))
            return false;
        // The full registry is written straight after the ack rather than deferred; one too large
        // to send is reported through onError and ends the connection.
        const auto sent = sendFrame (client.fd, fullRegistry());
        if (sent == SendResult::sent)
        {
            counters.framesSent.fetch_add (1);
            return true;
        }
        if (sent == SendResult::refused)
        {
            counters.droppedFrames.fetch_add (1);
            if (onError)
                onError ("Broker registry exceeded 256 KiB");
        }
        return false;
    }

    // After authentication a wrong epoch counts as a rejected frame, while a connection that has
    // lost its endpoint is dropped without being counted.
    if (frame["epoch"].toString() != epoch)
        return reject();
    if (client.closed || owners.count (client.endpoint) == 0 || owners[client.endpoint] != client.id)
        return false;
    // Every accepted frame, ping included, refreshes lastSeen and so holds off the silence
    // timeout.
    client.lastSeen = nowMs;

    if (kind == "ping")
        return true;
    if (kind == "registry")
        return handleRegistry (client, frame);
    if (kind == "command")
        return routeCommand (client, frame);
    if (kind == "hydrate_request")
        return routeHydrateRequest (client, frame);
    if (kind == "hydrate_response")
        return routeHydrateResponse (client, frame);
    return reject();
}
} // namespace vornel::bus
