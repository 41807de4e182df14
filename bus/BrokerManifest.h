#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include <juce_core/juce_core.h>

#include "bus/ProcessIdentity.h"

// How the processes of one session find their broker: a private directory per session, an
// exclusive lock that only the broker holds, and a manifest the broker publishes with its
// port and secrets. Every file is checked as if another local user had planted it.
namespace vornel::bus
{
struct BrokerManifest
{
    juce::String session;
    uint32_t uid = 0;
    int hostPid = 0;
    int64_t hostStart = 0;
    int brokerPid = 0;
    int64_t brokerStart = 0;
    int port = 0;
    juce::String token, epoch;
};

/** What a manifest must say to belong to this process's session. */
struct ManifestExpectations
{
    juce::String session;
    uint32_t uid = 0;
    int hostPid = 0;
    int64_t hostStart = 0;
};

using IdentityReader = std::function<std::optional<ProcessIdentity> (int pid)>;

/** The manifest's line: one JSON object, keys in their fixed order, no line feed. */
juce::String manifestText (const BrokerManifest& manifest);

/** The manifest at path when every check holds: a regular file (no symlink), ours, mode
    without group or other bits, 2 … 65536 bytes, our session, user and host, a usable port,
    token and epoch, and a broker process that is alive, ours, and started when it says. */
std::optional<BrokerManifest> loadValidManifest (const juce::File& path, const ManifestExpectations& expected,
                                                 const IdentityReader& readIdentity = [] (int pid) { return readProcessIdentity (pid); });

/** Writes a sibling temporary file (0600, exclusive), syncs it and renames it over path, so
    readers see the old manifest or the new one, never half of one. */
juce::Result writeManifestAtomically (const juce::File& path, const BrokerManifest& manifest, const juce::String& endpointId);

/** Creates the directory with its parents and makes it private to its owner; fails unless it
    is a real directory owned by uid. */
juce::Result prepareIpcDirectory (const juce::File& directory, uint32_t uid);

/** The broker's exclusive lock on the session's lock file, held while the object lives. */
class BrokerLock
{
public:
    /** Null when the file is not a regular file of ours or another process holds the lock. */
    static std::unique_ptr<BrokerLock> tryAcquire (const juce::File& path, uint32_t uid);
    ~BrokerLock();

    BrokerLock (const BrokerLock&) = delete;
    BrokerLock& operator= (const BrokerLock&) = delete;

private:
    explicit BrokerLock (int descriptor) : fd (descriptor) {}
    int fd = -1;
};

/** 32 random bytes as 64 lower-case hex digits, from the system's generator. */
juce::String makeBrokerToken();
} // namespace vornel::bus
