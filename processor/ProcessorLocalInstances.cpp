// Editing the local instance slots from the page: apply a whole instance, name a slot,
// delete one, move one. Slots and the live parameters change together under the audio
// callback lock where a half-applied slot could otherwise be heard.
#include "processor/PluginProcessor.h"

using namespace vornel::params;

namespace
{
bool neverFilled (const InstanceSnapshot& slot)
{
    // A slot counts as unused when every band holds exactly 0 for both Freq and Gain; any nonzero
    // value in either marks it used.
    for (const auto& band : slot.bands)
        if (band[Freq] != 0.0f || band[Gain] != 0.0f)
            return false;
    return true;
}

int roundedInstanceCount (float value)
{
    // A non-finite value gives 1; otherwise it is rounded and limited to 1..numSlots, e.g. 2.6
    // gives 3.
    return std::isfinite (value) ? juce::jlimit (1, vornel::slots::numSlots, (int) std::lround (value)) : 1;
}
} // namespace

// Loads a whole instance description into slot index and makes it active; a non-object state is
// ignored and index and count are clamped first.
void VornelEQAudioProcessor::applyLocalInstanceState (int index, int count, const juce::var& state)
{
    if (! state.isObject())
        return;
    index = juce::jlimit (0, vornel::slots::numSlots - 1, index);
    count = juce::jlimit (1, vornel::slots::numSlots, count);

    {
        const juce::ScopedLock audioLock (getCallbackLock());
        // The outgoing active slot saves its live parameters before they are overwritten.
        saveCurrentToSnapshot (activeInstanceIndex.load());

        {
            std::lock_guard<std::mutex> lock (stateMutex);
            auto& slot = instanceSnapshots[(size_t) index];
            // An empty or missing id or name keeps the slot's existing value.
            if (const auto id = state.getProperty ("id", {}).toString().trim(); id.isNotEmpty())
                slot.id = id;
            if (const auto name = state.getProperty ("name", {}).toString().trim(); name.isNotEmpty())
                slot.name = name;
        }

        activeInstanceIndex.store (index);
        // Suppression covers every bulk parameter write below and is cleared after the sidechain
        // sources are stored.
        suppressParameterCallbacks.store (true);
        setParameterPlain ("instance_count", (float) count);
        setParameterPlain ("active_instance_id", (float) index);

        if (auto* parameters = state.getProperty ("parameters", {}).getDynamicObject())
            for (const auto& property : parameters->getProperties())
            {
                const auto& value = property.value;
                // Only finite numbers for parameter IDs that exist are applied; strings, booleans
                // and unknown IDs are skipped.
                const bool number = value.isInt() || value.isInt64() || value.isDouble();
                if (number && std::isfinite ((double) value) && apvts.getParameter (property.name.toString()) != nullptr)
                    setParameterPlain (property.name.toString(), (float) (double) value);
            }

        if (auto* sources = state.getProperty ("sidechainSources", {}).getDynamicObject())
        {
            const auto ownId = getVstInstanceId();
            std::lock_guard<std::mutex> lock (stateMutex);
            // Keys band1, band2 and so on map to band indices 0, 1 and so on; a missing key leaves
            // that band's source as it was.
            for (int b = 0; b < numBands; ++b)
                if (const auto* source = sources->getProperties().getVarPointer ("band" + juce::String (b + 1)))
                    storeBandSidechainSourceLocked (b, normaliseSidechainSourceId (source->toString(), ownId));
        }

        suppressParameterCallbacks.store (false);
        // Saving after the apply makes the slot match the live parameters.
        saveCurrentToSnapshot (index);
        resolveAllSidechainPeers();
        markAllBandsDirty();
        snapAllSmoothingToAPVTS();
    }

    bumpRegistryVersion();
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void VornelEQAudioProcessor::setInstanceProperties (int index, const juce::String& id, const juce::String& name)
{
    if (! juce::isPositiveAndBelow (index, vornel::slots::numSlots))
        return;

    // Only renaming the active slot bumps the registry version below.
    const int active = activeInstanceIndex.load();
    // A slot named for the first time starts as a copy of what is playing now.
    if (index != active && neverFilled (getInstanceSnapshot (index)))
        saveCurrentToSnapshot (index);
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        auto& slot = instanceSnapshots[(size_t) index];
        slot.id = id;
        slot.name = name;
    }
    if (index == active)
        bumpRegistryVersion();
}

void VornelEQAudioProcessor::deleteInstanceProperties (int index, std::optional<int> requestedCount)
{
    const int count = roundedInstanceCount (readGlobal (InstanceCount));
    // Without a requested count the new count is one less than now, never below 1.
    const int newCount = requestedCount.has_value() ? juce::jlimit (1, vornel::slots::numSlots, *requestedCount) : juce::jmax (1, count - 1);
    if (index < 0 || index >= count)
        return;

    {
        const juce::ScopedLock audioLock (getCallbackLock());
        const int active = juce::jlimit (0, count - 1, activeInstanceIndex.load());
        saveCurrentToSnapshot (active);
        suppressParameterCallbacks.store (true);
        {
            std::lock_guard<std::mutex> lock (stateMutex);
            // Later slots shift down one and the last slot is reset.
            for (int i = index; i < vornel::slots::numSlots - 1; ++i)
                instanceSnapshots[(size_t) i] = instanceSnapshots[(size_t) i + 1];
            instanceSnapshots.back() = InstanceSnapshot();
        }

        // Example: active 3, deleting slot 1 gives 2; deleting slot 3 with new count 3 gives
        // min(2, 3) = 2.
        int newActive = active;
        if (index < active)
            newActive = active - 1;
        else if (index == active)
            newActive = juce::jmin (newCount - 1, index);
        newActive = juce::jlimit (0, newCount - 1, newActive);

        activeInstanceIndex.store (newActive);
        setParameterPlain ("active_instance_id", (float) newActive);
        setParameterPlain ("instance_count", (float) newCount);
        // Only deleting the active slot reloads parameters from the slot now active.
        if (index == active)
            loadSnapshotToAPVTS (newActive); // clears the suppression when done
        else
            suppressParameterCallbacks.store (false);
    }

    bumpRegistryVersion();
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}

void VornelEQAudioProcessor::reorderInstances (int from, int to)
{
    constexpr int n = vornel::slots::numSlots;
    if (! juce::isPositiveAndBelow (from, n) || ! juce::isPositiveAndBelow (to, n) || from == to)
        return;

    suppressParameterCallbacks.store (true);
    {
        std::lock_guard<std::mutex> lock (stateMutex);
        // Example: moving slot 1 to 4 shifts slots 2 to 4 down one and puts the moved slot at 4;
        // an active slot 3 becomes 2.
        auto moved = instanceSnapshots[(size_t) from];
        if (from < to)
            for (int i = from; i < to; ++i)
                instanceSnapshots[(size_t) i] = instanceSnapshots[(size_t) i + 1];
        else
            for (int i = from; i > to; --i)
                instanceSnapshots[(size_t) i] = instanceSnapshots[(size_t) i - 1];
        instanceSnapshots[(size_t) to] = moved;
    }

    const int active = activeInstanceIndex.load();
    int newActive = active;
    // The active index follows its own slot, whether that slot is the moved one or one shifted
    // past it.
    if (active == from)
        newActive = to;
    else if (from < active && active <= to)
        newActive = active - 1;
    else if (to <= active && active < from)
        newActive = active + 1;
    activeInstanceIndex.store (newActive);
    setParameterPlain ("active_instance_id", (float) newActive);
    suppressParameterCallbacks.store (false);

    bumpRegistryVersion();
    updateHostDisplay (ChangeDetails().withNonParameterStateChanged (true));
}
