#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vornel::test
{
// The X server's picture of a screen area: what a user would see, foreign (embedded) windows
// included. Invalid when there is no display.
juce::Image grabScreen (juce::Rectangle<int> area);

/** Where the largest viewable window of a process, named `name`, is on the screen: found by
    the _NET_WM_PID the process set on it, as a window manager would. Empty when there is none
    (yet), or no display. */
juce::Rectangle<int> findWindowOfProcess (int pid, const juce::String& name);
} // namespace vornel::test
