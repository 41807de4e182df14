// The capture lane on its own, and the display-bin mathematics, without a processor.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "analysis/AnalyzerCaptureLane.h"
#include "analysis/SpectrumBins.h"

using vornel::analysis::AnalyzerCaptureLane;
using namespace vornel::analysis;

namespace
{
constexpr int chunk = AnalyzerCaptureLane::chunkSize;
constexpr int windowSize = AnalyzerCaptureLane::windowSize;

void pushConstant (AnalyzerCaptureLane& lane, float value, int count, int tag = 0)
{
    const std::vector<float> samples ((size_t) count, value);
    pushAnalyzerSamples (lane, samples.data(), count, tag);
}

// Chunk k (from 0) carries the value k + 1, so a zero in the window means "not copied".
void pushNumberedChunks (AnalyzerCaptureLane& lane, int firstChunk, int numChunks)
{
    for (int k = firstChunk; k < firstChunk + numChunks; ++k)
        pushConstant (lane, (float) (k + 1), chunk);
}

std::vector<float> window (AnalyzerCaptureLane& lane, int tag = AnalyzerCaptureLane::anyTag, bool* copied = nullptr)
{
    std::vector<float> w ((size_t) windowSize, -1.0f);
    const bool any = copyLatestAnalyzerWindow (lane, w.data(), tag);
    if (copied != nullptr)
        *copied = any;
    return w;
}

/** The value of every 256-sample chunk of the window, or NAN where the chunk is not uniform. */
std::vector<float> chunkValues (const std::vector<float>& w)
{
    std::vector<float> values;
    for (int c = 0; c < windowSize / chunk; ++c)
    {
        const float first = w[(size_t) (c * chunk)];
        bool uniform = true;
        for (int i = 1; i < chunk; ++i)
            uniform = uniform && w[(size_t) (c * chunk + i)] == first;
        values.push_back (uniform ? first : NAN);
    }
    return values;
}
} // namespace

TEST (AnalyzerCaptureLane, WindowHoldsTheNewestChunksAlignedToItsEnd)
{
    // published chunks -> which chunk numbers fill the 32 window positions (0: empty)
    struct Case { int published; int firstShown; };
    const Case cases[] = {
        { 0, 0 },   // nothing yet
        { 1, 1 },
        { 10, 1 },  // chunks 1 … 10 in the last 2560 samples, zeros before
        { 32, 1 },  // exactly full
        { 40, 9 },  // only the newest 32
        { 100, 69 } // the ring has wrapped more than once
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.published << " chunks");
        auto lane = std::make_unique<AnalyzerCaptureLane>();
        pushNumberedChunks (*lane, 0, c.published);
        pushConstant (*lane, 999.0f, 100); // a partial chunk is never shown

        bool copied = false;
        const auto values = chunkValues (window (*lane, AnalyzerCaptureLane::anyTag, &copied));
        EXPECT_EQ (copied, c.published > 0);
        EXPECT_EQ (lane->publishedCount.load(), (uint64_t) c.published);

        const int shown = c.published - c.firstShown + 1;
        for (int pos = 0; pos < 32; ++pos)
        {
            const int expected = c.published == 0 || pos < 32 - shown ? 0 : c.firstShown + pos - (32 - shown);
            EXPECT_EQ (values[(size_t) pos], (float) expected) << "position " << pos;
        }
    }
}

TEST (AnalyzerCaptureLane, ATagChangeDiscardsThePartialChunk)
{
    auto lane = std::make_unique<AnalyzerCaptureLane>();
    pushConstant (*lane, 3.0f, 100, 3);
    pushConstant (*lane, 2.0f, 300, 2); // the 100 samples of tag 3 are dropped

    EXPECT_EQ (lane->publishedCount.load(), 1u);
    EXPECT_EQ (lane->fill, 300 - chunk);

    const auto values = chunkValues (window (*lane, 2));
    EXPECT_EQ (values.back(), 2.0f); // a whole chunk of tag 2, nothing of tag 3 mixed in

    bool copied = true;
    const auto other = window (*lane, 3, &copied);
    EXPECT_FALSE (copied);
    EXPECT_EQ (chunkValues (other).back(), 0.0f);

    // The same tag continues the chunk it started.
    pushConstant (*lane, 2.0f, chunk - 44, 2);
    EXPECT_EQ (lane->publishedCount.load(), 2u);
    EXPECT_EQ (lane->fill, 0);
}

TEST (AnalyzerCaptureLane, AnEpochHidesEverythingUntilTwoMoreChunks)
{
    auto lane = std::make_unique<AnalyzerCaptureLane>();
    pushNumberedChunks (*lane, 0, 5);
    pushConstant (*lane, 6.0f, 100); // stale audio in the chunk being filled
    beginAnalyzerLaneEpoch (*lane);

    bool copied = true;
    pushConstant (*lane, 6.0f, chunk - 100); // completes the stale chunk
    auto values = chunkValues (window (*lane, AnalyzerCaptureLane::anyTag, &copied));
    EXPECT_FALSE (copied);
    for (float v : values)
        EXPECT_EQ (v, 0.0f);

    pushNumberedChunks (*lane, 6, 1);
    values = chunkValues (window (*lane, AnalyzerCaptureLane::anyTag, &copied));
    EXPECT_TRUE (copied);
    EXPECT_EQ (values[31], 7.0f);
    for (int pos = 0; pos < 31; ++pos)
        EXPECT_EQ (values[(size_t) pos], 0.0f) << pos;
}

TEST (AnalyzerCaptureLane, ResetForgetsEverything)
{
    auto lane = std::make_unique<AnalyzerCaptureLane>();
    pushNumberedChunks (*lane, 0, 70);
    pushConstant (*lane, 5.0f, 10, 4);
    resetAnalyzerCaptureLane (*lane);

    EXPECT_EQ (lane->publishedCount.load(), 0u);
    EXPECT_EQ (lane->fill, 0);
    bool copied = true;
    window (*lane, AnalyzerCaptureLane::anyTag, &copied);
    EXPECT_FALSE (copied);

    // And it starts again from sequence 0, with no chunk of the old run showing.
    pushNumberedChunks (*lane, 0, 2);
    const auto values = chunkValues (window (*lane));
    EXPECT_EQ (values[30], 1.0f);
    EXPECT_EQ (values[31], 2.0f);
    EXPECT_EQ (values[29], 0.0f);
}

TEST (AnalyzerCaptureLane, ConcurrentReaderNeverSeesATornOrMisorderedChunk)
{
    // The writer pushes pieces of awkward lengths; every sample carries its chunk's number, so
    // a chunk mixing two writes or two sequences shows as non-uniform, and misordering shows as
    // a wrong difference between positions. Run under ThreadSanitizer too.
    auto lane = std::make_unique<AnalyzerCaptureLane>();
    constexpr int totalChunks = 40000;
    std::atomic<bool> writerDone { false };

    std::thread writer ([&] {
        std::vector<float> piece (700);
        int64_t sample = 0;
        const int64_t end = (int64_t) totalChunks * chunk;
        int step = 0;
        while (sample < end)
        {
            const int length = (int) std::min<int64_t> (1 + (step++ * 97) % 700, end - sample);
            for (int i = 0; i < length; ++i)
                piece[(size_t) i] = (float) ((sample + i) / chunk + 1);
            pushAnalyzerSamples (*lane, piece.data(), length, 0);
            sample += length;
        }
        writerDone = true;
    });

    int copies = 0, chunksSeen = 0, problems = 0;
    std::vector<float> w ((size_t) windowSize);
    while (! writerDone.load() || copies < 50)
    {
        if (! copyLatestAnalyzerWindow (*lane, w.data(), AnalyzerCaptureLane::anyTag))
            continue;
        ++copies;

        const auto values = chunkValues (w);
        int lastPos = -1;
        float lastValue = 0.0f;
        for (int pos = 0; pos < 32; ++pos)
        {
            const float v = values[(size_t) pos];
            if (std::isnan (v))
            {
                ++problems;
                continue;
            }
            if (v == 0.0f)
                continue; // a chunk the reader could not validate in time is left out
            ++chunksSeen;
            if (lastPos >= 0 && v - lastValue != (float) (pos - lastPos))
                ++problems;
            lastPos = pos;
            lastValue = v;
        }
    }
    writer.join();

    EXPECT_EQ (problems, 0);
    EXPECT_GT (chunksSeen, 0);

    // Once the writer is done the window is the last 32 chunks, complete.
    const auto values = chunkValues (window (*lane));
    for (int pos = 0; pos < 32; ++pos)
        EXPECT_EQ (values[(size_t) pos], (float) (totalChunks - 31 + pos));
}

//==============================================================================
TEST (SpectrumBins, TablesAreLogSpacedFromTwentyHertzToTwentyKilohertz)
{
    const auto& t = getDisplayBinTables();
    EXPECT_NEAR (t.centre[0], 20.0, 1e-9);
    EXPECT_NEAR (t.centre[127], 20000.0, 1e-6);
    const double ratio = std::pow (10.0, 3.0 / 127.0);
    for (size_t i = 1; i < 128; ++i)
        EXPECT_NEAR (t.centre[i] / t.centre[i - 1], ratio, 1e-12) << i;

    // Edges halfway (in log) between centres, clamped to the audible range.
    EXPECT_DOUBLE_EQ (t.lower[0], 20.0);
    EXPECT_DOUBLE_EQ (t.upper[127], 20000.0);
    EXPECT_NEAR (t.upper[0], 20.0 * std::sqrt (ratio), 1e-9);
    EXPECT_NEAR (t.lower[64], t.upper[63], 1e-9);

    // +4.5 dB per octave around 1 kHz.
    EXPECT_NEAR (t.tiltDb[0], 4.5 * std::log2 (0.02), 1e-9);
    EXPECT_NEAR (t.tiltDb[0], -25.4, 0.05);
    EXPECT_NEAR (t.tiltDb[127], 19.4, 0.05);
}

TEST (SpectrumBins, BlackmanHarrisWindowsAreSymmetricWithTheirCoherentGain)
{
    for (int n : { 2048, 4096, 8192 })
    {
        const auto& w = getBlackmanHarrisWindow (n);
        ASSERT_EQ ((int) w.size(), n);
        EXPECT_NEAR (w[0], 0.35875 - 0.48829 + 0.14128 - 0.01168, 1e-7);
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
        {
            EXPECT_EQ (w[(size_t) i], w[(size_t) (n - 1 - i)]);
            sum += w[(size_t) i];
        }
        EXPECT_NEAR (sum / n, 0.35875, 1e-3); // the a0 term: the level normalisation's divisor
    }
    EXPECT_TRUE (getBlackmanHarrisWindow (1000).empty());
}

TEST (SpectrumBins, NarrowBinsInterpolateWideBinsAverageThePower)
{
    // At 44.1 kHz and N = 2048, bin 0 (20 … 20.55 Hz) is narrower than an FFT bin: on a ramp
    // m[j] = j the interpolation gives f·N/fs exactly. Bin 127 (19.46 … 20 kHz) spans FFT bins
    // 903 … 929: with m[j] = j the result is the RMS of those indices.
    const int n = 2048;
    const double fs = 44100.0;
    std::vector<float> ramp ((size_t) n);
    for (int j = 0; j < n; ++j)
        ramp[(size_t) j] = (float) j;

    const auto& t = getDisplayBinTables();
    EXPECT_NEAR (displayBinMagnitude (ramp.data(), n, fs, 0), 20.0 * n / fs, 1e-4);

    const int from = (int) std::floor (t.lower[127] * n / fs);
    const int to = (int) std::ceil (t.upper[127] * n / fs);
    EXPECT_EQ (from, 903);
    EXPECT_EQ (to, 929);
    double power = 0.0;
    for (int j = from; j <= to; ++j)
        power += (double) j * j;
    EXPECT_NEAR (displayBinMagnitude (ramp.data(), n, fs, 127), std::sqrt (power / (to - from + 1)), 1e-3);

    // Above Nyquist nothing: at 32 kHz the top bins (≥ 16 kHz) are 0.
    EXPECT_EQ (displayBinMagnitude (ramp.data(), n, 32000.0, 127), 0.0f);
}

TEST (SpectrumBins, LevelsAndBallistics)
{
    // A full-scale sine's windowed peak is N·a0/2: 0 dB, shown at 1 after a zero tilt.
    struct Case { double magnitudeDb, tiltDb, expected; };
    const Case cases[] = { { 0.0, 0.0, 1.0 }, { -45.0, 0.0, 0.5 }, { -90.0, 0.0, 0.0 }, { -60.0, 15.0, 0.5 },
                           { 10.0, 0.0, 1.0 }, { -200.0, 0.0, 0.0 } };
    for (const auto& c : cases)
    {
        const float m = (float) (std::pow (10.0, c.magnitudeDb / 20.0) * 4096 * 0.35875 / 2.0);
        EXPECT_NEAR (normaliseDisplayLevel (m, 4096, c.tiltDb), c.expected, 1e-5) << c.magnitudeDb;
    }
    EXPECT_EQ (normaliseDisplayLevel (0.0f, 4096, 0.0), 0.0f);

    EXPECT_EQ (applyDisplayBallistics (0.2f, 0.9f, 1.0 / 60.0), 0.9f); // rises at once
    const double a = std::exp (-0.05 / 0.05);
    EXPECT_NEAR (applyDisplayBallistics (0.9f, 0.1f, 0.05), 0.9 * a + 0.1 * (1.0 - a), 1e-6); // one time constant
}
