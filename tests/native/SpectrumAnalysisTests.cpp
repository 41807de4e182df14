// The spectrum worker and the three display spectra, through the processor.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <algorithm>
#include <thread>

#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;

namespace
{
constexpr double rate = 48000.0;
constexpr int block = 512;

juce::AudioBuffer<float> sines (int length, double hz, double leftAmp, double rightAmp)
{
    return vornel::test::makeSine (rate, length, hz, { leftAmp, rightAmp });
}

juce::AudioBuffer<float> whiteNoise (int length, float level)
{
    juce::Random random (42);
    juce::AudioBuffer<float> b (2, length);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            b.setSample (ch, i, level * (2.0f * random.nextFloat() - 1.0f));
    return b;
}

/** Feeds the audio with the spectrum lease held for all of it. */
void capture (VornelEQAudioProcessor& p, juce::AudioBuffer<float> audio)
{
    p.requestSpectrumCapture (audio.getNumSamples() / block + 1);
    processInBlocks (p, audio, block);
}

int binContaining (double hz)
{
    const auto& t = vornel::analysis::getDisplayBinTables();
    for (int i = 0; i < 128; ++i)
        if (hz >= t.lower[(size_t) i] && hz < t.upper[(size_t) i])
            return i;
    return -1;
}

std::array<float, 128> values (const VornelEQAudioProcessor::SpectrumBins& bins)
{
    std::array<float, 128> v {};
    for (size_t i = 0; i < 128; ++i)
        v[i] = bins[i].load();
    return v;
}

template <typename Condition>
bool waitFor (Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
} // namespace

TEST (SpectrumAnalysis, EffectiveFftSizeFollowsResolutionAndEcoMode)
{
    struct Case { float resolution, eco; int size; };
    const Case cases[] = { { 0, 0, 2048 }, { 1, 0, 4096 }, { 2, 0, 8192 }, { 0, 1, 2048 }, { 1, 1, 2048 }, { 2, 1, 2048 } };
    VornelEQAudioProcessor p;
    EXPECT_EQ (p.getEffectiveFftSize(), 8192); // the default resolution
    for (const auto& c : cases)
    {
        setPlain (p, "ui_fft_resolution", c.resolution);
        setPlain (p, "ui_eco_mode", c.eco);
        EXPECT_EQ (p.getEffectiveFftSize(), c.size) << c.resolution << ", eco " << c.eco;
    }
}

TEST (SpectrumAnalysis, ASineLightsItsBinAndNotDistantOnes)
{
    for (float resolution : { 0.0f, 1.0f, 2.0f })
        for (double hz : { 150.0, 1000.0, 6000.0 })
        {
            SCOPED_TRACE (testing::Message() << "resolution " << resolution << ", " << hz << " Hz");
            VornelEQAudioProcessor p;
            setPlain (p, "ui_fft_resolution", resolution);
            p.prepareToPlay (rate, block);
            capture (p, sines (16384, hz, 0.5, 0.5));
            p.runSpectrumAnalysis();

            const auto pre = values (p.getPreBins());
            const auto& t = vornel::analysis::getDisplayBinTables();
            const int lit = binContaining (hz);
            ASSERT_GE (lit, 0);
            const auto bin = (size_t) lit;

            // A sine of amplitude a puts (a/2)² N² mean(w²) of power into the FFT bins of its main
            // lobe; a display bin that averages the power over `count` FFT bins therefore shows
            // 20 log10 a + 10 log10 (mean(w²) / a0² / count), mean(w²) / a0² = 2.005 for this
            // window. A narrow bin interpolates the lobe's peak: a, less under 1 dB of scalloping.
            const int n = p.getEffectiveFftSize();
            const double perHz = n / rate;
            const bool wide = (t.upper[bin] - t.lower[bin]) * perHz >= 1.0;
            const int count = wide ? (int) std::ceil (t.upper[bin] * perHz) - (int) std::floor (t.lower[bin] * perHz) + 1 : 1;
            const double expectedDb = 20.0 * std::log10 (0.5) + (wide ? 10.0 * std::log10 (2.005 / count) : 0.0);
            const double shownExpected = (expectedDb + t.tiltDb[bin] + 90.0) / 90.0;
            EXPECT_NEAR (pre[bin], shownExpected, (wide && count > 12 ? 0.5 : 1.5) / 90.0) << count << " FFT bins";

            // The loudest bin is this one or a neighbour; bins beyond the window's main lobe
            // (±4 FFT bins) and its first side lobes show next to nothing.
            const auto loudest = (int) (std::max_element (pre.begin(), pre.end()) - pre.begin());
            EXPECT_LE (std::abs (loudest - lit), 1);
            for (size_t i = 0; i < 128; ++i)
            {
                const double gapHz = juce::jmax (t.lower[i] - hz, hz - t.upper[i]);
                if (gapHz * perHz > 8.0)
                {
                    EXPECT_LT (pre[i], 0.2f) << "bin " << i << " at " << t.centre[i] << " Hz";
                }
            }
        }
}

TEST (SpectrumAnalysis, ABellCutLowersThePostSpectrumByItsGain)
{
    // A -12 dB bell at the sine's frequency scales the sine by exactly 10^(-12/20): the post
    // bin sits 12 dB, i.e. 12/90 of the scale, under the pre bin.
    for (float resolution : { 0.0f, 1.0f, 2.0f })
    {
        SCOPED_TRACE (testing::Message() << "resolution " << resolution);
        VornelEQAudioProcessor p;
        setPlain (p, "ui_fft_resolution", resolution);
        setPlain (p, "band1_freq", 1000.0f);
        setPlain (p, "band1_gain", -12.0f);
        setPlain (p, "band1_q", 1.0f);
        setPlain (p, "band1_type", 2.0f);
        setPlain (p, "band1_bypass", 0.0f);
        p.prepareToPlay (rate, block);
        capture (p, sines (24576, 1000.0, 0.5, 0.5));

        p.runSpectrumAnalysis();
        const int lit = binContaining (1000.0);
        const auto pre = values (p.getPreBins());
        const auto post = values (p.getPostBins());
        EXPECT_NEAR (pre[(size_t) lit] - post[(size_t) lit], 12.0 / 90.0, 0.005);

        // Once the same audio is analysed again, ballistics hold the values where they are.
        p.runSpectrumAnalysis();
        EXPECT_NEAR (p.getPostBins()[(size_t) lit].load(), post[(size_t) lit], 1e-6);
    }
}

TEST (SpectrumAnalysis, BallisticsLetABinFallNoFasterThanItsTimeConstant)
{
    VornelEQAudioProcessor p;
    setPlain (p, "ui_fft_resolution", 0.0f);
    p.prepareToPlay (rate, block);
    capture (p, sines (16384, 1000.0, 0.5, 0.5));
    p.runSpectrumAnalysis();
    const int lit = binContaining (1000.0);
    const float loud = p.getPreBins()[(size_t) lit].load();

    juce::AudioBuffer<float> silence (2, 16384);
    silence.clear();
    capture (p, silence);
    p.runSpectrumAnalysis();

    // dt is at most 0.25 s, so the bin keeps at least e^(-5) of what it had.
    const float after = p.getPreBins()[(size_t) lit].load();
    EXPECT_LT (after, loud);
    EXPECT_GE (after, loud * std::exp (-0.25 / 0.05) - 1e-6);
}

TEST (SpectrumAnalysis, RoutedPreSpectrumFollowsTheRoute)
{
    // Left carries the sine, right is silent: the mono mix is the sine at half amplitude.
    const int lit = binContaining (1000.0);
    struct Case { int route; double expectedMinusPreDb; };
    const Case cases[] = { { 0, 0.0 }, { 1, 0.0 }, { 2, 0.0 }, { 3, 20.0 * std::log10 (2.0) }, { 4, -999.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "route " << c.route);
        VornelEQAudioProcessor p;
        p.prepareToPlay (rate, block);
        p.setRoutedPreRoute (c.route);
        capture (p, sines (16384, 1000.0, 0.5, 0.0));
        p.runSpectrumAnalysis();

        const auto pre = values (p.getPreBins());
        const auto routed = values (p.getRoutedPreBins());
        if (c.route == 0)
            EXPECT_EQ (routed, pre);
        else if (c.expectedMinusPreDb < -100.0)
            EXPECT_EQ (routed[(size_t) lit], 0.0f);
        else
            EXPECT_NEAR (routed[(size_t) lit] - pre[(size_t) lit], c.expectedMinusPreDb / 90.0, 1e-3);
    }
}

TEST (SpectrumAnalysis, BrickwallCutsBlankThePostSpectrumOutsideTheirPassband)
{
    struct Case { const char* name; int type, slope, routing; float freq; bool bypassed; double lower, upper; };
    const Case cases[] = {
        { "high-pass wall", 0, 4, 0, 200.0f, false, 200.0, 20000.0 },
        { "low-pass wall", 4, 4, 0, 5000.0f, false, 20.0, 5000.0 },
        { "96 dB/oct is not a wall", 0, 3, 0, 200.0f, false, 20.0, 20000.0 },
        { "a wall on mid only", 0, 4, 1, 200.0f, false, 20.0, 20000.0 },
        { "globally bypassed", 0, 4, 0, 200.0f, true, 20.0, 20000.0 },
    };
    const auto& t = vornel::analysis::getDisplayBinTables();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VornelEQAudioProcessor p;
        setPlain (p, "band1_type", (float) c.type);
        setPlain (p, "band1_slope", (float) c.slope);
        setPlain (p, "band1_routing", (float) c.routing);
        setPlain (p, "band1_freq", c.freq);
        setPlain (p, "band1_bypass", 0.0f);
        setPlain (p, "global_bypass", c.bypassed ? 1.0f : 0.0f);
        p.prepareToPlay (rate, block);
        capture (p, whiteNoise (16384, 0.5f));
        p.runSpectrumAnalysis();

        const auto post = values (p.getPostBins());
        int shownInside = 0;
        for (size_t i = 0; i < 128; ++i)
        {
            const bool outside = t.centre[i] < c.lower || t.centre[i] > c.upper;
            if (outside)
            {
                EXPECT_EQ (post[i], 0.0f) << "bin " << i << " at " << t.centre[i] << " Hz";
            }
            else if (post[i] > 0.0f)
            {
                ++shownInside;
            }
        }
        EXPECT_GT (shownInside, 50);
        // Without blanking, white noise through a 96 dB/oct high-pass still shows just below it.
        if (c.slope == 3)
        {
            EXPECT_GT (post[(size_t) binContaining (190.0)], 0.0f);
        }
    }
}

//==============================================================================
TEST (SpectrumWorker, AnalysesOnRequestAndSkipsDuplicates)
{
    VornelEQAudioProcessor p;
    p.prepareToPlay (rate, block);
    EXPECT_FALSE (p.isSpectrumAnalysisWorkerRunning()); // nothing starts until asked

    capture (p, sines (8192, 1000.0, 0.5, 0.5));
    ASSERT_TRUE (p.requestSpectrumAnalysisAsync (0));
    EXPECT_TRUE (p.isSpectrumAnalysisWorkerRunning());
    ASSERT_TRUE (waitFor ([&] { return p.getSpectrumAnalysisCompletedGeneration() == 1; }));
    EXPECT_GT (p.getPreBins()[(size_t) binContaining (1000.0)].load(), 0.5f);
    EXPECT_EQ (p.getSpectrumAnalysisWriteSequence() % 2, 0u); // even: no frame half written

    // No new audio, same route, same size: nothing to do.
    EXPECT_FALSE (p.requestSpectrumAnalysisAsync (0));
    EXPECT_EQ (p.getSpectrumAnalysisSkippedDuplicateRequestCount(), 1u);
    EXPECT_EQ (p.getSpectrumAnalysisRequestedGeneration(), 1u);

    // Any of the three inputs changing makes it new again.
    setPlain (p, "ui_fft_resolution", 0.0f);
    EXPECT_TRUE (p.requestSpectrumAnalysisAsync (0));
    ASSERT_TRUE (waitFor ([&] { return p.getSpectrumAnalysisCompletedGeneration() == 2; }));
    p.setRoutedPreRoute (2);
    EXPECT_TRUE (p.requestSpectrumAnalysisAsync (0));
    ASSERT_TRUE (waitFor ([&] { return p.getSpectrumAnalysisCompletedGeneration() == 3; }));
    capture (p, sines (block, 1000.0, 0.5, 0.5));
    EXPECT_TRUE (p.requestSpectrumAnalysisAsync (0));
    ASSERT_TRUE (waitFor ([&] { return p.getSpectrumAnalysisCompletedGeneration() == 4; }));

    // A minimum interval holds back even a new request; so does a restarted epoch's absence
    // of history not count as a duplicate.
    capture (p, sines (block, 1000.0, 0.5, 0.5));
    EXPECT_FALSE (p.requestSpectrumAnalysisAsync (60 * 60 * 1000));
    p.beginSpectrumCaptureEpoch();
    EXPECT_EQ (p.getPreBins()[(size_t) binContaining (1000.0)].load(), 0.0f);
    EXPECT_TRUE (p.requestSpectrumAnalysisAsync (60 * 60 * 1000));
    ASSERT_TRUE (waitFor ([&] { return p.getSpectrumAnalysisCompletedGeneration() == 5; }));
    EXPECT_EQ (p.getSpectrumAnalysisSkippedDuplicateRequestCount(), 1u);
    EXPECT_EQ (p.getSpectrumAnalysisPendingGenerationCount(), 0);
}

TEST (SpectrumWorker, RequestsWhileBusyCoalesceIntoOneAnalysisOfTheLatestAudio)
{
    VornelEQAudioProcessor p;
    p.prepareToPlay (rate, block);
    capture (p, sines (8192, 1000.0, 0.5, 0.5));
    ASSERT_TRUE (p.requestSpectrumAnalysisAsync (0));
    ASSERT_TRUE (waitFor ([&] { return p.getSpectrumAnalysisCompletedGeneration() == 1; }));
    const auto sequenceBefore = p.getSpectrumAnalysisWriteSequence();

    {
        // Holding the analyser keeps the worker busy: it cannot finish what it picked up.
        auto busy = p.lockAnalyzer();
        for (int i = 0; i < 9; ++i)
        {
            capture (p, sines (block, 3000.0, 0.5, 0.5)); // new audio each time: never a duplicate
            EXPECT_TRUE (p.requestSpectrumAnalysisAsync (0));
        }
        EXPECT_EQ (p.getSpectrumAnalysisRequestedGeneration(), 10u);
        EXPECT_EQ (p.getSpectrumAnalysisCompletedGeneration(), 1u);
        EXPECT_EQ (p.getSpectrumAnalysisPendingGenerationCount(), 9);
        EXPECT_EQ (p.getSpectrumAnalysisCoalescedRequestCount(), 8u); // all but the first found one waiting

        // The same input again while it waits is a duplicate.
        EXPECT_FALSE (p.requestSpectrumAnalysisAsync (0));
        EXPECT_EQ (p.getSpectrumAnalysisSkippedDuplicateRequestCount(), 1u);
    }

    ASSERT_TRUE (waitFor ([&] { return p.getSpectrumAnalysisCompletedGeneration() == 10; }));
    // Each analysis moves the write sequence by two: the one the worker had picked up when it
    // was held, and at most one more for everything after it.
    const auto analyses = (p.getSpectrumAnalysisWriteSequence() - sequenceBefore) / 2;
    EXPECT_GE (analyses, 1u);
    EXPECT_LE (analyses, 2u);
    EXPECT_GT (p.getPreBins()[(size_t) binContaining (3000.0)].load(), 0.5f); // the latest audio
}

TEST (SpectrumWorker, RunsAsANamedThreadAndStopsForGood)
{
    VornelEQAudioProcessor p;
    p.prepareToPlay (rate, block);
    capture (p, sines (4096, 1000.0, 0.5, 0.5));
    ASSERT_TRUE (p.requestSpectrumAnalysisAsync (0));
    ASSERT_TRUE (waitFor ([&] { return p.getSpectrumAnalysisCompletedGeneration() == 1; }));

    p.stopSpectrumAnalysisWorker();
    EXPECT_FALSE (p.isSpectrumAnalysisWorkerRunning());
    capture (p, sines (block, 1000.0, 0.5, 0.5));
    EXPECT_FALSE (p.requestSpectrumAnalysisAsync (0)); // no worker comes back after a stop

    // The overlay's synchronous path still works, and honours its interval.
    EXPECT_TRUE (p.runSpectrumAnalysisIfStale (0));
    EXPECT_FALSE (p.runSpectrumAnalysisIfStale (60 * 60 * 1000));
}

// A silent window skips the transform, so it must give exactly what the transform of silence
// gives: every bin falls by its ballistics alone. One sample of sound must still be heard.
TEST (SpectrumAnalysis, ASilentWindowLetsEveryBinFallByItsBallisticsAlone)
{
    constexpr int size = 8192;
    constexpr double dt = 0.02;
    juce::dsp::FFT fft (13);
    std::vector<float> work ((size_t) size * 2);
    std::vector<float> window ((size_t) vornel::analysis::maxFftSize, 0.0f);
    std::array<std::atomic<float>, vornel::analysis::numDisplayBins> bins;

    struct Case
    {
        const char* name;
        int soundAt; // -1: all silent
    };
    for (const auto c : { Case { "silence", -1 }, Case { "one sample of sound", size / 2 } })
    {
        SCOPED_TRACE (c.name);
        std::fill (window.begin(), window.end(), 0.0f);
        if (c.soundAt >= 0)
            window[(size_t) c.soundAt] = 1.0f;
        for (auto& b : bins)
            b.store (0.5f);

        vornel::analysis::analyzeRing (window.data(), 0, size, rate, dt, fft, work.data(), bins);

        const float fallen = (float) (0.5 * std::exp (-dt / 0.05));
        int unchangedByTheFall = 0;
        for (const auto& b : bins)
            unchangedByTheFall += std::abs (b.load() - fallen) > 1e-6f ? 1 : 0;
        // An impulse in the middle of the window is broadband: it lifts bins across the range.
        if (c.soundAt < 0)
            EXPECT_EQ (unchangedByTheFall, 0);
        else
            EXPECT_GT (unchangedByTheFall, 64);
    }
}
