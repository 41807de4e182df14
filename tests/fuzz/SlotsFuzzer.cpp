// Feeds arbitrary text to the plug-in as its A/B state: inside a saved project as a host
// restores it, and as the page hands it over. Whatever is kept must read as a JSON object
// again (three places parse it later); whatever is refused must leave the previous state;
// applying either side and saving must not crash, and the audio path must stay finite.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include <juce_events/juce_events.h>

#include "bus/JsonReader.h"
#include "processor/PluginProcessor.h"
#include "tests/fuzz/FuzzPlayback.h"

namespace
{
constexpr const char* previousState = R"({"version":1,"activeSlot":"A","instancesA":[{"outputGain":0,"bands":[]}],"instancesB":[]})";

struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    VornelEQAudioProcessor processor;
    juce::AudioBuffer<float> block { 2, 64 };
    std::unique_ptr<juce::XmlElement> project;

    Fixture()
    {
        processor.prepareToPlay (48000.0, 64);
        processor.setABUiStateJson (previousState);
        juce::MemoryBlock saved;
        processor.getStateInformation (saved);
        project = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        if (project == nullptr)
            std::abort();
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void checkKeptOrRefused (const juce::String& offered, const juce::String& before, const juce::String& after)
{
    if (after == before)
        return;
    juce::var parsed;
    if (after != offered || vornel::json::parse (after, parsed).failed() || parsed.getDynamicObject() == nullptr || parsed.isArray())
        std::abort();
}

void applyBothSidesAndPlay (Fixture& f)
{
    auto& p = f.processor;
    p.applyStoredABSlot (1);
    p.applyStoredABSlot (0);
    juce::MemoryBlock saved;
    p.getStateInformation (saved);

    vornel::fuzz::playAndRequireFiniteOutput (p, f.block);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;
    auto& f = fixture();
    auto& p = f.processor;
    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    // From a saved project: the host restores the whole state with this A/B text in it.
    p.setABUiStateJson (previousState);
    auto project = std::make_unique<juce::XmlElement> (*f.project);
    project->removeChildElement (project->getChildByName ("uiABState"), true);
    project->createNewChildElement ("uiABState")->addTextElement (text);
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (*project, blob);
    const auto before = p.getABUiStateJson();
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    // The restore reads the text back out of the XML, trimmed (an XML it cannot read changes nothing).
    const auto restored = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    const auto* element = restored != nullptr ? restored->getChildByName ("uiABState") : nullptr;
    checkKeptOrRefused (element != nullptr ? element->getAllSubText().trim() : juce::String(), before, p.getABUiStateJson());
    applyBothSidesAndPlay (f);

    // From the page, byte for byte.
    p.setABUiStateJson (previousState);
    p.setABUiStateJson (text);
    checkKeptOrRefused (text, previousState, p.getABUiStateJson());
    applyBothSidesAndPlay (f);
    return 0;
}
