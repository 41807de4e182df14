// Whether the bus runs and which session it joins: the same name (or the same host process)
// and user give the same session key, anything else another one.
#include <gtest/gtest.h>

#include <unistd.h>

#include "bus/BusConfig.h"
#include "tests/native/FakeProc.h"

using namespace vornel::bus;

namespace
{
// A prepared /proc with a host's main process (101, started 250 s after boot) and its plug-in
// host (100), both of user 1000.
struct HostTree : vornel::test::FakeProc
{
    HostTree()
    {
        // The plug-in host's parent is 101, so a walk up the parent chain from 100 reaches the
        // main process; its name is 15 characters, the most a kernel task name keeps.
        add (100, 101, "BitwigPluginHos", 1000, "S", ticksAfterBoot (1));
        add (101, 1, "BitwigStudio", 1000, "S", ticksAfterBoot (250));
        // A shell whose parent is pid 1: a process of user 1000 that belongs to no host, used by
        // the test-session and no-session cases.
        add (200, 1, "bash", 1000, "S", ticksAfterBoot (3));
    }

    // Builds the input decideBusConfig reads for a process of user 1000 whose /proc is this fake
    // tree; callers then change the session fields or the uid on the copy they get.
    BusEnvironment environment (int selfPid) const
    {
        BusEnvironment e;
        e.uid = 1000;
        e.selfPid = selfPid;
        e.cacheRoot = juce::File ("/home/someone/.cache");
        e.procRoot = dir();
        return e;
    }
};
} // namespace

// A key is 40 hex digits, that is 20 of the 32 digest bytes, so the expected text here is the head
// of the full published digest.
TEST (BusConfig, SessionKeysAreTheFirstFortyHexDigitsOfSha256)
{
    // The standard test vector.
    EXPECT_EQ (sessionKeyOf ("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a3");
}

TEST (BusConfig, TestSessionsHostSessionsAndNoSession)
{
    HostTree tree;
    // An empty key and a hostPid of 0 stand for a process that joins no session or has no host.
    struct Case
    {
        const char* what;
        int selfPid;
        juce::String override, variable;
        bool enabled, testSession;
        juce::String key; // from an independent SHA-256 of the session text
        int hostPid;
    };
    // The first two cases share one key: " mix " is trimmed to "mix", and the override beats the
    // variable "other". In the third, pid 100 walks up to host 101. In the last, a variable of
    // only spaces counts as no session, so the bus is off.
    const Case cases[] = {
        { "a test session from the environment", 200, {}, " mix ", true, true, "f5eb4492d3e5c63703ad9b83264c9249d9c11c17", 0 },
        { "the override wins over the environment", 200, "mix", "other", true, true, "f5eb4492d3e5c63703ad9b83264c9249d9c11c17", 0 },
        { "a plug-in host of a Linux host", 100, {}, {}, true, false, "bdf67d5ad3ca6f5b8c31468d37e272603943e270", 101 },
        { "a process of no host and no test", 200, {}, "  ", false, false, {}, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto e = tree.environment (c.selfPid);
        e.testSessionOverride = c.override;
        e.testSessionVariable = c.variable;
        const auto config = decideBusConfig (e);
        EXPECT_EQ (config.enabled, c.enabled);
        EXPECT_EQ (config.testSession, c.testSession);
        EXPECT_EQ (config.sessionKey, c.key);
        EXPECT_EQ (config.hostPid, c.hostPid);
        // The endpoint id exists even when the bus is off, so it never depends on a session.
        EXPECT_EQ (config.endpointId.length(), 32); // every process has one
        EXPECT_TRUE (config.endpointId.containsOnly ("0123456789abcdef"));
        if (c.enabled)
        {
            // The IPC directory is cacheRoot/VornelEQ/IPC/<session key>, and the manifest and lock
            // files both live in it.
            EXPECT_EQ (config.ipcDirectory.getFullPathName(), "/home/someone/.cache/VornelEQ/IPC/" + c.key);
            EXPECT_EQ (config.manifestPath, config.ipcDirectory.getChildFile ("broker.json"));
            EXPECT_EQ (config.lockPath, config.ipcDirectory.getChildFile ("broker.lock"));
        }
        else
        {
            // With the bus off, no directory is chosen, so nothing on disk is touched.
            EXPECT_EQ (config.ipcDirectory, juce::File());
        }
    }

    // Sessions are per user and per name.
    auto e = tree.environment (200);
    e.testSessionVariable = "mix";
    const auto mine = decideBusConfig (e).sessionKey;
    // Only the uid changes here, so a different key shows the uid is part of the hashed text.
    e.uid = 1001;
    EXPECT_NE (decideBusConfig (e).sessionKey, mine);
    e.uid = 1000;
    e.testSessionVariable = "mix2";
    EXPECT_NE (decideBusConfig (e).sessionKey, mine);
    // Two calls with the same input give two endpoint ids, so the id is drawn fresh on each call.
    EXPECT_NE (decideBusConfig (e).endpointId, decideBusConfig (e).endpointId);
}

TEST (BusConfig, ThisProcessReadsItsEnvironment)
{
    // setenv changes the whole test process's environment, so the old value is kept and put back
    // at the end.
    const auto savedXdg = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    ::setenv ("XDG_CACHE_HOME", "/tmp/vornel-cache-test", 1);
    ::setenv ("VORNELEQ_IPC_TEST_SESSION", "from-env", 1);
    const auto e = BusEnvironment::current ({});
    EXPECT_EQ (e.testSessionVariable, "from-env");
    EXPECT_EQ (e.cacheRoot.getFullPathName(), "/tmp/vornel-cache-test");
    EXPECT_EQ (e.uid, (uint32_t) ::getuid());
    EXPECT_EQ (e.selfPid, (int) ::getpid());
    EXPECT_FALSE (e.arguments.isEmpty());

    ::setenv ("XDG_CACHE_HOME", "relative/cache", 1); // not absolute: ignored
    // A relative XDG_CACHE_HOME is ignored and the cache falls back to ~/.cache.
    EXPECT_EQ (BusEnvironment::current ({}).cacheRoot, juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache"));

    ::unsetenv ("VORNELEQ_IPC_TEST_SESSION");
    // An empty saved value is treated as unset, so the variable is removed rather than set to "".
    if (savedXdg.isNotEmpty())
        ::setenv ("XDG_CACHE_HOME", savedXdg.toRawUTF8(), 1);
    else
        ::unsetenv ("XDG_CACHE_HOME");
}
