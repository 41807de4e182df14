#pragma once

#include <juce_graphics/juce_graphics.h>

#include <set>
#include <vector>

namespace vornel::test
{
// The X server's picture of a screen area: what a user would see, foreign (embedded) windows
// included. Invalid when there is no display.
juce::Image grabScreen (juce::Rectangle<int> area);

/** A click of the first mouse button at a screen point, through the X server's input queue
    (XTest) as a user's mouse makes it. False when there is no display or no XTest. */
bool clickScreen (juce::Point<int> where);

/** The mouse through the X server's input queue (XTest), as a user's hand moves it: press a
    button at the first point, move through the others in turn (each move delivered on its
    own), release at the last. Button 1 is the primary, 3 the secondary. False when there is no
    display or no XTest. */
bool dragScreen (const std::vector<juce::Point<int>>& path, int button = 1);

/** The mouse moved through the points in turn with no button held, through XTest. */
bool movePointer (const std::vector<juce::Point<int>>& path);

/** A click of `button` (1 primary, 3 secondary) at a screen point, through XTest. */
bool clickScreenWith (juce::Point<int> where, int button);

/** Two clicks of the first button at a point, 80 ms apart, as a hand double-clicks. */
bool doubleClickScreen (juce::Point<int> where);

/** A click of the first button at a point while the named keys are held ("Alt_L"). */
bool clickScreenHolding (juce::Point<int> where, const std::vector<const char*>& keysymNames);

/** Wheel notches at a point through XTest: positive turns away from the user (up). */
bool wheelScreen (juce::Point<int> where, int notches);

/** Types text on the keyboard through XTest, key by key, to whichever window has the
    keyboard focus. Characters the keyboard map lacks are refused (false). */
bool typeOnKeyboard (const juce::String& text);

/** Presses and releases one named key (an X keysym name: "Return", "Escape", "Tab"). */
bool pressKey (const char* keysymName);

/** Holds the named keys down in order and lets them go in reverse, as a hand plays a shortcut
    ("Control_L", "z"). */
bool pressChord (const std::vector<const char*>& keysymNames);

/** The windows, anywhere on the display, that carry process `pid` in _NET_WM_PID. */
int countWindowsOfProcess (int pid);

/** The processes (by _NET_WM_PID) owning windows below the native window `handle` (a JUCE
    peer's getNativeHandle()), other than `exceptPid`. */
std::set<long> processesWithWindowsUnder (void* handle, long exceptPid);

/** Where the largest viewable window of a process, named `name`, is on the screen: found by
    the _NET_WM_PID the process set on it, as a window manager would. Empty when there is none
    (yet), or no display. */
juce::Rectangle<int> findWindowOfProcess (int pid, const juce::String& name);

/** Moves and resizes that window (the one findWindowOfProcess finds) to `where` on the screen,
    as a window manager does for a user's drag; false when there is none, or no display. */
bool placeWindowOfProcess (int pid, const juce::String& name, juce::Rectangle<int> where);

/** The process id a window carries in _NET_WM_PID (`pidAtom`), or -1. `display` is an Xlib
    Display*; kept opaque so that this header stays free of Xlib's macros. */
long processOwning (void* display, unsigned long pidAtom, unsigned long window);

/** A window's WM_NAME as text, whatever encoding the window stored it in (JUCE stores titles
    as UTF8_STRING, which XFetchName does not return); empty when it has none. `display` is an
    Xlib Display*, kept opaque as above. */
juce::String windowName (void* display, unsigned long window);

/** A window that process `pid` embedded into another process's window (an XEmbed client),
    and the window it sits in, both on the screen in physical pixels. */
struct EmbeddedWindow
{
    bool found = false;
    bool viewable = false;
    juce::Rectangle<int> client, host;
};

/** The embedded window of a process: the largest window carrying the process's _NET_WM_PID
    whose parent is not the root window. Not found when there is none (yet), or no display. */
EmbeddedWindow findEmbeddedWindowOfProcess (int pid);
} // namespace vornel::test
