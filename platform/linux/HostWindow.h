#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace vornel::platform
{
// What the window system tells about the host window an editor lives in. Fields Linux cannot
// tell keep their defaults (false, 0, −1).
struct HostWindowState
{
    bool nativeViewAttached = false;
    bool nativeWindowAttached = false;
    bool windowIsKey = false;
    bool windowIsMain = false;
    bool applicationActive = false;
    bool windowVisible = false;
    bool windowMiniaturised = false;
    bool windowHasParent = false;
    juce::int32 windowLevel = 0;
    juce::int32 orderedIndex = -1;
    juce::int32 childWindowCount = 0;
    juce::int64 styleMask = 0;
    juce::int64 occlusionState = 0;
    bool occluded = false;
};

// Presented: on screen, not minimised or hidden behind, in the active application, and the
// window the user works in (key, main, or the application's front window).
bool isHostWindowPresented (const HostWindowState& state);

// Reads the record for the window of the component's peer: JUCE's peer for showing and
// minimised, and the X server and the window manager's published state (_NET_ACTIVE_WINDOW,
// _NET_CLIENT_LIST_STACKING, _NET_WM_STATE, _NET_WM_PID, WM_TRANSIENT_FOR) for the rest.
// Without a window manager that publishes an active window, the window holding the keyboard
// focus (or, with the focus following the pointer, the one under the pointer) counts as key,
// and its application as active.
HostWindowState inspectHostWindow (juce::Component* view);
} // namespace vornel::platform
