// Cross-instance sidechain keys: which instance each dynamic band keys from (message thread,
// under the registry mutex), the per-block borrow of those instances (consumer's audio
// thread), and the level envelope every instance publishes while someone listens (owner's
// audio thread).
#include "processor/PluginProcessor.h"

using namespace vornel::params;

namespace
{
// "vornelEQ_" and exactly five digits names an instance by its serial; 0 when it is not that.
int serialNamedBy (const juce::String& source)
{
    const auto text = source.trim();
    const juce::String prefix ("vornelEQ_");
    if (! text.startsWithIgnoreCase (prefix))
        return 0;
    const auto digits = text.substring (prefix.length());
    if (digits.length() != 5 || ! digits.containsOnly ("0123456789"))
        return 0;
    return digits.getIntValue();
}
} // namespace

//==============================================================================
// Resolution, message thread

void VornelEQAudioProcessor::bindBandSidechainLocked (int bandIndex, bool wanted, VornelEQAudioProcessor* peer)
{
    auto& band = bands[(size_t) bandIndex];
    const int serialNow = peer != nullptr ? peer->instanceSerial : 0;
    const bool changed = wanted != band.sidechainWanted.load() || serialNow != band.sidechainPeerSerial.load();

    band.sidechainPeer.store (peer);
    band.sidechainPeerSerial.store (serialNow);
    band.sidechainWanted.store (wanted);
    std::atomic_store (&band.sidechainTap, peer != nullptr ? peer->sidechainTap : std::shared_ptr<SidechainTapState>());

    // Last, so an engine that sees the new revision also sees the binding it stands for.
    if (changed)
        band.sidechainRevision.fetch_add (1);
}

void VornelEQAudioProcessor::resolveSidechainPeersForProcessorLocked (VornelEQAudioProcessor& p)
{
    std::array<juce::String, numBands> sources;
    {
        std::lock_guard<std::mutex> lock (p.stateMutex);
        sources = p.bandSidechainSources;
    }

    // Rewrites band b's source (and the active slot's copy) unless someone changed it since.
    const auto rewriteSource = [&p] (int b, const juce::String& expected, const juce::String& replacement)
    {
        std::lock_guard<std::mutex> lock (p.stateMutex);
        auto& source = p.bandSidechainSources[(size_t) b];
        if (source != expected)
            return;
        source = replacement;
        const int slot = p.activeInstanceIndex.load();
        if (juce::isPositiveAndBelow (slot, vornel::slots::numSlots))
            p.instanceSnapshots[(size_t) slot].bands[(size_t) b].sidechainSource = replacement;
        p.bands[(size_t) b].sidechainRevision.fetch_add (1);
    };

    for (int b = 0; b < numBands; ++b)
    {
        const auto& source = sources[(size_t) b];
        if (source.isEmpty())
        {
            p.bindBandSidechainLocked (b, false, nullptr);
            continue;
        }

        VornelEQAudioProcessor* found = nullptr;
        if (const auto it = globalRegistry.find (source); it != globalRegistry.end())
            found = it->second;
        else if (const int serialNumber = serialNamedBy (source); serialNumber > 0)
            if (const auto bySerial = registryBySerial.find (serialNumber); bySerial != registryBySerial.end())
                found = bySerial->second;

        if (found == nullptr || found->isUnregistering)
        {
            p.bindBandSidechainLocked (b, true, nullptr);
        }
        else if (found == &p)
        {
            // Its own serial: a band cannot key from its own instance.
            rewriteSource (b, source, {});
            p.bindBandSidechainLocked (b, false, nullptr);
        }
        else
        {
            // Named by serial: from now on it names the instance by its id.
            const auto peerId = found->getVstInstanceId();
            if (source != peerId)
                rewriteSource (b, source, peerId);
            p.bindBandSidechainLocked (b, true, found);
        }
    }
}

void VornelEQAudioProcessor::refreshSidechainConsumerCountsLocked()
{
    // Counted aside and stored once per tap: an owner's audio thread never sees a count
    // dropped to 0 halfway through a recount. By serial: every registered instance once.
    std::unordered_map<const SidechainTapState*, int> counts;
    for (const auto& entry : registryBySerial)
        for (const auto& band : entry.second->bands)
            if (const auto tap = std::atomic_load (&band.sidechainTap))
                ++counts[tap.get()];

    for (const auto& entry : registryBySerial)
    {
        auto& tap = *entry.second->sidechainTap;
        const auto it = counts.find (&tap);
        const int count = it != counts.end() ? it->second : 0;
        tap.consumerCount.store (count);
        if (count == 0)
            tap.keepAlive.store (0);
    }
}

void VornelEQAudioProcessor::resolveAllRegisteredSidechainPeersLocked()
{
    for (const auto& entry : globalRegistry)
        resolveSidechainPeersForProcessorLocked (*entry.second);
    refreshSidechainConsumerCountsLocked();
}

void VornelEQAudioProcessor::resolveAllSidechainPeers()
{
    std::lock_guard<std::mutex> lock (registryMutex);
    resolveSidechainPeersForProcessorLocked (*this);
    refreshSidechainConsumerCountsLocked();
}

std::shared_ptr<SidechainTapState> VornelEQAudioProcessor::getBandSidechainTap (int bandIndex) const
{
    return std::atomic_load (&bands[(size_t) juce::jlimit (0, numBands - 1, bandIndex)].sidechainTap);
}

//==============================================================================
// Consumer, audio thread

void VornelEQAudioProcessor::borrowSidechainSources (int numSamples) noexcept
{
    sidechainTaps.fill (nullptr);
    borrowedSidechainPeerCount = 0;

    std::array<int, numBands> failed {};
    int failedCount = 0;
    const int keepAlive = juce::jmax (numSamples, (int) (0.25 * sampleRate));

    for (int position = 0; position < dynamicBandCount; ++position)
    {
        const int b = dynamicBands[(size_t) position];
        const auto& band = bands[(size_t) b];
        if (! band.sidechainWanted.load (std::memory_order_relaxed))
            continue;
        const int serialNumber = band.sidechainPeerSerial.load (std::memory_order_relaxed);
        if (serialNumber < 1 || std::find (failed.begin(), failed.begin() + failedCount, serialNumber) != failed.begin() + failedCount)
            continue;

        VornelEQAudioProcessor* peer = nullptr;
        for (int i = 0; i < borrowedSidechainPeerCount && peer == nullptr; ++i)
            if (borrowedSidechainPeers[(size_t) i]->instanceSerial == serialNumber)
                peer = borrowedSidechainPeers[(size_t) i];

        if (peer == nullptr)
        {
            // Never waits: a busy registry costs this band its key for one block.
            peer = tryBorrowRegistryPeerBySerial (serialNumber);
            if (peer == nullptr)
            {
                failed[(size_t) failedCount++] = serialNumber;
                continue;
            }
            borrowedSidechainPeers[(size_t) borrowedSidechainPeerCount++] = peer;
            peer->sidechainTap->keepAlive.store (keepAlive);
        }

        sidechainTaps[(size_t) b] = peer->sidechainTap.get();
    }
}

void VornelEQAudioProcessor::releaseSidechainSources() noexcept
{
    for (int i = 0; i < borrowedSidechainPeerCount; ++i)
        borrowedSidechainPeers[(size_t) i]->releaseRegistryPeer();
    borrowedSidechainPeerCount = 0;
    sidechainTaps.fill (nullptr);
}

//==============================================================================
// Owner, audio thread

void VornelEQAudioProcessor::updateSidechainTap (const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) noexcept
{
    auto& tap = *sidechainTap;
    const bool listened = tap.consumerCount.load (std::memory_order_relaxed) >= 1 && tap.keepAlive.load() >= 1;

    if (! listened)
    {
        // Nobody keys from this instance: no per-sample work, and the published level falls
        // to silence the way the release would carry it.
        if (! tapEnvelope.isSilent())
        {
            tapEnvelope.decay (numSamples);
            tap.envelopeLeft.store (tapEnvelope.level (0), std::memory_order_relaxed);
            tap.envelopeRight.store (tapEnvelope.level (1), std::memory_order_relaxed);
        }
    }
    else if (numSamples > 0 && numChannels > 0)
    {
        const float* left = buffer.getReadPointer (0);
        const float* right = numChannels > 1 ? buffer.getReadPointer (1) : left;
        tapEnvelope.follow (left, right, numSamples);
        tap.envelopeLeft.store (tapEnvelope.level (0), std::memory_order_relaxed);
        tap.envelopeRight.store (tapEnvelope.level (1), std::memory_order_relaxed);
        tap.sequence.fetch_add (1, std::memory_order_release); // the levels above are published
    }

    // Consumers raise the count concurrently: a compare-and-swap never writes back a value
    // read before their raise.
    const int spent = juce::jmax (1, numSamples);
    int seen = tap.keepAlive.load();
    while (seen > 0 && ! tap.keepAlive.compare_exchange_weak (seen, juce::jmax (0, seen - spent)))
    {
    }
}
