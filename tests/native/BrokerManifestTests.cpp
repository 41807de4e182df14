// The files through which one session's processes find their broker, checked on disk as
// another local user or a dead broker could leave them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "bus/BrokerManifest.h"

using namespace vornel::bus;

namespace
{
// Gives each user a fresh empty directory: the unique path of a TemporaryFile is created as a
// directory in the constructor and removed recursively in the destructor.
struct ScratchDirectory
{
    juce::TemporaryFile root { "" };
    ScratchDirectory() { root.getFile().createDirectory(); }
    ~ScratchDirectory() { root.getFile().deleteRecursively(); }
    juce::File file (const char* name) const { return root.getFile().getChildFile (name); }
};

// lstat reports a symlink's own mode, not its target's. The mask keeps the permission bits along
// with setuid, setgid and sticky. If the call fails, the zeroed struct makes the result 0.
mode_t modeOf (const juce::File& f)
{
    struct stat info {};
    ::lstat (f.getFullPathName().toRawUTF8(), &info);
    return info.st_mode & 07777;
}

// Session is "ab" twenty times (40 characters), token is 64 hex characters and epoch is 32 hex
// characters. The uid is the running user's.
BrokerManifest validManifest()
{
    BrokerManifest m;
    m.session = juce::String::repeatedString ("ab", 20);
    m.uid = (uint32_t) ::getuid();
    m.hostPid = 0;
    m.hostStart = 0;
    m.brokerPid = 4321;
    // This start value needs more than 32 bits, so the file must keep 64-bit integers exactly
    // (checked below).
    m.brokerStart = 1700000000123456;
    m.port = 40123;
    m.token = juce::String::repeatedString ("0f", 32);
    m.epoch = "0123456789abcdef0123456789abcdef";
    return m;
}

// Expectations cover only the session and host fields; the broker's identity is checked through
// the IdentityReader instead.
ManifestExpectations expectationsFor (const BrokerManifest& m) { return { m.session, m.uid, m.hostPid, m.hostStart }; }

// The broker process as the manifest names it: alive, ours, started when it says.
IdentityReader brokerAlive (const BrokerManifest& m, int64_t startOffset = 0, uint32_t uidOffset = 0)
{
    // A fake process table in which only the broker's pid exists. The offsets let a case shift the
    // start time, as a reused pid would, or shift the uid to another user.
    return [=] (int pid) -> std::optional<ProcessIdentity>
    {
        if (pid != m.brokerPid)
            return std::nullopt;
        ProcessIdentity identity;
        identity.pid = pid;
        identity.uid = m.uid + uidOffset;
        identity.startMicros = m.brokerStart + startOffset;
        return identity;
    };
}
} // namespace

TEST (BrokerManifest, IsPublishedWholeAndPrivate)
{
    ScratchDirectory dir;
    const auto path = dir.file ("broker.json");
    const auto m = validManifest();
    // The endpoint tag "e1" names the temporary file broker.json.tmp-e1.
    ASSERT_TRUE (writeManifestAtomically (path, m, "e1").wasOk());

    // The published file must be readable and writable by its owner only.
    EXPECT_EQ (modeOf (path), 0600u);
    // The temporary file must be gone, renamed into place.
    EXPECT_FALSE (dir.file ("broker.json.tmp-e1").exists());
    const auto text = path.loadFileAsString();
    // The manifest is written as one line with no line feed.
    EXPECT_FALSE (text.containsChar ('\n'));
    juce::StringArray keys;
    const auto json = juce::JSON::parse (text);
    for (const auto& property : json.getDynamicObject()->getProperties())
        keys.add (property.name.toString());
    // Keys are written in this fixed order, starting with the version key.
    EXPECT_EQ (keys.joinIntoString (","), "v,session,uid,hostPid,hostStart,brokerPid,brokerStart,port,token,epoch");
    EXPECT_EQ ((juce::int64) json["brokerStart"], 1700000000123456);

    const auto back = loadValidManifest (path, expectationsFor (m), brokerAlive (m));
    ASSERT_TRUE (back.has_value());
    EXPECT_EQ (back->port, 40123);
    EXPECT_EQ (back->token, m.token);
    EXPECT_EQ (back->epoch, m.epoch);

    // A second publication replaces the first.
    auto next = m;
    next.port = 40124;
    // Writing again with the same endpoint tag succeeds and replaces the file.
    ASSERT_TRUE (writeManifestAtomically (path, next, "e1").wasOk());
    EXPECT_EQ (loadValidManifest (path, expectationsFor (next), brokerAlive (next))->port, 40124);

    // A leftover temporary file of this endpoint blocks the write rather than being reused.
    dir.file ("broker.json.tmp-e2").replaceWithText ("x");
    // A leftover temporary file for endpoint e2 makes the write fail with this message.
    EXPECT_EQ (writeManifestAtomically (path, m, "e2").getErrorMessage(), "Cannot create temporary IPC manifest");
}

TEST (BrokerManifest, AnythingSuspiciousReadsAsNoManifest)
{
    const auto m = validManifest();
    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> plant;
        std::function<IdentityReader()> broker;
        bool valid;
    };
    // Each planted file is set to mode 0600, so only its content differs from a valid one.
    const auto writeText = [] (const juce::String& text) { return [text] (const juce::File& f) { f.replaceWithText (text); ::chmod (f.getFullPathName().toRawUTF8(), 0600); }; };
    // Parses the valid manifest, changes one property and writes it back on one line.
    const auto withField = [&] (const char* key, const juce::var& value)
    {
        auto json = juce::JSON::parse (manifestText (m));
        json.getDynamicObject()->setProperty (key, value);
        return writeText (juce::JSON::toString (json, true));
    };
    const auto alive = [&] { return brokerAlive (m); };
    // Each case differs from the valid manifest in one way: content, mode, size, file type, a
    // field value, or the state of the broker process.
    const Case cases[] = {
        { "as published", writeText (manifestText (m)), alive, true },
        { "with a trailing line feed", writeText (manifestText (m) + "\n"), alive, true },
        { "readable by others (0644)", [&] (const juce::File& f) { writeText (manifestText (m)) (f); ::chmod (f.getFullPathName().toRawUTF8(), 0644); }, alive, false },
        { "70000 bytes long", writeText (manifestText (m).dropLastCharacters (1) + ",\"pad\":\"" + juce::String::repeatedString ("x", 70000) + "\"}"), alive, false },
        { "one byte", writeText ("{"), alive, false },
        { "a symlink to a good manifest", [&] (const juce::File& f)
          {
              const auto target = f.getSiblingFile ("elsewhere.json");
              writeText (manifestText (m)) (target);
              // The planted path is a symlink to a good manifest, and it must still be refused.
              target.createSymbolicLink (f, true);
          }, alive, false },
        { "another session", withField ("session", "cdcd"), alive, false },
        { "another host start", withField ("hostStart", 5), alive, false },
        { "port 0", withField ("port", 0), alive, false },
        { "port 65536", withField ("port", 65536), alive, false },
        { "port as text", withField ("port", "40123"), alive, false },
        { "a short token", withField ("token", juce::String::repeatedString ("a", 63)), alive, false },
        { "an epoch with a control character", withField ("epoch", "ab\x01"), alive, false },
        { "version 2", withField ("v", 2), alive, false },
        { "not JSON", writeText ("this is not json"), alive, false },
        { "the broker is gone", writeText (manifestText (m)), [&] { return IdentityReader ([] (int) { return std::nullopt; }); }, false },
        { "the pid now names a later process", writeText (manifestText (m)), [&] { return brokerAlive (m, 1); }, false },
        { "the broker runs as another user", writeText (manifestText (m)), [&] { return brokerAlive (m, 0, 1); }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Each case gets its own fresh directory.
        ScratchDirectory dir;
        const auto path = dir.file ("broker.json");
        c.plant (path);
        EXPECT_EQ (loadValidManifest (path, expectationsFor (m), c.broker()).has_value(), c.valid);
    }

    if (::getuid() == 0) // only root can give a file away
    {
        ScratchDirectory dir;
        const auto path = dir.file ("broker.json");
        writeText (manifestText (m)) (path);
        // Hands the file to a different uid, which is possible only for root.
        ASSERT_EQ (::chown (path.getFullPathName().toRawUTF8(), 65534, 65534), 0);
        EXPECT_FALSE (loadValidManifest (path, expectationsFor (m), alive()).has_value()) << "a manifest of another user";
    }

    // The real process table: this process as broker is trusted; with its start time off by
    // one microsecond it is not.
    ScratchDirectory dir;
    const auto path = dir.file ("broker.json");
    auto own = m;
    own.brokerPid = (int) ::getpid();
    // Uses the start time the real process table reports for this process.
    own.brokerStart = readProcessIdentity (own.brokerPid)->startMicros;
    ASSERT_TRUE (writeManifestAtomically (path, own, "e3").wasOk());
    // Without an IdentityReader argument the check reads the real process table.
    EXPECT_TRUE (loadValidManifest (path, expectationsFor (own)).has_value());
    // One microsecond later makes the manifest name a different process start.
    own.brokerStart += 1;
    ASSERT_TRUE (writeManifestAtomically (path, own, "e3").wasOk());
    EXPECT_FALSE (loadValidManifest (path, expectationsFor (own)).has_value());
}

TEST (BrokerManifest, TheDirectoryIsPrivateAndTheLockExclusive)
{
    ScratchDirectory scratch;
    const auto uid = (uint32_t) ::getuid();
    // The path is several levels deep under a missing parent, so the parents have to be created.
    const auto ipc = scratch.file ("cache").getChildFile ("VornelEQ").getChildFile ("IPC").getChildFile ("session");
    ASSERT_TRUE (prepareIpcDirectory (ipc, uid).wasOk());
    EXPECT_EQ (modeOf (ipc), 0700u);

    ::chmod (ipc.getFullPathName().toRawUTF8(), 0755);
    // A loosened mode is tightened back to 0700 rather than refused.
    ASSERT_TRUE (prepareIpcDirectory (ipc, uid).wasOk());
    EXPECT_EQ (modeOf (ipc), 0700u);

    // Processes that start together create the same fresh path at once: all of them succeed.
    for (int round = 0; round < 20; ++round)
    {
        // Each round uses a new path, so all four threads find it missing.
        const auto fresh = scratch.file ("race").getChildFile (juce::String (round)).getChildFile ("VornelEQ").getChildFile ("IPC").getChildFile ("s");
        std::atomic<int> ready { 0 }, failed { 0 };
        std::vector<std::thread> racers;
        for (int t = 0; t < 4; ++t)
            racers.emplace_back ([&]
            {
                ++ready;
                // Every thread spins until all four are ready, so the calls overlap as closely as
                // possible.
                while (ready.load() < 4) {}
                failed += prepareIpcDirectory (fresh, uid).failed() ? 1 : 0;
            });
        for (auto& r : racers)
            r.join();
        EXPECT_EQ (failed.load(), 0) << "round " << round;
    }

    // A planted symlink or a file in its place is refused, as is someone else's directory.
    const auto planted = scratch.file ("planted");
    ipc.getSiblingFile ("decoy").createDirectory();
    // Creates a symlink named planted that points at a real directory called decoy.
    ipc.getSiblingFile ("decoy").createSymbolicLink (planted, true);
    EXPECT_EQ (prepareIpcDirectory (planted, uid).getErrorMessage(), "IPC directory ownership/type check failed");
    // A directory owned by the current user fails the check for a different uid.
    EXPECT_TRUE (prepareIpcDirectory (ipc, uid + 1).failed());

    // One holder at a time; the lock ends with its holder.
    const auto lockPath = ipc.getChildFile ("broker.lock");
    auto first = BrokerLock::tryAcquire (lockPath, uid);
    ASSERT_NE (first, nullptr);
    // The lock file is private to its owner.
    EXPECT_EQ (modeOf (lockPath), 0600u);
    EXPECT_EQ (BrokerLock::tryAcquire (lockPath, uid), nullptr);
    // Destroying the holder releases the lock, so it can be taken again.
    first = nullptr;
    EXPECT_NE (BrokerLock::tryAcquire (lockPath, uid), nullptr);
    // The lock file is owned by the current user, so a different uid cannot take it.
    EXPECT_EQ (BrokerLock::tryAcquire (lockPath, uid + 1), nullptr); // not ours

    // A token is 64 lowercase hex characters, and two calls give different tokens.
    const auto token = makeBrokerToken();
    EXPECT_EQ (token.length(), 64);
    EXPECT_TRUE (token.containsOnly ("0123456789abcdef"));
    EXPECT_NE (token, makeBrokerToken());
}
