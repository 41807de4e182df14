/*
 * Answers questions about the X desktop for the tests: it lists the top-level client windows with
 * their place, title, class and owning process, asks the window manager to activate, close or move
 * them, fakes a pointer double-click with XTest and reads screen pixels. Every public function
 * except DisplayHold opens its own short connection through withDisplay, so no X state is kept
 * between calls and a missing display simply yields the fallback value. Windows are found by
 * walking from the root's children down into frames to the window that carries WM_STATE.
 */
#include "tests/ardour/DesktopWindows.h"

#include "tests/editor/ScreenGrab.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace vornel::test::desktop
{
namespace
{
// Another program's windows come and go while they are read: a BadWindow must not end the test.
int ignoreErrors (Display*, XErrorEvent*) { return 0; }

// One connection for one question, with the errors of vanishing windows ignored.
template <typename Result, typename Fn>
Result withDisplay (Result fallback, Fn&& ask)
{
    // Without a reachable X server (no DISPLAY, say) the caller gets the fallback, such as an
    // empty list or false.
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return fallback;
    // The error handler is global to the process, so the previous one is put back once this
    // question is done.
    const auto previous = XSetErrorHandler (ignoreErrors);
    Result result = ask (display);
    // Errors arrive asynchronously; syncing first makes those caused by ask's requests reach
    // ignoreErrors rather than the restored handler.
    XSync (display, False);
    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return result;
}

juce::String utf8Property (Display* display, ::Window w, const char* name)
{
    juce::String result;
    const Atom property = XInternAtom (display, name, False);
    const Atom utf8 = XInternAtom (display, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // Reads at most 1024 32-bit units (4096 bytes), so a longer value comes back cut off; a value
    // of another type or element size gives an empty string.
    if (XGetWindowProperty (display, w, property, 0, 1024, False, utf8, &type, &format, &count, &after, &data) == Success && data != nullptr
        && type == utf8 && format == 8)
        result = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);
    // The buffer is freed even when the type did not match, since Xlib may still have allocated
    // it.
    if (data != nullptr)
        XFree (data);
    return result;
}

juce::String titleOn (Display* display, ::Window w)
{
    // The EWMH UTF-8 name is preferred; an empty one falls back to windowName.
    if (auto title = utf8Property (display, w, "_NET_WM_NAME"); title.isNotEmpty())
        return title;
    return windowName (display, w);
}

bool hasProperty (Display* display, ::Window w, Atom property)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // A type of None (0) means the window has no such property; one unit is read because only
    // presence matters.
    const bool found = XGetWindowProperty (display, w, property, 0, 1, False, AnyPropertyType, &type, &format, &count, &after, &data) == Success
                       && type != 0;
    if (data != nullptr)
        XFree (data);
    return found;
}

// The client inside a window manager's frame: the first window below it that carries WM_STATE.
::Window clientIn (Display* display, ::Window w, Atom wmState, int depth = 0)
{
    // Window managers set WM_STATE on the client windows they manage, so the first window carrying
    // it is the client.
    if (hasProperty (display, w, wmState))
        return w;
    // Stops the search four levels below the frame, which bounds the walk on deep widget trees.
    if (depth > 3)
        return 0;
    ::Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    ::Window found = 0;
    if (XQueryTree (display, w, &rootReturn, &parent, &children, &count) != 0)
    {
        // Depth-first, and the first child found wins, so later siblings are not looked at.
        for (unsigned int i = 0; i < count && found == 0; ++i)
            found = clientIn (display, children[i], wmState, depth + 1);
        if (children != nullptr)
            XFree (children);
    }
    return found;
}

Window describe (Display* display, ::Window w, Atom pidAtom)
{
    Window result;
    result.id = w;
    XWindowAttributes attributes;
    // A window that vanished meanwhile comes back with only its id filled in, not shown and with
    // an empty area.
    if (XGetWindowAttributes (display, w, &attributes) == 0)
        return result;
    int x = 0, y = 0;
    ::Window child = 0;
    // Origin in root coordinates, so area is where the client sits on screen, inside any frame.
    XTranslateCoordinates (display, w, DefaultRootWindow (display), 0, 0, &x, &y, &child);
    result.area = { x, y, attributes.width, attributes.height };
    // IsViewable needs the window and all its ancestors mapped, so a client in an unmapped frame
    // counts as not shown.
    result.shown = attributes.map_state == IsViewable;
    result.overrideRedirect = attributes.override_redirect != 0;
    result.title = titleOn (display, w);
    result.pid = processOwning (display, pidAtom, w);
    XClassHint hint {};
    if (XGetClassHint (display, w, &hint) != 0)
    {
        // Only the instance name (res_name) is kept as the class; res_class is freed unread.
        result.windowClass = juce::String (hint.res_name != nullptr ? hint.res_name : "");
        if (hint.res_name != nullptr)
            XFree (hint.res_name);
        if (hint.res_class != nullptr)
            XFree (hint.res_class);
    }
    return result;
}

bool sendToWindowManager (::Window w, const char* message, long a0, long a1, long a2, long a3, long a4)
{
    return withDisplay (false, [&] (Display* display)
    {
        XEvent event {};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom (display, message, False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = a0;
        event.xclient.data.l[1] = a1;
        event.xclient.data.l[2] = a2;
        event.xclient.data.l[3] = a3;
        event.xclient.data.l[4] = a4;
        // EWMH requests go to the root with these masks so the window manager receives them; true
        // means only that the event was sent, not that it was acted on.
        return XSendEvent (display, DefaultRootWindow (display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event) != 0;
    });
}

// Requests from a pager or task bar: source indication 2, which window managers always honour.
constexpr long fromPager = 2;
} // namespace

// Keeps one connection open for the holder's lifetime; display stays null when it could not be
// opened.
DisplayHold::DisplayHold() : display (XOpenDisplay (nullptr)) {}

DisplayHold::~DisplayHold()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

std::vector<Window> topLevelWindows()
{
    return withDisplay (std::vector<Window>(), [] (Display* display)
    {
        std::vector<Window> windows;
        const Atom wmState = XInternAtom (display, "WM_STATE", False);
        const Atom pidAtom = XInternAtom (display, "_NET_WM_PID", False);
        ::Window rootReturn = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        // The root's direct children are window manager frames, unmanaged windows and
        // override-redirect windows such as menus.
        if (XQueryTree (display, DefaultRootWindow (display), &rootReturn, &parent, &children, &count) == 0)
            return windows;
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes;
            if (XGetWindowAttributes (display, children[i], &attributes) == 0)
                continue;
            // Override-redirect windows get no frame or WM_STATE, so they are taken as they are,
            // and only while viewable.
            if (attributes.override_redirect != 0)
            {
                if (attributes.map_state == IsViewable)
                    windows.push_back (describe (display, children[i], pidAtom));
                continue;
            }
            // A root child with no managed client inside (an empty frame, an unmanaged window) is
            // left out.
            if (const auto client = clientIn (display, children[i], wmState); client != 0)
                windows.push_back (describe (display, client, pidAtom));
        }
        if (children != nullptr)
            XFree (children);
        return windows;
    });
}

std::optional<Window> findShown (const std::function<bool (const Window&)>& accept)
{
    // XQueryTree lists the root's children bottom to top, so this returns the lowest shown match
    // in stacking order.
    for (const auto& w : topLevelWindows())
        if (w.shown && accept (w))
            return w;
    return {};
}

juce::String titleOf (unsigned long window)
{
    return withDisplay (juce::String(), [window] (Display* display) { return titleOn (display, (::Window) window); });
}

bool windowManagerRunning()
{
    return withDisplay (false, [] (Display* display)
    {
        const Atom check = XInternAtom (display, "_NET_SUPPORTING_WM_CHECK", False);
        Atom type = 0;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        bool running = false;
        // The property must hold exactly one window id.
        if (XGetWindowProperty (display, DefaultRootWindow (display), check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) == Success
            && data != nullptr && count == 1)
        {
            // The property outlives a window manager that crashed; its window does not.
            XWindowAttributes attributes;
            // The window manager's check window still existing is what proves it runs.
            running = XGetWindowAttributes (display, *reinterpret_cast<::Window*> (data), &attributes) != 0;
        }
        if (data != nullptr)
            XFree (data);
        return running;
    });
}

bool activate (unsigned long window)
{
    // data.l[0] is the source indication and data.l[1] the timestamp for this message.
    return sendToWindowManager ((::Window) window, "_NET_ACTIVE_WINDOW", fromPager, CurrentTime, 0, 0, 0);
}

bool closeThroughWindowManager (unsigned long window)
{
    // Here the order is the reverse: timestamp first, then source indication.
    return sendToWindowManager ((::Window) window, "_NET_CLOSE_WINDOW", CurrentTime, fromPager, 0, 0, 0);
}

bool moveResize (unsigned long window, juce::Rectangle<int> area)
{
    // Static gravity: the coordinates are the client's own, not its frame's.
    constexpr long staticGravity = 10, allFields = 0xf << 8;
    // The flags word here is 10 | 0xf00 | (2 << 12) = 12042: static gravity, x, y, width and
    // height all given, request from a pager.
    return sendToWindowManager ((::Window) window, "_NET_MOVERESIZE_WINDOW", staticGravity | allFields | (fromPager << 12), area.getX(), area.getY(),
                                area.getWidth(), area.getHeight());
}

bool doubleClick (juce::Point<int> where)
{
    return withDisplay (false, [where] (Display* display)
    {
        int eventBase = 0, errorBase = 0, major = 0, minor = 0;
        if (! XTestQueryExtension (display, &eventBase, &errorBase, &major, &minor))
            return false;
        // Screen -1 means the pointer's current screen; the pause lets the target see the pointer
        // arrive before the clicks.
        bool ok = XTestFakeMotionEvent (display, -1, where.x, where.y, CurrentTime);
        XSync (display, False);
        juce::Thread::sleep (40);
        // Two press-and-release pairs of button 1, synced and 60 ms apart; a failed fake stops the
        // rest.
        for (int click = 0; click < 2 && ok; ++click)
        {
            ok = XTestFakeButtonEvent (display, 1, True, CurrentTime) && XTestFakeButtonEvent (display, 1, False, CurrentTime);
            XSync (display, False);
            juce::Thread::sleep (60);
        }
        return ok;
    });
}

std::vector<juce::uint32> grabPixels (juce::Rectangle<int> area)
{
    return withDisplay (std::vector<juce::uint32>(), [area] (Display* display)
    {
        std::vector<juce::uint32> pixels;
        // XGetImage returns null when the area is not wholly on the root window, and the caller
        // gets an empty vector.
        XImage* image = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                                   (unsigned) area.getHeight(), AllPlanes, ZPixmap);
        if (image == nullptr)
            return pixels;
        pixels.resize ((size_t) area.getWidth() * (size_t) area.getHeight());
        // With 32 bits per pixel in LSB-first order each row can be read as words; any other
        // layout goes through XGetPixel.
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst;
        for (int y = 0; y < area.getHeight(); ++y)
        {
            const auto* row = reinterpret_cast<const juce::uint32*> (image->data + (size_t) y * (size_t) image->bytes_per_line);
            for (int x = 0; x < area.getWidth(); ++x)
                pixels[(size_t) y * (size_t) area.getWidth() + (size_t) x] = (direct ? row[x] : (juce::uint32) XGetPixel (image, x, y)) & 0xffffffu;
        }
        XDestroyImage (image);
        return pixels;
    });
}

juce::Rectangle<int> screenArea()
{
    return withDisplay (juce::Rectangle<int>(), [] (Display* display)
    {
        // The size of the default screen at origin 0, 0; empty when no display could be opened.
        return juce::Rectangle<int> (DisplayWidth (display, DefaultScreen (display)), DisplayHeight (display, DefaultScreen (display)));
    });
}
} // namespace vornel::test::desktop
