#include "processor/PluginProcessor.h"

namespace
{
// Children of the saved document that are not parameter state; they never enter the tree.
const char* const nonParameterChildren[] = { "snapshots", "uiABState", "midiMappings" };

void removeNonParameterChildren (juce::ValueTree& tree)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
        for (const char* type : nonParameterChildren)
            if (tree.getChild (i).hasType (type))
            {
                tree.removeChild (i, nullptr);
                break;
            }
}

void removeNonParameterChildren (juce::XmlElement& xml)
{
    for (const char* type : nonParameterChildren)
        while (auto* child = xml.getChildByName (type))
            xml.removeChildElement (child, true);
}
} // namespace

void VornelEQAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    appendProcessorLifecycleSnapshot ("HOST_STATE_SAVE_BEGIN", {});

    auto state = apvts.copyState();
    removeNonParameterChildren (state);

    auto xml = state.createXml();
    if (xml == nullptr)
        return;

    xml->setAttribute ("vornelEQInstanceId", getVstInstanceId());
    copyXmlToBinary (*xml, destData);

    appendProcessorLifecycleSnapshot ("HOST_STATE_SAVE_END", "bytes=" + juce::String ((juce::int64) destData.getSize()));
}

void VornelEQAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    appendProcessorLifecycleSnapshot ("HOST_STATE_RESTORE_BEGIN", "bytes=" + juce::String (sizeInBytes));

    auto xml = (data != nullptr && sizeInBytes > 0) ? getXmlFromBinary (data, sizeInBytes) : nullptr;
    if (xml == nullptr)
    {
        appendProcessorLifecycleSnapshot ("HOST_STATE_RESTORE_REJECTED", "reason=invalid_xml");
        return;
    }

    if (! xml->hasTagName (apvts.state.getType()))
    {
        appendProcessorLifecycleSnapshot ("HOST_STATE_RESTORE_REJECTED", "reason=wrong_root_tag");
        return;
    }

    const bool hadSnapshots = xml->getChildByName ("snapshots") != nullptr;
    removeNonParameterChildren (*xml);

    apvts.replaceState (juce::ValueTree::fromXml (*xml));
    markAllBandsDirty();

    appendProcessorLifecycleSnapshot ("HOST_STATE_RESTORE_END", hadSnapshots ? "snapshots=present" : "snapshots=missing");
}
