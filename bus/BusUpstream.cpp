/*
 * Runs one process's client connection to the broker, driven from a single thread through
 * connectIfDue, read, drainOutbound and pingIfDue. A connection sends hello first and counts as
 * acknowledged only once a hello_ack with the expected epoch arrives; until then other frames are
 * rejected and queued commands are dropped. A frame that fails the version or epoch check ends the
 * connection. disconnect closes the socket, forgets token and epoch, discards the outbox and
 * clears the remote registry. The last local registry survives across connections and is resent
 * after each acknowledgement.
 */
#include "bus/BusUpstream.h"

#include "bus/BusMessages.h"

#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace vornel::bus
{
namespace
{
constexpr int connectTimeoutMs = 250;

// Returns a non-blocking loopback socket once its connect completes within 250 ms, or -1 with the
// socket closed.
int connectToLoopback (int port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t) port);
    if (::connect (fd, (sockaddr*) &address, sizeof (address)) == 0)
        return fd;
    if (errno == EINPROGRESS)
    {
        pollfd pfd { fd, POLLOUT, 0 };
        int error = 0;
        socklen_t length = sizeof (error);
        // poll only shows the socket writable; SO_ERROR tells whether the connect actually
        // succeeded.
        if (::poll (&pfd, 1, connectTimeoutMs) == 1 && ::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            return fd;
    }
    ::close (fd);
    return -1;
}
} // namespace

BusUpstream::BusUpstream (const BusConfig& c, BusCounters& k, ErrorSink sink, Links l)
    : config (c), counters (k), setLastError (std::move (sink)), links (std::move (l))
{
}

// The empty reason closes the connection without reporting an error.
BusUpstream::~BusUpstream() { disconnect ({}); }

void BusUpstream::connectIfDue (int64_t nowMs, BusBroker& broker)
{
    // Example: lastAttemptMs starts at -250, so a first call at 0 proceeds; after an attempt at
    // 1000, calls before 1250 return. The stamp is set before trying, so failures are spaced out
    // too.
    if (socket >= 0 || nowMs - lastAttemptMs < retryMs)
        return;
    lastAttemptMs = nowMs;

    int port = 0;
    juce::String targetToken, targetEpoch;
    // The broker's own process connects to its own listener, others follow the manifest, and only
    // with neither does this process try to become the broker.
    if (broker.isBroker())
    {
        port = broker.getPort();
        targetToken = broker.getToken();
        targetEpoch = broker.getEpoch();
    }
    else if (const auto manifest = loadValidManifest (config.manifestPath, { config.sessionKey, config.uid, config.hostPid, config.hostStart }))
    {
        port = manifest->port;
        targetToken = manifest->token;
        targetEpoch = manifest->epoch;
    }
    else
    {
        juce::String error;
        if (! broker.tryBecome (error))
        {
            if (error.isNotEmpty())
                setLastError (error);
            return; // someone else holds the lock: its manifest shows up soon
        }
        port = broker.getPort();
        targetToken = broker.getToken();
        targetEpoch = broker.getEpoch();
    }

    const int fd = connectToLoopback (port);
    if (fd < 0)
        return;
    sendWithoutDelay (fd);
    socket = fd;
    // A fresh reader keeps leftover bytes of an earlier connection out of this one.
    reader = {};
    token = targetToken;
    epoch = targetEpoch;
    acknowledged = false;

    // The hello carries the token taken from the broker or manifest; replies are checked against
    // the epoch stored just above.
    if (! send (messages::hello (epoch, token, config.endpointId, (int) ::getpid(), config.uid)))
        disconnect ("hello send failed");
}

bool BusUpstream::send (const juce::var& frame)
{
    return sendCounted (socket, frame, counters);
}

void BusUpstream::read (int64_t nowMs)
{
    if (socket < 0)
        return;
    // handleFrame uses this as the heartbeat base when the acknowledgement arrives.
    readTimeMs = nowMs;
    const bool open = reader.readFrom (socket, [this] (const juce::var& frame)
    {
        counters.framesReceived.fetch_add (1);
        return handleFrame (frame);
    });
    // False means the socket closed or a handler returned false; failure gives the handler's
    // reason and is cleared for the next read.
    if (! open)
        disconnect (failure.isNotEmpty() ? failure : juce::String ("broker connection closed"));
    failure = {};
}

bool BusUpstream::handleFrame (const juce::var& frame)
{
    if (! messages::hasVersionOne (frame) || frame["epoch"].toString() != epoch)
    {
        counters.rejectedFrames.fetch_add (1);
        return false; // a frame of another broker incarnation: this connection is stale
    }

    const auto kind = frame["kind"].toString();
    // Before the acknowledgement other kinds are counted as rejected but keep the connection.
    if (! acknowledged)
    {
        if (kind != "hello_ack")
        {
            counters.rejectedFrames.fetch_add (1);
            return true;
        }
        acknowledged = true;
        connected = true;
        // Only acknowledged connections after the first one count as reconnects.
        if (everConnected)
            reconnects.fetch_add (1);
        everConnected = true;
        lastPingMs = readTimeMs;
        // A new broker knows nothing of this process until it hears the list again.
        if (! lastLocalRegistry.isVoid() && ! sendRegistry (lastLocalRegistry))
        {
            failure = "registry send failed";
            return false;
        }
        return true;
    }
    handleAcknowledged (kind, frame);
    return true;
}

// What a broker sends once the connection is acknowledged. A frame that fails its checks is
// counted as rejected; the connection stays.
void BusUpstream::handleAcknowledged (const juce::String& kind, const juce::var& frame)
{
    auto reject = [this] { counters.rejectedFrames.fetch_add (1); };
    if (kind == "registry_all")
    {
        // registry_all and the hydrate and command readers report malformed frames; registry_delta
        // and registry_remove_endpoint are passed on without a rejection count.
        if (! links.remote.replaceAll (frame.getProperty ("instances", {})))
            reject();
    }
    else if (kind == "registry_delta")
        links.remote.applyDelta (frame.getProperty ("endpoint", {}).toString(), frame.getProperty ("instances", {}), frame.getProperty ("removedIds", {}));
    else if (kind == "registry_remove_endpoint")
        links.remote.removeEndpoint (frame.getProperty ("endpoint", {}).toString());
    else if (kind == "hydrate_request")
    {
        const auto request = messages::readHydrateRequest (frame, true);
        if (! request)
            return reject();
        // wantUpdate runs only when the inbox accepted the request.
        if (links.inbox.pushHydrationRequest ({ request->sourceEndpoint, request->targetId, request->requestId, request->requiredRevision, 0 }))
            links.wantUpdate();
    }
    else if (kind == "hydrate_response")
    {
        const auto response = messages::readHydrateResponse (frame, true);
        if (! response)
            return reject();
        links.remote.cacheResponse (response->sourceEndpoint, response->instanceId, response->requestId, response->responseRevision, response->hydration);
    }
    else if (kind == "command")
    {
        auto command = messages::readCommand (frame, true);
        if (! command)
            return reject();
        // An instance that left this process since the sender looked is no one's concern.
        if (links.isRegisteredHere (command->targetId)
            && links.inbox.pushCommand ({ command->targetId, command->type, command->requestId, command->sourceEndpoint, command->payload }))
            links.wantUpdate();
    }
    else
        reject();
}

bool BusUpstream::sendRegistry (const juce::var& instances)
{
    juce::Array<juce::var> list;
    // A non-array registry is sent as an empty list.
    if (const auto* array = instances.getArray())
        list = *array;
    return send (messages::registry (epoch, config.endpointId, list));
}

void BusUpstream::drainOutbound()
{
    auto taken = links.outbox.takeAll();
    if (auto published = links.pendingRegistry.take(); ! published.isVoid())
    {
        // Stored even while unacknowledged, so the next acknowledgement sends the newest list.
        lastLocalRegistry = published.clone();
        if (acknowledged && ! sendRegistry (lastLocalRegistry))
        {
            // Queued hydration requests and responses taken above are thrown away here without
            // being counted.
            links.outbox.countDropped ((int64_t) taken.commands.size());
            return disconnect ("registry send failed");
        }
    }
    if (! acknowledged)
    {
        links.outbox.countDropped ((int64_t) taken.commands.size());
        return;
    }
    for (size_t i = 0; i < taken.commands.size(); ++i)
    {
        const auto& c = taken.commands[i];
        if (! send (messages::command (epoch, c.targetId, c.type, c.payload, c.requestId)))
        {
            // Example: with 5 commands and the send at index 2 failing, 3 are counted as dropped:
            // the failed one and the two after it.
            links.outbox.countDropped ((int64_t) (taken.commands.size() - i));
            return disconnect ("command send failed");
        }
    }
    for (const auto& r : taken.hydrationRequests)
        if (! send (messages::hydrateRequest (epoch, r.targetId, r.requestId, r.requiredRevision)))
            return disconnect ("hydration request send failed");
    for (const auto& r : taken.hydrationResponses)
        if (! send (messages::hydrateResponse (epoch, r.destinationEndpoint, r.instanceId, r.requestId, r.responseRevision, r.hydration)))
            return disconnect ("hydration response send failed");
}

void BusUpstream::pingIfDue (int64_t nowMs)
{
    // The heartbeat starts only after the acknowledgement, timed from the moment it was read.
    if (socket < 0 || ! acknowledged || nowMs - lastPingMs < pingMs)
        return;
    lastPingMs = nowMs;
    if (! send (messages::ping (epoch)))
        disconnect ("heartbeat send failed");
}

void BusUpstream::disconnect (const juce::String& reason)
{
    if (socket >= 0)
        ::close (socket);
    socket = -1;
    reader = {};
    acknowledged = false;
    connected = false;
    token = epoch = {};
    links.outbox.discardAll();
    // Remote instances learned over this connection are forgotten, since a new connection may
    // reach another broker.
    links.remote.clear();
    if (reason.isNotEmpty())
        setLastError (reason);
}
} // namespace vornel::bus
