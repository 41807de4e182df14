// Kept apart: Xlib's macros (None, Bool, Status) collide with JUCE and GoogleTest names.
#include "tests/editor/DialogWindows.h"
#include "tests/editor/ScreenGrab.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vornel::test
{
namespace
{
// Returning 0 swallows X errors, so a request about a window that has just vanished does not end
// the test process through Xlib's default handler.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

bool hasState (Display* display, Window window, Atom wanted)
{
    // With only-if-exists set, a missing atom comes back as None, and then no window can hold the
    // state, so the answer is false without a round trip.
    const Atom stateAtom = XInternAtom (display, "_NET_WM_STATE", True);
    if (stateAtom == None || wanted == None)
        return false;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = false;
    // Reads up to 64 atoms and trusts them only as a 32-bit-format atom list; in that format Xlib
    // hands back longs, which is why they are read as Atom.
    if (XGetWindowProperty (display, window, stateAtom, 0, 64, False, XA_ATOM, &type, &format, &count, &after, &data) == Success
        && data != nullptr && type == XA_ATOM && format == 32)
    {
        const auto* atoms = reinterpret_cast<const Atom*> (data);
        for (unsigned long i = 0; i < count && ! found; ++i)
            found = atoms[i] == wanted;
    }
    if (data != nullptr)
        XFree (data);
    return found;
}
} // namespace

DialogHints readDialogHints (unsigned long id)
{
    DialogHints hints;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return hints;
    // The window belongs to another process and may be gone already.
    const auto previousHandler = XSetErrorHandler (ignoreErrors);
    const auto window = (Window) id;
    XWindowAttributes attributes {};
    Window child = None;
    int x = 0, y = 0;
    // Both calls must succeed: the first gives the size, the second the window's origin on the
    // root window.
    if (XGetWindowAttributes (display, window, &attributes) != 0
        && XTranslateCoordinates (display, window, DefaultRootWindow (display), 0, 0, &x, &y, &child))
    {
        hints.found = true;
        hints.bounds = { x, y, attributes.width, attributes.height };
        Window owner = None;
        if (XGetTransientForHint (display, window, &owner) != 0)
            hints.transientFor = owner;
        hints.modal = hasState (display, window, XInternAtom (display, "_NET_WM_STATE_MODAL", True));
        hints.title = windowName (display, window);
    }
    // Flushes errors from the requests above into ignoreErrors before the previous handler is put
    // back.
    XSync (display, False);
    XSetErrorHandler (previousHandler);
    XCloseDisplay (display);
    return hints;
}
} // namespace vornel::test
