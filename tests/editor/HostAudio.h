#pragma once

// A hosted plug-in played the way a host plays it while its editor is open: quiet noise
// through processBlock on a host-like audio thread, with MIDI from the host's input.
#include "tests/editor/BlockClock.h"
#include "tests/editor/GraphChecks.h"
#include "tools/host/PluginHost.h"

#include <cmath>

namespace vornel::test
{
// Pink noise well under a mix's level: plainly there in the output, and low enough on the
// analyser that its trace stays clear of the EQ curve that the screenshots follow.
inline juce::AudioBuffer<float> quietNoise()
{
    vornel::host::SignalSpec noise;
    noise.kind = vornel::host::SignalKind::pinkNoise;
    noise.sampleRate = hostRate;
    noise.seconds = 4.0;
    noise.levelDb = -40.0;
    noise.seed = 7;
    return vornel::host::generateSignal (noise);
}

// Noise through the plug-in on a host-like audio thread, counting blocks that came out
// silent or broken.
struct HostAudio
{
    explicit HostAudio (juce::AudioProcessor& p, juce::AudioBuffer<float> signal = quietNoise())
        : plugin (p), noise (std::move (signal)), block (2, hostBlock),
          clock (hostBlock / hostRate, [this]
          {
              noise.next (block, hostBlock);
              midiIn.takeInto (midi);
              plugin.processBlock (block, midi);
              midi.clear();
              const auto level = block.getRMSLevel (0, 0, hostBlock);
              if (! (level > 1.0e-4f) || ! std::isfinite (level))
                  ++badBlocks;
          })
    {
    }

    // The audio thread keeps delivering blocks, and every one carried sound.
    ::testing::AssertionResult flowing()
    {
        const auto before = clock.blocksRun();
        if (! waitUntil ([&] { return clock.blocksRun() >= before + 20; }, 3000))
            return ::testing::AssertionFailure() << "the audio thread stalled at block " << before;
        if (badBlocks.load() != 0)
            return ::testing::AssertionFailure() << badBlocks.load() << " silent or broken blocks of " << clock.blocksRun();
        return ::testing::AssertionSuccess();
    }

    juce::AudioProcessor& plugin;
    LoopedSignal noise;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    vornel::host::MidiInbox midiIn;
    std::atomic<int> badBlocks { 0 };
    BlockClock clock;
};
} // namespace vornel::test
