#pragma once

// A hosted plug-in played the way a host plays it while its editor is open: quiet noise
// through processBlock on a host-like audio thread, with MIDI from the host's input.
#include "tests/editor/BlockClock.h"
#include "tests/editor/GraphChecks.h"
#include "tools/host/PluginHost.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace vornel::test
{
// Pink noise well under a mix's level: plainly there in the output, and low enough on the
// analyser that its trace stays clear of the EQ curve that the screenshots follow.
inline juce::AudioBuffer<float> quietNoise (double levelDb = -40.0)
{
    vornel::host::SignalSpec noise;
    noise.kind = vornel::host::SignalKind::pinkNoise;
    noise.sampleRate = hostRate;
    noise.seconds = 4.0;
    noise.levelDb = levelDb;
    noise.seed = 7;
    return vornel::host::generateSignal (noise);
}

// How a block of output relates to the input it came from: the normalised correlation of the
// left channel with the input delayed by the plug-in's latency (the best of a few samples
// around it, as an oversampler's delay need not be whole). Near +1 through an EQ's pass band,
// near -1 with the polarity inverted. `history` holds the previous block's input, then this
// block's.
inline float outputPolarity (const float* history, const float* out, int n, int latency)
{
    float best = 0.0f;
    for (int lag = std::max (0, latency - 3); lag <= std::min (n, latency + 3); ++lag)
    {
        double xy = 0, xx = 0, yy = 0;
        for (int i = 0; i < n; ++i)
        {
            const double x = history[n + i - lag], y = out[i];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        const auto r = xx > 0 && yy > 0 ? (float) (xy / std::sqrt (xx * yy)) : 0.0f;
        if (std::abs (r) > std::abs (best))
            best = r;
    }
    return best;
}

// Noise through the plug-in on a host-like audio thread, counting blocks that came out
// silent or broken, and measuring the output's polarity against the input.
struct HostAudio
{
    explicit HostAudio (juce::AudioProcessor& p, juce::AudioBuffer<float> signal = quietNoise())
        : plugin (p), noise (std::move (signal)), block (2, hostBlock), history ((size_t) (2 * hostBlock), 0.0f),
          clock (hostBlock / hostRate, [this]
          {
              noise.next (block, hostBlock);
              std::copy (history.begin() + hostBlock, history.end(), history.begin());
              std::copy (block.getReadPointer (0), block.getReadPointer (0) + hostBlock, history.begin() + hostBlock);
              midiIn.takeInto (midi);
              const double in = energyOf (block);
              plugin.processBlock (block, midi);
              midi.clear();
              // One writer: the test thread only reads these.
              inEnergy.store (inEnergy.load() + in);
              outEnergy.store (outEnergy.load() + energyOf (block));
              const auto level = block.getRMSLevel (0, 0, hostBlock);
              if (! (level > 1.0e-4f) || ! std::isfinite (level))
                  ++badBlocks;
              polarity.store (outputPolarity (history.data(), block.getReadPointer (0), hostBlock, plugin.getLatencySamples()));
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

    // The plug-in's gain over the next `blocks` blocks, output energy over input energy in
    // dB: a level meter on the host's channel strip, read across enough noise to be steady.
    std::optional<double> gainDb (int blocks = 40)
    {
        const auto before = clock.blocksRun();
        const double in0 = inEnergy.load(), out0 = outEnergy.load();
        if (! waitUntil ([&] { return clock.blocksRun() >= before + blocks + 1; }, 5000))
            return std::nullopt;
        const double in = inEnergy.load() - in0, out = outEnergy.load() - out0;
        if (! (in > 0.0) || ! (out > 0.0))
            return std::nullopt;
        return 10.0 * std::log10 (out / in);
    }

    static double energyOf (const juce::AudioBuffer<float>& b)
    {
        double sum = 0.0;
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                sum += (double) b.getSample (c, i) * b.getSample (c, i);
        return sum;
    }

    juce::AudioProcessor& plugin;
    LoopedSignal noise;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    vornel::host::MidiInbox midiIn;
    std::atomic<int> badBlocks { 0 };
    std::atomic<double> inEnergy { 0.0 }, outEnergy { 0.0 };
    std::vector<float> history;
    // The last block's outputPolarity().
    std::atomic<float> polarity { 0.0f };
    BlockClock clock;
};
} // namespace vornel::test
