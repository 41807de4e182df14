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

// Set while this thread is inside the handler: a handler that was installed over ours and
// passes errors back to it would otherwise bounce an error between the two for ever.
thread_local bool handling = false;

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

    auto previous = previousHandler.load (std::memory_order_acquire);
    if (previous == nullptr || handling)
        return 0;
    handling = true;
    const auto result = previous (display, event);
    handling = false;
    return result;
}

::Display* juceDisplay()
{
    if (auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating())
        return windowSystem->getDisplay();
    return nullptr;
}

// Puts the handler first in line. A host may have installed a handler of its own over ours
// since the last editor opened, and may never give ours back: each new editor puts ours on
// top again, passing on to whatever the host has there now.
void install()
{
    if (auto* display = juceDisplay())
        ownDisplay.store (display, std::memory_order_release);

    const auto current = XSetErrorHandler (handleXError);
    if (current != handleXError)
        previousHandler.store (current, std::memory_order_release);
    installed.store (true);
}

// Gives the host its handler back if ours is still the one Xlib calls. If someone installed a
// handler over ours meanwhile, theirs stays, and ours keeps forwarding below it.
void uninstall (bool syncFirst)
{
    if (! installed.load())
        return;

    if (syncFirst)
        if (auto* display = ownDisplay.load())
            if (display == juceDisplay())
                XSync (display, False); // errors of requests still in flight arrive now, while we are here

    const auto current = XSetErrorHandler (previousHandler.load());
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
