#pragma once

#include <vector>

// The bus worker's sleep: it waits for any of its sockets to become readable, for another
// thread's wake-up, or for the loop's period, whichever comes first. Frames are thus handled
// as they arrive instead of at the next period, which is what keeps a command's trip through
// the broker to a few milliseconds.
namespace vornel::bus
{
class BusWake
{
public:
    BusWake();
    ~BusWake();

    /** Any thread: ends the current or the next wait at once. */
    void signal() noexcept;
    /** Worker: waits up to timeoutMs for input on `sockets` or a signal. */
    void wait (const std::vector<int>& sockets, int timeoutMs);

private:
    int eventFd = -1;
};
} // namespace vornel::bus
