// The polyphase 2× oversampler against juce::dsp::Oversampling with the same settings.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "processor/dsp/HalfBandOversampler.h"
#include "tests/native/AllocationCounter.h"
#include "tools/host/TestSignals.h"

namespace
{
using JuceOversampling = juce::dsp::Oversampling<float>;

std::unique_ptr<JuceOversampling> makeJuce (int channels, int block)
{
    // One stage, so a factor of 2, with the equiripple half-band FIR, maximum quality and integer
    // latency: the settings HalfBandOversampler is compared against.
    auto o = std::make_unique<JuceOversampling> ((size_t) channels, 1, JuceOversampling::filterHalfBandFIREquiripple, true, true);
    o->initProcessing ((size_t) block);
    return o;
}

juce::AudioBuffer<float> signal (vornel::host::SignalKind kind, double levelDb, int length)
{
    vornel::host::SignalSpec spec;
    spec.kind = kind;
    // Seconds are derived from the spec's own sample rate, so the generated signal is length
    // samples long; the loop below reads and writes that many.
    spec.seconds = length / spec.sampleRate;
    spec.levelDb = levelDb;
    spec.frequency = 20.0;
    spec.endFrequency = 23900.0; // right up to the host Nyquist, where the filters work hardest
    auto audio = vornel::host::generateSignal (spec);
    // A different right channel: the two must not be mixed up.
    for (int i = 0; i < length; ++i)
        audio.setSample (1, i, -0.5f * audio.getSample (0, (i * 7) % length));
    return audio;
}

struct Result
{
    float largestUpDifference = 0.0f, largestDownDifference = 0.0f, largestOutput = 0.0f;
};

/** Both oversamplers over the same audio; something mildly non-linear in between, as the
    equaliser would do, so the downsampler gets a signal the upsampler did not produce. */
Result compare (const juce::AudioBuffer<float>& input, int channels, const std::vector<int>& blocks)
{
    // Buffers and both oversamplers are sized for the largest block; every smaller block runs as a
    // sub-block of them.
    const int maxBlock = *std::max_element (blocks.begin(), blocks.end());
    auto reference = makeJuce (channels, maxBlock);
    vornel::dsp::HalfBandOversampler ours;
    ours.prepare (channels, maxBlock);

    Result r;
    juce::AudioBuffer<float> a (channels, maxBlock), b (channels, maxBlock);
    int position = 0, index = 0;
    while (position < input.getNumSamples())
    {
        // Block sizes cycle through the list, and the last block is cut to what remains. With { 5,
        // 256, 99 } the sizes run 5, 256, 99, 5, and so on.
        const int n = juce::jmin (blocks[(size_t) (index++ % (int) blocks.size())], input.getNumSamples() - position);
        for (int ch = 0; ch < channels; ++ch)
        {
            // Both copies get the same input, so any difference comes from the oversamplers alone.
            a.copyFrom (ch, 0, input, ch, position, n);
            b.copyFrom (ch, 0, input, ch, position, n);
        }
        auto blockA = juce::dsp::AudioBlock<float> (a).getSubBlock (0, (size_t) n);
        auto blockB = juce::dsp::AudioBlock<float> (b).getSubBlock (0, (size_t) n);

        // Each result is a view of its oversampler's upsampled data, twice n samples long, and the
        // writes below are what processSamplesDown reads next.
        auto upA = reference->processSamplesUp (blockA);
        auto upB = ours.processSamplesUp (blockB);
        EXPECT_EQ (upA.getNumSamples(), upB.getNumSamples());
        for (int ch = 0; ch < channels; ++ch)
            for (size_t i = 0; i < upA.getNumSamples(); ++i)
            {
                r.largestUpDifference = std::max (r.largestUpDifference, std::abs (upA.getSample (ch, (int) i) - upB.getSample (ch, (int) i)));
                // The shaped value comes from the reference and goes into both, so the down
                // comparison measures the down path only and not errors left over from the up
                // path.
                const float shaped = std::tanh (1.5f * upA.getSample (ch, (int) i));
                upA.setSample (ch, (int) i, shaped);
                upB.setSample (ch, (int) i, shaped);
            }

        // The downsampled audio is written back into a and b over this block's input.
        reference->processSamplesDown (blockA);
        ours.processSamplesDown (blockB);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
            {
                r.largestDownDifference = std::max (r.largestDownDifference, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
                // Only the reference output is measured, as a check that the signal reached the
                // output at a real level.
                r.largestOutput = std::max (r.largestOutput, std::abs (a.getSample (ch, i)));
            }
        position += n;
    }
    return r;
}
} // namespace

TEST (HalfBandOversampler, FollowsJuceOversamplingWithinFloatRounding)
{
    using vornel::host::SignalKind;
    struct Case
    {
        const char* what;
        SignalKind kind;
        double levelDb;
        int channels;
        std::vector<int> blocks;
    };
    const Case cases[] = {
        { "pink noise, stereo, block 512", SignalKind::pinkNoise, -3.0, 2, { 512 } },
        { "full-scale sweep, stereo, block 512", SignalKind::sweep, 0.0, 2, { 512 } },
        { "full-scale sweep, uneven blocks", SignalKind::sweep, 0.0, 2, { 1, 7, 333, 2, 512, 64, 3 } },
        { "pink noise, mono, uneven blocks", SignalKind::pinkNoise, -3.0, 1, { 5, 256, 99 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // 48000 samples per case, run through the block pattern of that case.
        const auto r = compare (signal (c.kind, c.levelDb, 48000), c.channels, c.blocks);
        // Against a full scale of 1, a difference under 1e-6 is no more than float rounding.
        EXPECT_LE (r.largestUpDifference, 1.0e-6f);
        EXPECT_LE (r.largestDownDifference, 1.0e-6f);
        EXPECT_GT (r.largestOutput, 0.25f) << "the comparison must see real signal";
        std::printf ("  %s: largest difference up %.3g, down %.3g (full scale 1)\n", c.what, (double) r.largestUpDifference,
                     (double) r.largestDownDifference);
    }
}

TEST (HalfBandOversampler, ReportsJucesLatencyAndSkipsTheZeroTaps)
{
    for (int block : { 1, 32, 480, 1000 })
    {
        vornel::dsp::HalfBandOversampler ours;
        ours.prepare (2, block);
        // The reference is built anew for each block size, including a single sample.
        EXPECT_EQ (ours.getLatencyInSamples(), makeJuce (2, block)->getLatencyInSamples()) << "block " << block;
        // Integer, as the host is told.
        EXPECT_EQ (ours.getLatencyInSamples(), std::round (ours.getLatencyInSamples()));
    }

    // A half-band filter of N taps has (N + 1) / 4 distinct non-zero pairs besides its centre.
    vornel::dsp::HalfBandOversampler ours;
    ours.prepare (2, 64);
    // Each pair gives a transition width and a stop-band level for JUCE's half-band design; the
    // test expects the up filter's tap count to match the first pair and the down filter's the
    // second.
    for (auto [tw, db, taps] : { std::tuple { 0.05f, -90.0f, ours.getUpTapCount() }, std::tuple { 0.06f, -75.0f, ours.getDownTapCount() } })
    {
        auto c = juce::dsp::FilterDesign<float>::designFIRLowpassHalfBandEquirippleMethod (tw, db);
        const int n = (int) c->getFilterOrder() + 1;
        int nonZeroPairs = 0;
        // Half-band coefficients are zero at every other tap; only the first half is counted, so
        // the centre tap is left out and each symmetric pair counts once.
        for (int k = 0; k < n / 2; ++k)
            nonZeroPairs += c->getRawCoefficients()[k] != 0.0f ? 1 : 0;
        EXPECT_EQ (taps, nonZeroPairs) << n << " taps";
    }
}

TEST (HalfBandOversampler, NeverAllocatesWhileProcessing)
{
    if (! vornel::test::allocationCountingAvailable)
        GTEST_SKIP() << "allocation counting needs the plain build";

    vornel::dsp::HalfBandOversampler ours;
    ours.prepare (2, 256);
    juce::AudioBuffer<float> audio (2, 256);
    audio.clear();
    auto block = juce::dsp::AudioBlock<float> (audio);

    // Created after prepare, so only allocations made while processing count. Four rounds would
    // also catch an allocation made on a later call rather than the first.
    vornel::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 4; ++i)
    {
        ours.processSamplesUp (block);
        ours.processSamplesDown (block);
    }
    EXPECT_EQ (counter.getCount(), 0u);
}
