#pragma once

// A prepared /proc for the process-identity readers: "stat" with the boot time, and one
// directory per process with its stat line and status, as the kernel writes them.
#include <juce_core/juce_core.h>

#include <cstdint>
#include <unistd.h>

namespace vornel::test
{
struct FakeProc
{
    juce::TemporaryFile root { "" };

    FakeProc()
    {
        root.getFile().createDirectory();
        root.getFile().getChildFile ("stat").replaceWithText ("cpu 1 2 3\nbtime 1700000000\n");
    }
    ~FakeProc() { root.getFile().deleteRecursively(); }

    void add (int pid, int parent, const char* name, uint32_t uid = 1000, const char* state = "S", int64_t startTicks = 500)
    {
        auto dir = root.getFile().getChildFile (juce::String (pid));
        dir.createDirectory();
        juce::String stat;
        stat << pid << " (" << name << ") " << state << " " << parent;
        for (int field = 5; field <= 21; ++field)
            stat << " 0";
        stat << " " << startTicks << " 0 0\n";
        dir.getChildFile ("stat").replaceWithText (stat);
        dir.getChildFile ("status").replaceWithText ("Name:\t" + juce::String (name) + "\nUid:\t" + juce::String (uid) + "\t" + juce::String (uid) + "\n");
    }

    /** Clock ticks since boot of a start `seconds` after boot. */
    static int64_t ticksAfterBoot (int64_t seconds) { return seconds * ::sysconf (_SC_CLK_TCK); }

    juce::File dir() const { return root.getFile(); }
};
} // namespace vornel::test
