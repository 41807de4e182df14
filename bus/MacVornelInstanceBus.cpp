#include "bus/MacVornelInstanceBus.h"

#include <atomic>
#include <mutex>

namespace
{
std::mutex& testSessionMutex()
{
    static std::mutex m;
    return m;
}

juce::String& testSessionOverride()
{
    static juce::String name;
    return name;
}
} // namespace

// The disabled bus: it keeps only the state its callers can observe (versions and the
// dirty flag), so the rest of the plug-in already talks to its final interface.
class MacVornelInstanceBus::Impl
{
public:
    Impl()
    {
        std::lock_guard<std::mutex> lock (testSessionMutex());
        sessionId = testSessionOverride();
    }

    std::atomic<bool> enabled { false };
    std::atomic<bool> dirty { false };
    std::atomic<uint64_t> topologyVersion { 1 };
    std::atomic<uint64_t> stateVersion { 1 };
    juce::String sessionId;
};

MacVornelInstanceBus& MacVornelInstanceBus::instance()
{
    static MacVornelInstanceBus bus;
    return bus;
}

MacVornelInstanceBus::MacVornelInstanceBus() : impl (std::make_unique<Impl>()) {}
MacVornelInstanceBus::~MacVornelInstanceBus() = default;

void MacVornelInstanceBus::registerInstance (const juce::String&, RevisionCallback, SnapshotCallback, HydrationCallback, CommandCallback)
{
    // Disabled: registrations are ignored, so no callback of an instance is ever held or called.
}

void MacVornelInstanceBus::registerInstance (const juce::String& instanceId, RevisionCallback revision,
                                             SnapshotCallback snapshot, CommandCallback command)
{
    registerInstance (instanceId, std::move (revision), std::move (snapshot), HydrationCallback {}, std::move (command));
}

void MacVornelInstanceBus::unregisterInstance (const juce::String&) {}
void MacVornelInstanceBus::renameInstance (const juce::String&, const juce::String&) {}

void MacVornelInstanceBus::notifyInstanceChanged() noexcept
{
    if (impl->enabled.load (std::memory_order_relaxed))
        impl->dirty.store (true, std::memory_order_release);
}

uint64_t MacVornelInstanceBus::getTopologyVersion() const noexcept { return impl->topologyVersion.load(); }
uint64_t MacVornelInstanceBus::getStateVersion() const noexcept { return impl->stateVersion.load(); }

juce::Array<juce::var> MacVornelInstanceBus::getRemoteSnapshots (const juce::String&, std::map<juce::String, juce::uint64>*, bool) const
{
    return {};
}

juce::var MacVornelInstanceBus::getRemoteHydration (const juce::String&, uint32_t) const { return {}; }
bool MacVornelInstanceBus::requestRemoteHydration (const juce::String&, uint32_t) { return false; }
bool MacVornelInstanceBus::hasRemotePeer (const juce::String&) const { return false; }

bool MacVornelInstanceBus::sendCommand (const juce::String&, const juce::String&, const juce::var&, const juce::String&)
{
    return false;
}

bool MacVornelInstanceBus::isEnabled() const noexcept { return impl->enabled.load(); }
bool MacVornelInstanceBus::isConnected() const noexcept { return false; }
juce::String MacVornelInstanceBus::getSessionId() const { return impl->sessionId; }
juce::String MacVornelInstanceBus::getEndpointId() const { return {}; }

MacVornelInstanceBus::Diagnostics MacVornelInstanceBus::getDiagnostics() const
{
    Diagnostics d;
    d.enabled = isEnabled();
    d.sessionId = impl->sessionId;
    return d;
}

void MacVornelInstanceBus::setTestSessionOverride (const juce::String& name)
{
    std::lock_guard<std::mutex> lock (testSessionMutex());
    testSessionOverride() = name;
}
