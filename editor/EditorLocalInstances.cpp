// The page's list of this plug-in's local instance slots.
#include "editor/PluginEditor.h"

#include "editor/JsonText.h"
#include "editor/EditorLog.h"
#include "processor/PluginProcessor.h"

using namespace vornel::params;

namespace
{
// Turns a slot's stored band values into the page's band objects, in band order.
juce::var bandsOf (const InstanceSnapshot& slot)
{
    juce::Array<juce::var> bands;
    for (int b = 0; b < numBands; ++b)
    {
        const auto& band = slot.bands[(size_t) b];
        // Written as a negated comparison so that NaN frequencies are skipped along with zero and
        // negative ones. Ids stay 1-based band indices, so gaps remain: if only bands 0 and 2 have
        // a frequency, the ids are 1 and 3.
        if (! (band[Freq] > 0.0f))
            continue;
        // Float flags become booleans by comparing against 0.5.
        auto dynamic = vornel::web::makeObject ({ { "enabled", band[DynEnabled] > 0.5f }, { "auto", band[DynAuto] > 0.5f },
                                                  { "threshold", band[DynThreshold] }, { "range", band[DynRange] },
                                                  { "attack", band[DynAttack] }, { "release", band[DynRelease] } });
        // Type, slope and routing are rounded to integers, and isActive is the inverse of the
        // bypass flag.
        bands.add (vornel::web::makeObject ({ { "id", b + 1 }, { "freq", band[Freq] }, { "gain", band[Gain] }, { "q", band[Q] },
                                              { "type", (int) std::lround (band[Type]) }, { "slope", (int) std::lround (band[Slope]) },
                                              { "bypass", band[Bypass] > 0.5f }, { "solo", band[Solo] > 0.5f },
                                              { "routing", (int) std::lround (band[Routing]) }, { "isActive", band[Bypass] <= 0.5f },
                                              { "dynamic", dynamic } }));
    }
    return bands;
}
} // namespace

void VornelEQAudioProcessorEditor::sendLocalInstancesToUI()
{
    // Nothing is sent until the page exists and has loaded.
    if (webView == nullptr || ! pageLoaded)
        return;

    auto& p = processorRef;
    const int active = p.getActiveInstanceIndex();
    // The active slot's live parameters are copied into its snapshot first, so its entry below
    // shows current values rather than the last saved ones.
    p.saveCurrentToSnapshot (active);

    const auto* countValue = p.getParameterTree().getRawParameterValue ("instance_count");
    const float countRaw = countValue != nullptr ? countValue->load() : 1.0f;
    // A missing parameter or a non-finite value gives 1; otherwise the value is rounded and
    // clamped, e.g. 2.6 gives 3, and anything above numSlots gives numSlots.
    const int count = std::isfinite (countRaw) ? juce::jlimit (1, vornel::slots::numSlots, (int) std::lround (countRaw)) : 1;

    const auto localId = p.getVstInstanceId();
    const bool soloHere = VornelEQAudioProcessor::getGlobalSoloInstance() == &p;
    const bool monitorHere = VornelEQAudioProcessor::getGlobalVornelMonitorInstance() == &p;
    const auto trackName = p.getTrackName();
    const auto trackColour = p.getTrackColor();

    juce::Array<juce::var> instances;
    for (int i = 0; i < count; ++i)
    {
        const auto slot = p.getInstanceSnapshot (i);
        const auto storedName = slot.name.trim();
        juce::String name;
        // Slot 0 with a placeholder name shows the host track name. Other slots use their stored
        // name, or "Channel N" with N = i + 1 when it is empty.
        if (i == 0 && VornelEQAudioProcessor::isPlaceholderSlotName (storedName))
            name = trackName;
        else
            name = storedName.isNotEmpty() ? storedName : "Channel " + juce::String (i + 1);

        instances.add (vornel::web::makeObject ({
            { "id", slot.id.isNotEmpty() ? slot.id : (i == 0 ? juce::String ("master") : "inst-" + juce::String (i)) },
            { "name", name },
            { "hostInstanceId", localId },
            { "mixerIndex", i },
            { "bypassed", slot.globalBypass > 0.5f },
            { "outputGain", slot.masterOut },
            { "gainScale", slot.gainScale },
            { "characterMode", (int) std::lround (slot.characterMode) },
            { "color", i == 0 ? (trackColour.isNotEmpty() ? trackColour : juce::String ("#00f0ff")) : juce::String ("#A78BFA") },
            { "isGlobalSolo", soloHere && i == active },
            { "isVornelMonitor", monitorHere },
            { "bands", bandsOf (slot) },
        }));
    }

    // The lifecycle line is written before the event is emitted, and only when diagnostics are on.
    vornel::editor::appendLifecycleSnapshot ("LOCAL_LIST_REFRESH", p);
    webView->emitEventUnconditionally ("updateLocalInstances", vornel::web::makeObject ({ { "instances", instances }, { "activeInstanceIdx", active } }));
}
