// Global solo through the monitoring instance: what every instance plays, sample by sample,
// when a solo starts, ends, overflows its FIFO or loses its instance.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/native/AllocationCounter.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;
using Processor = VornelEQAudioProcessor;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int ramp = 240; // round (0.005 * 48000)

using Block = juce::AudioBuffer<float>;

// One track: an instance fed its own steady tone (silence at amplitude 0).
struct Track
{
    std::unique_ptr<Processor> p;
    double hz, amplitude;
    juce::int64 position = 0;
    Block buffer { 2, blockSize };
    juce::MidiBuffer midi;

    Track (double toneHz, double toneAmplitude, bool boostBand)
        : p (std::make_unique<Processor>()), hz (toneHz), amplitude (toneAmplitude)
    {
        if (boostBand)
        {
            // The instance's own processing shows in what the monitor plays.
            setPlain (*p, "band1_type", 2.0f);
            setPlain (*p, "band1_freq", (float) toneHz);
            setPlain (*p, "band1_gain", 6.0f);
            setPlain (*p, "band1_bypass", 0.0f);
        }
        p->prepareToPlay (rate, blockSize);
    }

    // The next block of this track's input.
    void fill()
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto s = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * hz * (double) (position + i) / rate));
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, -0.5f * s);
        }
        position += blockSize;
    }

    Block play()
    {
        fill();
        p->processBlock (buffer, midi);
        return buffer;
    }
};

// Largest |actual - expected(channel, sample)| over a block.
float worstError (const Block& actual, const std::function<double (int, int)>& expected)
{
    double worst = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < actual.getNumSamples(); ++i)
            worst = std::max (worst, std::abs ((double) actual.getSample (ch, i) - expected (ch, i)));
    return (float) worst;
}

// A linear 5 ms ramp from `from` to `to`, sample i of the block it starts in.
double rampGain (double from, double to, int i)
{
    return i + 1 >= ramp ? to : from + (to - from) * (double) (i + 1) / ramp;
}

// What the monitor adds back after a change: the jump from the last sample it played, faded
// out linearly over the ramp.
double declick (float lastPlayed, float firstNow, int i)
{
    return i < ramp ? (double) (lastPlayed - firstNow) * (double) (ramp - i) / ramp : 0.0;
}

struct SessionSpec
{
    double hz, amplitude;
    bool boost;
};

// Four tracks as the tests use them: A, B (soloed, with its own boost), C and the monitor M,
// whose own input is a tone too so it is clear whose audio it plays.
const SessionSpec session[] = { { 300.0, 0.3, false }, { 500.0, 0.4, true }, { 700.0, 0.2, false }, { 900.0, 0.1, false } };
enum { trackA, trackB, trackC, trackM };

// Every track's output of `blocks` blocks with no solo anywhere.
std::vector<std::vector<Block>> renderUnsoloed (int blocks)
{
    std::vector<std::vector<Block>> out (4);
    std::vector<std::unique_ptr<Track>> tracks;
    for (const auto& s : session)
        tracks.push_back (std::make_unique<Track> (s.hz, s.amplitude, s.boost));
    for (int k = 0; k < blocks; ++k)
        for (int t = 0; t < 4; ++t)
            out[(size_t) t].push_back (tracks[(size_t) t]->play());
    return out;
}
} // namespace

//==============================================================================
// Soloing B: A, C and B fall silent within 5 ms and the monitor plays B's processed audio,
// exactly, a fixed number of blocks late; ending the solo brings everyone back.
TEST (SoloRoute, TheSoloedInstanceIsHeardOnlyThroughTheMonitor)
{
    constexpr int blocks = 40, soloAt = 10, unsoloAt = 30;
    const auto reference = renderUnsoloed (blocks);

    struct Order
    {
        const char* what;
        std::vector<int> tracks;
        int latencyBlocks; // the monitor's reads behind B's writes
    };
    const Order orders[] = {
        { "the monitor after B", { trackA, trackB, trackC, trackM }, 0 },
        { "the monitor first", { trackM, trackA, trackB, trackC }, 1 },
    };

    for (const auto& order : orders)
    {
        SCOPED_TRACE (order.what);
        std::vector<std::unique_ptr<Track>> tracks;
        for (const auto& s : session)
            tracks.push_back (std::make_unique<Track> (s.hz, s.amplitude, s.boost));
        auto& m = *tracks[trackM]->p;
        auto& b = *tracks[trackB]->p;
        m.setVornelMonitorEnabled (true);

        std::vector<std::vector<Block>> out (4);
        for (int k = 0; k < blocks; ++k)
        {
            if (k == soloAt)
            {
                ASSERT_TRUE (Processor::requestGlobalSolo (*tracks[trackA]->p, &b, b.getVstInstanceId(), b.getVstInstanceId(), true).startsWith ("SOLO ON"));
            }
            if (k == unsoloAt)
                Processor::requestGlobalSolo (*tracks[trackA]->p, &b, b.getVstInstanceId(), b.getVstInstanceId(), false);
            for (int t : order.tracks)
                out[(size_t) t].push_back (tracks[(size_t) t]->play());
        }

        const auto ref = [&] (int track, int k) { return [&, track, k] (int ch, int i) { return (double) reference[(size_t) track][(size_t) k].getSample (ch, i); }; };
        const auto last = [&] (int track, int k, int ch) { return out[(size_t) track][(size_t) k].getSample (ch, blockSize - 1); };

        // A monitor alone changes nothing: everyone plays as without it.
        for (int t = 0; t < 4; ++t)
            for (int k = 0; k < soloAt; ++k)
                ASSERT_EQ (worstError (out[(size_t) t][(size_t) k], ref (t, k)), 0.0f) << t << "/" << k;

        for (int t : { trackA, trackB, trackC })
        {
            SCOPED_TRACE (t);
            // Out over 240 samples, silent after; back in over 240 once the solo ends.
            EXPECT_LT (worstError (out[(size_t) t][soloAt], [&] (int ch, int i) { return ref (t, soloAt) (ch, i) * rampGain (1.0, 0.0, i); }), 1e-6f);
            for (int k = soloAt + 1; k < unsoloAt; ++k)
                ASSERT_EQ (out[(size_t) t][(size_t) k].getMagnitude (0, blockSize), 0.0f) << k;
            EXPECT_LT (worstError (out[(size_t) t][unsoloAt], [&] (int ch, int i) { return ref (t, unsoloAt) (ch, i) * rampGain (0.0, 1.0, i); }), 1e-6f);
            for (int k = unsoloAt + 1; k < blocks; ++k)
                ASSERT_EQ (worstError (out[(size_t) t][(size_t) k], ref (t, k)), 0.0f) << k;
        }

        // The monitor: its own audio faded out by the de-click in the first block (the new
        // source is flushed, nothing is read yet) ...
        const auto& mo = out[trackM];
        EXPECT_LT (worstError (mo[soloAt], [&] (int ch, int i) { return declick (last (trackM, soloAt - 1, ch), 0.0f, i); }), 1e-6f);
        // ... then B's blocks, the first faded in from that silence, the rest exactly as B
        // played them unsoloed, latencyBlocks late.
        const int first = soloAt + 1, lag = order.latencyBlocks;
        EXPECT_LT (worstError (mo[first], [&] (int ch, int i) {
                       const double b0 = reference[trackB][(size_t) (first - lag)].getSample (ch, 0);
                       return ref (trackB, first - lag) (ch, i) + declick (last (trackM, first - 1, ch), (float) b0, i);
                   }), 1e-6f);
        for (int k = first + 1; k < unsoloAt; ++k)
            ASSERT_EQ (worstError (mo[(size_t) k], ref (trackB, k - lag)), 0.0f) << k;

        // After the solo it plays its own audio again, joined to B's last sample.
        EXPECT_LT (worstError (mo[unsoloAt], [&] (int ch, int i) {
                       return ref (trackM, unsoloAt) (ch, i) + declick (last (trackM, unsoloAt - 1, ch), reference[trackM][unsoloAt].getSample (ch, 0), i);
                   }), 1e-6f);
        for (int k = unsoloAt + 1; k < blocks; ++k)
            ASSERT_EQ (worstError (mo[(size_t) k], ref (trackM, k)), 0.0f) << k;

        m.setVornelMonitorEnabled (false);
    }
}

// When the monitor's blocks are further apart than the FIFO holds, the writer stops; the
// monitor then throws the backlog away and is silent for that block, and both start again.
TEST (SoloRoute, AFullFifoStopsTheWriterUntilTheMonitorFlushes)
{
    constexpr int warmUp = 4, alone = 200;
    const auto reference = renderUnsoloed (warmUp + alone + 2);

    Track a (session[trackA].hz, session[trackA].amplitude, false), b (session[trackB].hz, session[trackB].amplitude, true),
        m (session[trackM].hz, 0.0, false);
    m.p->setVornelMonitorEnabled (true);
    ASSERT_TRUE (Processor::requestGlobalSolo (*a.p, b.p.get(), "b", "b", true).startsWith ("SOLO ON"));

    Block played;
    for (int k = 0; k < warmUp; ++k)
    {
        b.play();
        played = m.play();
    }
    ASSERT_EQ (worstError (played, [&] (int ch, int i) { return (double) reference[trackB][warmUp - 1].getSample (ch, i); }), 0.0f);

    // 32767 samples fit: 127 blocks of 256; the 128th finds no room and the writer stops.
    int readyWhenFull = -1;
    for (int k = 0; k < alone; ++k)
    {
        b.play();
        if (k == 127)
            readyWhenFull = b.p->getSoloFifoNumReady();
    }
    EXPECT_TRUE (b.p->isSoloFifoOverflowed());
    EXPECT_EQ (readyWhenFull, 127 * blockSize);
    EXPECT_EQ (b.p->getSoloFifoNumReady(), readyWhenFull);

    // The monitor's next block: the backlog is dropped and it is silent, its last sample faded.
    const auto lastPlayed = played;
    played = m.play();
    EXPECT_LT (worstError (played, [&] (int ch, int i) { return declick (lastPlayed.getSample (ch, blockSize - 1), 0.0f, i); }), 1e-6f);
    EXPECT_FALSE (b.p->isSoloFifoOverflowed());
    EXPECT_EQ (b.p->getSoloFifoNumReady(), 0);

    // The writer starts again, and the monitor plays its newest block.
    const int k = warmUp + alone;
    b.play();
    EXPECT_EQ (b.p->getSoloFifoNumReady(), blockSize);
    played = m.play();
    EXPECT_LT (worstError (played, [&] (int ch, int i) {
                   const auto& r = reference[trackB][(size_t) k];
                   return (double) r.getSample (ch, i) + declick (0.0f, r.getSample (ch, 0), i);
               }), 1e-6f);

    m.p->setVornelMonitorEnabled (false);
}

TEST (SoloRoute, DestroyingTheSoloedInstanceLeavesTheMonitorSilent)
{
    Track a (session[trackA].hz, session[trackA].amplitude, false), m (0.0, 0.0, false);
    auto b = std::make_unique<Track> (session[trackB].hz, session[trackB].amplitude, true);
    m.p->setVornelMonitorEnabled (true);
    Processor::requestGlobalSolo (*a.p, b->p.get(), "b", "b", true);

    Block played;
    for (int k = 0; k < 8; ++k)
    {
        a.play();
        b->play();
        played = m.play();
    }
    ASSERT_GT (played.getMagnitude (0, blockSize), 0.1f);

    b.reset();
    EXPECT_EQ (Processor::getGlobalSoloInstance(), nullptr);
    EXPECT_EQ (Processor::getSoloRouteReaderCount(), 0);

    // The monitor's own input is silence: B's last sample fades out, then nothing. A, which
    // was faded out for the solo, comes back.
    const auto lastPlayed = played;
    played = m.play();
    EXPECT_LT (worstError (played, [&] (int ch, int i) { return declick (lastPlayed.getSample (ch, blockSize - 1), 0.0f, i); }), 1e-6f);
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ (m.play().getMagnitude (0, blockSize), 0.0f);
    a.play();
    EXPECT_GT (a.play().getMagnitude (0, blockSize), 0.1f);

    m.p->setVornelMonitorEnabled (false);
}

TEST (SoloRoute, WritingAndReadingTheRouteDoNotAllocate)
{
    if (! allocationCountingAvailable)
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    Track a (session[trackA].hz, session[trackA].amplitude, false), b (session[trackB].hz, session[trackB].amplitude, true),
        m (session[trackM].hz, session[trackM].amplitude, false);
    m.p->setVornelMonitorEnabled (true);
    Processor::requestGlobalSolo (*a.p, b.p.get(), "b", "b", true);

    std::size_t allocations = 0;
    float heard = 0.0f;
    for (int k = 0; k < 50; ++k)
    {
        a.fill();
        b.fill();
        m.fill();
        ScopedAllocationCounter counter;
        a.p->processBlock (a.buffer, a.midi);
        b.p->processBlock (b.buffer, b.midi);
        m.p->processBlock (m.buffer, m.midi);
        allocations += counter.getCount();
        heard = m.buffer.getMagnitude (0, blockSize);
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GT (heard, 0.1f); // the monitor really played B

    m.p->setVornelMonitorEnabled (false);
}

//==============================================================================
// A host plays the monitor and the soloed instance on two audio threads while the message
// thread solos, unsolos and finally destroys soloed instances (each after the host stopped
// playing it). Nothing may read a destroyed FIFO: run under AddressSanitizer and
// ThreadSanitizer too.
TEST (SoloRouteAcrossThreads, TheMonitorNeverReadsADestroyedInstance)
{
    Track m (0.0, 0.0, false), controller (0.0, 0.0, false);
    m.p->setVornelMonitorEnabled (true);

    std::atomic<bool> stopMonitor { false };
    std::atomic<int> monitorBlocks { 0 }, heardBlocks { 0 };
    std::thread monitorThread ([&] {
        while (! stopMonitor.load())
        {
            m.play();
            if (m.buffer.getMagnitude (0, blockSize) > 0.0f)
                heardBlocks.fetch_add (1);
            monitorBlocks.fetch_add (1);
        }
    });

    constexpr int rounds = 12;
    for (int round = 0; round < rounds; ++round)
    {
        auto soloed = std::make_unique<Track> (session[trackB].hz, session[trackB].amplitude, true);
        std::atomic<bool> stopSoloed { false };
        std::atomic<int> soloedBlocks { 0 };
        std::thread soloedThread ([&] {
            while (! stopSoloed.load())
            {
                soloed->play();
                soloedBlocks.fetch_add (1);
            }
        });

        Processor::requestGlobalSolo (*controller.p, soloed->p.get(), "s", "s", true);
        const int heardBefore = heardBlocks.load();
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        while ((heardBlocks.load() < heardBefore + 3 || soloedBlocks.load() < 20) && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        EXPECT_GE (heardBlocks.load(), heardBefore + 3) << "round " << round << ": the monitor never played the soloed instance";
        if (round % 3 == 1)
            Processor::requestGlobalSolo (*controller.p, soloed->p.get(), "s", "s", false);

        stopSoloed = true; // the host stops playing it, then deletes it while the monitor plays
        soloedThread.join();
        soloed.reset();
        EXPECT_EQ (Processor::getGlobalSoloInstance(), nullptr);
    }

    // With nothing soloed the monitor plays its own silence again.
    const int settledFrom = monitorBlocks.load() + 2;
    while (monitorBlocks.load() < settledFrom + 4)
        std::this_thread::yield();
    const int heard = heardBlocks.load();
    while (monitorBlocks.load() < settledFrom + 8)
        std::this_thread::yield();
    stopMonitor = true;
    monitorThread.join();

    EXPECT_EQ (heardBlocks.load(), heard);
    EXPECT_EQ (Processor::getSoloRouteReaderCount(), 0);
    m.p->setVornelMonitorEnabled (false);
}
