/*
 * Mirrors the processor's parameters to the page and carries the page's writes back.
 * registerAllListeners first fills a fixed index of the 11 global ids plus 14 suffixes for each of
 * 12 bands, and only then adds the listeners. After that, parameterChanged, which may run on any
 * thread, parks each new value in an atomic slot and raises a flag. flushPendingParameterUpdates
 * drains those slots into one batch for the page and one for peers. syncAllParametersToUI sends
 * the whole state at once and opens a 250 ms window in which applyCoalescedFullStateRule sends
 * nothing. Page writes go through snapAndNormalise, and the "instanceId::parameterId" keys in
 * openGestureKeys decide whether each write is a one-shot gesture or part of a gesture the page
 * holds open.
 */
#include "editor/PluginEditor.h"

#include "editor/EditorLog.h"
#include "editor/JsonText.h"
#include "editor/ParameterWrites.h"
#include "processor/PluginProcessor.h"
#include "processor/RegistryBorrow.h"

namespace
{
const char* const trackedGlobalIds[] = { "global_bypass", "active_slot", "active_instance_id", "instance_count", "master_out", "gain_scale",
                                         "character_mode", "global_phase_invert", "ui_fft_resolution", "ui_eco_mode", "ui_show_fps" };

const char* const kBandParamSuffixes[] = { "_freq", "_gain", "_q", "_type", "_slope", "_bypass", "_solo", "_routing", "_dynamic_enabled",
                                           "_dynamic_auto", "_dynamic_threshold", "_dynamic_range", "_dynamic_attack", "_dynamic_release" };

} // namespace

const juce::StringArray& VornelEQAudioProcessorEditor::trackedBandSuffixes()
{
    static const juce::StringArray suffixes (kBandParamSuffixes, (int) std::size (kBandParamSuffixes));
    return suffixes;
}

namespace
{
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
        // Stops once the fixed arrays are full; ids past numTrackedParameters are never tracked,
        // and their changes never reach the page.
        if (trackedParameterCount > numTrackedParameters - 1)
            break;
        const int index = trackedParameterCount++;
        trackedParameterIds[(size_t) index] = id;
        // Each slot is reset before any listener exists, so the first flush cannot see stale
        // values.
        pendingParameterValues[(size_t) index].store (0.0f);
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
    // Listeners are only registered for tracked ids, but the lookup still filters anything not in
    // the map.
    const auto found = trackedParameterIndex.find (parameterID);
    if (found == trackedParameterIndex.end())
        return;
    const auto index = (size_t) found->second;
    // The value is stored before the flag is released; the flush reads the flag with acquire
    // ordering before it loads the value, so it always sees this value or a newer one.
    pendingParameterValues[index].store (newValue, std::memory_order_relaxed);
    pendingParameterFlags[index].store (true, std::memory_order_release);
    // The dirty flag lets flushPendingParameterUpdates return without scanning every slot when
    // nothing changed.
    parameterUpdatesDirty.store (true, std::memory_order_release);
}

void VornelEQAudioProcessorEditor::closeOpenGestures()
{
    const auto localId = processorRef.getVstInstanceId();
    // Keys are split at the first "::"; a key with an empty half is skipped. The local instance is
    // looked up directly, and a peer is borrowed from the registry only for this step.
    for (const auto& key : openGestureKeys)
    {
        const auto instanceId = key.upToFirstOccurrenceOf ("::", false, false);
        const auto parameterId = key.fromFirstOccurrenceOf ("::", false, false);
        if (instanceId.isEmpty() || parameterId.isEmpty())
            continue;
        if (instanceId == localId)
        {
            if (auto* parameter = processorRef.getParameterTree().getParameter (parameterId))
                parameter->endChangeGesture();
        }
        else
        {
            const RegistryBorrow peer (instanceId);
            if (auto* parameter = peer.get() != nullptr ? peer.get()->getParameterTree().getParameter (parameterId) : nullptr)
                parameter->endChangeGesture();
        }
    }
    // Every key is dropped, including ones whose parameter or peer could not be found.
    openGestureKeys.clear();
}

void VornelEQAudioProcessorEditor::syncAllParametersToUI()
{
    if (webView == nullptr || ! pageLoaded)
        return;

    // Arms the 250 ms coalescing window read by applyCoalescedFullStateRule.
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

    vornel::editor::appendLifecycleSnapshot ("FULL_STATE_HYDRATE", processorRef);
    webView->deliverFullState (juce::var (state));
}

//==============================================================================
namespace
{
// Gesture keys are "instanceId::parameterId"; closeOpenGestures splits them at the first "::".
juce::String makeGestureKey (const juce::String& instanceId, const juce::String& parameterId)
{
    return instanceId + "::" + parameterId;
}
} // namespace

namespace vornel::editor
{
// The page's value as the host should see it: on the parameter's grid, inside its range,
// normalised with the range's own conversion (skew and custom mappings included).
float snapAndNormalise (const juce::RangedAudioParameter& parameter, float value)
{
    // JUCE's snap applies a custom snapping function when the range has one, otherwise
    // rounds to the interval's grid.
    const auto& range = parameter.getNormalisableRange();
    // For example, on a 0..10 range with interval 0.5, 3.26 snaps to 3.5, which normalises to 0.35
    // on a linear range. The outer clamp bounds the result even when a custom snap returns a value
    // outside the range.
    const float v = juce::jlimit (range.start, range.end, range.snapToLegalValue (value));
    return range.convertTo0to1 (v);
}

// Writes as the page does: one-shot gesture unless the page holds one open for this key.
void writeParameterFromPage (juce::RangedAudioParameter& parameter, float value, bool gestureOpen)
{
    const auto normalised = snapAndNormalise (parameter, value);
    // When the page holds a gesture open for this key, the write joins that gesture; otherwise it
    // is wrapped in its own begin/end pair.
    if (! gestureOpen)
        parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (normalised);
    if (! gestureOpen)
        parameter.endChangeGesture();
}
} // namespace vornel::editor

void VornelEQAudioProcessorEditor::applyLocalParameterFromUi (const juce::String& parameterId, float value)
{
    // Non-finite values from the page are dropped before any lookup.
    if (! std::isfinite (value))
        return;

    auto* parameter = processorRef.getParameterTree().getParameter (parameterId);
    if (parameter == nullptr)
    {
        // Forced, so an unknown id is logged even with diagnostics off.
        vornel::editor::appendBridgeLine ("PARAM NOT FOUND: " + parameterId + " = " + juce::String (value, 4), true);
        return;
    }

    wakeEditorTimer();
    const bool open = openGestureKeys.count (makeGestureKey (processorRef.getVstInstanceId(), parameterId)) != 0;
    vornel::editor::writeParameterFromPage (*parameter, value, open);
}

void VornelEQAudioProcessorEditor::beginLocalParameterGesture (const juce::String& parameterId)
{
    auto* parameter = processorRef.getParameterTree().getParameter (parameterId);
    if (parameter == nullptr)
        return;
    wakeEditorTimer();
    // insert reports true only for a new key, so a repeated begin from the page does not open a
    // second host gesture.
    if (openGestureKeys.insert (makeGestureKey (processorRef.getVstInstanceId(), parameterId)).second)
        parameter->beginChangeGesture();
}

void VornelEQAudioProcessorEditor::endLocalParameterGesture (const juce::String& parameterId)
{
    auto* parameter = processorRef.getParameterTree().getParameter (parameterId);
    if (parameter == nullptr)
        return;
    wakeEditorTimer();
    // Only a key that was open ends a gesture, so an unmatched end is ignored.
    if (openGestureKeys.erase (makeGestureKey (processorRef.getVstInstanceId(), parameterId)) != 0)
        parameter->endChangeGesture();
}

void VornelEQAudioProcessorEditor::applyCoalescedFullStateRule()
{
    const auto sinceLast = juce::Time::getMillisecondCounterHiRes() - lastFullStateDeliveryMs;
    // While armed, a request within 250 ms of the last delivery is dropped, e.g. one at 100 ms. A
    // request at 300 ms disarms and resends, which arms again; a negative interval also resends.
    if (fullStateCoalesceArmed && sinceLast >= 0.0 && sinceLast < 250.0)
        return;
    fullStateCoalesceArmed = false;
    syncAllParametersToUI();
}

juce::var VornelEQAudioProcessorEditor::performExplicitInteractionHydration (const juce::var& token)
{
    // Counts each hydration the page asks for explicitly.
    ++interactionHydrationCount;
    // The same steps as a press on the frozen picture, then the page hears that it may act.
    handleMacSnapshotNoticeWake();

    if (webView != nullptr)
    {
        // The page's token is echoed in the event and returned, so the page can match the reply to
        // its request.
        webView->emitEventUnconditionally ("interactionHydrationReady", vornel::web::makeObject ({ { "token", token } }));
    }
    return token;
}

void VornelEQAudioProcessorEditor::setMeterVisibleFromUi (bool visible)
{
    meterVisible = visible;
    // Hiding the meter also drops the processor's meter capture lease; showing it leaves the lease
    // to be set up elsewhere.
    if (! visible)
        processorRef.clearMeterCaptureLease();
}

void VornelEQAudioProcessorEditor::flushPendingParameterUpdates()
{
    // Cleared before the scan, so a change that arrives during the flush sets the flag again and
    // is picked up by the next flush.
    if (! parameterUpdatesDirty.exchange (false, std::memory_order_acq_rel))
        return;

    const bool pageMayReceive = webView != nullptr && pageLoaded && isVisualDeliveryEligible();
    const auto localId = processorRef.getVstInstanceId();
    auto* pageBatch = new juce::DynamicObject();
    auto* peerBatch = new juce::DynamicObject();
    // The vars take ownership at once, so both objects are freed even when neither batch is
    // emitted.
    juce::var pageVar (pageBatch), peerVar (peerBatch);

    for (int i = 0; i < trackedParameterCount; ++i)
    {
        // Each flag is cleared as it is read, so a value is sent once per change.
        if (! pendingParameterFlags[(size_t) i].exchange (false, std::memory_order_acq_rel))
            continue;
        const auto& id = trackedParameterIds[(size_t) i];
        const auto value = pendingParameterValues[(size_t) i].load (std::memory_order_relaxed);

        // The page is dragging this one itself: echoing it back would fight the drag.
        if (openGestureKeys.count (makeGestureKey (localId, id)) == 0)
        {
            if (pageMayReceive)
                pageBatch->setProperty (id, value);
            else
                visualResyncPending = true;
        }
        // Peers get only the bypass, output, character and band values, and they get them even
        // while the page holds a gesture open.
        if (id == "global_bypass" || id == "master_out" || id == "character_mode" || id.startsWith ("band"))
            peerBatch->setProperty (id, value);
    }

    if (pageBatch->getProperties().size() > 0)
        webView->emitEventUnconditionally ("parameterBatchUpdate", pageVar);
    if (peerBatch->getProperties().size() > 0)
        broadcastParameterBatchChange (localId, peerVar);
}
