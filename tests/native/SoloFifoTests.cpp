// The FIFO that carries a soloed instance's audio to the monitor: its size, what it refuses,
// and how the monitor's reads keep at most one block of backlog.
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"

using Processor = VornelEQAudioProcessor;

namespace
{
constexpr double rate = 48000.0;
constexpr int ramp = 240; // round (0.005 * 48000)
using Block = juce::AudioBuffer<float>;
} // namespace

TEST (SoloFifo, TheMonitorReadsAtMostOneBlockBehindAndStartsAfreshOnAnyChange)
{
    constexpr int n = 64;
    // Blocks of constant value 1, 2, 3 … written before a read of n: which block is read.
    struct Case
    {
        const char* what;
        int blocksWritten;
        bool sourceChanged;
        int delivered;
        float value; // of every delivered sample
        int left;    // still queued after the read
    };
    const Case cases[] = {
        { "one block waiting", 1, false, n, 1.0f, 0 },
        { "two blocks: the older is read", 2, false, n, 1.0f, n },
        { "three blocks: only the newest is kept", 3, false, n, 3.0f, 0 },
        { "five blocks: only the newest is kept", 5, false, n, 5.0f, 0 },
        { "a new source: everything goes, silence", 2, true, 0, 0.0f, 0 },
        { "nothing waiting", 0, false, 0, 0.0f, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Processor writer;
        writer.prepareToPlay (rate, n);
        ASSERT_EQ (writer.getSoloFifoCapacity(), 32768);
        Block block (1, n); // mono: both FIFO channels carry it
        for (int k = 1; k <= c.blocksWritten; ++k)
        {
            juce::FloatVectorOperations::fill (block.getWritePointer (0), (float) k, n);
            EXPECT_EQ (writer.publishSoloMonitorAudio (block, n), n);
        }

        Block destination (3, n);
        destination.applyGain (0.0f);
        juce::FloatVectorOperations::fill (destination.getWritePointer (2), 9.0f, n); // stale audio goes
        EXPECT_EQ (writer.consumeSoloMonitorAudio (destination, n, c.sourceChanged), c.delivered);
        for (int ch = 0; ch < 3; ++ch)
        {
            for (int i = 0; i < n; ++i)
                ASSERT_EQ (destination.getSample (ch, i), c.value) << ch << "/" << i;
        }
        EXPECT_EQ (writer.getSoloFifoNumReady(), c.left);
    }
}

TEST (SoloFifo, CapacityAndWhatCannotBeQueued)
{
    struct Case { int maximumBlock, capacity; };
    for (const auto& c : { Case { 64, 32768 }, Case { 2048, 32768 }, Case { 2049, 65536 }, Case { 4096, 65536 }, Case { 5000, 131072 } })
    {
        Processor p;
        p.prepareToPlay (rate, c.maximumBlock);
        EXPECT_EQ (p.getSoloFifoCapacity(), c.capacity) << c.maximumBlock;
        EXPECT_EQ (p.getSoloRouteRampLength(), ramp);
    }

    // Before playback is prepared there is no FIFO; an empty request queues nothing.
    Processor unprepared;
    Block block (2, 16), destination (2, 16);
    block.applyGain (0.0f);
    block.setSample (0, 3, 0.5f);
    destination.setSample (1, 5, 0.25f);
    EXPECT_EQ (unprepared.publishSoloMonitorAudio (block, 16), 0);
    EXPECT_EQ (unprepared.consumeSoloMonitorAudio (destination, 16, false), 0);
    EXPECT_EQ (destination.getMagnitude (0, 16), 0.0f);

    Processor prepared;
    prepared.prepareToPlay (44100.0, 16);
    EXPECT_EQ (prepared.getSoloRouteRampLength(), 221); // 220.5 rounds up
    EXPECT_EQ (prepared.publishSoloMonitorAudio (block, 0), 0);
    EXPECT_EQ (prepared.getSoloFifoNumReady(), 0);
}
