// JUCE's X11 declarations (XWindowSystem, and Xlib itself) come with its GUI header only when
// asked for, and only on the header's first inclusion in a translation unit.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/linux/X11ErrorGuard.h"

#include <atomic>
#include <cstdio>

namespace vornel::platform
{
namespace
{
// Xlib keeps one error handler for the whole process. These are read by the handler on
// whatever thread meets an error, so they are atomics; the counts of guards are kept on the
// message thread only.
std::atomic<::Display*> ownDisplay { nullptr };
std::atomic<XErrorHandler> previousHandler { nullptr };
std::atomic<bool> installed { false };
std::atomic<std::uint64_t> droppedErrors { 0 };
std::atomic<int> lingerMs { 1500 };

int liveGuards = 0;
juce::uint64 removalGeneration = 0;

// A closing editor can draw a burst of errors; the first few tell the story, the rest would
// only fill the host's log.
constexpr std::uint64_t errorsWorthLogging = 16;

int handleXError (::Display* display, XErrorEvent* event)
{
    if (display != nullptr && display == ownDisplay.load (std::memory_order_acquire))
    {
        const auto count = droppedErrors.fetch_add (1, std::memory_order_relaxed) + 1;
        // No Xlib call is allowed in here: the codes go out as they are.
        if (count <= errorsWorthLogging && event != nullptr)
            std::fprintf (stderr, "Vornel EQ: ignored X error %d (request %d.%d, resource 0x%lx, serial %lu) on the editor's connection\n",
                          (int) event->error_code, (int) event->request_code, (int) event->minor_code, (unsigned long) event->resourceid,
                          (unsigned long) event->serial);
        return 0;
    }

    if (auto previous = previousHandler.load (std::memory_order_acquire); previous != nullptr)
        return previous (display, event);
    return 0;
}

::Display* juceDisplay()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        return windowSystem->getDisplay();
    return nullptr;
}

void install()
{
    if (auto* display = juceDisplay())
        ownDisplay.store (display, std::memory_order_release);

    if (installed.load())
        return;

    // Known before the swap, so that an error arriving in between is still passed on.
    auto previous = XSetErrorHandler (handleXError);
    if (previous == handleXError)
        previous = nullptr; // a copy of ours from before, never a handler to call back into
    previousHandler.store (previous, std::memory_order_release);
    installed.store (true);
}

// Removes the handler if it is still the one Xlib calls. Someone who chained over it after us
// may hand control back to it later; then it stays and keeps forwarding, which is harmless.
void uninstall (bool syncFirst)
{
    if (! installed.load())
        return;

    if (syncFirst)
        if (auto* display = ownDisplay.load())
            if (display == juceDisplay())
                XSync (display, False); // errors of requests still in flight arrive now, while we are here

    auto previous = previousHandler.load();
    auto current = XSetErrorHandler (previous);
    if (current != handleXError)
    {
        XSetErrorHandler (current);
        return;
    }
    installed.store (false);
    ownDisplay.store (nullptr);
}

// When the library is unloaded, the handler's code goes with it: it must not stay installed.
struct RemoveAtUnload
{
    ~RemoveAtUnload() { uninstall (false); }
} removeAtUnload;
} // namespace

X11ErrorGuard::X11ErrorGuard()
{
    JUCE_ASSERT_MESSAGE_THREAD
    ++liveGuards;
    ++removalGeneration;
    install();
}

X11ErrorGuard::~X11ErrorGuard()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (--liveGuards > 0)
        return;

    const auto generation = ++removalGeneration;
    juce::Timer::callAfterDelay (lingerMs.load(), [generation]
    {
        if (liveGuards == 0 && generation == removalGeneration)
            uninstall (true);
    });
}

bool X11ErrorGuard::isInstalled() noexcept
{
    return installed.load();
}

std::uint64_t X11ErrorGuard::getDroppedErrorCount() noexcept
{
    return droppedErrors.load();
}

void X11ErrorGuard::setLingerMilliseconds (int ms) noexcept
{
    lingerMs.store (ms);
}

void X11ErrorGuard::removeIfUnused()
{
    if (liveGuards == 0)
    {
        ++removalGeneration;
        uninstall (true);
    }
}
} // namespace vornel::platform
