/*
 * Saves and restores the processor's whole state as a host blob. getStateInformation copies the
 * parameter tree and drops its non-parameter children. It then appends the slot snapshots, the A/B
 * UI JSON and the MIDI mappings before copyXmlToBinary writes the blob. setStateInformation runs
 * restoreState, which validates the blob through parseStateBlob, splits those children back off,
 * replaces the parameter tree and rebuilds slots, A/B state and mappings; sidechain peers are then
 * rebound and smoothing is snapped. instanceSnapshots is touched only under stateMutex, and
 * lifecycle markers bracket each save and restore.
 */
#include "processor/PluginProcessor.h"
#include "processor/StateBlob.h"

#include <set>

using namespace vornel::params;

namespace
{
// Children of the saved document that are not parameter state; they never enter the tree.
const char* const nonParameterChildren[] = { "snapshots", "uiABState", "midiMappings" };

// Compares the type's string form against each entry of nonParameterChildren.
bool isNonParameterChild (const juce::Identifier& type)
{
    for (const char* name : nonParameterChildren)
        if (type.toString() == name)
            return true;
    return false;
}

// Gathers every property name and every value of an id property, recursing through all children,
// so restoreState can later ask whether a parameter id appeared anywhere in the loaded tree,
// whichever of the two forms carried it.
void collectIds (const juce::ValueTree& tree, std::set<juce::String>& ids)
{
    for (int i = 0; i < tree.getNumProperties(); ++i)
    {
        const auto name = tree.getPropertyName (i);
        ids.insert (name.toString());
        if (name.toString() == "id")
            ids.insert (tree.getProperty (name).toString());
    }
    for (const auto& child : tree)
        collectIds (child, ids);
}

// Returns fallback only when the attribute is absent; a present attribute always goes through
// getIntAttribute.
int intAttribute (const juce::XmlElement& e, const char* name, int fallback)
{
    return e.hasAttribute (name) ? e.getIntAttribute (name) : fallback;
}
} // namespace

void VornelEQAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    appendProcessorLifecycleSnapshot ("HOST_STATE_SAVE_BEGIN", {});

    const int activeIndex = juce::jlimit (0, vornel::slots::numSlots - 1, activeInstanceIndex.load());
    // Copies the live parameters into the active slot first, so the snapshot written below for
    // that slot matches what the host is saving.
    saveCurrentToSnapshot (activeIndex);
    refreshActiveABUiStateFromProcessor();

    auto state = apvts.copyState();
    // Walks backwards so removing a child does not shift the indices still to be visited.
    for (int i = state.getNumChildren(); --i >= 0;)
        if (isNonParameterChild (state.getChild (i).getType()))
            state.removeChild (i, nullptr);

    auto xml = state.createXml();
    // If the tree cannot become XML, destData is left untouched and no end marker is logged.
    if (xml == nullptr)
        return;

    xml->setAttribute ("vornelEQInstanceId", getVstInstanceId());

    const float countParam = readGlobal (InstanceCount);
    // A non-finite count falls back to 1; otherwise it is rounded and clamped to 1..numSlots, so
    // 3.6 becomes 4.
    const int instanceCount = std::isfinite (countParam) ? juce::jlimit (1, vornel::slots::numSlots, (int) std::lround (countParam)) : 1;
    // Never fewer slots than needed to include the active one: active index 5 with a count of 2
    // writes slots 0 to 5.
    const int serializedCount = juce::jmax (activeIndex + 1, instanceCount);

    auto* snapshots = xml->createNewChildElement ("snapshots");
    snapshots->setAttribute ("activeInstanceIdx", activeIndex);
    snapshots->setAttribute ("vornelMonitorEnabled", isVornelMonitor() ? 1 : 0);
    snapshots->setAttribute ("serializedCount", serializedCount);
    {
        // Held for the whole slot loop so no snapshot is read while another thread holding the
        // mutex edits it.
        std::lock_guard<std::mutex> lock (stateMutex);
        for (int s = 0; s < serializedCount; ++s)
        {
            const auto& slot = instanceSnapshots[(size_t) s];
            auto* e = snapshots->createNewChildElement ("snapshot");
            e->setAttribute ("index", s);
            e->setAttribute ("id", slot.id);
            e->setAttribute ("name", slot.name);
            e->setAttribute ("masterOut", (double) slot.masterOut);
            e->setAttribute ("gainScale", (double) slot.gainScale);
            e->setAttribute ("characterMode", (double) slot.characterMode);
            e->setAttribute ("globalBypass", (double) slot.globalBypass);
            e->setAttribute ("activeSlot", (double) slot.activeSlot);

            for (int b = 0; b < numBands; ++b)
            {
                const auto& band = slot.bands[(size_t) b];
                auto* be = e->createNewChildElement ("band");
                // Band ids are 1-based here; restoreState maps them back with id - 1 and skips ids
                // outside 1..numBands.
                be->setAttribute ("id", b + 1);
                for (int k = 0; k < numPerBand; ++k)
                    be->setAttribute (vornel::slots::bandAttributeNames[(size_t) k], (double) band[k]);
                be->setAttribute ("dynSidechainSource", band.sidechainSource);
            }
        }
    }

    const auto abJson = getABUiStateJson();
    // Omitted when empty; on restore a missing element clears the stored A/B JSON.
    if (abJson.isNotEmpty())
        xml->createNewChildElement ("uiABState")->addTextElement (abJson);

    auto* mappings = xml->createNewChildElement ("midiMappings");
    // Only mapped CCs among the 128 are written, one mapping element each.
    for (int cc = 0; cc < 128; ++cc)
    {
        const auto id = getMidiMappedParameterId (cc);
        if (id.isEmpty())
            continue;
        auto* m = mappings->createNewChildElement ("mapping");
        m->setAttribute ("cc", cc);
        m->setAttribute ("parameterId", id);
    }

    copyXmlToBinary (*xml, destData);
    appendProcessorLifecycleSnapshot ("HOST_STATE_SAVE_END", "bytes=" + juce::String ((juce::int64) destData.getSize()));
}

void VornelEQAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    appendProcessorLifecycleSnapshot ("HOST_STATE_RESTORE_BEGIN", "bytes=" + juce::String (sizeInBytes));
    // Runs first because the two steps below act on the parameters and sidechain sources it leaves
    // behind.
    restoreState (data, sizeInBytes);

    // The restored bands' sources name instances by id or serial: bind them.
    resolveAllSidechainPeers();

    // Whatever happened, the audio path jumps to what the parameters now say.
    snapSmoothingFromMessageThread();
}

void VornelEQAudioProcessor::restoreState (const void* data, int sizeInBytes)
{
    // A null result means the blob failed validation; the current state is then left as it was.
    auto xml = vornel::state::parseStateBlob (data, sizeInBytes);
    if (xml == nullptr)
    {
        appendProcessorLifecycleSnapshot ("HOST_STATE_RESTORE_REJECTED", "reason=invalid_xml");
        return;
    }
    // The root must carry the same tag as the live parameter tree; a blob with any other root is
    // refused before anything changes.
    if (! xml->hasTagName (apvts.state.getType()))
    {
        appendProcessorLifecycleSnapshot ("HOST_STATE_RESTORE_REJECTED", "reason=wrong_root_tag");
        return;
    }

    // Adopted before the slots are read, because getVstInstanceId below supplies the own id that
    // normaliseSidechainSourceId receives.
    adoptPersistedInstanceId (xml->getStringAttribute ("vornelEQInstanceId"));

    const juce::XmlElement* snapshots = nullptr;
    const juce::XmlElement* abState = nullptr;
    const juce::XmlElement* midi = nullptr;
    // If a tag repeats, the last occurrence wins.
    for (auto* child : xml->getChildIterator())
    {
        if (child->hasTagName ("snapshots"))    snapshots = child;
        if (child->hasTagName ("uiABState"))    abState = child;
        if (child->hasTagName ("midiMappings")) midi = child;
    }

    // The while loop removes every duplicate of each non-parameter child, not just the first.
    juce::XmlElement parametersOnly (*xml);
    for (const char* name : nonParameterChildren)
        while (auto* child = parametersOnly.getChildByName (name))
            parametersOnly.removeChildElement (child, true);

    const auto tree = juce::ValueTree::fromXml (parametersOnly);
    std::set<juce::String> carried;
    // Recorded from the blob's own tree so the parked-band step below can tell which ids the
    // project actually carried.
    collectIds (tree, carried);

    apvts.replaceState (tree);
    resetNonFiniteParametersToDefaults();
    markAllBandsDirty();

    // The live slot and whether this instance is the monitor.
    const float activeParam = readGlobal (ActiveInstanceId);
    const int activeFromParam = std::isfinite (activeParam) ? juce::jlimit (0, 31, (int) std::lround (activeParam)) : 0;
    // The snapshots attribute takes precedence; the parameter value is only the fallback, and both
    // end up in 0..31.
    const int activeIndex = snapshots != nullptr ? juce::jlimit (0, 31, intAttribute (*snapshots, "activeInstanceIdx", activeFromParam)) : activeFromParam;
    // Monitor mode turns on only when the snapshots element exists and says so; a blob without it
    // restores as off.
    const bool monitor = snapshots != nullptr && snapshots->getBoolAttribute ("vornelMonitorEnabled", false);
    activeInstanceIndex.store (activeIndex);
    setVornelMonitorEnabled (monitor);

    // Projects saved with eight bands: the four newer bands come back parked, not as they were.
    for (int b = 8; b < numBands; ++b)
    {
        const auto parked = makeParkedBandParams (b);
        for (int k = 0; k < numPerBand; ++k)
        {
            const auto id = bandParamId (b + 1, k);
            // Only ids the blob lacked are parked; a band 9 whose ids were saved keeps its loaded
            // values.
            if (carried.count (id) == 0)
                setParameterPlain (id, parked[k]);
        }
    }

    // Keeps the parameter in step with the index chosen above, which may have come from the
    // snapshots attribute.
    setParameterPlain ("active_instance_id", (float) activeIndex);

    {
        std::lock_guard<std::mutex> lock (stateMutex);
        // Every slot is reset and every band's sidechain source cleared before loading, so a slot
        // the blob omits keeps no data from before the restore.
        resetInstanceSnapshotsToParkedDefaults();
        for (int b = 0; b < numBands; ++b)
            storeBandSidechainSourceLocked (b, {});
    }

    // Seeds the active slot from the just-restored parameters; snapshot attributes read below then
    // overwrite only the fields they carry.
    saveCurrentToSnapshot (activeIndex);

    if (abState != nullptr)
        setABUiStateJson (abState->getAllSubText().trim());
    else
    {
        std::lock_guard<std::mutex> lock (abUiStateMutex);
        abUiStateJson.clear();
    }

    if (snapshots != nullptr)
    {
        const auto ownId = getVstInstanceId();
        {
            std::lock_guard<std::mutex> lock (stateMutex);
            for (auto* e : snapshots->getChildWithTagNameIterator ("snapshot"))
            {
                // A missing or out-of-range index (read as -1 when absent) skips the element.
                const int index = intAttribute (*e, "index", -1);
                if (! juce::isPositiveAndBelow (index, vornel::slots::numSlots))
                    continue;

                auto& slot = instanceSnapshots[(size_t) index];
                // Each field is overwritten only when present, so absent attributes keep the
                // parked or seeded value.
                if (e->hasAttribute ("id"))            slot.id = e->getStringAttribute ("id");
                if (e->hasAttribute ("name"))          slot.name = e->getStringAttribute ("name");
                if (e->hasAttribute ("masterOut"))     slot.masterOut = (float) e->getDoubleAttribute ("masterOut");
                if (e->hasAttribute ("gainScale"))     slot.gainScale = (float) e->getDoubleAttribute ("gainScale");
                if (e->hasAttribute ("characterMode")) slot.characterMode = (float) e->getDoubleAttribute ("characterMode");
                if (e->hasAttribute ("globalBypass"))  slot.globalBypass = (float) e->getDoubleAttribute ("globalBypass");
                if (e->hasAttribute ("activeSlot"))    slot.activeSlot = (float) e->getDoubleAttribute ("activeSlot");

                for (auto* be : e->getChildWithTagNameIterator ("band"))
                {
                    const int id = intAttribute (*be, "id", 0);
                    if (id < 1 || id > numBands)
                        continue;
                    auto& band = slot.bands[(size_t) (id - 1)];
                    for (int k = 0; k < numPerBand; ++k)
                        if (be->hasAttribute (vornel::slots::bandAttributeNames[(size_t) k]))
                            band[k] = (float) be->getDoubleAttribute (vornel::slots::bandAttributeNames[(size_t) k]);
                    if (be->hasAttribute ("dynSidechainSource"))
                        band.sidechainSource = normaliseSidechainSourceId (be->getStringAttribute ("dynSidechainSource"), ownId);
                }
            }
        }

        // Pushes the active slot back into the parameters, so saved slot data wins over the plain
        // parameter tree for that slot.
        loadSnapshotToAPVTS (activeIndex);
        appendProcessorLifecycleSnapshot ("HOST_STATE_RESTORE_END", "snapshots=present");
    }
    else
    {
        appendProcessorLifecycleSnapshot ("HOST_STATE_RESTORE_END", "snapshots=missing");
    }

    // Receives null when the blob had no midiMappings element.
    restoreMidiMappings (midi);
}

// Checks both the normalised value and its converted plain value, and resets any offending
// parameter to its default through setValueNotifyingHost so the host learns of the change.
void VornelEQAudioProcessor::resetNonFiniteParametersToDefaults()
{
    // A blob can carry "nan" or "inf" as a value; nothing downstream should ever see one.
    for (auto* p : getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (p))
            if (! std::isfinite (ranged->getValue()) || ! std::isfinite (ranged->convertFrom0to1 (ranged->getValue())))
                ranged->setValueNotifyingHost (ranged->getDefaultValue());
}
