// Fills a HostWindowState for a component's X window. It starts from the JUCE peer's native handle
// and walks up to the top-level window under the root. From there it reads mapping, the hidden
// state, the active window (or, failing that, the focus or pointer), the stacking position among
// this process's windows and the transient-for hint. The define makes JUCE expose its X headers,
// which the X calls here need.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "platform/linux/HostWindow.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <vector>

namespace vornel::platform
{
namespace
{
std::vector<unsigned long> readCardinals (::Display* display, ::Window window, const char* name, ::Atom type)
{
    std::vector<unsigned long> values;
    // With only_if_exists set, an atom nobody has interned means no client set the property, so
    // the list comes back empty.
    const auto atom = XInternAtom (display, name, True);
    if (atom == None)
        return values;
    ::Atom actualType = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    // Reads up to 4096 items. Format-32 data comes from Xlib as an array of long, which is why it
    // is read as unsigned long.
    if (XGetWindowProperty (display, window, atom, 0, 4096, False, type, &actualType, &format, &count, &remaining, &data) == Success
        && data != nullptr && format == 32)
    {
        const auto* longs = reinterpret_cast<const unsigned long*> (data);
        values.assign (longs, longs + count);
    }
    // Freed even when the format did not match and nothing was copied.
    if (data != nullptr)
        XFree (data);
    return values;
}

// The window manager's client window holding this one: the child of the root it descends from.
::Window findTopLevel (::Display* display, ::Window window)
{
    ::Window current = window;
    // The cap of 64 ends the walk on very deep or broken trees.
    for (int depth = 0; depth < 64; ++depth)
    {
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, current, &root, &parent, &children, &count) == 0)
            return current;
        if (children != nullptr)
            XFree (children);
        // A window whose parent is the root is the top level.
        if (parent == 0 || parent == root)
            return current;
        current = parent;
    }
    return current;
}

// The client window (the one with WM_STATE) inside a top-level frame, when a reparenting
// window manager put a frame around it; the top level itself otherwise.
bool isAncestorOrSelf (::Display* display, ::Window ancestor, ::Window window)
{
    ::Window current = window;
    // Walks up from window and returns true on reaching ancestor. It stops with false at a child
    // of the root, so the root itself never matches.
    for (int depth = 0; depth < 64 && current != 0; ++depth)
    {
        if (current == ancestor)
            return true;
        ::Window root = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, current, &root, &parent, &children, &count) == 0)
            return false;
        if (children != nullptr)
            XFree (children);
        if (parent == root)
            return false;
        current = parent;
    }
    return false;
}

bool hasState (::Display* display, ::Window window, const char* stateName)
{
    const auto wanted = XInternAtom (display, stateName, True);
    if (wanted == None)
        return false;
    for (auto value : readCardinals (display, window, "_NET_WM_STATE", XA_ATOM))
        if (value == wanted)
            return true;
    return false;
}

bool belongsToThisProcess (::Display* display, ::Window window)
{
    const auto pids = readCardinals (display, window, "_NET_WM_PID", XA_CARDINAL);
    // False when the window publishes no PID.
    return ! pids.empty() && pids.front() == (unsigned long) getpid();
}
} // namespace

bool isHostWindowPresented (const HostWindowState& s)
{
    // Every condition must hold, and then the window also has to be key, main, or this process's
    // front window.
    return s.nativeWindowAttached && s.applicationActive && s.windowVisible && ! s.windowMiniaturised && ! s.occluded
           && (s.windowIsKey || s.windowIsMain || s.orderedIndex == 0);
}

HostWindowState inspectHostWindow (juce::Component* view)
{
    HostWindowState state;
    if (view == nullptr)
        return state;
    auto* peer = view->getPeer();
    if (peer == nullptr)
        return state;
    state.nativeViewAttached = true;
    // On X the peer's native handle is the window id.
    const auto handle = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer->getNativeHandle());
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (handle == 0 || display == nullptr)
        return state;
    state.nativeWindowAttached = true;

    const auto topLevel = findTopLevel (display, handle);
    XWindowAttributes attributes {};
    // IsViewable requires the window and all its ancestors to be mapped.
    const bool viewable = XGetWindowAttributes (display, topLevel, &attributes) != 0 && attributes.map_state == IsViewable;
    state.windowVisible = viewable && view->isShowing();
    state.windowMiniaturised = peer->isMinimised() || hasState (display, topLevel, "_NET_WM_STATE_HIDDEN");

    const auto root = DefaultRootWindow (display);
    const auto active = readCardinals (display, root, "_NET_ACTIVE_WINDOW", XA_WINDOW);
    if (active.empty() || active.front() == 0)
    {
        // No window manager says which window is active: the one holding the keyboard focus
        // is, or, while the focus follows the pointer, the one under it.
        ::Window focus = 0;
        int revert = 0;
        XGetInputFocus (display, &focus, &revert);
        // PointerRoot means the focus follows the pointer, and None means nothing has the focus.
        if (focus == PointerRoot || focus == None)
        {
            ::Window rootReturn = 0, child = 0;
            int rx = 0, ry = 0, wx = 0, wy = 0;
            unsigned int mask = 0;
            // Only the child of the root under the pointer is checked.
            state.windowIsKey = XQueryPointer (display, root, &rootReturn, &child, &rx, &ry, &wx, &wy, &mask) != 0 && child != 0
                                && isAncestorOrSelf (display, topLevel, child);
        }
        else
        {
            // Key when the focus lies inside our top level, or when our window lies inside the
            // focused one.
            state.windowIsKey = isAncestorOrSelf (display, topLevel, focus) || isAncestorOrSelf (display, focus, handle);
        }
        // This fallback always counts the application as active.
        state.applicationActive = true;
    }
    else
    {
        const auto activeWindow = (::Window) active.front();
        state.windowIsKey = isAncestorOrSelf (display, topLevel, activeWindow) || isAncestorOrSelf (display, activeWindow, handle);
        // Another window of this process being active still counts the application as active.
        state.applicationActive = state.windowIsKey || belongsToThisProcess (display, activeWindow);
    }

    // Front to back among this process's windows, as the window manager stacks them.
    const auto stacking = readCardinals (display, root, "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
    int index = 0;
    // The list runs bottom to top, so it is walked in reverse, and only this process's windows are
    // counted. With stacking [A foreign, B ours, C ours and this window], the walk gives C index
    // 0. If nothing matches, orderedIndex stays −1.
    for (auto it = stacking.rbegin(); it != stacking.rend(); ++it)
    {
        const auto window = (::Window) *it;
        if (! belongsToThisProcess (display, window))
            continue;
        if (isAncestorOrSelf (display, topLevel, window) || isAncestorOrSelf (display, window, handle))
        {
            state.orderedIndex = index;
            break;
        }
        ++index;
    }

    ::Window transientFor = 0;
    // True only when a non-zero transient-for window is set.
    state.windowHasParent = XGetTransientForHint (display, topLevel, &transientFor) != 0 && transientFor != 0;
    return state;
}
} // namespace vornel::platform
