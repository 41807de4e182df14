/*
 * Wraps a non-blocking eventfd: signal adds one to its counter from any thread, and wait polls it
 * together with the given sockets. Reading the counter resets it, so any number of signals ends
 * only one wait.
 */
#include "bus/BusWake.h"

#include <cstdint>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace vornel::bus
{
BusWake::BusWake() : eventFd (::eventfd (0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

BusWake::~BusWake()
{
    if (eventFd >= 0)
        ::close (eventFd);
}

void BusWake::signal() noexcept
{
    const uint64_t one = 1;
    // Failures are ignored, including when eventfd failed to open.
    [[maybe_unused]] const auto written = ::write (eventFd, &one, sizeof (one));
}

void BusWake::wait (const std::vector<int>& sockets, int timeoutMs)
{
    std::vector<pollfd> watched;
    watched.reserve (sockets.size() + 1);
    watched.push_back ({ eventFd, POLLIN, 0 });
    for (const int fd : sockets)
        if (fd >= 0)
            watched.push_back ({ fd, POLLIN, 0 });
    if (::poll (watched.data(), (nfds_t) watched.size(), timeoutMs) > 0 && (watched[0].revents & POLLIN) != 0)
    {
        uint64_t count = 0;
        [[maybe_unused]] const auto read = ::read (eventFd, &count, sizeof (count));
    }
}
} // namespace vornel::bus
