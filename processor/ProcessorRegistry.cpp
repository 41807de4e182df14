/*
 * Process-wide registry of processor instances, keyed both by instance ID string and by serial
 * number. It also holds the global atomic pointers for solo, solo controller, monitor and MIDI
 * focus. Entering, leaving and renaming edit the maps under registryMutex, bump registryVersion
 * and peerStateVersion, and then re-resolve every sidechain peer reference. A borrowed peer has
 * its borrow count raised, and each borrow must be paired with releaseRegistryPeer. Instances
 * marked as unregistering are never lent. Host track name and colour are kept under their own
 * mutex and feed the naming of slot 0.
 */
#include "processor/PluginProcessor.h"

#include "bus/MacVornelInstanceBus.h"

std::mutex VornelEQAudioProcessor::registryMutex;
std::map<juce::String, VornelEQAudioProcessor*> VornelEQAudioProcessor::globalRegistry;
std::unordered_map<int, VornelEQAudioProcessor*> VornelEQAudioProcessor::registryBySerial;
std::atomic<uint32_t> VornelEQAudioProcessor::registryVersion { 0 };
std::atomic<uint32_t> VornelEQAudioProcessor::peerStateVersion { 0 };
std::atomic<int> VornelEQAudioProcessor::serial { 0 };
std::atomic<VornelEQAudioProcessor*> VornelEQAudioProcessor::globalSoloInstance { nullptr };
std::atomic<VornelEQAudioProcessor*> VornelEQAudioProcessor::globalSoloControllerInstance { nullptr };
std::atomic<VornelEQAudioProcessor*> VornelEQAudioProcessor::globalVornelMonitorInstance { nullptr };
std::atomic<int> VornelEQAudioProcessor::soloRouteReaderCount { 0 };
std::atomic<VornelEQAudioProcessor*> VornelEQAudioProcessor::midiFocusInstance { nullptr };

namespace
{
// Clears the pointer only if it still names expected, so a pointer set by another instance is left
// alone.
template <typename T>
void compareAndClear (std::atomic<T*>& pointer, T* expected)
{
    pointer.compare_exchange_strong (expected, nullptr);
}
} // namespace

void VornelEQAudioProcessor::enterRegistry()
{
    std::lock_guard<std::mutex> lock (registryMutex);
    const auto id = getVstInstanceId();
    // An existing entry under the same ID is overwritten, so with a collision the latest instance
    // wins the ID.
    globalRegistry[id] = this;
    registryBySerial[instanceSerial] = this;
    registryVersion.fetch_add (1);
    peerStateVersion.fetch_add (1);

    // Bands that name this id or serial, waiting for it, find it now.
    resolveAllRegisteredSidechainPeersLocked();
}

void VornelEQAudioProcessor::leaveRegistry()
{
    std::lock_guard<std::mutex> lock (registryMutex);

    // Each pointer is cleared only where it names this instance.
    compareAndClear (globalSoloInstance, this);
    compareAndClear (globalSoloControllerInstance, this);

    // A monitor that goes away takes the whole solo route with it.
    if (globalVornelMonitorInstance.load() == this)
    {
        globalVornelMonitorInstance.store (nullptr);
        globalSoloInstance.store (nullptr);
        globalSoloControllerInstance.store (nullptr);
    }

    compareAndClear (midiFocusInstance, this);

    // Nobody keys from a leaving instance; its tap record lives on while a band holds it.
    sidechainTap->consumerCount.store (0);
    sidechainTap->keepAlive.store (0);

    // Erase by identity: after an id collision the key may already name another instance.
    for (auto it = globalRegistry.begin(); it != globalRegistry.end();)
        it = (it->second == this) ? globalRegistry.erase (it) : std::next (it);

    // The serial entry is erased only if it still maps to this instance.
    if (auto it = registryBySerial.find (instanceSerial); it != registryBySerial.end() && it->second == this)
        registryBySerial.erase (it);

    registryVersion.fetch_add (1);
    peerStateVersion.fetch_add (1);

    // Bands keyed from this instance keep their source and wait, unresolved, for its return.
    resolveAllRegisteredSidechainPeersLocked();
}

VornelEQAudioProcessor* VornelEQAudioProcessor::borrowRegistryPeer (const juce::String& instanceId)
{
    std::lock_guard<std::mutex> lock (registryMutex);

    // This waits on the mutex, unlike the serial lookup below.
    const auto it = globalRegistry.find (instanceId);
    if (it == globalRegistry.end() || it->second == nullptr || it->second->isUnregistering)
        return nullptr;

    // The count is raised under the lock, so the peer stays marked as borrowed until
    // releaseRegistryPeer.
    it->second->registryBorrowCount.fetch_add (1);
    return it->second;
}

VornelEQAudioProcessor* VornelEQAudioProcessor::tryBorrowRegistryPeerBySerial (int serialNumber)
{
    // Serials of zero or less never resolve to a peer.
    if (serialNumber <= 0)
        return nullptr;

    // Called from audio threads: a busy registry means no peer this time, never a wait.
    std::unique_lock<std::mutex> lock (registryMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return nullptr;

    const auto it = registryBySerial.find (serialNumber);
    if (it == registryBySerial.end() || it->second == nullptr || it->second->isUnregistering)
        return nullptr;

    it->second->registryBorrowCount.fetch_add (1);
    return it->second;
}

void VornelEQAudioProcessor::releaseRegistryPeer() noexcept
{
    registryBorrowCount.fetch_sub (1);
}

int VornelEQAudioProcessor::getRegisteredInstanceCount()
{
    std::lock_guard<std::mutex> lock (registryMutex);
    return (int) globalRegistry.size();
}

void VornelEQAudioProcessor::adoptPersistedInstanceId (const juce::String& persistedId)
{
    const auto text = persistedId.trim();
    const juce::String prefix ("vornelEQ_");
    if (! text.startsWithIgnoreCase (prefix))
        return;

    // The rest after the prefix must be 4 to 72 characters from the listed set. The stored ID is
    // the trimmed text with its case kept.
    const auto rest = text.substring (prefix.length());
    if (rest.length() < 4 || rest.length() > 72
        || ! rest.containsOnly ("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ-_"))
        return;

    juce::String oldId;
    {
        std::lock_guard<std::mutex> lock (registryMutex);
        // No rename while the instance is leaving.
        if (isUnregistering)
            return;

        // Two instances restored from one project: the first keeps the id, the second its own.
        if (const auto it = globalRegistry.find (text); it != globalRegistry.end() && it->second != this)
            return;

        oldId = getVstInstanceId();
        if (text == oldId)
            return;

        {
            // The ID has its own mutex, taken inside registryMutex, so the lock order is registry
            // first, then ID.
            std::lock_guard<std::mutex> idLock (instanceIdMutex);
            vstInstanceId = text;
        }
        // The old key is erased only if it still names this instance.
        if (const auto it = globalRegistry.find (oldId); it != globalRegistry.end() && it->second == this)
            globalRegistry.erase (it);
        globalRegistry[text] = this;
        registryVersion.fetch_add (1);
        peerStateVersion.fetch_add (1);

        // Bands waiting for this id (a restored project's keys) resolve to it now.
        resolveAllRegisteredSidechainPeersLocked();
    }

    // The bus rename runs after registryMutex is released.
    MacVornelInstanceBus::instance().renameInstance (oldId, text);
}

void VornelEQAudioProcessor::markPreviewStateDirtyIfRegisteredLocked (VornelEQAudioProcessor* instance)
{
    // The caller holds registryMutex. Only a registered instance is marked, so a pointer to one
    // that has left causes no call.
    if (instance == nullptr)
        return;
    for (const auto& entry : globalRegistry)
        if (entry.second == instance)
        {
            instance->markPreviewStateDirty();
            return;
        }
}

void VornelEQAudioProcessor::registerWithBus()
{
    // The bus calls these on its message-thread step until unregisterInstance returns, which
    // the destructor does before anything they read is torn down.
    MacVornelInstanceBus::instance().registerInstance (
        getVstInstanceId(),
        [this] { return previewRevision.load(); },
        [this] { return buildRemoteStateSnapshot (false); },
        [this] { return buildRemoteStateSnapshot (true).getProperty ("hydration", {}); },
        [this] (const juce::String& type, const juce::var& payload, const juce::String& requestId)
        { handleMacVornelInstanceCommand (type, payload, requestId); });
}

//==============================================================================
bool VornelEQAudioProcessor::isPlaceholderSlotName (const juce::String& storedName)
{
    const auto name = storedName.trim();
    // Empty names and a few built-in defaults count as placeholders.
    if (name.isEmpty() || name.equalsIgnoreCase ("Master") || name.equalsIgnoreCase ("VornelEQ") || name.equalsIgnoreCase ("Local Instance"))
        return true;
    if (! name.startsWithIgnoreCase ("Vornel "))
        return false;
    // Seven characters skip the prefix. For example, "Vornel 07" is a placeholder, while "Vornel
    // 7b" and "Vornel " are not.
    const auto digits = name.substring (7).trim();
    return digits.isNotEmpty() && digits.containsOnly ("0123456789");
}

juce::String VornelEQAudioProcessor::getTrackName() const
{
    {
        std::lock_guard<std::mutex> lock (trackPropertiesMutex);
        // A host-supplied name wins over the serial-based fallback.
        if (trackName.isNotEmpty())
            return trackName;
    }
    return getFallbackTrackName();
}

juce::String VornelEQAudioProcessor::getFallbackTrackName() const
{
    // Serial 3 gives "Vornel 03"; serials below 1 are shown as 1.
    return juce::String::formatted ("Vornel %02d", juce::jmax (1, instanceSerial));
}

juce::String VornelEQAudioProcessor::getHostTrackName() const
{
    std::lock_guard<std::mutex> lock (trackPropertiesMutex);
    return trackName;
}

juce::String VornelEQAudioProcessor::getTrackColor() const
{
    std::lock_guard<std::mutex> lock (trackPropertiesMutex);
    return trackColour;
}

void VornelEQAudioProcessor::updateTrackProperties (const TrackProperties& properties)
{
    // JUCE marks "no name" with an empty string and "no colour" with transparent black.
    const bool hasName = properties.name.isNotEmpty();
    const bool hasColour = properties.colour != juce::Colour();

    // Both counters rise on every callback, the second only when a name came with it.
    trackPropertiesCallbackCount.fetch_add (1);
    if (hasName)
        trackNameUpdateCount.fetch_add (1);

    bool nameChanged = false, anythingChanged = false;
    juce::String oldName, newName;
    {
        std::lock_guard<std::mutex> lock (trackPropertiesMutex);
        oldName = trackName;
        if (hasName)
        {
            auto name = properties.name.trim();
            // A track named "Master" becomes "Master Mixer".
            if (name.equalsIgnoreCase ("Master"))
                name = "Master Mixer";
            // A name that is only whitespace trims to empty and is ignored.
            if (name.isNotEmpty() && name != trackName)
            {
                trackName = name;
                nameChanged = true;
            }
        }
        newName = trackName;

        if (hasColour)
        {
            // Alpha is dropped; for example, pure red gives "#FF0000".
            const auto text = juce::String::formatted ("#%02X%02X%02X", properties.colour.getRed(), properties.colour.getGreen(), properties.colour.getBlue());
            anythingChanged = text != trackColour;
            trackColour = text;
        }
        anythingChanged = anythingChanged || nameChanged;
    }

    if (nameChanged)
    {
        // Slot 0 follows the track unless the user named it; once it shows a track name, it
        // follows every rename.
        std::lock_guard<std::mutex> lock (stateMutex);
        // stateMutex is taken only after trackPropertiesMutex is released, so the two are never
        // held together here.
        auto& slotName = instanceSnapshots[0].name;
        // With no earlier host name, a slot name the user typed is kept; a placeholder is
        // replaced.
        if (oldName.isNotEmpty() || isPlaceholderSlotName (slotName))
            slotName = newName;
    }

    // Peers are notified only when the name or colour actually changed.
    if (anythingChanged)
        markPreviewStateDirty();
}
