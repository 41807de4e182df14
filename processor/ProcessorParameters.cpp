/*
 * Parameter access and change tracking for the processor. Raw atomic parameter pointers are cached
 * once and read with relaxed loads, with defaults used when a pointer is null. One map from
 * parameter ID to a band bitmask drives both listener registration and dirty tracking.
 * parameterChanged ORs that mask into a pending set, which the audio thread exchanges out. Every
 * tracked change also bumps the preview and peer versions and notifies the instance bus.
 */
#include "processor/PluginProcessor.h"

#include "bus/MacVornelInstanceBus.h"

using namespace vornel::params;

// Must run before readGlobal and readBand return live values; prepareToPlay calls it. Band
// parameter IDs are numbered from 1, while the arrays are indexed from 0.
void VornelEQAudioProcessor::cacheParameterPointers()
{
    for (int i = 0; i < numGlobal; ++i)
        globalParams[(size_t) i] = apvts.getRawParameterValue (globalIds[(size_t) i]);

    for (int band = 0; band < numBands; ++band)
        for (int k = 0; k < numPerBand; ++k)
            bandParams[(size_t) band][(size_t) k] = apvts.getRawParameterValue (bandParamId (band + 1, k));
}

float VornelEQAudioProcessor::readGlobal (int index) const noexcept
{
    // A null pointer means the ID was not found in the value tree state, so the per-index default
    // is returned instead.
    if (auto* p = globalParams[(size_t) index])
        return p->load (std::memory_order_relaxed);
    return globalFallbacks[(size_t) index];
}

float VornelEQAudioProcessor::readBand (int bandIndex, int k) const noexcept
{
    if (auto* p = bandParams[(size_t) bandIndex][(size_t) k])
        return p->load (std::memory_order_relaxed);
    return bandFallbacks[(size_t) k];
}

void VornelEQAudioProcessor::registerDspParameterListeners()
{
    dspParamMasks.clear();

    // These two change every band's coefficients, so they mark all bands.
    for (const char* id : { "gain_scale", "active_instance_id" })
        dspParamMasks[id] = allBandsMask;

    // A mask of 0 still registers a listener and marks the preview state, but no band's
    // coefficients are recomputed.
    for (const char* id : { "global_bypass", "master_out", "character_mode", "instance_count" })
        dspParamMasks[id] = 0;

    for (int band = 0; band < numBands; ++band)
        for (int k = 0; k < numPerBand; ++k)
            dspParamMasks[bandParamId (band + 1, k)] = (k == Solo) ? allBandsMask : (1u << band);

    // Listeners are added for exactly the map's keys, which is what removeDspParameterListeners
    // iterates to undo them.
    for (const auto& entry : dspParamMasks)
        apvts.addParameterListener (entry.first, this);
}

void VornelEQAudioProcessor::removeDspParameterListeners()
{
    for (const auto& entry : dspParamMasks)
        apvts.removeParameterListener (entry.first, this);
}

std::optional<uint32_t> VornelEQAudioProcessor::getDspParamMask (const juce::String& parameterID) const
{
    const auto it = dspParamMasks.find (parameterID);
    // An untracked ID gives nullopt, whereas a tracked ID can still return 0 when it touches no
    // band.
    if (it == dspParamMasks.end())
        return std::nullopt;
    return it->second;
}

void VornelEQAudioProcessor::parameterChanged (const juce::String& parameterID, float)
{
    if (suppressParameterCallbacks.load())
        return;

    const auto it = dspParamMasks.find (parameterID);
    if (it == dspParamMasks.end())
        return;

    if (it->second != 0)
    {
        // fetch_or lets changes from several threads accumulate until processChunk exchanges the
        // mask back to 0.
        pendingDirtyBandMask.fetch_or (it->second);
        bandsDirty.store (true);
    }

    markPreviewStateDirty();
}

void VornelEQAudioProcessor::markAllBandsDirty()
{
    // A plain store is enough here because every bit is set anyway.
    pendingDirtyBandMask.store (allBandsMask);
    bandsDirty.store (true);
    markPreviewStateDirty();
}

void VornelEQAudioProcessor::markPreviewStateDirty()
{
    previewRevision.fetch_add (1);
    peerStateVersion.fetch_add (1);
    MacVornelInstanceBus::instance().notifyInstanceChanged();
}
