/*
 * Decides whether this process joins the instance bus, and derives the session key and file
 * locations. BusEnvironment::current gathers the inputs from the live process. decideBusConfig
 * then turns them into a BusConfig without reading the system again, so tests can feed it a stated
 * environment. Processes that build the same key text get the same key, and the key alone names
 * the shared directory.
 */
#include "bus/BusConfig.h"

#include "bus/ProcessIdentity.h"

#include <openssl/evp.h>
#include <unistd.h>

namespace vornel::bus
{
juce::String sessionKeyOf (const juce::String& text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const auto* bytes = text.toRawUTF8();
    // Only the first 20 of the 32 SHA-256 bytes are used, which gives 40 hex digits. A failed
    // digest gives an empty key.
    if (EVP_Digest (bytes, text.getNumBytesAsUTF8(), digest, &length, EVP_sha256(), nullptr) != 1 || length < 20)
        return {};
    return juce::String::toHexString (digest, 20, 0).toLowerCase();
}

BusEnvironment BusEnvironment::current (const juce::String& testSessionOverride)
{
    BusEnvironment e;
    e.testSessionOverride = testSessionOverride;
    e.testSessionVariable = juce::SystemStats::getEnvironmentVariable ("VORNELEQ_IPC_TEST_SESSION", {});
    e.uid = (uint32_t) ::getuid();
    e.selfPid = (int) ::getpid();
    e.arguments = readCommandLine (e.selfPid);
    const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CACHE_HOME", {});
    // Relative values are invalid by the XDG rules and fall back like an unset variable.
    e.cacheRoot = juce::File::isAbsolutePath (xdg) ? juce::File (xdg)
                                                   : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".cache");
    return e;
}

BusConfig decideBusConfig (const BusEnvironment& e)
{
    BusConfig config;
    config.uid = e.uid;
    config.endpointId = juce::Uuid().toString();

    // The override wins over the variable, and whitespace-only text counts as unset.
    auto testName = e.testSessionOverride.trim();
    if (testName.isEmpty())
        testName = e.testSessionVariable.trim();

    if (testName.isNotEmpty())
    {
        config.enabled = config.testSession = true;
        // For uid 1000 and test name "a", the hashed text is "VornelEQ-IPC-test-v1|1000|a", so the
        // key depends only on the user and the name.
        config.sessionKey = sessionKeyOf ("VornelEQ-IPC-test-v1|" + juce::String (e.uid) + "|" + testName);
    }
    else if (const auto host = findSessionHostProcess (e.selfPid, e.arguments, e.uid, e.procRoot))
    {
        config.enabled = true;
        config.hostPid = host->pid;
        config.hostStart = host->startMicros;
        // The host's start time joins its pid, so a later process that reuses the same pid gets a
        // different key.
        config.sessionKey = sessionKeyOf ("VornelEQ-IPC-fl-v1|" + juce::String (e.uid) + "|" + juce::String (host->pid) + "|"
                                          + juce::String (host->startMicros));
    }

    if (config.enabled)
    {
        // All three paths sit under cacheRoot/VornelEQ/IPC/<key>. A disabled config leaves them
        // empty.
        config.ipcDirectory = e.cacheRoot.getChildFile ("VornelEQ").getChildFile ("IPC").getChildFile (config.sessionKey);
        config.manifestPath = config.ipcDirectory.getChildFile ("broker.json");
        config.lockPath = config.ipcDirectory.getChildFile ("broker.lock");
    }
    return config;
}
} // namespace vornel::bus
