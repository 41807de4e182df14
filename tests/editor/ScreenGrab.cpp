// Kept apart: Xlib's macros (None, Bool, Status) collide with JUCE and GoogleTest names.
#include "tests/editor/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <functional>

namespace vornel::test
{
// Reads `area` of the root window through XGetImage and copies it pixel by pixel into a JUCE RGB
// image. The result is a null image when no display opens or when the grab fails, for example for
// an area that reaches past the screen.
juce::Image grabScreen (juce::Rectangle<int> area)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    juce::Image image;
    if (XImage* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                               (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        // The final `true` clears the image first, so any pixel the loop does not set stays black
        // rather than undefined.
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int xPos = 0; xPos < area.getWidth(); ++xPos)
            {
                const auto pixel = XGetPixel (x, xPos, y);
                // Takes red, green and blue from bits 16–23, 8–15 and 0–7 of the pixel value, as
                // on a 24-bit TrueColor screen. A pixel of 0x3A7BD5 becomes red 0x3A, green 0x7B,
                // blue 0xD5.
                image.setPixelAt (xPos, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff)));
            }
        XDestroyImage (x);
    }
    XCloseDisplay (display);
    return image;
}

// Moves the pointer to `where` and clicks button 1 on a connection of its own. The `&&` chain
// stops at the first failing call, so no press is faked once the move fails. The release carries
// XTest's delay of 50 ms after the press.
bool clickScreen (juce::Point<int> where)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool ok = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor)
                    && XTestFakeMotionEvent (display, -1, where.x, where.y, CurrentTime)
                    && XTestFakeButtonEvent (display, 1, True, CurrentTime)
                    && XTestFakeButtonEvent (display, 1, False, 50);
    // XSync waits until the server has processed the faked events before the connection closes.
    XSync (display, False);
    XCloseDisplay (display);
    return ok;
}

namespace
{
// XTest's events, each one flushed to the server: a user's hand makes one event at a time,
// and the page must see every move of a drag rather than one jump.
bool withXTest (const std::function<bool (Display*)>& act)
{
    // Each call opens and closes its own display. `act` runs only when the server offers XTest,
    // and the XSync runs even after a failure, so the events already faked are still delivered.
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    const bool ok = XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor) && act (display);
    XSync (display, False);
    XCloseDisplay (display);
    return ok;
}

// Flushes and waits so the page handles each event before the next arrives; a drag sent without
// these pauses would reach the page as one jump.
void settle (Display* display, int ms)
{
    XSync (display, False);
    juce::Thread::sleep (ms);
}
} // namespace

// Presses `button` at the first point, moves through the rest and releases at the last, with 30 ms
// after each step. A path of p0, p1, p2 gives: move to p0, press, move to p1, move to p2, release.
// A one-point path is a plain click, and an empty path sends nothing and returns false.
bool dragScreen (const std::vector<juce::Point<int>>& path, int button)
{
    if (path.empty())
        return false;
    return withXTest ([&] (Display* display)
    {
        bool ok = XTestFakeMotionEvent (display, -1, path.front().x, path.front().y, CurrentTime);
        settle (display, 30);
        ok = ok && XTestFakeButtonEvent (display, (unsigned) button, True, CurrentTime);
        settle (display, 30);
        for (size_t i = 1; i < path.size(); ++i)
        {
            ok = ok && XTestFakeMotionEvent (display, -1, path[i].x, path[i].y, CurrentTime);
            settle (display, 30);
        }
        ok = ok && XTestFakeButtonEvent (display, (unsigned) button, False, CurrentTime);
        return ok;
    });
}

// Moves the pointer through `path` with no button held, 30 ms per point; an empty path sends
// nothing and counts as success.
bool movePointer (const std::vector<juce::Point<int>>& path)
{
    return withXTest ([&] (Display* display)
    {
        bool ok = true;
        for (const auto& p : path)
        {
            ok = ok && XTestFakeMotionEvent (display, -1, p.x, p.y, CurrentTime);
            settle (display, 30);
        }
        return ok;
    });
}

// A one-point drag: move, press and release at `where`, with the same 30 ms pauses as a drag.
bool clickScreenWith (juce::Point<int> where, int button)
{
    return dragScreen ({ where }, button);
}

// Two press–release pairs of button 1 at one spot, 80 ms apart, so the page can read them as one
// double click. A failing first pair ends it before the second.
bool doubleClickScreen (juce::Point<int> where)
{
    return withXTest ([&] (Display* display)
    {
        bool ok = XTestFakeMotionEvent (display, -1, where.x, where.y, CurrentTime);
        settle (display, 30);
        for (int click = 0; click < 2 && ok; ++click)
        {
            ok = XTestFakeButtonEvent (display, 1, True, CurrentTime) && XTestFakeButtonEvent (display, 1, False, CurrentTime);
            settle (display, 80);
        }
        return ok;
    });
}

// Holds the named keys in the given order, clicks button 1, then releases the keys in reverse
// order. A name without a key code makes the result false and is not pressed, but the keys already
// down are still released. The releases are sent even when the click failed.
bool clickScreenHolding (juce::Point<int> where, const std::vector<const char*>& keysymNames)
{
    return withXTest ([&] (Display* display)
    {
        std::vector<KeyCode> held;
        bool ok = XTestFakeMotionEvent (display, -1, where.x, where.y, CurrentTime);
        for (const auto* name : keysymNames)
        {
            const KeyCode code = XKeysymToKeycode (display, XStringToKeysym (name));
            ok = ok && code != 0 && XTestFakeKeyEvent (display, code, True, CurrentTime);
            if (code != 0)
                held.push_back (code);
        }
        settle (display, 30);
        ok = ok && XTestFakeButtonEvent (display, 1, True, CurrentTime) && XTestFakeButtonEvent (display, 1, False, CurrentTime);
        settle (display, 30);
        for (auto it = held.rbegin(); it != held.rend(); ++it)
            XTestFakeKeyEvent (display, *it, False, CurrentTime);
        return ok;
    });
}

// Turns the wheel at `where` by `notches`, 40 ms apart: positive turns up, negative down, zero
// only moves the pointer. With −3 it sends three press–release pairs of button 5.
bool wheelScreen (juce::Point<int> where, int notches)
{
    return withXTest ([&] (Display* display)
    {
        bool ok = XTestFakeMotionEvent (display, -1, where.x, where.y, CurrentTime);
        settle (display, 30);
        // X reports the wheel as buttons: 4 turns up, 5 down.
        const unsigned button = notches > 0 ? 4 : 5;
        for (int i = 0; i < std::abs (notches) && ok; ++i)
        {
            ok = XTestFakeButtonEvent (display, button, True, CurrentTime) && XTestFakeButtonEvent (display, button, False, CurrentTime);
            settle (display, 40);
        }
        return ok;
    });
}

namespace
{
// Taps the key that makes `symbol`. Shift_L is held around the tap when the keysym is not on the
// key's first level but is on its second in group 0; for example, a capital on a key whose first
// level is the lowercase letter. The Shift release is attempted even when the key events failed,
// so Shift is not left down.
bool tapKey (Display* display, KeySym symbol)
{
    const KeyCode code = XKeysymToKeycode (display, symbol);
    if (code == 0)
        return false;
    // Whether the keysym sits on the key's shifted level decides Shift.
    const bool shifted = XkbKeycodeToKeysym (display, code, 0, 0) != symbol && XkbKeycodeToKeysym (display, code, 0, 1) == symbol;
    const KeyCode shift = XKeysymToKeycode (display, XK_Shift_L);
    bool ok = true;
    if (shifted)
        ok = XTestFakeKeyEvent (display, shift, True, CurrentTime);
    ok = ok && XTestFakeKeyEvent (display, code, True, CurrentTime) && XTestFakeKeyEvent (display, code, False, CurrentTime);
    if (shifted)
        ok = XTestFakeKeyEvent (display, shift, False, CurrentTime) && ok;
    settle (display, 15);
    return ok;
}
} // namespace

// Types `text` one character at a time through tapKey. Characters other than space, period and
// minus are cast straight to a keysym; for printable Latin-1 characters that value is the keysym.
// The first character that has no key stops the typing, and the characters before it have already
// been typed.
bool typeOnKeyboard (const juce::String& text)
{
    return withXTest ([&] (Display* display)
    {
        for (auto c : text)
        {
            const auto symbol = c == ' ' ? XK_space : c == '.' ? XK_period : c == '-' ? XK_minus : (KeySym) c;
            if (! tapKey (display, symbol))
                return false;
        }
        return true;
    });
}

// Resolves every name before sending anything, so an unknown name sends no event at all. Keys then
// go down in order and come up in reverse, 15 ms apart: { "Control_L", "s" } gives Ctrl down, s
// down, s up, Ctrl up. The releases are attempted even after a failed press.
bool pressChord (const std::vector<const char*>& keysymNames)
{
    return withXTest ([&] (Display* display)
    {
        std::vector<KeyCode> codes;
        for (const auto* name : keysymNames)
        {
            const KeySym symbol = XStringToKeysym (name);
            const KeyCode code = symbol == NoSymbol ? 0 : XKeysymToKeycode (display, symbol);
            if (code == 0)
                return false;
            codes.push_back (code);
        }
        bool ok = true;
        for (auto code : codes)
        {
            ok = ok && XTestFakeKeyEvent (display, code, True, CurrentTime);
            settle (display, 15);
        }
        for (auto it = codes.rbegin(); it != codes.rend(); ++it)
        {
            ok = XTestFakeKeyEvent (display, *it, False, CurrentTime) && ok;
            settle (display, 15);
        }
        return ok;
    });
}

// Taps one key named by its keysym, with Shift added by tapKey as the layout needs.
bool pressKey (const char* keysymName)
{
    return withXTest ([&] (Display* display)
    {
        const KeySym symbol = XStringToKeysym (keysymName);
        return symbol != NoSymbol && tapKey (display, symbol);
    });
}

namespace
{
// An X error handler that discards every error, so a BadWindow from a window that vanished during
// a walk does not end the process.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

// The window's origin translated to root coordinates, with its size taken from the attributes the
// caller already read.
juce::Rectangle<int> screenArea (Display* display, Window w, const XWindowAttributes& attributes)
{
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    return { x, y, attributes.width, attributes.height };
}

// Visits every window below `w`, depth first, with its parent.
template <typename Fn>
void visitTree (Display* display, Window w, Fn&& visit)
{
    // A failed XQueryTree, for a window that is already gone, silently ends that branch. `visit`
    // sees each child before its own children, and the child list is freed only after the
    // recursion has finished with it.
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, w, &rootReturn, &parent, &children, &count) == 0)
        return;
    for (unsigned int i = 0; i < count; ++i)
    {
        visit (children[i], w);
        visitTree (display, children[i], visit);
    }
    if (children != nullptr)
        XFree (children);
}
} // namespace


// The window's WM_NAME, converted as UTF-8, taking only its first string. The result is empty when
// the window has no name or the conversion fails.
juce::String windowName (void* opaqueDisplay, unsigned long window)
{
    auto* display = static_cast<Display*> (opaqueDisplay);
    juce::String result;
    XTextProperty property {};
    if (XGetWMName (display, (Window) window, &property) != 0 && property.value != nullptr)
    {
        char** list = nullptr;
        int count = 0;
        if (Xutf8TextPropertyToTextList (display, &property, &list, &count) >= Success && list != nullptr)
        {
            if (count > 0)
                result = juce::String::fromUTF8 (list[0]);
            XFreeStringList (list);
        }
        XFree (property.value);
    }
    return result;
}
namespace
{
// The largest viewable window of a process named `name`, and where it is on the screen; 0 when
// there is none. Depth first, so that windows a window manager reparented are found as well.
Window largestWindowOfProcess (Display* display, int pid, const juce::String& name, juce::Rectangle<int>& bounds)
{
    // With only_if_exists set, the atom is 0 when no window has ever declared _NET_WM_PID;
    // processOwning then answers −1, so no window matches.
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", True);
    const Window root = DefaultRootWindow (display);
    Window best = 0;
    bounds = {};
    // Held in a std::function so the lambda can call itself. Only a strictly larger area replaces
    // the best match, so of equal sizes the first found in depth order wins. Bounds start empty,
    // so any match with a nonzero area is taken.
    std::function<void (Window)> visit = [&] (Window w)
    {
        XWindowAttributes attributes;
        if (w != root && XGetWindowAttributes (display, w, &attributes) != 0 && attributes.map_state == IsViewable
            && processOwning (display, pidAtom, w) == (long) pid && windowName (display, w) == name
            && attributes.width * attributes.height > bounds.getWidth() * bounds.getHeight())
        {
            int x = 0, y = 0;
            Window child = 0;
            XTranslateCoordinates (display, w, root, 0, 0, &x, &y, &child);
            bounds = { x, y, attributes.width, attributes.height };
            best = w;
        }
        Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (display, w, &rootReturn, &parent, &children, &count) != 0)
        {
            for (unsigned int i = 0; i < count; ++i)
                visit (children[i]);
            if (children != nullptr)
                XFree (children);
        }
    };
    visit (root);
    return best;
}

// Runs `use` with a display connection on which another process's vanishing windows cannot end
// this one (Xlib's default handler would, on the resulting BadWindow).
template <typename Use>
void withTolerantDisplay (Use&& use)
{
    // The error handler is process-wide, so it is swapped around `use` only. The XSync before
    // restoring it makes errors from requests still queued arrive while ignoreErrors is in place.
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;
    const auto previousHandler = XSetErrorHandler (ignoreErrors);
    use (display);
    XSync (display, False);
    XSetErrorHandler (previousHandler);
    XCloseDisplay (display);
}
} // namespace

// Returns an empty rectangle when `pid` is not positive, no display opens or no window of that
// process carries `name`.
juce::Rectangle<int> findWindowOfProcess (int pid, const juce::String& name)
{
    juce::Rectangle<int> bounds;
    if (pid > 0)
        withTolerantDisplay ([&] (Display* display) { largestWindowOfProcess (display, pid, name, bounds); });
    return bounds;
}

// The result tells whether a matching window was found and asked to move, not whether a window
// manager honoured the request. An empty target does nothing and returns false.
bool placeWindowOfProcess (int pid, const juce::String& name, juce::Rectangle<int> where)
{
    bool found = false;
    if (pid > 0 && ! where.isEmpty())
        withTolerantDisplay ([&] (Display* display)
        {
            juce::Rectangle<int> bounds;
            if (const auto window = largestWindowOfProcess (display, pid, name, bounds); window != 0)
            {
                XMoveResizeWindow (display, window, where.getX(), where.getY(), (unsigned) where.getWidth(), (unsigned) where.getHeight());
                found = true;
            }
        });
    return found;
}

// Looks for windows of `pid` whose parent is not the root, that is, windows set inside another
// window. It keeps the one with the largest area, along with the area of its parent as the host
// and whether it is mapped.
EmbeddedWindow findEmbeddedWindowOfProcess (int pid)
{
    EmbeddedWindow result;
    // No process: windows without a process id would otherwise match.
    if (pid <= 0)
        return result;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return result;
    const auto previousHandler = XSetErrorHandler (ignoreErrors);
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", True);
    const Window root = DefaultRootWindow (display);

    visitTree (display, root, [&] (Window w, Window parent)
    {
        XWindowAttributes attributes, parentAttributes;
        if (parent == root || processOwning (display, pidAtom, w) != (long) pid
            || XGetWindowAttributes (display, w, &attributes) == 0 || XGetWindowAttributes (display, parent, &parentAttributes) == 0)
            return;
        const auto client = screenArea (display, w, attributes);
        // Only a strictly larger client area replaces an earlier find.
        if (result.found && client.getWidth() * client.getHeight() <= result.client.getWidth() * result.client.getHeight())
            return;
        result.found = true;
        result.viewable = attributes.map_state == IsViewable;
        result.client = client;
        result.host = screenArea (display, parent, parentAttributes);
    });
    XSync (display, False);
    XSetErrorHandler (previousHandler);
    XCloseDisplay (display);
    return result;
}

// Counts every window in the whole tree whose _NET_WM_PID equals `pid`, mapped or not and at any
// depth.
int countWindowsOfProcess (int pid)
{
    if (pid <= 0)
        return 0;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return 0;
    const auto previousHandler = XSetErrorHandler (ignoreErrors);
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", True);
    int count = 0;
    visitTree (display, DefaultRootWindow (display), [&] (Window w, Window)
    {
        count += processOwning (display, pidAtom, w) == (long) pid ? 1 : 0;
    });
    XSync (display, False);
    XSetErrorHandler (previousHandler);
    XCloseDisplay (display);
    return count;
}

// `handle` carries an X window id. Only windows below it are visited, not the window itself;
// windows without a process id (−1) and those of `exceptPid` are left out of the set.
std::set<long> processesWithWindowsUnder (void* handle, long exceptPid)
{
    std::set<long> owners;
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr || handle == nullptr)
    {
        if (display != nullptr)
            XCloseDisplay (display);
        return owners;
    }
    const auto previousHandler = XSetErrorHandler (ignoreErrors);
    const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", True);
    visitTree (display, (Window) reinterpret_cast<uintptr_t> (handle), [&] (Window w, Window)
    {
        const auto owner = processOwning (display, pidAtom, w);
        if (owner > 0 && owner != exceptPid)
            owners.insert (owner);
    });
    XSync (display, False);
    XSetErrorHandler (previousHandler);
    XCloseDisplay (display);
    return owners;
}

// Reads one 32-bit CARDINAL from the window's _NET_WM_PID. Xlib hands format-32 data back as an
// array of longs, hence the unsigned long read. The result is −1 when the atom is 0, the property
// is missing or its type, format or count differ.
long processOwning (void* opaqueDisplay, unsigned long pidAtom, unsigned long w)
{
    auto* display = static_cast<Display*> (opaqueDisplay);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long owner = -1;
    if (pidAtom != 0 && XGetWindowProperty (display, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
        && data != nullptr && type == XA_CARDINAL && format == 32 && count == 1)
        owner = (long) *reinterpret_cast<unsigned long*> (data);
    if (data != nullptr)
        XFree (data);
    return owner;
}
} // namespace vornel::test
