// Kept apart: JUCE's X11 symbol table needs Xlib, whose macros collide with GoogleTest names.
#include "tests/editor/EmbedWatchHold.h"
#include "tests/editor/ScreenGrab.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/Xresource.h>
#include <X11/Xmd.h>
#include <X11/XKBlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/XShm.h>
#include <X11/Xcursor/Xcursor.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wpedantic")
#include <juce_gui_basics/native/x11/juce_linux_X11_Symbols.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <unistd.h>

namespace vornel::test
{
namespace
{
// heldPid names the process whose window gets held and is 0 while no watch lives; held keeps the
// hold to one per watch.
int heldPid = 0;
bool held = false, clientResized = false;
// The window and size last passed to XResizeWindow, so a later size that differs must be the
// client's own.
Window lastResized = 0;
unsigned int lastWidth = 0, lastHeight = 0;
// The real functions, saved by the constructor, called by the wrappers and restored by the
// destructor.
juce::X11Symbols::XSelectInput realSelectInput = nullptr;
juce::X11Symbols::XResizeWindow realResizeWindow = nullptr;

// Remembers the size the embedder gave a window last, to tell the client's own sizing from it.
void resizeWindowNoted (Display* display, Window w, unsigned int width, unsigned int height)
{
    lastResized = w;
    lastWidth = width;
    lastHeight = height;
    realResizeWindow (display, w, width, height);
}

void selectInputLate (Display* display, Window w, long mask)
{
    // Holds only on the first request for StructureNotify on the window just resized, and only
    // when its _NET_WM_PID is heldPid.
    if (heldPid != 0 && ! held && w == lastResized && (mask & StructureNotifyMask) != 0 && processOwning (display, XInternAtom (display, "_NET_WM_PID", True), w) == heldPid)
    {
        held = true;
        XWindowAttributes now;
        // Polls about once a millisecond, at most 10000 times: with 640x400 given, reading 640x400
        // keeps waiting.
        for (int waited = 0; waited < 10000 && ! clientResized; ++waited)
        {
            clientResized = XGetWindowAttributes (display, w, &now) != 0 && ((unsigned) now.width != lastWidth || (unsigned) now.height != lastHeight);
            if (! clientResized)
                usleep (1000);
        }
    }
    // Held or not, the real selection always runs afterwards, so it is only delayed.
    realSelectInput (display, w, mask);
}
} // namespace

// Resets all state, so a hold seen under an earlier watch cannot count for this one.
ScopedLateEmbedWatch::ScopedLateEmbedWatch (int pid)
{
    auto* symbols = juce::X11Symbols::getInstance();
    heldPid = pid;
    held = clientResized = false;
    lastResized = 0;
    realSelectInput = symbols->xSelectInput;
    realResizeWindow = symbols->xResizeWindow;
    symbols->xSelectInput = selectInputLate;
    symbols->xResizeWindow = resizeWindowNoted;
}

ScopedLateEmbedWatch::~ScopedLateEmbedWatch()
{
    juce::X11Symbols::getInstance()->xSelectInput = realSelectInput;
    juce::X11Symbols::getInstance()->xResizeWindow = realResizeWindow;
    heldPid = 0;
}

bool ScopedLateEmbedWatch::heldWhileTheClientResizedItself() const
{
    return held && clientResized;
}
} // namespace vornel::test
