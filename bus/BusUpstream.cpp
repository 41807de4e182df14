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
        if (::poll (&pfd, 1, connectTimeoutMs) == 1 && ::getsockopt (fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0)
            return fd;
    }
    ::close (fd);
    return -1;
}
} // namespace

BusUpstream::BusUpstream (const BusConfig& c, BusCounters& k, ErrorSink sink) : config (c), counters (k), setLastError (std::move (sink)) {}

BusUpstream::~BusUpstream() { disconnect ({}); }

void BusUpstream::connectIfDue (int64_t nowMs, BusBroker& broker)
{
    if (socket >= 0 || nowMs - lastAttemptMs < retryMs)
        return;
    lastAttemptMs = nowMs;

    int port = 0;
    juce::String targetToken, targetEpoch;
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
    socket = fd;
    reader = {};
    token = targetToken;
    epoch = targetEpoch;
    acknowledged = false;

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
    readTimeMs = nowMs;
    const bool open = reader.readFrom (socket, [this] (const juce::var& frame)
    {
        counters.framesReceived.fetch_add (1);
        return handleFrame (frame);
    });
    if (! open)
        disconnect ("broker connection closed");
}

bool BusUpstream::handleFrame (const juce::var& frame)
{
    if (! messages::hasVersionOne (frame) || frame["epoch"].toString() != epoch)
    {
        counters.rejectedFrames.fetch_add (1);
        return false; // a frame of another broker incarnation: this connection is stale
    }

    const auto kind = frame["kind"].toString();
    if (! acknowledged)
    {
        if (kind != "hello_ack")
        {
            counters.rejectedFrames.fetch_add (1);
            return true;
        }
        acknowledged = true;
        connected = true;
        if (everConnected)
            reconnects.fetch_add (1);
        everConnected = true;
        lastPingMs = readTimeMs;
        return true;
    }

    // Instance lists: this process publishes none yet, and the broker only forwards what
    // processes publish, so these arrive empty.
    if (kind == "registry_all" || kind == "registry_delta" || kind == "registry_remove_endpoint")
        return true;
    counters.rejectedFrames.fetch_add (1);
    return true;
}

void BusUpstream::pingIfDue (int64_t nowMs)
{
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
    if (reason.isNotEmpty())
        setLastError (reason);
}
} // namespace vornel::bus
