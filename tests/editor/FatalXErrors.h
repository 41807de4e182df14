#pragma once

// A host that behaves like a GTK application: its X error handler ends the program on any X
// error that is not its own toolkit's. Here it records instead, so a test can say which errors
// would have ended the host.
#include <juce_core/juce_core.h>

namespace vornel::test
{
class FatalXErrorHandler
{
public:
    // Installs the handler over whatever is there (JUCE's, in this test program).
    FatalXErrorHandler();
    // Puts back the handler that was there before.
    ~FatalXErrorHandler();

    FatalXErrorHandler (const FatalXErrorHandler&) = delete;
    FatalXErrorHandler& operator= (const FatalXErrorHandler&) = delete;

    // The errors that reached it, and a line for each of the first of them.
    int count() const;
    juce::String describe() const;

    // Puts the handler on top again, as a host does that sets its handler anew (over whatever
    // plug-ins chained in the meantime), keeping the one it replaced first for later.
    void installAgain();

    // Whether Xlib would call this handler for the next error (nothing chained over it).
    bool isCurrent() const;
};
} // namespace vornel::test
