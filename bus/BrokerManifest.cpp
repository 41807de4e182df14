/*
 * Publishes and checks the file through which the processes of a session find their broker. The
 * broker prepares a private directory with prepareIpcDirectory and takes the flock-based
 * BrokerLock, so one process serves the session. It then makes a token with makeBrokerToken and
 * publishes the manifest with writeManifestAtomically. Other processes read it back through
 * loadValidManifest, which rejects it unless ownership, mode, size, every field and a live broker
 * process all match.
 */
#include "bus/BrokerManifest.h"

#include "bus/BusFrameCodec.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vornel::bus
{
namespace
{
// Size bounds for the manifest file: 2 bytes admits the shortest JSON object, and the upper bound
// caps what is read into memory.
constexpr off_t minManifestBytes = 2, maxManifestBytes = 65536;

// Only integer vars pass, so a field written as a double, string or bool fails validation instead
// of being converted.
bool isInteger (const juce::var& v) { return v.isInt() || v.isInt64(); }
} // namespace

juce::String manifestText (const BrokerManifest& m)
{
    auto* object = new juce::DynamicObject();
    juce::var root (object);
    object->setProperty ("v", 1);
    object->setProperty ("session", m.session);
    // Widened to int64 so every uint32 uid keeps its value as a JSON number.
    object->setProperty ("uid", (juce::int64) m.uid);
    object->setProperty ("hostPid", m.hostPid);
    object->setProperty ("hostStart", (juce::int64) m.hostStart);
    object->setProperty ("brokerPid", m.brokerPid);
    object->setProperty ("brokerStart", (juce::int64) m.brokerStart);
    object->setProperty ("port", m.port);
    object->setProperty ("token", m.token);
    object->setProperty ("epoch", m.epoch);
    return juce::JSON::toString (root, true);
}

std::optional<BrokerManifest> loadValidManifest (const juce::File& path, const ManifestExpectations& expected, const IdentityReader& readIdentity)
{
    // O_NOFOLLOW refuses a symlink at the final component, and the fstat below examines this
    // descriptor, so the file that was checked is the file that is read.
    const int fd = ::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;

    std::string bytes;
    struct stat info {};
    // (mode & 077) == 0 means no group or other permission bits: a file of mode 0644 fails here.
    const bool acceptable = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode) && info.st_uid == expected.uid
                         && (info.st_mode & 077) == 0 && info.st_size >= minManifestBytes && info.st_size <= maxManifestBytes;
    if (acceptable)
    {
        bytes.resize ((size_t) info.st_size);
        size_t got = 0;
        // read may return fewer bytes than asked, so loop up to the size fstat reported, retrying
        // on EINTR and stopping at an error or an early end of file; bytes is then shrunk to what
        // arrived.
        while (got < bytes.size())
        {
            const auto n = ::read (fd, bytes.data() + got, bytes.size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += (size_t) n;
        }
        bytes.resize (got);
    }
    ::close (fd);
    if (! acceptable)
        return std::nullopt;

    // One trailing line feed is dropped before parsing; a file without one is parsed whole.
    const auto json = parseFrameLine (bytes.data(), bytes.size() - (bytes.empty() || bytes.back() != '\n' ? 0 : 1));
    if (json.getDynamicObject() == nullptr)
        return std::nullopt;

    BrokerManifest m;
    const auto number = [&] (const char* key) { return json.getProperty (key, {}); };
    if (! isInteger (number ("v")) || (int) number ("v") != 1)
        return std::nullopt;
    for (const char* key : { "uid", "hostPid", "hostStart", "brokerPid", "brokerStart", "port" })
        if (! isInteger (number (key)))
            return std::nullopt;
    m.session = json["session"].toString();
    m.uid = (uint32_t) (juce::int64) number ("uid");
    m.hostPid = (int) (juce::int64) number ("hostPid");
    m.hostStart = (juce::int64) number ("hostStart");
    m.brokerPid = (int) (juce::int64) number ("brokerPid");
    m.brokerStart = (juce::int64) number ("brokerStart");
    const auto port = (juce::int64) number ("port");
    m.token = json["token"].toString();
    m.epoch = json["epoch"].toString();

    // uid is compared as int64 so that a value beyond 32 bits cannot match by truncation:
    // 4294968296 narrows to 1000 in m.uid but stays unequal to an expected uid of 1000.
    if (! json["session"].isString() || m.session != expected.session || (juce::int64) number ("uid") != (juce::int64) expected.uid
        || m.hostPid != expected.hostPid || m.hostStart != expected.hostStart)
        return std::nullopt;
    // The port is range-checked before it is narrowed to int; the 64-character token length
    // matches what makeBrokerToken produces.
    if (port < 1 || port > 65535 || ! json["token"].isString() || m.token.length() != 64
        || ! json["epoch"].isString() || ! isValidIdentifier (m.epoch, limits::endpointId))
        return std::nullopt;
    m.port = (int) port;

    // A broker that died leaves its manifest behind; its pid may since belong to another
    // process, which the start time tells apart.
    const auto broker = readIdentity (m.brokerPid);
    if (! broker.has_value() || broker->uid != expected.uid || broker->startMicros != m.brokerStart)
        return std::nullopt;
    return m;
}

juce::Result writeManifestAtomically (const juce::File& path, const BrokerManifest& manifest, const juce::String& endpointId)
{
    // The temporary name carries the endpoint id, so writers for different endpoints use different
    // files; O_EXCL makes creation fail when the file already exists.
    const auto temporary = path.getFullPathName() + ".tmp-" + endpointId;
    const int fd = ::open (temporary.toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return juce::Result::fail ("Cannot create temporary IPC manifest");

    const auto text = manifestText (manifest);
    const char* data = text.toRawUTF8();
    const auto size = text.getNumBytesAsUTF8();
    size_t written = 0;
    bool ok = true;
    while (ok && written < size)
    {
        const auto n = ::write (fd, data + written, size - written);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            written += (size_t) n;
    }
    // fsync runs before rename so the name never points at unwritten contents. close runs whatever
    // ok says, so the descriptor is released on every path.
    ok = ok && ::fsync (fd) == 0;
    ok = (::close (fd) == 0) && ok;
    // The rename within one directory replaces the old manifest in a single step.
    ok = ok && ::rename (temporary.toRawUTF8(), path.getFullPathName().toRawUTF8()) == 0;
    if (! ok)
    {
        ::unlink (temporary.toRawUTF8());
        return juce::Result::fail ("Cannot publish IPC manifest");
    }
    ::chmod (path.getFullPathName().toRawUTF8(), 0600);
    return juce::Result::ok();
}

juce::Result prepareIpcDirectory (const juce::File& directory, uint32_t uid)
{
    // Processes of a session start together and create the same directories at once: a
    // directory that another process made first is as good as our own.
    juce::Array<juce::File> missing;
    // Walks up to the first existing directory or the root, inserting at the front so parents are
    // created first: for a/b/c with only a present, missing becomes a/b, a/b/c.
    for (auto d = directory; ! d.isDirectory() && d.getParentDirectory() != d; d = d.getParentDirectory())
        missing.insert (0, d);
    for (const auto& d : missing)
        if (::mkdir (d.getFullPathName().toRawUTF8(), 0700) != 0 && errno != EEXIST)
            return juce::Result::fail ("Cannot create IPC directory: " + juce::String (std::strerror (errno)));

    struct stat info {};
    // lstat rather than stat, so a symlink in place of the final directory fails the S_ISDIR test.
    if (::lstat (directory.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != uid)
        return juce::Result::fail ("IPC directory ownership/type check failed");
    if (::chmod (directory.getFullPathName().toRawUTF8(), 0700) != 0)
        return juce::Result::fail ("Cannot make IPC directory user-private");
    return juce::Result::ok();
}

std::unique_ptr<BrokerLock> BrokerLock::tryAcquire (const juce::File& path, uint32_t uid)
{
    // Creates the lock file when absent and opens it otherwise; with LOCK_NB, flock fails at once
    // when another descriptor holds the lock instead of waiting.
    const int fd = ::open (path.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return nullptr;
    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != uid || ::fchmod (fd, 0600) != 0
        || ::flock (fd, LOCK_EX | LOCK_NB) != 0)
    {
        ::close (fd);
        return nullptr;
    }
    return std::unique_ptr<BrokerLock> (new BrokerLock (fd));
}

BrokerLock::~BrokerLock()
{
    ::flock (fd, LOCK_UN);
    ::close (fd);
}

juce::String makeBrokerToken()
{
    uint8_t bytes[32];
    size_t got = 0;
    while (got < sizeof (bytes))
    {
        // getrandom may fill only part of the buffer; EINTR retries, and any other failure returns
        // an empty string, which tryBecome treats as a failure to publish.
        const auto n = ::getrandom (bytes + got, sizeof (bytes) - got, 0);
        if (n > 0)
            got += (size_t) n;
        else if (errno != EINTR)
            return {};
    }
    return juce::String::toHexString (bytes, (int) sizeof (bytes), 0).toLowerCase();
}
} // namespace vornel::bus
