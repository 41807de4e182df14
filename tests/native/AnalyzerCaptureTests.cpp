// Capture leases, the processor's feeding of the lanes, and the meters.
#include <gtest/gtest.h>

#include <cmath>

#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;
using vornel::analysis::AnalyzerCaptureLane;

namespace
{
constexpr double rate = 48000.0;

juce::AudioBuffer<float> sineBuffer (int numChannels, int length, double hz, double amplitude)
{
    return numChannels == 1 ? makeSine (rate, length, hz, { amplitude }) : makeSine (rate, length, hz, { amplitude, amplitude });
}

// The meters' display scale: -60 … 0 dBFS as 0 … 1.
double shown (double linear) { return juce::jlimit (0.0, 1.0, (20.0 * std::log10 (linear + 1.0e-7) + 60.0) / 60.0); }

std::vector<float> latestWindow (AnalyzerCaptureLane& lane, int tag = AnalyzerCaptureLane::anyTag)
{
    std::vector<float> w ((size_t) AnalyzerCaptureLane::windowSize);
    copyLatestAnalyzerWindow (lane, w.data(), tag);
    return w;
}
} // namespace

TEST (CaptureLeases, RequestsRaiseNeverShortenAndGrantAtLeastOneBlock)
{
    VornelEQAudioProcessor p;
    struct Step { int request, expected; };
    const Step steps[] = { { 0, 1 }, { -3, 1 }, { 8, 8 }, { 5, 8 }, { 9, 9 } };
    for (const auto& s : steps)
    {
        p.requestSpectrumCapture (s.request);
        p.requestMeterCapture (s.request);
        EXPECT_EQ (p.getSpectrumCaptureLeaseBlocks(), s.expected) << s.request;
        EXPECT_EQ (p.getMeterCaptureLeaseBlocks(), s.expected) << s.request;
    }
    EXPECT_EQ (p.getAnalyzerCaptureLeaseBlocks(), 9);

    p.clearMeterCaptureLease();
    EXPECT_EQ (p.requestAnalyzerCapture (4), 4); // the meter lease after raising
    EXPECT_EQ (p.getSpectrumCaptureLeaseBlocks(), 9);

    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (p.consumeMeterCaptureLease());
    EXPECT_FALSE (p.consumeMeterCaptureLease());
    EXPECT_EQ (p.getMeterCaptureLeaseBlocks(), 0);

    EXPECT_TRUE (p.consumeSpectrumCaptureLease());
    EXPECT_EQ (p.getSpectrumCaptureLeaseBlocks(), 8);
    p.clearAnalyzerCaptureLease();
    EXPECT_EQ (p.getSpectrumCaptureLeaseBlocks(), 0);
    EXPECT_FALSE (p.consumeSpectrumCaptureLease());
}

TEST (AnalyzerCapture, NothingIsCapturedOrMeteredWithoutALease)
{
    VornelEQAudioProcessor p;
    p.prepareToPlay (rate, 256);
    auto audio = sineBuffer (2, 256 * 40, 1000.0, 0.5);
    processInBlocks (p, audio, 256);

    EXPECT_EQ (p.getSpectrumCapturePublishedChunkCount(), 0u);
    EXPECT_EQ (p.getCaptureBlockCount(), 0u);
    EXPECT_EQ (p.getPeakL(), 0.0f);
    EXPECT_EQ (p.getRmsR(), 0.0f);
    EXPECT_EQ (p.getMeterSkippedSamples(), 256 * 40); // all that happens: counting the time
}

TEST (AnalyzerCapture, ALeaseOfNBlocksCapturesExactlyNBlocks)
{
    for (int leased : { 1, 5, 17 })
    {
        SCOPED_TRACE (testing::Message() << leased << " blocks");
        VornelEQAudioProcessor p;
        p.prepareToPlay (rate, 256);
        p.setRoutedPreRoute (3);
        p.requestSpectrumCapture (leased);

        auto audio = sineBuffer (2, 256 * 30, 1000.0, 0.5);
        processInBlocks (p, audio, 256);

        // One 256-sample chunk per captured block, in each lane.
        EXPECT_EQ (p.getPreLane().publishedCount.load(), (uint64_t) leased);
        EXPECT_EQ (p.getPostLane().publishedCount.load(), (uint64_t) leased);
        EXPECT_EQ (p.getRoutedPreLane().publishedCount.load(), (uint64_t) leased);
        EXPECT_EQ (p.getCaptureBlockCount(), (uint64_t) leased);
        EXPECT_EQ (p.getSpectrumCaptureLeaseBlocks(), 0);
    }
}

TEST (AnalyzerCapture, LanesGetTheMonoMixAndTheRoutedSignal)
{
    // L and R differ, so each route is recognisable: the window's last chunk is compared with
    // the input the block ended with.
    struct Case { int route; int numChannels; double fromLeft, fromRight; bool captured; };
    const Case cases[] = {
        { 1, 2, 0.5, 0.5, true }, { 2, 2, 0.5, -0.5, true }, { 3, 2, 1.0, 0.0, true }, { 4, 2, 0.0, 1.0, true },
        { 0, 2, 0.0, 0.0, false }, { 1, 1, 1.0, 0.0, true }, { 2, 1, 0.0, 0.0, true }, { 4, 1, 1.0, 0.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "route " << c.route << ", " << c.numChannels << " channel(s)");
        VornelEQAudioProcessor p;
        p.prepareToPlay (rate, 512);
        p.setRoutedPreRoute (c.route);
        p.requestSpectrumCapture (4);

        auto input = sineBuffer (c.numChannels, 2048, 440.0, 0.5);
        if (c.numChannels == 2)
            for (int i = 0; i < input.getNumSamples(); ++i)
                input.setSample (1, i, 0.25f * (float) std::cos (0.01 * i));
        const auto original = input;
        processInBlocks (p, input, 512);

        const auto pre = latestWindow (p.getPreLane());
        const auto routed = latestWindow (p.getRoutedPreLane(), c.route);
        EXPECT_EQ (p.getRoutedPreLane().publishedCount.load(), c.captured ? 8u : 0u);

        const int offset = AnalyzerCaptureLane::windowSize - 2048;
        for (int i = 0; i < 2048; ++i)
        {
            const float l = original.getSample (0, i);
            const float r = c.numChannels == 2 ? original.getSample (1, i) : l;
            ASSERT_FLOAT_EQ (pre[(size_t) (offset + i)], c.numChannels == 2 ? (l + r) * 0.5f : l) << i;
            const float expected = c.numChannels == 2 ? (float) (c.fromLeft * l + c.fromRight * r) : (float) (c.fromLeft * l);
            ASSERT_NEAR (routed[(size_t) (offset + i)], expected, 1e-7f) << i;
        }
    }
}

TEST (AnalyzerCapture, ABlockLargerThanTheScratchIsCapturedInPieces)
{
    // 10,000 samples go in as 8192 + 1808: 39 whole chunks and 16 samples waiting, every
    // sample where it belongs across the seam.
    VornelEQAudioProcessor p;
    p.prepareToPlay (rate, 10000);
    p.requestSpectrumCapture (1);

    auto input = sineBuffer (2, 10000, 123.0, 0.5);
    for (int i = 0; i < 10000; ++i)
        input.setSample (1, i, (float) i / 10000.0f);
    const auto original = input;
    juce::MidiBuffer midi;
    p.processBlock (input, midi);

    auto& lane = p.getPreLane();
    EXPECT_EQ (lane.publishedCount.load(), 39u);
    EXPECT_EQ (lane.fill, 10000 - 39 * 256);
    EXPECT_EQ (p.getPostLane().publishedCount.load(), 39u);

    const auto w = latestWindow (lane);
    const int firstSample = 39 * 256 - AnalyzerCaptureLane::windowSize; // 1792
    for (int k = 0; k < AnalyzerCaptureLane::windowSize; ++k)
    {
        const int i = firstSample + k;
        ASSERT_FLOAT_EQ (w[(size_t) k], (original.getSample (0, i) + original.getSample (1, i)) * 0.5f) << "sample " << i;
    }
}

//==============================================================================
TEST (Meters, SettleToThePeakAndRmsOfASine)
{
    // Bypassed, the output is the input delayed, so the meters see exactly these sines. The
    // RMS of a sine of amplitude a is a/√2.
    struct Case { int numChannels; double amplitude, hz; double peak, rms; };
    const Case cases[] = {
        { 2, 1.0, 1000.0, 1.0, shown (1.0 / std::sqrt (2.0)) }, // 48 samples a period: hits ±1 exactly
        { 2, 0.5, 1000.0, shown (0.5), shown (0.5 / std::sqrt (2.0)) },
        { 2, 0.1, 250.0, shown (0.1), shown (0.1 / std::sqrt (2.0)) },
        { 2, 0.001, 1000.0, 0.0, 0.0 }, // -60 dBFS is the bottom of the scale
        { 1, 0.5, 1000.0, shown (0.5), shown (0.5 / std::sqrt (2.0)) }, // mono meters left for both
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.numChannels << " ch, a = " << c.amplitude << ", " << c.hz << " Hz");
        VornelEQAudioProcessor p;
        setPlain (p, "global_bypass", 1.0f);
        p.prepareToPlay (rate, 480);
        p.requestMeterCapture (1000000);

        auto audio = sineBuffer (c.numChannels, (int) (3.0 * rate), c.hz, c.amplitude);
        processInBlocks (p, audio, 480);

        EXPECT_NEAR (p.getPeakL(), c.peak, 1e-4);
        EXPECT_NEAR (p.getPeakR(), c.peak, 1e-4);
        EXPECT_NEAR (p.getRmsL(), c.rms, 2e-3); // 0.12 dB
        EXPECT_NEAR (p.getRmsR(), c.rms, 2e-3);
        EXPECT_GE (p.getPeakL(), p.getRmsL());
    }
}

TEST (Meters, OneSampleBlocksMeterTheSameSignalTheSameWay)
{
    VornelEQAudioProcessor big, tiny;
    for (auto* p : { &big, &tiny })
    {
        setPlain (*p, "global_bypass", 1.0f);
        p->prepareToPlay (rate, p == &big ? 480 : 1);
        p->requestMeterCapture (1000000);
    }

    auto a = sineBuffer (2, 24000, 1000.0, 0.5);
    auto b = a;
    processInBlocks (big, a, 480);
    processInBlocks (tiny, b, 1);

    // The RMS envelope runs per sample, whatever the blocks; the held peak of a steady sine is
    // its amplitude either way.
    EXPECT_NEAR (tiny.getRmsL(), big.getRmsL(), 1e-5);
    EXPECT_NEAR (tiny.getPeakL(), shown (0.5), 1e-3);
    EXPECT_EQ (tiny.getCaptureBlockCount(), 24000u);
}

TEST (Meters, SkippedBlocksDecayAsIfMetered)
{
    // Both meter a burst, then 2 s of silence, then one more block: one with the lease held all
    // along, one without a lease during the silence. They must then show the same.
    VornelEQAudioProcessor metered, skipped;
    for (auto* p : { &metered, &skipped })
    {
        setPlain (*p, "global_bypass", 1.0f);
        p->prepareToPlay (rate, 480);
        p->requestMeterCapture (201);
        auto burst = sineBuffer (2, 200 * 480, 700.0, 0.8);
        processInBlocks (*p, burst, 480);
        juce::AudioBuffer<float> tail (2, 480); // the burst's last latency samples come out here
        tail.clear();
        processInBlocks (*p, tail, 480);
    }
    EXPECT_EQ (metered.getMeterCaptureLeaseBlocks(), 0);
    const float peakAfterBurst = metered.getPeakL();

    juce::AudioBuffer<float> silence (2, (int) (2.0 * rate));
    silence.clear();
    metered.requestMeterCapture (1000000);
    processInBlocks (metered, silence, 480);
    silence.clear();
    processInBlocks (skipped, silence, 480);
    EXPECT_EQ (skipped.getMeterSkippedSamples(), (int64_t) (2.0 * rate));
    EXPECT_EQ (skipped.getPeakL(), peakAfterBurst); // nothing published while nobody looks

    juce::AudioBuffer<float> last (2, 480);
    for (auto* p : { &metered, &skipped })
    {
        last.clear();
        p->requestMeterCapture (1);
        juce::MidiBuffer midi;
        p->processBlock (last, midi);
    }

    EXPECT_EQ (skipped.getMeterSkippedSamples(), 0);
    EXPECT_LT (skipped.getPeakL(), peakAfterBurst);
    EXPECT_NEAR (skipped.getPeakL(), metered.getPeakL(), 1e-5);
    EXPECT_NEAR (skipped.getPeakR(), metered.getPeakR(), 1e-5);
    EXPECT_NEAR (skipped.getRmsL(), metered.getRmsL(), 1e-5);
    EXPECT_NEAR (skipped.getRmsR(), metered.getRmsR(), 1e-5);
    EXPECT_GT (skipped.getRmsL(), 0.0f); // still above the floor, so the comparison means something
}
