// Dynamic bands keyed by another instance of the process: when the source works on its
// envelope, and what a band does when its key is missing for a block or for good.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "processor/PluginProcessor.h"
#include "tests/native/AllocationCounter.h"
#include "tests/native/RegistryTestAccess.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;
using Processor = VornelEQAudioProcessor;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr int keepAliveSamples = 12000; // a quarter of a second at 48 kHz

// Band 1 as a dynamic 1 kHz bell that only its key can move: 0 dB static, cutting up to
// rangeDb above thresholdDb, 5 ms attack, 100 ms release.
void makeKeyedBell (Processor& p, int band = 1, float thresholdDb = -30.0f, float rangeDb = -6.0f)
{
    const auto prefix = "band" + juce::String (band) + "_";
    setPlain (p, prefix + "type", 2.0f);
    setPlain (p, prefix + "freq", 1000.0f);
    setPlain (p, prefix + "gain", 0.0f);
    setPlain (p, prefix + "q", 1.0f);
    setPlain (p, prefix + "bypass", 0.0f);
    setPlain (p, prefix + "dynamic_enabled", 1.0f);
    setPlain (p, prefix + "dynamic_auto", 0.0f);
    setPlain (p, prefix + "dynamic_threshold", thresholdDb);
    setPlain (p, prefix + "dynamic_range", rangeDb);
    setPlain (p, prefix + "dynamic_attack", 5.0f);
    setPlain (p, prefix + "dynamic_release", 100.0f);
}

// A steady sine that continues from block to block.
struct Tone
{
    Tone (double toneHz, double toneAmplitude) : hz (toneHz), amplitude (toneAmplitude) {}

    double hz, amplitude;
    juce::int64 position = 0;

    void fill (juce::AudioBuffer<float>& b)
    {
        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const auto s = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * hz * (double) (position + i) / rate));
            for (int ch = 0; ch < b.getNumChannels(); ++ch)
                b.setSample (ch, i, s);
        }
        position += b.getNumSamples();
    }
};

struct Player
{
    Player (Processor& processor, Tone input) : p (processor), tone (input) {}

    Processor& p;
    Tone tone;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;

    void play()
    {
        tone.fill (buffer);
        p.processBlock (buffer, midi);
    }
};

float bandEnvelope (Processor& p, int band = 0) { return p.getBandFilter (band).envelopeSquared[0]; }
} // namespace

//==============================================================================
TEST (SidechainTap, TheSourceWorksOnItsEnvelopeOnlyWhileABandListens)
{
    Processor a, b;
    makeKeyedBell (b);
    a.prepareToPlay (rate, blockSize);
    b.prepareToPlay (rate, blockSize);
    Player source { a, { 200.0, 0.5 } }, consumer { b, { 1000.0, 0.01 } };
    const auto& tap = a.getSidechainTap();

    // Nobody listens: no envelope, no sequence.
    for (int i = 0; i < 4; ++i)
        source.play();
    EXPECT_EQ (tap.sequence.load(), 0u);
    EXPECT_EQ (tap.envelopeLeft.load(), 0.0f);

    // Each block the consumer asks for a quarter second more; each block of the source spends
    // its own length of it and publishes once.
    b.setBandSidechainSource (0, a.getVstInstanceId());
    for (uint64_t i = 1; i <= 5; ++i)
    {
        consumer.play();
        EXPECT_EQ (tap.keepAlive.load(), keepAliveSamples);
        source.play();
        EXPECT_EQ (tap.keepAlive.load(), keepAliveSamples - blockSize);
        EXPECT_EQ (tap.sequence.load(), i);
    }
    EXPECT_GT (tap.envelopeLeft.load(), 0.1f);

    // A consumer that stops asking is served for what it asked: 11744 samples are 46 blocks.
    const auto before = tap.sequence.load();
    for (int i = 0; i < 60; ++i)
        source.play();
    EXPECT_EQ (tap.sequence.load(), before + 46);
    EXPECT_EQ (tap.keepAlive.load(), 0);

    consumer.play();
    source.play();
    EXPECT_EQ (tap.sequence.load(), before + 47);

    // The last band lets go: the keep-alive drops at once, no envelope is computed any more,
    // and the published level falls by the release, 256 samples a block.
    b.setBandSidechainSource (0, {});
    EXPECT_EQ (tap.consumerCount.load(), 0);
    EXPECT_EQ (tap.keepAlive.load(), 0);
    const auto stopped = tap.sequence.load();
    const double level = tap.envelopeLeft.load();
    for (int i = 0; i < 10; ++i)
    {
        consumer.play();
        source.play();
    }
    EXPECT_EQ (tap.sequence.load(), stopped);
    EXPECT_NEAR (tap.envelopeLeft.load(), level * std::exp (-10.0 * blockSize / 2.0 / 9600.0), level * 1e-4);
}

TEST (SidechainTap, ABusyRegistryCostsTheBandItsKeyForOneBlock)
{
    Processor a, b;
    makeKeyedBell (b);
    a.prepareToPlay (rate, blockSize);
    b.prepareToPlay (rate, blockSize);
    b.setBandSidechainSource (0, a.getVstInstanceId());
    Player source { a, { 200.0, 0.5 } }, consumer { b, { 1000.0, 0.01 } };

    for (int i = 0; i < 200; ++i) // a settled key
    {
        consumer.play();
        source.play();
    }
    ASSERT_NEAR (b.getBandTelemetry (0).dynamicGainDb, -6.0, 1e-6);
    const float settled = bandEnvelope (b);
    const int keepAlive = a.getSidechainTap().keepAlive.load();

    // With the registry held elsewhere the band gets no tap: its detector releases over the
    // block's 512 processing samples (100 ms at 96 kHz) as if the key were silent, and the
    // source is not asked to keep publishing.
    std::atomic<bool> held { false }, letGo { false };
    std::thread holder ([&] {
        std::lock_guard<std::mutex> lock (RegistryTestAccess::registryMutex());
        held = true;
        while (! letGo.load())
            std::this_thread::yield();
    });
    while (! held.load())
        std::this_thread::yield();
    consumer.play();
    letGo = true;
    holder.join();

    EXPECT_NEAR (bandEnvelope (b), settled * std::exp (-2.0 * blockSize / 9600.0), settled * 1e-4);
    EXPECT_EQ (a.getSidechainTap().keepAlive.load(), keepAlive);

    // The next block has its key again and climbs back toward it.
    const float released = bandEnvelope (b);
    source.play();
    consumer.play();
    EXPECT_GT (bandEnvelope (b), released);
    EXPECT_EQ (a.getSidechainTap().keepAlive.load(), keepAliveSamples);
}

TEST (SidechainTap, ABandWhoseSourceIsDestroyedWaitsForItsIdToReturn)
{
    auto a = std::make_unique<Processor>();
    Processor b;
    makeKeyedBell (b);
    a->prepareToPlay (rate, blockSize);
    b.prepareToPlay (rate, blockSize);
    const auto aId = a->getVstInstanceId();
    b.setBandSidechainSource (0, aId);

    juce::MemoryBlock saved;
    a->getStateInformation (saved);

    Player consumer { b, { 1000.0, 0.01 } }, source { *a, { 200.0, 0.5 } };
    auto run = [&] (Player* key, double seconds) {
        for (int i = 0; i < (int) (seconds * rate / blockSize); ++i)
        {
            if (key != nullptr)
                key->play();
            consumer.play();
        }
    };

    run (&source, 1.0);
    ASSERT_NEAR (b.getBandTelemetry (0).dynamicGainDb, -6.0, 1e-6);

    a.reset();
    const auto& band = b.getBandFilter (0);
    EXPECT_EQ (b.getBandSidechainSource (0), aId);
    EXPECT_TRUE (band.sidechainWanted.load());
    EXPECT_EQ (band.sidechainPeerSerial.load(), 0);
    EXPECT_EQ (b.getBandSidechainTap (0), nullptr);

    // Unresolved, the band releases as if the key were silent; it never keys itself, though
    // its own 1 kHz tone sits right in it.
    run (nullptr, 3.0);
    EXPECT_EQ (bandEnvelope (b), 0.0f);
    EXPECT_NEAR (b.getBandTelemetry (0).dynamicGainDb, 0.0, 1e-6);

    // A new instance restored from the saved project takes the id, and the band follows it.
    Processor restored;
    restored.prepareToPlay (rate, blockSize);
    restored.setStateInformation (saved.getData(), (int) saved.getSize());
    ASSERT_EQ (restored.getVstInstanceId(), aId);
    EXPECT_EQ (band.sidechainPeerSerial.load(), restored.getInstanceSerial());
    EXPECT_EQ (b.getBandSidechainTap (0).get(), &restored.getSidechainTap());
    Player restoredSource { restored, { 200.0, 0.5 } };
    run (&restoredSource, 1.0);
    EXPECT_NEAR (b.getBandTelemetry (0).dynamicGainDb, -6.0, 1e-6);
}

TEST (SidechainTap, KeyedAndKeyingBlocksDoNotAllocate)
{
    if (! allocationCountingAvailable)
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    Processor a, b;
    for (int band = 1; band <= 4; ++band)
        makeKeyedBell (b, band);
    a.prepareToPlay (rate, blockSize);
    b.prepareToPlay (rate, blockSize);
    for (int band = 0; band < 4; ++band)
        b.setBandSidechainSource (band, a.getVstInstanceId());
    Player source { a, { 200.0, 0.5 } }, consumer { b, { 1000.0, 0.01 } };

    std::size_t allocations = 0;
    for (int i = 0; i < 100; ++i)
    {
        ScopedAllocationCounter counter;
        consumer.play();
        source.play();
        allocations += counter.getCount();
    }
    EXPECT_EQ (allocations, 0u);
    EXPECT_GE (a.getSidechainTap().sequence.load(), 100u); // the key really ran
    EXPECT_NEAR (b.getBandTelemetry (3).dynamicGainDb, -6.0, 1e-6);
}

// A consumer keeps playing on its audio thread while, on the message thread, its source is
// played on a thread of its own, stopped, destroyed and restored from its project again and
// again. A borrow must keep each source whole until released: run under AddressSanitizer
// and ThreadSanitizer too.
TEST (SidechainTapAcrossThreads, AConsumerPlaysOnWhileItsSourceComesAndGoes)
{
    Processor b;
    makeKeyedBell (b);
    b.prepareToPlay (rate, blockSize);

    auto a = std::make_unique<Processor>();
    juce::MemoryBlock saved;
    a->getStateInformation (saved);
    b.setBandSidechainSource (0, a->getVstInstanceId());

    std::atomic<bool> stopConsumer { false };
    std::atomic<int> consumerBlocks { 0 };
    std::thread consumerThread ([&] {
        Player consumer { b, { 1000.0, 0.01 } };
        while (! stopConsumer.load())
        {
            consumer.play();
            consumerBlocks.fetch_add (1);
        }
    });

    for (int round = 0; round < 10; ++round)
    {
        SCOPED_TRACE (round);
        a->prepareToPlay (rate, blockSize);
        EXPECT_EQ (b.getBandFilter (0).sidechainPeerSerial.load(), a->getInstanceSerial());

        std::atomic<bool> stopSource { false };
        std::thread sourceThread ([&] {
            Player source { *a, { 200.0, 0.5 } };
            while (! stopSource.load())
                source.play();
        });

        // Played until the consumer has kept it publishing for a while.
        const auto deadline = juce::Time::getMillisecondCounter() + 60000;
        const int from = consumerBlocks.load();
        while ((a->getSidechainTap().sequence.load() < 10 || consumerBlocks.load() < from + 10) && juce::Time::getMillisecondCounter() < deadline)
            std::this_thread::yield();
        EXPECT_GE (a->getSidechainTap().sequence.load(), 10u);

        stopSource = true; // the host stops playing it, then deletes it while the consumer plays
        sourceThread.join();
        a.reset();
        EXPECT_EQ (b.getBandFilter (0).sidechainPeerSerial.load(), 0);

        a = std::make_unique<Processor>();
        a->setStateInformation (saved.getData(), (int) saved.getSize());
    }

    stopConsumer = true;
    consumerThread.join();
    EXPECT_EQ (a->getRegistryBorrowCount(), 0);
    EXPECT_EQ (b.getBandSidechainSource (0), a->getVstInstanceId());
}
