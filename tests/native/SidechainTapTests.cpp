// Dynamic bands keyed by another instance of the process: the level each instance publishes,
// how a band's source is bound to an instance, when the source works on its envelope, and
// what a band does when its key is missing for a block or for good.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

#include "processor/PluginProcessor.h"
#include "processor/dsp/TapEnvelope.h"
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

juce::String serialForm (const Processor& p, const char* format = "vornelEQ_%05d")
{
    return juce::String::formatted (format, p.getInstanceSerial());
}

float bandEnvelope (Processor& p, int band = 0) { return p.getBandFilter (band).envelopeSquared[0]; }
} // namespace

//==============================================================================
TEST (TapEnvelope, FollowsPowerWithATenMillisecondAttackAndATwoHundredMillisecondRelease)
{
    // Each case feeds constant levels (value, samples) per channel and names the squared level
    // it must reach: 1 - e^-1 of a step after one time constant, e^-1 of it after release.
    struct Phase { float left, right; int samples; };
    struct Case
    {
        const char* what;
        std::vector<Phase> phases;
        double left, right;
    };
    const double a = 0.25; // 0.5 squared
    const Case cases[] = {
        { "one attack time", { { 0.5f, 0.0f, 480 } }, a * (1.0 - std::exp (-1.0)), 0.0 },
        { "five attack times", { { 0.5f, 0.0f, 2400 } }, a * (1.0 - std::exp (-5.0)), 0.0 },
        { "channels apart", { { 0.0f, 0.5f, 480 } }, 0.0, a * (1.0 - std::exp (-1.0)) },
        { "one release time", { { 0.5f, 0.5f, 48000 }, { 0.0f, 0.0f, 9600 } }, a * std::exp (-1.0), a * std::exp (-1.0) },
        { "negative samples count as power", { { -0.5f, 0.5f, 480 } }, a * (1.0 - std::exp (-1.0)), a * (1.0 - std::exp (-1.0)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        vornel::dsp::TapEnvelope e;
        e.prepare (rate);
        for (const auto& phase : c.phases)
        {
            const std::vector<float> l ((size_t) phase.samples, phase.left), r ((size_t) phase.samples, phase.right);
            e.follow (l.data(), r.data(), phase.samples);
        }
        EXPECT_NEAR (e.level (0), std::sqrt (c.left), 2e-5);
        EXPECT_NEAR (e.level (1), std::sqrt (c.right), 2e-5);
    }
}

TEST (TapEnvelope, UnheardDecayFallsAsTheReleaseAndSettlesAtZero)
{
    vornel::dsp::TapEnvelope e;
    e.prepare (rate);
    const std::vector<float> loud (48000, 0.5f);
    e.follow (loud.data(), loud.data(), 48000); // mono: one pointer for both channels
    ASSERT_NEAR (e.level (0), 0.5, 1e-6);
    ASSERT_EQ (e.level (0), e.level (1));

    struct Case { int samples; double squaredFactor; };
    const Case cases[] = {
        { 9600, std::exp (-1.0) },          // one release time
        { 0, std::exp (-1.0 / 9600.0) },     // an empty block still counts as one sample
        { 1, std::exp (-1.0 / 9600.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samples);
        const double before = (double) e.level (0) * e.level (0);
        e.decay (c.samples);
        EXPECT_NEAR ((double) e.level (0) * e.level (0), before * c.squaredFactor, before * 1e-5);
    }

    // Below 1e-10 of power it is silence, exactly.
    e.decay (48000 * 4); // e^-20 of about 0.09: 2e-10
    EXPECT_FALSE (e.isSilent());
    e.decay (9600);
    EXPECT_TRUE (e.isSilent());
    EXPECT_EQ (e.level (0), 0.0f);
}

//==============================================================================
TEST (SidechainSources, AreNormalisedAndBoundToTheInstanceTheyName)
{
    Processor p, a;
    const auto ownId = p.getVstInstanceId(), aId = a.getVstInstanceId();

    struct Case
    {
        juce::String what, source, stored;
        Processor* peer; // null: unresolved or none
        bool wanted;
    };
    const Case cases[] = {
        { "own id behind remote_ prefixes", "remote_ REMOTE_" + ownId, "", nullptr, false },
        { "a peer's id behind a prefix", "  remote_" + aId + " ", aId, &a, true },
        { "a peer by serial becomes its id", serialForm (a), aId, &a, true },
        { "the serial form in any case", serialForm (a, "VORNELEQ_%05d"), aId, &a, true },
        { "own serial empties the source", serialForm (p), "", nullptr, false },
        { "an unknown id waits, unresolved", "vornelEQ_nobodyHere", "vornelEQ_nobodyHere", nullptr, true },
        { "four digits are an id, not a serial", serialForm (a, "vornelEQ_%04d"), serialForm (a, "vornelEQ_%04d"), nullptr, true },
        { "six digits are an id, not a serial", serialForm (a, "vornelEQ_%06d"), serialForm (a, "vornelEQ_%06d"), nullptr, true },
        { "none", "", "", nullptr, false },
    };

    constexpr int band = 2;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        p.setBandSidechainSource (band, c.source);
        const auto& filter = p.getBandFilter (band);
        EXPECT_EQ (p.getBandSidechainSource (band), c.stored);
        EXPECT_EQ (p.getInstanceSnapshot (p.getActiveInstanceIndex()).bands[band].sidechainSource, c.stored);
        EXPECT_EQ (filter.sidechainWanted.load(), c.wanted);
        EXPECT_EQ (filter.sidechainPeerSerial.load(), c.peer != nullptr ? c.peer->getInstanceSerial() : 0);
        EXPECT_EQ (p.getBandSidechainTap (band).get(), c.peer != nullptr ? &c.peer->getSidechainTap() : nullptr);
        EXPECT_EQ (a.getSidechainTap().consumerCount.load(), c.peer != nullptr ? 1 : 0);
    }

    // The same source again changes nothing the engine has to notice.
    p.setBandSidechainSource (band, aId);
    const auto revision = p.getBandFilter (band).sidechainRevision.load();
    p.setBandSidechainSource (band, "remote_" + aId);
    EXPECT_EQ (p.getBandFilter (band).sidechainRevision.load(), revision);

    // Out-of-range bands are ignored.
    p.setBandSidechainSource (12, aId);
    p.setBandSidechainSource (-1, aId);
    EXPECT_EQ (a.getSidechainTap().consumerCount.load(), 1);
}

TEST (SidechainSources, EveryBandOfEveryInstanceCountsAsOneConsumer)
{
    Processor a, b, c;
    struct Step
    {
        Processor* who;
        int band;
        juce::String source;
        int consumersOfA, consumersOfB;
    };
    const Step steps[] = {
        { &b, 0, a.getVstInstanceId(), 1, 0 },
        { &b, 5, a.getVstInstanceId(), 2, 0 },
        { &c, 0, serialForm (a), 3, 0 },
        { &c, 1, b.getVstInstanceId(), 3, 1 },
        { &b, 5, c.getVstInstanceId(), 2, 1 },
        { &b, 0, {}, 1, 1 },
        { &c, 0, {}, 0, 1 },
    };
    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.source + " on band " + juce::String (s.band));
        s.who->setBandSidechainSource (s.band, s.source);
        EXPECT_EQ (a.getSidechainTap().consumerCount.load(), s.consumersOfA);
        EXPECT_EQ (b.getSidechainTap().consumerCount.load(), s.consumersOfB);
    }
}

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
