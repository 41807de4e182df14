#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

namespace
{
const char* const trackedGlobalIds[] = { "global_bypass", "active_slot", "active_instance_id", "instance_count", "master_out", "gain_scale",
                                         "character_mode", "global_phase_invert", "ui_fft_resolution", "ui_eco_mode", "ui_show_fps" };

const char* const kBandParamSuffixes[] = { "_freq", "_gain", "_q", "_type", "_slope", "_bypass", "_solo", "_routing", "_dynamic_enabled",
                                           "_dynamic_auto", "_dynamic_threshold", "_dynamic_range", "_dynamic_attack", "_dynamic_release" };

juce::StringArray trackedIdsInOrder()
{
    juce::StringArray ids (trackedGlobalIds, (int) std::size (trackedGlobalIds));
    for (int band = 1; band <= 12; ++band)
        for (const char* suffix : kBandParamSuffixes)
            ids.add ("band" + juce::String (band) + suffix);
    return ids;
}
} // namespace

void VornelEQAudioProcessorEditor::registerAllListeners()
{
    // The index map is complete before the first listener is added, so listener callbacks on
    // other threads only ever read it.
    for (const auto& id : trackedIdsInOrder())
    {
        if (trackedParameterCount > numTrackedParameters - 1)
            break;
        const int index = trackedParameterCount++;
        trackedParameterIds[(size_t) index] = id;
        pendingParameterValues[(size_t) index] = 0.0f;
        pendingParameterFlags[(size_t) index].store (false);
        trackedParameterIndex[id] = index;
    }
    for (int i = 0; i < trackedParameterCount; ++i)
        processorRef.getParameterTree().addParameterListener (trackedParameterIds[(size_t) i], this);
}

void VornelEQAudioProcessorEditor::unregisterAllListeners()
{
    for (int i = 0; i < trackedParameterCount; ++i)
        processorRef.getParameterTree().removeParameterListener (trackedParameterIds[(size_t) i], this);
}

void VornelEQAudioProcessorEditor::parameterChanged (const juce::String& parameterID, float newValue)
{
    // Any thread, the audio thread included: no locks, no allocation.
    if (! std::isfinite (newValue) || processorRef.areParameterCallbacksSuppressed())
        return;
    const auto found = trackedParameterIndex.find (parameterID);
    if (found == trackedParameterIndex.end())
        return;
    const auto index = (size_t) found->second;
    pendingParameterValues[index] = newValue;
    pendingParameterFlags[index].store (true, std::memory_order_release);
    parameterUpdatesDirty.store (true, std::memory_order_release);
}

void VornelEQAudioProcessorEditor::closeOpenGestures()
{
    const auto localId = processorRef.getVstInstanceId();
    for (const auto& key : openGestureKeys)
    {
        const auto instanceId = key.upToFirstOccurrenceOf ("::", false, false);
        const auto parameterId = key.fromFirstOccurrenceOf ("::", false, false);
        if (instanceId.isEmpty() || parameterId.isEmpty())
            continue;
        if (instanceId == localId)
            if (auto* parameter = processorRef.getParameterTree().getParameter (parameterId))
                parameter->endChangeGesture();
    }
    openGestureKeys.clear();
}

void VornelEQAudioProcessorEditor::syncAllParametersToUI()
{
    if (webView == nullptr || ! pageLoaded)
        return;

    fullStateSentThisPage = true;
    fullStateCoalesceArmed = true;
    lastFullStateDeliveryMs = juce::Time::getMillisecondCounterHiRes();

    auto* params = new juce::DynamicObject();
    for (int i = 0; i < trackedParameterCount; ++i)
    {
        const auto& id = trackedParameterIds[(size_t) i];
        if (auto* raw = processorRef.getParameterTree().getRawParameterValue (id))
            params->setProperty (id, (double) raw->load());
    }

    auto* state = new juce::DynamicObject();
    state->setProperty ("params", juce::var (params));
    state->setProperty ("bandCount", 12);
    state->setProperty ("abStateJson", processorRef.getABUiStateJson());

    processorRef.appendProcessorLifecycleSnapshot ("FULL_STATE_HYDRATE", {});
    webView->deliverFullState (juce::var (state));
}
