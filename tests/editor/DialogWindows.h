#pragma once

// What a window manager reads from a dialog's window: which window it belongs to, whether it
// is modal, and where it is.
#include <juce_graphics/juce_graphics.h>

namespace vornel::test
{
struct DialogHints
{
    bool found = false;
    unsigned long transientFor = 0; // WM_TRANSIENT_FOR, 0 when unset
    bool modal = false;             // _NET_WM_STATE holds _NET_WM_STATE_MODAL
    juce::String title;
    juce::Rectangle<int> bounds;    // on the screen
};

/** The hints of an X window by its id; not found when there is no such window, or no display. */
DialogHints readDialogHints (unsigned long window);
} // namespace vornel::test
