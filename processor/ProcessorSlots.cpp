/*
 * Keeps the A/B state of this instance: per-slot parameter snapshots in instanceSnapshots, each
 * band's sidechain source string, and a JSON text of the A/B panel whose "instancesA"/"instancesB"
 * lists hold one entry per instance. saveCurrentToSnapshot copies the live parameter atomics into
 * a slot under stateMutex, and loadSnapshotToAPVTS writes a slot back into the parameters with
 * parameter callbacks suppressed. applyStoredABSlot first writes the live state into the active
 * entry of the JSON, then loads the other list's entry into the parameters under the audio
 * callback lock and saves it as the new snapshot. Every path that changes sources ends by
 * resolving sidechain peers, marking bands dirty and, for loads, snapping the smoothers.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

#include "bus/JsonReader.h"

using namespace vornel::params;

namespace
{
// The index of each name is the plain value of the Type, Slope or Routing parameter;
// applyStoredABSlot maps these exact strings back to those values.
const char* const typeNames[] = { "Low Cut", "Low Shelf", "Peak", "High Shelf", "Hi Cut" };
const char* const slopeNames[] = { "12 dB/oct", "24 dB/oct", "48 dB/oct", "96 dB/oct", "Wall" };
const char* const routingNames[] = { "Stereo", "Mid", "Side", "Left", "Right" };

// Rounds to the nearest integer and clamps, so 3.6 in [0, 4] gives 4 and 7 gives 4; NaN or
// infinity gives the fallback instead.
int roundedClamped (float value, int lo, int hi, int fallback)
{
    return std::isfinite (value) ? juce::jlimit (lo, hi, (int) std::lround (value)) : fallback;
}

// Booleans count as numbers (true is 1); strings, void, objects and non-finite values give the
// fallback.
double numberOr (const juce::var& v, double fallback)
{
    if (! (v.isInt() || v.isInt64() || v.isDouble() || v.isBool()))
        return fallback;
    const double d = (double) v;
    return std::isfinite (d) ? d : fallback;
}

// Numbers and booleans convert as juce::var does, so a nonzero number counts as true; strings,
// void and objects give the fallback.
bool boolOr (const juce::var& v, bool fallback)
{
    if (v.isBool() || v.isInt() || v.isInt64() || v.isDouble())
        return (bool) v;
    return fallback;
}

// Arrays count as objects to juce::var; the A/B store wants a real object.
bool isJsonObject (const juce::var& v)
{
    return v.getDynamicObject() != nullptr;
}

// All on one line with up to 15 decimal places, so stored gains and frequencies keep their
// precision through a round trip.
juce::String serialiseOneLine (const juce::var& json)
{
    return juce::JSON::toString (json, true, 15);
}
} // namespace

namespace vornel::slots
{
bool isParkedBand (int bandIndex, const InstanceParams& band)
{
    return std::abs (band[Gain]) < 0.01f
        && band[Bypass] > 0.5f
        && std::abs (band[Freq] - VornelEQAudioProcessor::getDefaultBandFrequency (bandIndex)) < 0.1f
        && band[Solo] <= 0.5f
        && std::abs (band[Q] - 0.707f) < 0.01f
        && std::lround (band[Type]) == 2
        && std::lround (band[Slope]) == 1
        && std::lround (band[Routing]) == 0
        && band[DynEnabled] <= 0.5f;
}
} // namespace vornel::slots

// Starts from bandFallbacks and overrides only the frequency, since each band has its own default
// frequency.
InstanceParams VornelEQAudioProcessor::makeParkedBandParams (int bandIndex)
{
    InstanceParams band;
    band.values = bandFallbacks;
    band[Freq] = getDefaultBandFrequency (bandIndex);
    return band;
}

// Each slot is first reset to a default InstanceSnapshot, then every band in it is parked.
void VornelEQAudioProcessor::resetInstanceSnapshotsToParkedDefaults()
{
    for (auto& slot : instanceSnapshots)
    {
        slot = InstanceSnapshot();
        for (int b = 0; b < numBands; ++b)
            slot.bands[(size_t) b] = makeParkedBandParams (b);
    }
}

// The index is clamped, so -1 reads slot 0; the copy is returned so the caller reads it without
// stateMutex.
InstanceSnapshot VornelEQAudioProcessor::getInstanceSnapshot (int index) const
{
    std::lock_guard<std::mutex> lock (stateMutex);
    return instanceSnapshots[(size_t) juce::jlimit (0, vornel::slots::numSlots - 1, index)];
}

juce::String VornelEQAudioProcessor::getBandSidechainSource (int bandIndex) const
{
    std::lock_guard<std::mutex> lock (stateMutex);
    return bandSidechainSources[(size_t) juce::jlimit (0, numBands - 1, bandIndex)];
}

// Strips any number of leading "remote_" prefixes in any case, trimming after each: "
// remote_REMOTE_ x " becomes "x". The comparison with ownId is case-sensitive and happens after
// stripping; an empty result means no source.
juce::String VornelEQAudioProcessor::normaliseSidechainSourceId (const juce::String& source, const juce::String& ownId)
{
    auto text = source.trim();
    while (text.startsWithIgnoreCase ("remote_"))
        text = text.substring (7).trim();

    // A band cannot key from its own instance.
    if (ownId.isNotEmpty() && text == ownId)
        return {};
    return text;
}

// The caller must hold stateMutex. The revision is raised only on a real change, so storing the
// same source again leaves the audio side's binding alone; the return tells whether anything
// changed.
bool VornelEQAudioProcessor::storeBandSidechainSourceLocked (int bandIndex, const juce::String& normalised)
{
    auto& current = bandSidechainSources[(size_t) bandIndex];
    const bool changed = current != normalised;
    if (changed)
    {
        bands[(size_t) bandIndex].sidechainRevision.fetch_add (1);
        current = normalised;
    }
    return changed;
}

// Out-of-range bands are ignored. The active slot's copy is updated too, so switching away and
// back keeps the source. Peers are resolved only after stateMutex is released, because resolving
// takes registryMutex and then each instance's stateMutex.
void VornelEQAudioProcessor::setBandSidechainSource (int bandIndex, const juce::String& source)
{
    if (! juce::isPositiveAndBelow (bandIndex, vornel::params::numBands))
        return;
    const auto normalised = normaliseSidechainSourceId (source, getVstInstanceId());
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        storeBandSidechainSourceLocked (bandIndex, normalised);
        const int slot = activeInstanceIndex.load();
        if (juce::isPositiveAndBelow (slot, vornel::slots::numSlots))
            instanceSnapshots[(size_t) slot].bands[(size_t) bandIndex].sidechainSource = normalised;
    }
    resolveAllSidechainPeers();
    markAllBandsDirty(); // snapshots show every band's source
}

// An unknown parameter id is ignored. Unlike the remote setters, no change gesture is opened
// around the write.
void VornelEQAudioProcessor::setParameterPlain (const juce::String& parameterID, float plainValue)
{
    if (auto* param = apvts.getParameter (parameterID))
    {
        // A value that is not a number leaves the parameter at its default rather than poisoning it.
        const float normalised = std::isfinite (plainValue) ? param->convertTo0to1 (plainValue) : param->getDefaultValue();
        param->setValueNotifyingHost (normalised);
    }
}

// The clamped index picks the slot; parameters are read through the lock-free atomics while
// stateMutex guards the slot and the source strings. The active instance id and instance count are
// not part of a slot.
void VornelEQAudioProcessor::saveCurrentToSnapshot (int index)
{
    std::lock_guard<std::mutex> lock (stateMutex);
    auto& slot = instanceSnapshots[(size_t) juce::jlimit (0, vornel::slots::numSlots - 1, index)];

    for (int b = 0; b < numBands; ++b)
    {
        auto& band = slot.bands[(size_t) b];
        for (int k = 0; k < numPerBand; ++k)
            band[k] = readBand (b, k);
        band.sidechainSource = bandSidechainSources[(size_t) b];
    }

    slot.masterOut = readGlobal (MasterOut);
    slot.gainScale = readGlobal (GainScale);
    slot.characterMode = readGlobal (CharacterMode);
    slot.globalBypass = readGlobal (GlobalBypass);
    slot.activeSlot = readGlobal (ActiveSlot);
}

void VornelEQAudioProcessor::loadSnapshotToAPVTS (int index)
{
    // Suppressed first so the many writes below do not each trigger the parameter callbacks;
    // cleared before the peers are resolved.
    suppressParameterCallbacks.exchange (true);
    // Copied out under the lock, so the parameter writes below run without stateMutex.
    const auto slot = getInstanceSnapshot (index);

    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = slot.bands[(size_t) b];
        // A band with neither frequency nor gain was never set up: it comes back bypassed.
        const bool empty = band[Freq] == 0.0f && band[Gain] == 0.0f;
        for (int k = 0; k < numPerBand; ++k)
            setParameterPlain (bandParamId (b + 1, k), (k == Bypass && empty) ? 1.0f : band[k]);
    }

    const auto ownId = getVstInstanceId();
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        for (int b = 0; b < numBands; ++b)
            storeBandSidechainSourceLocked (b, normaliseSidechainSourceId (slot.bands[(size_t) b].sidechainSource, ownId));
    }

    setParameterPlain ("master_out", slot.masterOut);
    setParameterPlain ("gain_scale", slot.gainScale);
    setParameterPlain ("character_mode", slot.characterMode);
    // Bypass and active slot are forced to exactly 0 or 1 with 0.5 as the threshold.
    setParameterPlain ("global_bypass", slot.globalBypass > 0.5f ? 1.0f : 0.0f);
    setParameterPlain ("active_slot", slot.activeSlot > 0.5f ? 1.0f : 0.0f);

    suppressParameterCallbacks.store (false);
    resolveAllSidechainPeers();
    markAllBandsDirty();
    // Without the snap the smoothers would ramp from the old values to the loaded ones.
    snapSmoothingFromMessageThread();
}

void VornelEQAudioProcessor::setABUiStateJson (const juce::String& json)
{
    // length() counts characters, so the limit is two mebi characters; longer text is dropped
    // silently.
    constexpr int maximumLength = 2 * 1024 * 1024;
    if (json.length() > maximumLength)
        return;

    juce::var parsed;
    // Only text that parses to a JSON object is kept, and the original text is stored, not a
    // re-serialised form.
    if (vornel::json::parse (json, parsed).failed() || ! isJsonObject (parsed))
        return;

    std::lock_guard<std::mutex> lock (abUiStateMutex);
    abUiStateJson = json;
}

juce::String VornelEQAudioProcessor::getABUiStateJson() const
{
    std::lock_guard<std::mutex> lock (abUiStateMutex);
    return abUiStateJson;
}

// Parked bands are left out. A type beyond 4 is named "Peak" and slope and routing are clamped
// into their tables, so slope 9 reads "Wall" and a NaN routing reads "Stereo".
juce::var VornelEQAudioProcessor::buildLiveBandsArray() const
{
    juce::Array<juce::var> list;

    std::array<juce::String, numBands> sources;
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        sources = bandSidechainSources;
    }

    for (int b = 0; b < numBands; ++b)
    {
        InstanceParams band;
        for (int k = 0; k < numPerBand; ++k)
            band[k] = readBand (b, k);
        if (vornel::slots::isParkedBand (b, band))
            continue;

        const int type = roundedClamped (band[Type], 0, 99, 2);
        auto* object = new juce::DynamicObject();
        object->setProperty ("id", b + 1);
        object->setProperty ("type", type <= 4 ? typeNames[type] : "Peak");
        object->setProperty ("freq", band[Freq]);
        object->setProperty ("gain", band[Gain]);
        object->setProperty ("q", band[Q]);
        object->setProperty ("slope", slopeNames[roundedClamped (band[Slope], 0, 4, 1)]);
        object->setProperty ("bypass", band[Bypass] > 0.5f);
        object->setProperty ("solo", band[Solo] > 0.5f);
        object->setProperty ("routing", routingNames[roundedClamped (band[Routing], 0, 4, 0)]);
        object->setProperty ("isActive", true);

        auto* dynamic = new juce::DynamicObject();
        dynamic->setProperty ("enabled", band[DynEnabled] > 0.5f);
        dynamic->setProperty ("auto", band[DynAuto] > 0.5f);
        dynamic->setProperty ("threshold", band[DynThreshold]);
        dynamic->setProperty ("range", band[DynRange]);
        dynamic->setProperty ("attack", band[DynAttack]);
        dynamic->setProperty ("release", band[DynRelease]);
        dynamic->setProperty ("sidechainSource", sources[(size_t) b]);
        object->setProperty ("dynamic", juce::var (dynamic));

        list.add (juce::var (object));
    }

    return juce::var (list);
}

void VornelEQAudioProcessor::refreshActiveABUiStateFromProcessor()
{
    auto root = vornel::json::parse (getABUiStateJson());
    if (! isJsonObject (root))
        return;

    const bool useB = readGlobal (ActiveSlot) >= 0.5f;
    // ActiveSlot picks which list holds the live state; ActiveSlot 0.7 selects "instancesB".
    auto* list = root.getProperty (useB ? "instancesB" : "instancesA", {}).getArray();
    if (list == nullptr || list->isEmpty())
        return;

    // The active instance index is clamped to the list, so index 5 in a three-entry list edits
    // entry 2.
    auto entry = list->getReference (juce::jlimit (0, list->size() - 1, activeInstanceIndex.load()));
    // The entry shares its DynamicObject with root, so the edits below land in root and are
    // serialised with it.
    auto* object = entry.getDynamicObject();
    if (object == nullptr)
        return;

    const float outDb = readGlobal (MasterOut);
    object->setProperty ("outputGain", std::isfinite (outDb) ? outDb : 0.0f);
    object->setProperty ("bypassed", readGlobal (GlobalBypass) > 0.5f);
    object->setProperty ("characterMode", roundedClamped (readGlobal (CharacterMode), 0, 2, 0));
    object->setProperty ("bands", buildLiveBandsArray());

    setABUiStateJson (serialiseOneLine (root));
}

bool VornelEQAudioProcessor::applyStoredABSlot (int slotIndex)
{
    // Only 1 selects B; any other value selects A.
    const bool toB = slotIndex == 1;
    // Refreshing first keeps the live edits of the slot being left in the stored JSON before the
    // other slot is read.
    refreshActiveABUiStateFromProcessor();

    auto root = vornel::json::parse (getABUiStateJson());
    if (! isJsonObject (root))
        return false;
    auto* list = root.getProperty (toB ? "instancesB" : "instancesA", {}).getArray();
    // Every early return leaves the parameters and sources untouched.
    if (list == nullptr || list->isEmpty())
        return false;
    const int n = juce::jlimit (0, list->size() - 1, activeInstanceIndex.load());
    const auto entry = list->getReference (n);
    if (! isJsonObject (entry))
        return false;

    // Bands by id; out-of-range ids land on the nearest band, a later duplicate wins.
    std::array<juce::var, numBands> bandObjects;
    if (auto* bandList = entry.getProperty ("bands", {}).getArray())
        for (const auto& band : *bandList)
            if (isJsonObject (band))
            {
                // Clamped before the cast: a double beyond int's range has no int value.
                const double id = juce::jlimit (1.0, (double) numBands, numberOr (band.getProperty ("id", {}), 1.0));
                bandObjects[(size_t) id - 1] = band;
            }

    // Held to the end so no audio block runs on a half-applied slot; hosts hold this lock around
    // every block.
    const juce::ScopedLock audioLock (getCallbackLock());

    // Stores the outgoing live state into the current slot before any parameter changes.
    saveCurrentToSnapshot (activeInstanceIndex.load());
    suppressParameterCallbacks.exchange (true);

    setParameterPlain ("active_slot", toB ? 1.0f : 0.0f);
    setParameterPlain ("active_instance_id", (float) n);
    // n is the entry's index; the instance count follows the list size clamped to 1 through
    // numSlots.
    setParameterPlain ("instance_count", (float) juce::jlimit (1, vornel::slots::numSlots, list->size()));
    setParameterPlain ("master_out", (float) numberOr (entry.getProperty ("outputGain", {}), 0.0));
    setParameterPlain ("global_bypass", boolOr (entry.getProperty ("bypassed", {}), false) ? 1.0f : 0.0f);
    setParameterPlain ("character_mode", (float) numberOr (entry.getProperty ("characterMode", {}), 0.0));

    const auto ownId = getVstInstanceId();
    std::array<juce::String, numBands> sources;

    for (int b = 0; b < numBands; ++b)
    {
        // A band missing from the entry, or not an object, is written as parked; without a
        // "dynamic" object its dynamics stay parked and its source empty.
        InstanceParams values = makeParkedBandParams (b);
        const auto& band = bandObjects[(size_t) b];

        if (isJsonObject (band))
        {
            values[Freq] = (float) numberOr (band.getProperty ("freq", {}), getDefaultBandFrequency (b));
            values[Gain] = (float) numberOr (band.getProperty ("gain", {}), 0.0);
            values[Q] = (float) numberOr (band.getProperty ("q", {}), 0.707);

            const auto type = band.getProperty ("type", {}).toString();
            // Unknown or missing type strings become Peak (2).
            values[Type] = type == "Low Cut" ? 0.0f : type == "Low Shelf" ? 1.0f : type == "High Shelf" ? 3.0f : type == "Hi Cut" ? 4.0f : 2.0f;

            const auto slope = band.getProperty ("slope", {}).toString();
            // Matched by prefix, so "24 dB/oct" and anything unrecognised become 1.
            values[Slope] = slope.startsWith ("12") ? 0.0f : slope.startsWith ("48") ? 2.0f : slope.startsWith ("96") ? 3.0f
                          : slope.equalsIgnoreCase ("Wall") ? 4.0f : 1.0f;

            values[Bypass] = boolOr (band.getProperty ("bypass", {}), false) ? 1.0f : 0.0f;
            values[Solo] = boolOr (band.getProperty ("solo", {}), false) ? 1.0f : 0.0f;

            const auto routing = band.getProperty ("routing", {}).toString();
            values[Routing] = routing == "Mid" ? 1.0f : routing == "Side" ? 2.0f : routing == "Left" ? 3.0f : routing == "Right" ? 4.0f : 0.0f;

            const auto dynamic = band.getProperty ("dynamic", {});
            if (isJsonObject (dynamic))
            {
                values[DynEnabled] = boolOr (dynamic.getProperty ("enabled", {}), false) ? 1.0f : 0.0f;
                values[DynAuto] = boolOr (dynamic.getProperty ("auto", {}), false) ? 1.0f : 0.0f;
                values[DynThreshold] = (float) numberOr (dynamic.getProperty ("threshold", {}), -24.0);
                values[DynRange] = (float) numberOr (dynamic.getProperty ("range", {}), 0.0);
                values[DynAttack] = (float) numberOr (dynamic.getProperty ("attack", {}), 5.0);
                values[DynRelease] = (float) numberOr (dynamic.getProperty ("release", {}), 100.0);
                sources[(size_t) b] = normaliseSidechainSourceId (dynamic.getProperty ("sidechainSource", {}).toString(), ownId);
            }
        }

        for (int k = 0; k < numPerBand; ++k)
            setParameterPlain (bandParamId (b + 1, k), values[k]);
    }

    {
        std::lock_guard<std::mutex> lock (stateMutex);
        for (int b = 0; b < numBands; ++b)
            storeBandSidechainSourceLocked (b, sources[(size_t) b]);
    }

    // Set before saving, so the snapshot below lands in slot n with the new sources.
    activeInstanceIndex.store (n);
    suppressParameterCallbacks.store (false);
    saveCurrentToSnapshot (n);
    resolveAllSidechainPeers();

    markAllBandsDirty();
    // Safe to call directly because the callback lock taken above is still held.
    snapAllSmoothingToAPVTS(); // the callback lock is held: no block runs meanwhile

    // The JSON records which list is now live, then is stored through the same size and object
    // checks as any other text.
    if (auto* object = root.getDynamicObject())
        object->setProperty ("activeSlot", toB ? "B" : "A");
    setABUiStateJson (serialiseOneLine (root));
    return true;
}

// Lets message-thread code snap the smoothers by taking the lock hosts hold around each block.
void VornelEQAudioProcessor::snapSmoothingFromMessageThread()
{
    // Smoothers belong to the audio thread; hosts hold this lock around every block.
    const juce::ScopedLock audioLock (getCallbackLock());
    snapAllSmoothingToAPVTS();
}

// Enabling swaps this instance in as the monitor under registryMutex. The previous monitor is
// borrowed only if it is still in the registry and not unregistering, so it can be told of the
// change after the lock is released. Disabling clears the pointer only if this instance still
// holds it.
void VornelEQAudioProcessor::setVornelMonitorEnabled (bool enabled)
{
    if (enabled)
    {
        VornelEQAudioProcessor* previous = nullptr;
        VornelEQAudioProcessor* borrowed = nullptr;
        {
            std::lock_guard<std::mutex> lock (registryMutex);
            previous = globalVornelMonitorInstance.exchange (this);
            // The registry is searched by value, because only the pointer of the previous monitor
            // is known.
            if (previous != nullptr && previous != this && ! previous->isUnregistering)
                for (const auto& entry : globalRegistry)
                    if (entry.second == previous)
                    {
                        previous->registryBorrowCount.fetch_add (1);
                        borrowed = previous;
                        break;
                    }
        }

        if (borrowed != nullptr)
        {
            borrowed->markPreviewStateDirty();
            borrowed->updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
            // Each borrow taken above is paired with this release.
            borrowed->releaseRegistryPeer();
        }

        // A new monitor cancels any solo routed to the old one.
        if (previous != nullptr && previous != this)
        {
            globalSoloInstance.store (nullptr);
            globalSoloControllerInstance.store (nullptr);
        }
    }
    else
    {
        auto* expected = this;
        // If another instance already became the monitor, nothing changes and its solo routing
        // stays.
        if (globalVornelMonitorInstance.compare_exchange_strong (expected, nullptr))
        {
            globalSoloInstance.store (nullptr);
            globalSoloControllerInstance.store (nullptr);
        }
    }

    // Runs in both cases, so this instance's own snapshot and host display always report the new
    // monitor flag.
    markPreviewStateDirty();
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

bool VornelEQAudioProcessor::isVornelMonitor() const noexcept
{
    return globalVornelMonitorInstance.load() == this;
}
