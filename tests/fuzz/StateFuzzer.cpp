// Feeds arbitrary bytes to the plug-in's state restore, the way a damaged project or a
// foreign preset would arrive: as a raw blob, and as the XML text inside an intact wrapper so
// that mutations reach the document parser. A restore must never crash or hang, a rejected
// blob must change nothing, and the audio path must stay finite afterwards.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <juce_events/juce_events.h>

#include "processor/PluginProcessor.h"
#include "tests/fuzz/FuzzPlayback.h"
#include "processor/StateBlob.h"

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    VornelEQAudioProcessor processor;
    juce::AudioBuffer<float> block { 2, 64 };

    Fixture() { processor.prepareToPlay (48000.0, 64); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

bool readable (const void* data, size_t size)
{
    auto xml = vornel::state::parseStateBlob (data, (int) size);
    return xml != nullptr && xml->hasTagName ("Parameters");
}

void restoreAndCheck (const void* data, size_t size)
{
    auto& f = fixture();
    auto& p = f.processor;

    juce::MemoryBlock before;
    p.getStateInformation (before);
    p.setStateInformation (data, (int) size);
    juce::MemoryBlock after;
    p.getStateInformation (after);

    if (! readable (data, size) && after != before)
        std::abort(); // a rejected blob changed the state

    vornel::fuzz::playAndRequireFiniteOutput (p, f.block);
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size > (1u << 20))
        return 0;

    restoreAndCheck (data, size);

    // The same bytes as the document inside a well-formed wrapper.
    juce::MemoryOutputStream wrapped;
    wrapped.writeInt (0x21324356);
    wrapped.writeInt ((int) size);
    wrapped.write (data, size);
    wrapped.writeByte (0);
    restoreAndCheck (wrapped.getData(), wrapped.getDataSize());
    return 0;
}
