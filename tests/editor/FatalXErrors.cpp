#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/editor/FatalXErrors.h"

#include <atomic>
#include <mutex>

namespace vornel::test
{
namespace
{
std::atomic<int> errorCount { 0 };
std::mutex linesLock;
juce::StringArray lines;
XErrorHandler replaced = nullptr;

int recordFatalError (::Display* display, XErrorEvent* event)
{
    // The test host is a JUCE program, and its JUCE has quirks of its own on its own
    // connection (it asks for atoms a window manager would have made): those are the host's
    // business, as a GTK host's own errors are GTK's. They go to JUCE's handler as before.
    auto* own = juce::XWindowSystem::getInstanceWithoutCreating();
    if (own != nullptr && own->getDisplay() == display && replaced != nullptr)
        return replaced (display, event);

    const auto count = ++errorCount;
    if (count > 10 || event == nullptr)
        return 0;
    const std::lock_guard<std::mutex> lock (linesLock);
    lines.add ("X error " + juce::String ((int) event->error_code) + " on request " + juce::String ((int) event->request_code) + "."
               + juce::String ((int) event->minor_code) + ", resource 0x" + juce::String::toHexString ((juce::int64) event->resourceid));
    return 0;
}
} // namespace

FatalXErrorHandler::FatalXErrorHandler()
{
    errorCount = 0;
    {
        const std::lock_guard<std::mutex> lock (linesLock);
        lines.clear();
    }
    // This program's own JUCE puts its handler in place when it first talks to the display;
    // the host's handler must come after that, as GTK's does in a GTK host.
    juce::XWindowSystem::getInstance();
    replaced = XSetErrorHandler (recordFatalError);
}

FatalXErrorHandler::~FatalXErrorHandler()
{
    // Whatever is still in flight on the host's connection is answered first.
    if (auto* own = juce::XWindowSystem::getInstanceWithoutCreating())
        XSync (own->getDisplay(), False);
    XSetErrorHandler (replaced);
}

int FatalXErrorHandler::count() const
{
    return errorCount.load();
}

juce::String FatalXErrorHandler::describe() const
{
    const std::lock_guard<std::mutex> lock (linesLock);
    return lines.joinIntoString ("\n");
}

void FatalXErrorHandler::installAgain()
{
    XSetErrorHandler (recordFatalError);
}

bool FatalXErrorHandler::isCurrent() const
{
    auto current = XSetErrorHandler (recordFatalError);
    if (current != recordFatalError)
        XSetErrorHandler (current);
    return current == recordFatalError;
}
} // namespace vornel::test
