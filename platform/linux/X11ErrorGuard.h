#pragma once

#include <cstdint>

namespace vornel::platform
{
// Keeps X errors on JUCE's own display connection away from the host.
//
// In a plug-in, JUCE 7 leaves X error handling to the host, and a GTK host's handler ends the
// process on any error. Yet JUCE's connection meets windows it does not own and that can go at
// any moment: the host's frame around the editor, the web view helper's window. So while any
// guard exists (one per open editor), a chained handler takes errors on JUCE's connection,
// counts and logs them, and passes every other error, the host's own, to the handler that was
// there before. Requests sent as an editor closes fail only when their replies are read, so
// the handler stays a moment after the last guard has gone, and is removed after a sync.
//
// Guards are created and destroyed on the message thread; the handler itself may run on any
// thread that talks to the X server.
class X11ErrorGuard
{
public:
    X11ErrorGuard();
    ~X11ErrorGuard();

    X11ErrorGuard (const X11ErrorGuard&) = delete;
    X11ErrorGuard& operator= (const X11ErrorGuard&) = delete;

    // Whether the chained handler is in place now.
    static bool isInstalled() noexcept;

    // Errors on JUCE's connection taken by the handler since the process started.
    static std::uint64_t getDroppedErrorCount() noexcept;

    // How long the handler outlives the last guard; tests shorten it.
    static void setLingerMilliseconds (int ms) noexcept;

    // Syncs JUCE's connection and removes the handler now if no guard exists (tests, unload).
    static void removeIfUnused();
};
} // namespace vornel::platform
