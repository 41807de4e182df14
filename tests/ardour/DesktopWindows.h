#pragma once

// The desktop as a user of a host sees it under a window manager: the managed windows with
// their titles, where they are and whether they are shown, and the requests a user makes of the
// window manager (raise and focus, move, resize, close). Kept apart from the tests: Xlib's
// macros collide with JUCE and GoogleTest names.
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <vector>

namespace vornel::test::desktop
{
struct Window
{
    unsigned long id = 0;
    juce::String title, windowClass;
    long pid = -1;
    juce::Rectangle<int> area; // the client area on the screen, without the frame
    bool shown = false;
    bool overrideRedirect = false; // pop-up menus and tooltips, which no window manager handles
};

/** Xvfb starts over when its last client leaves, and refuses whoever connects meanwhile (a
    window manager started by the next test): a connection held for the whole run keeps it. */
class DisplayHold
{
public:
    DisplayHold();
    ~DisplayHold();
    DisplayHold (const DisplayHold&) = delete;
    DisplayHold& operator= (const DisplayHold&) = delete;

private:
    void* display = nullptr;
};

/** The top-level client windows: those a window manager manages (they carry WM_STATE), and the
    pop-ups that bypass it, in stacking order (bottom first). */
std::vector<Window> topLevelWindows();

/** The first shown top-level window the predicate accepts. */
std::optional<Window> findShown (const std::function<bool (const Window&)>& accept);

/** The window's current title (_NET_WM_NAME, else WM_NAME); empty once it is gone. */
juce::String titleOf (unsigned long window);

/** True while a window manager that speaks EWMH runs on the display. */
bool windowManagerRunning();

/** Asks the window manager to raise the window and give it the keyboard, as a click on it or a
    task bar does. */
bool activate (unsigned long window);

/** Asks the window manager to close the window: it sends WM_DELETE_WINDOW, as its close button
    does. */
bool closeThroughWindowManager (unsigned long window);

/** Asks the window manager to move and size the client area, as a user's drag would. */
bool moveResize (unsigned long window, juce::Rectangle<int> area);

/** Two clicks of the first button, quick enough for a double-click. */
bool doubleClick (juce::Point<int> where);

/** The screen's pixels in an area, 0xRRGGBB row by row: one request, read without a per-pixel
    call, so that polling a picture leaves the host the CPU it needs. Empty without a display. */
std::vector<juce::uint32> grabPixels (juce::Rectangle<int> area);

/** The whole screen. */
juce::Rectangle<int> screenArea();

} // namespace vornel::test::desktop
