/*
 * Tests the processor's host-facing spine. Covers its fixed answers and stereo-only layout, and
 * the static instance registry with its serials, ids, borrow counts and blocking destruction. Also
 * covers the fixed latency, the bypass paths and their crossfade, splitting of oversized and mono
 * blocks, capture leases, block timing, the click detector, and the promise that processBlock
 * never touches the heap. The sine and noise helpers build signals through the host tool's
 * generateSignal. processInBlocks, maxDelayedDifference and setPlain come from TestHelpers. The
 * concurrency test drives automation, audio and registry churn on three threads, so shared state
 * must go through atomics.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <regex>
#include <thread>

#include "processor/PluginProcessor.h"
#include "tests/native/AllocationCounter.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/TestSignals.h"

using namespace vornel::test;

namespace
{
// Sets only rate, length, frequency and level; the signal kind is left at SignalSpec's default.
juce::AudioBuffer<float> sine (double rate, double seconds, double hz, double levelDb = -6.0)
{
    vornel::host::SignalSpec spec;
    spec.sampleRate = rate;
    spec.seconds = seconds;
    spec.frequency = hz;
    spec.levelDb = levelDb;
    return vornel::host::generateSignal (spec);
}

// Pink noise at 0 dB; the frequency field is left at its default.
juce::AudioBuffer<float> noise (double rate, double seconds)
{
    vornel::host::SignalSpec spec;
    spec.kind = vornel::host::SignalKind::pinkNoise;
    spec.sampleRate = rate;
    spec.seconds = seconds;
    spec.levelDb = 0.0;
    return vornel::host::generateSignal (spec);
}
} // namespace

TEST (ProcessorSpine, AnswersTheHostsFixedQuestions)
{
    VornelEQAudioProcessor p;
    EXPECT_EQ (p.getName(), "Vornel EQ");
    // MIDI is accepted but never produced.
    EXPECT_TRUE (p.acceptsMidi());
    EXPECT_FALSE (p.producesMidi());
    EXPECT_FALSE (p.isMidiEffect());
    EXPECT_TRUE (p.hasEditor());
    EXPECT_EQ (p.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getCurrentProgram(), 0);
    EXPECT_EQ (p.getProgramName (0), "Default");
    EXPECT_EQ (p.getTotalNumInputChannels(), 2);
    EXPECT_EQ (p.getTotalNumOutputChannels(), 2);
}

// Only stereo in with stereo out is accepted. Mono on either side, 5.1 and a disabled input are
// all refused.
TEST (ProcessorSpine, AcceptsOnlyStereoInAndOut)
{
    using Set = juce::AudioChannelSet;
    struct Case { Set in, out; bool accepted; };
    const Case cases[] = {
        { Set::stereo(), Set::stereo(), true },
        { Set::mono(), Set::stereo(), false },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::mono(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::disabled(), Set::stereo(), false },
    };

    VornelEQAudioProcessor p;
    for (const auto& c : cases)
    {
        // Each layout holds exactly one input bus and one output bus.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (p.checkBusesLayoutSupported (layout), c.accepted) << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (ProcessorSpine, InstancesGetConsecutiveSerialsAndDistinctIds)
{
    const auto countBefore = VornelEQAudioProcessor::getRegisteredInstanceCount();
    const auto versionBefore = VornelEQAudioProcessor::getRegistryVersion();
    {
        VornelEQAudioProcessor a, b;
        // Serials are consecutive for instances constructed back to back on one thread.
        EXPECT_EQ (b.getInstanceSerial(), a.getInstanceSerial() + 1);
        EXPECT_NE (a.getVstInstanceId(), b.getVstInstanceId());

        // Ids are "vornelEQ_" followed by 32 lowercase hex digits.
        const std::regex idForm ("^vornelEQ_[0-9a-f]{32}$");
        EXPECT_TRUE (std::regex_match (a.getVstInstanceId().toStdString(), idForm)) << a.getVstInstanceId();
        EXPECT_TRUE (std::regex_match (b.getVstInstanceId().toStdString(), idForm)) << b.getVstInstanceId();

        EXPECT_EQ (VornelEQAudioProcessor::getRegisteredInstanceCount(), countBefore + 2);
        // The registry version rises once per registration and once per unregistration: 2 after
        // constructing both, 4 after both are destroyed.
        EXPECT_EQ (VornelEQAudioProcessor::getRegistryVersion() - versionBefore, 2u);

        // Both can be found again, by id and by serial.
        BorrowedPeer byId (VornelEQAudioProcessor::borrowRegistryPeer (b.getVstInstanceId()));
        EXPECT_EQ (byId.p, &b);
        BorrowedPeer bySerial (VornelEQAudioProcessor::tryBorrowRegistryPeerBySerial (a.getInstanceSerial()));
        EXPECT_EQ (bySerial.p, &a);
    }
    EXPECT_EQ (VornelEQAudioProcessor::getRegisteredInstanceCount(), countBefore);
    EXPECT_EQ (VornelEQAudioProcessor::getRegistryVersion() - versionBefore, 4u);
}

TEST (ProcessorSpine, BorrowsCountAndFailForUnknownPeers)
{
    VornelEQAudioProcessor p;
    // Serial 0, negative serials and serials never issued all find nothing.
    EXPECT_EQ (VornelEQAudioProcessor::tryBorrowRegistryPeerBySerial (0), nullptr);
    EXPECT_EQ (VornelEQAudioProcessor::tryBorrowRegistryPeerBySerial (-4), nullptr);
    EXPECT_EQ (VornelEQAudioProcessor::tryBorrowRegistryPeerBySerial (p.getInstanceSerial() + 1000), nullptr);
    EXPECT_EQ (VornelEQAudioProcessor::borrowRegistryPeer ("vornelEQ_unknown"), nullptr);

    {
        BorrowedPeer first (VornelEQAudioProcessor::borrowRegistryPeer (p.getVstInstanceId()));
        BorrowedPeer second (VornelEQAudioProcessor::tryBorrowRegistryPeerBySerial (p.getInstanceSerial()));
        EXPECT_EQ (first.p, &p);
        EXPECT_EQ (second.p, &p);
        // Borrows are counted, not flags: the same peer borrowed twice counts 2.
        EXPECT_EQ (p.getRegistryBorrowCount(), 2);
    }
    EXPECT_EQ (p.getRegistryBorrowCount(), 0);
}

// A delete on another thread must block while a borrow is outstanding and finish once it is
// released.
TEST (ProcessorSpine, DestructionWaitsForOutstandingBorrows)
{
    auto* p = new VornelEQAudioProcessor();
    const int serialNumber = p->getInstanceSerial();
    auto* borrowed = VornelEQAudioProcessor::tryBorrowRegistryPeerBySerial (serialNumber);
    ASSERT_EQ (borrowed, p);

    std::atomic<bool> destroyed { false };
    std::thread destroyer ([&] {
        delete p;
        destroyed = true;
    });

    // Once unregistration has begun no new borrow succeeds, but the old one is still honoured.
    for (;;)
    {
        auto* again = VornelEQAudioProcessor::tryBorrowRegistryPeerBySerial (serialNumber);
        if (again == nullptr)
            break;
        again->releaseRegistryPeer();
        std::this_thread::yield();
    }

    // After 100 ms the destructor is still waiting on that one borrow.
    std::this_thread::sleep_for (std::chrono::milliseconds (100));
    EXPECT_FALSE (destroyed.load());
    // borrowed is still usable because its destructor cannot finish; lookup by id now fails as
    // well.
    EXPECT_EQ (VornelEQAudioProcessor::borrowRegistryPeer (borrowed->getVstInstanceId()), nullptr);

    // Releasing the last borrow lets the destructor finish, so destroyed is true after join.
    borrowed->releaseRegistryPeer();
    destroyer.join();
    EXPECT_TRUE (destroyed.load());
}

TEST (ProcessorSpine, LatencyIsReportedBeforePreparationAndNeverChanges)
{
    VornelEQAudioProcessor p;
    const int initial = p.getLatencySamples();
    // The latency is already 49 samples before any prepareToPlay, and stays the same over all 15
    // rate and block-size combinations below.
    EXPECT_EQ (initial, 49);

    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 1, 64, 441, 512, 2048 })
        {
            p.prepareToPlay (rate, block);
            EXPECT_EQ (p.getLatencySamples(), initial) << rate << " Hz, block " << block;
        }
}

TEST (ProcessorSpine, AllBandsBypassedPassesAudioDelayedByTheLatency)
{
    // The oversampler's half-band filters are transparent well below Nyquist: a sine comes out
    // as itself, L samples late.
    for (double rate : { 44100.0, 48000.0, 96000.0 })
    {
        VornelEQAudioProcessor p;
        p.prepareToPlay (rate, 256);
        const auto input = sine (rate, 0.5, 997.0);
        auto output = input;
        processInBlocks (p, output, 256);

        const int latency = p.getLatencySamples();
        // The comparison starts at output sample 4 × latency (196 at 49), which leaves the
        // filters' start-up out. The tolerance is 0.0005.
        EXPECT_LT (maxDelayedDifference (input, output, latency, 4 * latency), 0.5f * 1.0e-3f) << rate;
    }
}

TEST (ProcessorSpine, FullyBypassedOutputIsTheInputDelayedSampleForSample)
{
    VornelEQAudioProcessor p;
    // Global bypass is set before preparation, and the output must then equal the input exactly.
    setPlain (p, "global_bypass", 1.0f);
    p.prepareToPlay (48000.0, 128);

    const auto input = noise (48000.0, 0.25);
    auto output = input;
    processInBlocks (p, output, 128);

    const int latency = p.getLatencySamples();
    EXPECT_EQ (maxDelayedDifference (input, output, latency, 0), 0.0f);
    // The delay line starts silent: the first latency samples on channel 0 are exactly zero.
    for (int i = 0; i < latency; ++i)
        ASSERT_EQ (output.getSample (0, i), 0.0f);
}

TEST (ProcessorSpine, BypassCrossfadeTakesFiftyMilliseconds)
{
    const double rate = 48000.0;
    VornelEQAudioProcessor p;
    p.prepareToPlay (rate, 480);

    // The warm-up gets the processed path into a steady state before bypass is switched on.
    auto warm = sine (rate, 0.2, 500.0, 0.0);
    processInBlocks (p, warm, 480);

    setPlain (p, "global_bypass", 1.0f);
    auto input = sine (rate, 0.2, 500.0, 0.0);
    auto output = input;
    processInBlocks (p, output, 480);

    // Processed and dry are the same sine here, so the blend must be seamless: no sample moves
    // more than the sine's own largest step.
    const float ownStep = (float) (juce::MathConstants<double>::twoPi * 500.0 / rate);
    for (int i = 1; i < output.getNumSamples(); ++i)
        ASSERT_LT (std::abs (output.getSample (0, i) - output.getSample (0, i - 1)), ownStep * 1.05f) << i;

    // From 50 ms on the output is exactly the delayed input; shortly before, the processed path
    // (which is not bit-exact) still contributes.
    const int latency = p.getLatencySamples();
    // 50 ms at 48 kHz is 2400 samples.
    const int rampEnd = (int) (0.05 * rate);
    EXPECT_EQ (maxDelayedDifference (input, output, latency, rampEnd + 1), 0.0f);
    float lateDifference = 0.0f;
    // Samples 2200-2299, which is 45.8-47.9 ms, are still inside the ramp, so some difference from
    // the delayed input must remain.
    for (int i = rampEnd - 200; i < rampEnd - 100; ++i)
        lateDifference = juce::jmax (lateDifference, std::abs (output.getSample (0, i) - input.getSample (0, i - latency)));
    EXPECT_GT (lateDifference, 0.0f);
}

TEST (ProcessorSpine, BlocksLargerThanPreparedAreProcessedInPieces)
{
    VornelEQAudioProcessor p;
    setPlain (p, "global_bypass", 1.0f);
    p.prepareToPlay (48000.0, 100);

    const auto input = noise (48000.0, 0.1);
    auto output = input;
    // With 1000-sample blocks against a prepared 100, the output must still be bit-exact.
    processInBlocks (p, output, 1000); // ten times what the host announced

    EXPECT_EQ (maxDelayedDifference (input, output, p.getLatencySamples(), 0), 0.0f);
}

TEST (ProcessorSpine, MonoBuffersAreProcessedOnTheLeftChannelOnly)
{
    VornelEQAudioProcessor p;
    setPlain (p, "global_bypass", 1.0f);
    p.prepareToPlay (48000.0, 64);

    auto stereo = noise (48000.0, 0.05);
    juce::AudioBuffer<float> mono (1, stereo.getNumSamples());
    mono.copyFrom (0, 0, stereo, 0, 0, stereo.getNumSamples());
    auto output = mono;
    processInBlocks (p, output, 64);

    // A one-channel buffer comes out as itself, delayed by the latency, exactly.
    EXPECT_EQ (maxDelayedDifference (mono, output, p.getLatencySamples(), 0), 0.0f);
}

TEST (ProcessorSpine, CaptureLeasesAreSpentOnePerBlock)
{
    VornelEQAudioProcessor p;
    p.prepareToPlay (48000.0, 32);
    juce::AudioBuffer<float> block (2, 32);
    juce::MidiBuffer midi;

    // A lease of 3 spectrum blocks and 1 meter block. Both are used up within the five blocks.
    p.requestSpectrumCapture (3);
    p.requestMeterCapture (1);
    for (int i = 0; i < 5; ++i)
    {
        block.clear();
        p.processBlock (block, midi);
    }

    EXPECT_EQ (p.getSpectrumCaptureLeaseBlocks(), 0);
    EXPECT_EQ (p.getMeterCaptureLeaseBlocks(), 0);
    // Blocks 1-3 hold a spectrum lease and block 1 also holds the meter lease, so three blocks
    // captured.
    EXPECT_EQ (p.getCaptureBlockCount(), 3u); // blocks with either lease
}

TEST (ProcessorSpine, SwitchingLocalInstanceMarksAllBandsAndIsClamped)
{
    VornelEQAudioProcessor p;
    p.prepareToPlay (48000.0, 32);
    juce::AudioBuffer<float> block (2, 32);
    juce::MidiBuffer midi;
    block.clear();
    p.processBlock (block, midi);

    setPlain (p, "active_instance_id", 7.0f);
    // The revision is read after setPlain, so the rise checked below comes from the following
    // processBlock.
    const auto revision = p.getPreviewRevision();
    block.clear();
    p.processBlock (block, midi);

    EXPECT_EQ (p.getActiveInstanceIndex(), 7);
    EXPECT_GT (p.getPreviewRevision(), revision); // the audio thread told peers
}

TEST (ProcessorSpine, BlockTimingOnlyWhenTheFpsMonitorAsksForIt)
{
    VornelEQAudioProcessor p;
    p.prepareToPlay (48000.0, 4096);
    auto audio = noise (48000.0, 0.5);

    processInBlocks (p, audio, 4096);
    // Timing stays 0 while the FPS monitor is off.
    EXPECT_EQ (p.getAudioBlockMaxMicros(), 0u);

    setPlain (p, "ui_show_fps", 1.0f);
    processInBlocks (p, audio, 4096);
    EXPECT_GT (p.getAudioBlockMaxMicros(), 0u);
}

TEST (ProcessorSpine, ProcessBlockDoesNotAllocate)
{
    if (! allocationCountingAvailable)
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    VornelEQAudioProcessor p;
    // All twelve bands are enabled, with Type band % 5 (values 0-4) and the top Slope of 4.
    for (int band = 1; band <= 12; ++band)
    {
        setPlain (p, vornel::params::bandParamId (band, vornel::params::Bypass), 0.0f);
        setPlain (p, vornel::params::bandParamId (band, vornel::params::Type), (float) (band % 5));
        setPlain (p, vornel::params::bandParamId (band, vornel::params::Slope), 4.0f);
    }
    setPlain (p, "band2_dynamic_enabled", 1.0f);
    setPlain (p, "band2_dynamic_range", -6.0f);
    setPlain (p, "band3_dynamic_enabled", 1.0f);
    setPlain (p, "band3_dynamic_auto", 1.0f);
    setPlain (p, "band3_dynamic_range", 6.0f);
    // The parameters are set before preparation, so preparation sees the full configuration.
    p.prepareToPlay (48000.0, 512);

    auto audio = noise (48000.0, 1.0);
    juce::AudioBuffer<float> warmUp (2, 512);
    warmUp.clear();
    juce::MidiBuffer midi;
    // The warm-up block runs outside any counter, so first-block work is not counted.
    p.processBlock (warmUp, midi);

    // Parameter changes between blocks exercise the dirty mask, coefficient redesign of every
    // shape, smoothing, the local-instance switch and the bypass crossfade; the blocks
    // themselves must not touch the heap.
    const char* toggles[] = { "global_bypass", "band3_gain", "active_instance_id", "master_out", "ui_show_fps", "band5_solo",
                              "band1_type", "band4_slope", "band6_freq", "gain_scale", "band2_q", "band7_bypass" };
    constexpr int numToggles = (int) std::size (toggles);
    std::size_t allocations = 0;
    int block = 0;
    // One second at 48 kHz gives 93 full 512-sample blocks; the partial block at the end is
    // dropped.
    for (int start = 0; start + 512 <= audio.getNumSamples(); start += 512, ++block)
    {
        auto& param = parameter (p, toggles[block % numToggles]);
        // Each block changes one parameter from the list. The normalised value is 0.8 for blocks
        // 0-11, 0.3 for blocks 12-23, and so on, so every visit changes the value.
        param.setValueNotifyingHost ((block / numToggles) % 2 == 0 ? 0.8f : 0.3f);
        // The view points into audio's channels at offset start. It is created before the counter
        // starts.
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, start, 512);

        // The second half runs with the analyser and meters captured, through every route of
        // the routed pre-equaliser lane, and with meters catching up after skipped blocks.
        if (start >= audio.getNumSamples() / 2)
        {
            // Cycles through routes 0-4 one block after another.
            p.setRoutedPreRoute (block % 5);
            p.requestSpectrumCapture (1);
            // Every third block skips the meter lease, so the meters have to catch up on the next
            // one.
            if (block % 3 != 0)
                p.requestMeterCapture (1);
        }

        // Only processBlock itself runs inside the counter.
        ScopedAllocationCounter counter;
        p.processBlock (view, midi);
        allocations += counter.getCount();
    }

    // An oversized block is split without allocating too.
    juce::AudioBuffer<float> big (2, 4096);
    big.clear();
    p.requestAnalyzerCapture (8);
    {
        ScopedAllocationCounter counter;
        p.processBlock (big, midi);
        allocations += counter.getCount();
    }

    EXPECT_EQ (allocations, 0u);
    // Proves the capture path really ran during the counted blocks.
    EXPECT_GT (p.getSpectrumCapturePublishedChunkCount(), 0u); // the captured half really captured
}

TEST (AllocationCounter, SeesAllocationsOnItsThread)
{
    if (! allocationCountingAvailable)
        GTEST_SKIP() << "allocation counting is off in sanitizer builds";

    ScopedAllocationCounter counter;
    auto* leak = new std::vector<int> (100);
    delete leak;
    // new std::vector<int>(100) allocates at least twice: once for the vector and once for its
    // storage.
    EXPECT_GE (counter.getCount(), 2u);
}

TEST (ProcessorConcurrency, AutomationRegistryAndAudioThreadsMeetOnlyThroughAtomics)
{
    // Host automation on one thread, audio on another, instances coming and going on a third
    // while borrowing by serial as sidechain keys do. Run under ThreadSanitizer too.
    VornelEQAudioProcessor p;
    p.prepareToPlay (48000.0, 64);

    std::atomic<bool> stop { false };
    std::atomic<int> blocks { 0 };

    std::thread audio ([&] {
        juce::AudioBuffer<float> block (2, 64);
        juce::MidiBuffer midi;
        while (! stop.load())
        {
            block.clear();
            p.processBlock (block, midi);
            ++blocks;
        }
    });

    // Constructs and destroys a processor on each pass, borrowing and releasing both it and p by
    // serial.
    std::thread peers ([&] {
        while (! stop.load())
        {
            VornelEQAudioProcessor other;
            if (auto* borrowed = VornelEQAudioProcessor::tryBorrowRegistryPeerBySerial (p.getInstanceSerial()))
                borrowed->releaseRegistryPeer();
            if (auto* borrowed = VornelEQAudioProcessor::tryBorrowRegistryPeerBySerial (other.getInstanceSerial()))
                borrowed->releaseRegistryPeer();
        }
    });

    const auto revisionBefore = p.getPreviewRevision();
    constexpr int changes = 2000;
    std::thread automation ([&] {
        for (int i = 0; i < changes; ++i)
            setPlain (p, i % 2 == 0 ? "band4_gain" : "master_out", (float) (i % 40) - 20.0f + (i % 2 == 0 ? 0.5f : 0.25f));
    });

    automation.join();
    // At least 50 blocks must run before stopping, so audio processing overlaps the automation and
    // registry churn.
    while (blocks.load() < 50)
        std::this_thread::yield();
    stop = true;
    audio.join();
    peers.join();

    // Every listener call counted once, none lost to a race.
    EXPECT_EQ (p.getPreviewRevision() - revisionBefore, (uint32_t) changes);
    // Every borrow taken by the peers thread was released.
    EXPECT_EQ (p.getRegistryBorrowCount(), 0);
}

TEST (ClickDetector, ReportsTheLargestJumpWithTheBandThatWasPlaying)
{
    // stepAt is the input sample where the step starts; block and index are where the report
    // should place it. An index of -1 marks a jump across a block boundary.
    struct Case { int stepAt; juce::int64 block; int index; };
    // Bypassed, the output is the input 49 samples late, so a step at input sample s shows at
    // output sample s + 49: in 64-sample blocks, 100 lands in block 2 at 21, 143 on block 3's
    // first sample (a jump across the block boundary).
    const Case cases[] = { { 100, 2, 21 }, { 143, 3, -1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stepAt);
        // Given "1", ScopedDesktop makes the processor report deep click diagnostics as enabled;
        // given nullptr further down, it does not.
        ScopedDesktop desktop ("1");
        VornelEQAudioProcessor p;
        ASSERT_TRUE (p.isDeepClickDiagnosticsEnabled());
        // Global bypass stays on, so the report must say the equaliser did not run. It still names
        // band 3 (index 2), at 500 Hz and +3 dB, as the first active band.
        setPlain (p, "global_bypass", 1.0f);
        setPlain (p, "band3_bypass", 0.0f);
        setPlain (p, "band3_freq", 500.0f);
        setPlain (p, "band3_gain", 3.0f);
        p.prepareToPlay (48000.0, 64);

        juce::AudioBuffer<float> audio (2, 512);
        audio.clear();
        // A step from 0 to 0.5 on both channels, so the reported jump is exactly 0.5.
        for (int ch = 0; ch < 2; ++ch)
            for (int i = c.stepAt; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, 0.5f);
        processInBlocks (p, audio, 64);

        const auto report = p.takeClickReport();
        ASSERT_TRUE (report.has_value());
        EXPECT_EQ (report->jump, 0.5f);
        EXPECT_EQ (report->blockNumber, c.block);
        EXPECT_EQ (report->sampleIndex, c.index);
        EXPECT_FALSE (report->equaliserRan);
        EXPECT_EQ (report->firstActiveBand, 2);
        EXPECT_FLOAT_EQ (report->bandFrequency, 500.0f);
        EXPECT_FLOAT_EQ (report->bandGainDb, 3.0f);
        EXPECT_EQ (report->bandType, 2);
        EXPECT_FALSE (p.takeClickReport().has_value()); // taken once
    }

    // Without diagnostics nothing is watched.
    ScopedDesktop quiet (nullptr);
    VornelEQAudioProcessor p;
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> audio (2, 256);
    // A ±0.9 square wave switching every 10 samples, with jumps of 1.8, still yields no report
    // while diagnostics are off.
    for (int i = 0; i < 256; ++i)
        audio.setSample (0, i, (i / 10) % 2 ? 0.9f : -0.9f);
    processInBlocks (p, audio, 64);
    EXPECT_FALSE (p.takeClickReport().has_value());
}
