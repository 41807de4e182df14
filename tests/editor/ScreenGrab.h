#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vornel::test
{
// The X server's picture of a screen area: what a user would see, foreign (embedded) windows
// included. Invalid when there is no display.
juce::Image grabScreen (juce::Rectangle<int> area);

/** A click of the first mouse button at a screen point, through the X server's input queue
    (XTest) as a user's mouse makes it. False when there is no display or no XTest. */
bool clickScreen (juce::Point<int> where);

/** Where the largest viewable window of a process, named `name`, is on the screen: found by
    the _NET_WM_PID the process set on it, as a window manager would. Empty when there is none
    (yet), or no display. */
juce::Rectangle<int> findWindowOfProcess (int pid, const juce::String& name);

/** The process id a window carries in _NET_WM_PID (`pidAtom`), or -1. `display` is an Xlib
    Display*; kept opaque so that this header stays free of Xlib's macros. */
long processOwning (void* display, unsigned long pidAtom, unsigned long window);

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
