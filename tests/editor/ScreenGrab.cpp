// Kept apart: Xlib's macros (None, Bool, Status) collide with JUCE and GoogleTest names.
#include "tests/editor/ScreenGrab.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace vornel::test
{
juce::Image grabScreen (juce::Rectangle<int> area)
{
    Display* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    juce::Image image;
    if (XImage* x = XGetImage (display, DefaultRootWindow (display), area.getX(), area.getY(), (unsigned) area.getWidth(),
                               (unsigned) area.getHeight(), AllPlanes, ZPixmap))
    {
        image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), true);
        for (int y = 0; y < area.getHeight(); ++y)
            for (int xPos = 0; xPos < area.getWidth(); ++xPos)
            {
                const auto pixel = XGetPixel (x, xPos, y);
                image.setPixelAt (xPos, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff)));
            }
        XDestroyImage (x);
    }
    XCloseDisplay (display);
    return image;
}

} // namespace vornel::test
