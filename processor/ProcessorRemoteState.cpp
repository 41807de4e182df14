// What other instances see of this one (snapshots, hydration) and what they may do to it
// (commands). Editors of other instances call in on the message thread while this instance
// is borrowed from the registry; the bus does the same for instances in other processes.
#include "processor/PluginProcessor.h"

#include <cmath>

using namespace vornel::params;

namespace
{
// The globals a peer's full state carries, in their order.
constexpr std::array<Global, 6> hydrationGlobals { GlobalBypass, ActiveSlot, ActiveInstanceId, MasterOut, GainScale, CharacterMode };

juce::var sidechainSourcesObject (const std::array<juce::String, numBands>& sources)
{
    auto* object = new juce::DynamicObject();
    for (int b = 0; b < numBands; ++b)
        object->setProperty ("band" + juce::String (b + 1), sources[(size_t) b]);
    return juce::var (object);
}

// "vornelEQ_3f2a…" → "3F2A…": a short, readable stand-in for instances without a track name.
juce::String fallbackTokenOf (const juce::String& id)
{
    auto rest = id.startsWithIgnoreCase ("vornelEQ_") ? id.substring (9) : id;
    juce::String token;
    for (auto c : rest)
    {
        if (token.length() == 8)
            break;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
            token << juce::String::charToString (c);
    }
    return token.toUpperCase();
}

// Parameter values may be booleans (true is the plain value 1); slot and mode fields are numbers.
bool isFiniteNumber (const juce::var& v, bool booleanAllowed = false)
{
    return (v.isInt() || v.isInt64() || v.isDouble() || (booleanAllowed && v.isBool())) && std::isfinite ((double) v);
}
} // namespace

// Parameters are read through the cached pointers, lock-free; a missing one reads as its
// fallback (a missing band reads as bypassed).
juce::var VornelEQAudioProcessor::buildRemoteStateSnapshot (bool withHydration) const
{

    // One lock at a time: identity, then the track, then the state.
    const auto id = getVstInstanceId();
    juce::String name, colour;
    {
        std::lock_guard<std::mutex> lock (trackPropertiesMutex);
        name = trackName;
        colour = trackColour;
    }
    std::array<juce::String, numBands> sources;
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        sources = bandSidechainSources;
    }

    juce::Array<juce::var> bandList;
    for (int b = 0; b < numBands; ++b)
    {
        const auto band = [&] (int k) { return (double) readBand (b, k); };
        const bool bypassed = band (Bypass) > 0.5;
        const double freq = band (Freq), gain = band (Gain);
        if (bypassed && std::abs (gain) < 0.01 && std::abs (freq - (double) getDefaultBandFrequency (b)) <= 0.1)
            continue; // parked: nothing to show

        auto* dynamic = new juce::DynamicObject();
        dynamic->setProperty ("enabled", band (DynEnabled) > 0.5);
        dynamic->setProperty ("auto", band (DynAuto) > 0.5);
        dynamic->setProperty ("threshold", band (DynThreshold));
        dynamic->setProperty ("range", band (DynRange));
        dynamic->setProperty ("attack", band (DynAttack));
        dynamic->setProperty ("release", band (DynRelease));
        dynamic->setProperty ("sidechainSource", sources[(size_t) b]);

        auto* entry = new juce::DynamicObject();
        entry->setProperty ("id", b + 1);
        entry->setProperty ("freq", freq);
        entry->setProperty ("gain", gain);
        entry->setProperty ("type", (int) std::lround (band (Type)));
        entry->setProperty ("q", band (Q));
        entry->setProperty ("slope", band (Slope));
        entry->setProperty ("bypass", bypassed);
        entry->setProperty ("solo", band (Solo) > 0.5);
        entry->setProperty ("routing", band (Routing));
        entry->setProperty ("isActive", true);
        entry->setProperty ("dynamic", juce::var (dynamic));
        bandList.add (juce::var (entry));
    }

    auto* snapshot = new juce::DynamicObject();
    juce::var result (snapshot);
    snapshot->setProperty ("instanceId", id);
    snapshot->setProperty ("previewRevision", (int) previewRevision.load());
    snapshot->setProperty ("trackName", name.isNotEmpty() ? name : getFallbackTrackName());
    snapshot->setProperty ("trackNameIsFallback", name.isEmpty());
    snapshot->setProperty ("fallbackInstanceToken", fallbackTokenOf (id));
    snapshot->setProperty ("trackPropertiesCallbackCount", (juce::int64) trackPropertiesCallbackCount.load());
    snapshot->setProperty ("trackNameUpdateCount", (juce::int64) trackNameUpdateCount.load());
    snapshot->setProperty ("color", colour);
    snapshot->setProperty ("bypassed", readGlobal (GlobalBypass) > 0.5f);
    snapshot->setProperty ("outputGain", (double) readGlobal (MasterOut));
    snapshot->setProperty ("gainScale", (double) readGlobal (GainScale));
    snapshot->setProperty ("characterMode", (double) readGlobal (CharacterMode));
    snapshot->setProperty ("activeSlot", (double) readGlobal (ActiveSlot));
    snapshot->setProperty ("activeInstance", (double) readGlobal (ActiveInstanceId));
    snapshot->setProperty ("instanceCount", (double) readGlobal (InstanceCount));
    snapshot->setProperty ("isGlobalSolo", globalSoloInstance.load() == this);
    snapshot->setProperty ("isVornelMonitor", globalVornelMonitorInstance.load() == this);
    snapshot->setProperty ("sidechainSources", sidechainSourcesObject (sources));
    snapshot->setProperty ("bands", bandList);
    if (withHydration)
        snapshot->setProperty ("hydration", buildHydrationObject());
    return result;
}

juce::var VornelEQAudioProcessor::buildHydrationObject() const
{
    auto* params = new juce::DynamicObject();
    juce::var result (params);
    // A parameter without a cached pointer does not exist and is left out.
    for (auto g : hydrationGlobals)
        if (auto* value = globalParams[(size_t) g])
            params->setProperty (globalIds[(size_t) g], (double) value->load (std::memory_order_relaxed));
    for (int b = 0; b < numBands; ++b)
        for (int k = 0; k < numPerBand; ++k)
            if (auto* value = bandParams[(size_t) b][(size_t) k])
                params->setProperty (bandParamId (b + 1, k), (double) value->load (std::memory_order_relaxed));

    std::array<juce::String, numBands> sources;
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        sources = bandSidechainSources;
    }
    params->setProperty ("sidechainSources", sidechainSourcesObject (sources));
    return result;
}

juce::Array<juce::var> VornelEQAudioProcessor::buildRemoteStateArray (const juce::String& excludedId, KnownRevisions* knownRevisions, bool skipUnchanged)
{
    struct BorrowedPeer
    {
        juce::String id;
        VornelEQAudioProcessor* processor;
    };

    // Borrow under the lock, build without it: a snapshot takes the peer's own locks.
    std::vector<BorrowedPeer> borrowed;
    {
        std::lock_guard<std::mutex> lock (registryMutex);
        borrowed.reserve (globalRegistry.size());
        const auto excluded = globalRegistry.find (excludedId);
        for (auto it = globalRegistry.begin(); it != globalRegistry.end(); ++it)
        {
            auto* processor = it->second;
            if (it == excluded || processor == nullptr || processor->isUnregistering)
                continue;
            processor->registryBorrowCount.fetch_add (1);
            borrowed.push_back ({ it->first, processor });
        }
    }

    // The peers come in id order and the map is ordered the same way, so one forward walk
    // through the map finds every known revision: an idle network of many instances costs a
    // comparison or two per peer instead of a lookup from the map's root. String::compare
    // answers at once for the shared text of an id the map learnt from an earlier list, where
    // operator< would read both ids to the end.
    const bool skipping = knownRevisions != nullptr && skipUnchanged;
    auto known = knownRevisions != nullptr ? knownRevisions->begin() : KnownRevisions::iterator {};

    juce::Array<juce::var> snapshots;
    for (const auto& peer : borrowed)
    {
        // Read before building: a change that lands during the build is reported next time.
        const uint32_t revision = peer.processor->previewRevision.load();
        bool unchanged = false;
        if (knownRevisions != nullptr)
        {
            int order = 1;
            while (known != knownRevisions->end() && (order = known->first.compare (peer.id)) < 0)
                ++known;
            unchanged = skipping && known != knownRevisions->end() && order == 0 && known->second == revision;
        }

        if (! unchanged)
        {
            // The list shows the registry as it was when the peers were borrowed: a rename
            // during the build (a project restore on the message thread) would otherwise put
            // the peer out of id order and under another id than the one the map learns. The
            // rename raises the registry version, so the next round lists it anew.
            auto snapshot = peer.processor->buildRemoteStateSnapshot (false);
            snapshot.getDynamicObject()->setProperty ("instanceId", peer.id);
            snapshot.getDynamicObject()->setProperty ("previewRevision", (int) revision);
            snapshots.add (snapshot);
            if (knownRevisions != nullptr)
                known = knownRevisions->insert_or_assign (known, peer.id, revision);
        }
        peer.processor->releaseRegistryPeer();
    }
    return snapshots;
}

//==============================================================================
bool VornelEQAudioProcessor::applyRemoteSetParameter (const juce::String& parameterId, const juce::var& value)
{
    if (! isFiniteNumber (value, true))
        return false;
    auto* parameter = apvts.getParameter (parameterId);
    if (parameter == nullptr)
        return false;

    const auto& range = parameter->getNormalisableRange();
    const auto plain = range.snapToLegalValue (juce::jlimit (range.start, range.end, (float) (double) value));
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (plain));
    parameter->endChangeGesture();
    return true;
}

void VornelEQAudioProcessor::setRemoteParameter (const juce::String& parameterId, float plainValue)
{
    auto* parameter = apvts.getParameter (parameterId);
    if (parameter == nullptr || ! std::isfinite (plainValue))
        return;
    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    parameter->endChangeGesture();
}

void VornelEQAudioProcessor::handleMacVornelInstanceCommand (const juce::String& type, const juce::var& payload, const juce::String&)
{
    if (type == "setParameter")
    {
        applyRemoteSetParameter (payload.getProperty ("paramId", {}).toString(), payload.getProperty ("value", {}));
    }
    else if (type == "setParametersBatch")
    {
        if (auto* object = payload.getDynamicObject())
            for (const auto& property : object->getProperties())
                applyRemoteSetParameter (property.name.toString(), property.value);
    }
    else if (type == "applyABSlot")
    {
        const auto slot = payload.getProperty ("slotIndex", {});
        if (! isFiniteNumber (slot))
            return;
        if (applyStoredABSlot ((double) slot >= 0.5 ? 1 : 0))
            updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
    }
    else if (type == "setBandSoloMode")
    {
        const auto mode = payload.getProperty ("mode", {});
        if (! isFiniteNumber (mode))
            return;
        setBandSoloMode ((double) mode >= 0.5 ? 1 : 0);
    }
}
