#pragma once

#include <cstdint>

#include <juce_core/juce_core.h>

// Whether the instance bus runs in this process, and which session it joins. Decided once,
// when the bus is created: a test session named by the test override or the environment, or
// the host session this plug-in process belongs to; otherwise the bus stays off.
namespace vornel::bus
{
struct BusConfig
{
    bool enabled = false;
    bool testSession = false;
    uint32_t uid = 0;
    int hostPid = 0;
    int64_t hostStart = 0;
    juce::String sessionKey; // 40 lower-case hex digits
    juce::String endpointId; // 32 lower-case hex digits, made even when disabled
    juce::File ipcDirectory, manifestPath, lockPath;
};

/** What the decision reads, so tests can state it. */
struct BusEnvironment
{
    juce::String testSessionOverride; // setTestSessionOverride's text
    juce::String testSessionVariable; // $VORNELEQ_IPC_TEST_SESSION
    uint32_t uid = 0;
    int selfPid = 0;
    juce::StringArray arguments; // this process's command line
    juce::File cacheRoot;        // $XDG_CACHE_HOME, or ~/.cache
    juce::File procRoot { "/proc" };

    /** This process as it is. */
    static BusEnvironment current (const juce::String& testSessionOverride);
};

BusConfig decideBusConfig (const BusEnvironment& environment);

/** The first 40 hex digits of the SHA-256 of the UTF-8 text. */
juce::String sessionKeyOf (const juce::String& text);
} // namespace vornel::bus
