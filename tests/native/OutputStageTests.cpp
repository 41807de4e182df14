// Around the bands: bypass against the aligned dry signal, character, polarity, output gain
// and the band-solo crossfade.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>

#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/TestSignals.h"

using namespace vornel::test;
namespace dsp = vornel::dsp;

namespace
{
constexpr double hostRate = 48000.0;

juce::AudioBuffer<float> sine (double seconds, double hz, double amplitude)
{
    return makeSine (hostRate, (int) (seconds * hostRate), hz, { amplitude, amplitude });
}

juce::AudioBuffer<float> constant (int n, float value)
{
    juce::AudioBuffer<float> b (2, n);
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, n);
    return b;
}

void enableBell (VornelEQAudioProcessor& p, int number, float freq, float gain, float q)
{
    setPlain (p, vornel::params::bandParamId (number, vornel::params::Freq), freq);
    setPlain (p, vornel::params::bandParamId (number, vornel::params::Gain), gain);
    setPlain (p, vornel::params::bandParamId (number, vornel::params::Q), q);
    setPlain (p, vornel::params::bandParamId (number, vornel::params::Bypass), 0.0f);
}

float largestStep (const juce::AudioBuffer<float>& b, int ch, int from, int to)
{
    float worst = 0.0f;
    for (int i = juce::jmax (1, from); i < to; ++i)
        worst = juce::jmax (worst, std::abs (b.getSample (ch, i) - b.getSample (ch, i - 1)));
    return worst;
}

/** Amplitude of the k-th harmonic of hz in channel 0 over [from, from + periods of hz). */
double harmonicAmplitude (const juce::AudioBuffer<float>& b, double hz, int k, int from, int length)
{
    std::complex<double> sum;
    for (int i = from; i < from + length; ++i)
        sum += (double) b.getSample (0, i) * std::polar (1.0, -juce::MathConstants<double>::twoPi * hz * k * i / hostRate);
    return 2.0 * std::abs (sum) / length;
}
} // namespace

TEST (OutputStage, ImpulseComesOutExactlyAtTheLatencyWhenBypassed)
{
    VornelEQAudioProcessor p;
    enableBell (p, 1, 1000.0f, 12.0f, 1.0f); // bands are ignored while bypassed
    setPlain (p, "global_bypass", 1.0f);
    setPlain (p, "global_phase_invert", 1.0f); // and so is polarity
    p.prepareToPlay (hostRate, 32);

    juce::AudioBuffer<float> audio (2, 256);
    audio.clear();
    audio.setSample (0, 0, 1.0f);
    audio.setSample (1, 0, -0.5f);
    processInBlocks (p, audio, 32);

    const int latency = p.getLatencySamples();
    for (int i = 0; i < audio.getNumSamples(); ++i)
    {
        ASSERT_EQ (audio.getSample (0, i), i == latency ? 1.0f : 0.0f) << i;
        ASSERT_EQ (audio.getSample (1, i), i == latency ? -0.5f : 0.0f) << i;
    }
}

TEST (OutputStage, BypassCrossfadesOverFiftyMillisecondsWithoutAClick)
{
    // The processed path cuts the tone by 12 dB; bypass fades to the full dry tone.
    VornelEQAudioProcessor p;
    enableBell (p, 1, 500.0f, -12.0f, 1.0f);
    p.prepareToPlay (hostRate, 480);
    auto warm = sine (0.2, 500.0, 0.5);
    processInBlocks (p, warm, 480);

    setPlain (p, "global_bypass", 1.0f);
    const auto input = sine (0.2, 500.0, 0.5);
    auto output = input;
    processInBlocks (p, output, 480);

    const float ownStep = (float) (0.5 * juce::MathConstants<double>::twoPi * 500.0 / hostRate);
    EXPECT_LT (largestStep (output, 0, 1, output.getNumSamples()), ownStep * 1.02f);

    // Half way through, half of each: gain (1 + g) / 2 against the delayed input.
    const int latency = p.getLatencySamples();
    const double g = std::pow (10.0, -12.0 / 20.0);
    double cross = 0.0, power = 0.0;
    for (int i = 1200 - 48; i < 1200 + 48; ++i)
    {
        cross += output.getSample (0, i) * input.getSample (0, i - latency);
        power += input.getSample (0, i - latency) * input.getSample (0, i - latency);
    }
    EXPECT_NEAR (cross / power, (1.0 + g) / 2.0, 0.01);

    // From 50 ms on: the dry signal, bit for bit.
    EXPECT_EQ (maxDelayedDifference (input, output, latency, 2400 + 1), 0.0f);
}

TEST (OutputStage, PolarityRampsThroughZeroOverFiveMillisecondsOnlyWhileProcessing)
{
    VornelEQAudioProcessor p;
    p.prepareToPlay (hostRate, 480);
    auto settle = constant (4800, 0.5f);
    processInBlocks (p, settle, 480);

    setPlain (p, "global_phase_invert", 1.0f);
    auto output = constant (960, 0.5f);
    processInBlocks (p, output, 480);

    // 240 samples: +1 to -1 linearly, through 0 half way.
    EXPECT_NEAR (output.getSample (0, 0), 0.5f * (1.0f - 2.0f / 240.0f), 1e-4);
    EXPECT_NEAR (output.getSample (0, 119), 0.0f, 1e-4);
    EXPECT_NEAR (output.getSample (0, 239), -0.5f, 1e-4);
    EXPECT_NEAR (output.getSample (1, 600), -0.5f, 1e-4);

    // Bypassed, the same switch changes nothing.
    VornelEQAudioProcessor bypassed;
    setPlain (bypassed, "global_bypass", 1.0f);
    bypassed.prepareToPlay (hostRate, 480);
    auto input = sine (0.1, 300.0, 0.5);
    auto out = input;
    setPlain (bypassed, "global_phase_invert", 1.0f);
    processInBlocks (bypassed, out, 480);
    EXPECT_EQ (maxDelayedDifference (input, out, bypassed.getLatencySamples(), 0), 0.0f);
}

TEST (OutputStage, OutputGainFollowsMasterOutAndSilencesAtMinus100)
{
    struct Case { float db; double gain; };
    const Case cases[] = { { -6.0f, std::pow (10.0, -6.0 / 20.0) }, { 24.0f, std::pow (10.0, 24.0 / 20.0) }, { -100.0f, 0.0 }, { -300.0f, 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.db);
        VornelEQAudioProcessor p;
        setPlain (p, "master_out", juce::jlimit (-24.0f, 24.0f, c.db));
        // Beyond the parameter's range, as a corrupt host value would arrive.
        p.getParameterTree().getRawParameterValue ("master_out")->store (c.db);
        p.prepareToPlay (hostRate, 256);

        auto audio = constant (4096, 0.01f);
        processInBlocks (p, audio, 256);
        if (c.gain == 0.0)
            EXPECT_EQ (audio.getMagnitude (0, audio.getNumSamples()), 0.0f);
        else
            EXPECT_NEAR (audio.getSample (0, 4000), 0.01 * c.gain, 0.01 * c.gain * 1e-3);
    }
}

TEST (OutputStage, CharacterSmallSignalGainIsTheStagesLinearResponse)
{
    // For a small enough signal (1e-6, where the clip's curvature costs less than 1e-6) the
    // soft clip is linear and the stage is x + w ((1 + B LP) DC - 1): the mix w and push B of
    // each mode show as its gain.
    const double fs2 = 2.0 * hostRate;
    const double a = 1.0 - std::exp (-2.0 * juce::MathConstants<double>::pi * 280.0 / fs2);
    const double r = std::exp (-2.0 * juce::MathConstants<double>::pi * 5.0 / fs2);

    struct Case { int mode; double w, b; };
    const Case cases[] = { { 1, 0.18, 0.025 }, { 2, 0.36, 0.06 } };

    // Measured against mode 0 through the same oversampler, whose own passband ripple is not
    // the subject here.
    const auto measure = [] (int mode, double hz) {
        VornelEQAudioProcessor p;
        setPlain (p, "character_mode", (float) mode);
        p.prepareToPlay (hostRate, 480);
        auto output = sine (1.0, hz, 1.0e-6);
        processInBlocks (p, output, 480);
        const int length = (int) (hostRate / hz * std::floor (0.4 * hz));
        return harmonicAmplitude (output, hz, 1, 24000, length);
    };

    for (double hz : { 60.0, 1000.0 })
    {
        const double clean = measure (0, hz);
        EXPECT_NEAR (clean / 1.0e-6, 1.0, 1e-3) << hz;

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "mode " << c.mode << " at " << hz << " Hz");
            const auto z1 = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / fs2);
            const auto lowpass = a / (1.0 - (1.0 - a) * z1);
            const auto dcBlock = (1.0 - z1) / (1.0 - r * z1);
            const double expected = std::abs (1.0 + c.w * ((1.0 + c.b * lowpass) * dcBlock - 1.0));
            EXPECT_NEAR (measure (c.mode, hz) / clean, expected, 2e-5);
        }
    }
}

TEST (OutputStage, CharacterAddsOddHarmonicsInModeOneAndEvenOnesInModeTwo)
{
    struct Case { int mode; bool even; };
    for (const auto& c : { Case { 0, false }, Case { 1, false }, Case { 2, true } })
    {
        SCOPED_TRACE (c.mode);
        VornelEQAudioProcessor p;
        setPlain (p, "character_mode", (float) c.mode);
        p.prepareToPlay (hostRate, 480);
        auto output = sine (0.5, 1000.0, 0.5);
        processInBlocks (p, output, 480);

        const int from = 9600, length = 9600; // 200 whole periods
        const double fundamental = harmonicAmplitude (output, 1000.0, 1, from, length);
        const double second = harmonicAmplitude (output, 1000.0, 2, from, length) / fundamental;
        const double third = harmonicAmplitude (output, 1000.0, 3, from, length) / fundamental;

        if (c.mode == 0)
            EXPECT_LT (third, 1e-5);
        else
            EXPECT_GT (third, 1e-3); // the soft clip's odd products

        if (c.even)
            EXPECT_GT (second, 1e-3);
        else
            EXPECT_LT (second, 1e-5); // an odd-symmetric curve makes no even products
    }
}

TEST (OutputStage, CharacterBackToCleanRunsOutItsRampThenCostsNothing)
{
    const auto input = sine (0.3, 200.0, 0.5);

    VornelEQAudioProcessor clean, switched;
    setPlain (switched, "character_mode", 2.0f);
    clean.prepareToPlay (hostRate, 240);
    switched.prepareToPlay (hostRate, 240);

    auto cleanOut = input;
    processInBlocks (clean, cleanOut, 240);
    auto switchedOut = input;
    juce::AudioBuffer<float> first (switchedOut.getArrayOfWritePointers(), 2, 0, 4800);
    processInBlocks (switched, first, 240);
    EXPECT_FALSE (switched.isCharacterStageIdle());

    setPlain (switched, "character_mode", 0.0f);
    juce::AudioBuffer<float> rest (switchedOut.getArrayOfWritePointers(), 2, 4800, switchedOut.getNumSamples() - 4800);

    // 20 ms of ramp: 960 host samples, still coloured...
    juce::AudioBuffer<float> ramp (rest.getArrayOfWritePointers(), 2, 0, 960);
    processInBlocks (switched, ramp, 240);
    EXPECT_FALSE (switched.isCharacterStageIdle()); // settled, but its state goes with the next block
    float during = 0.0f;
    for (int i = 4800; i < 4800 + 900; ++i)
        during = juce::jmax (during, std::abs (switchedOut.getSample (0, i) - cleanOut.getSample (0, i)));
    EXPECT_GT (during, 1e-3f);

    // ...then the stage is out of the path: once the oversampler's filters have forgotten it,
    // the output is the clean instance's, bit for bit.
    juce::AudioBuffer<float> after (rest.getArrayOfWritePointers(), 2, 960, rest.getNumSamples() - 960);
    processInBlocks (switched, after, 240);
    EXPECT_TRUE (switched.isCharacterStageIdle());
    for (int i = 4800 + 960 + 480; i < switchedOut.getNumSamples(); ++i)
        ASSERT_EQ (switchedOut.getSample (0, i), cleanOut.getSample (0, i)) << i;
}

TEST (OutputStage, BandSoloFadesOutSwitchesAndFadesInWhileProcessing)
{
    VornelEQAudioProcessor p;
    enableBell (p, 1, 1000.0f, 6.0f, 1.0f);
    p.prepareToPlay (hostRate, 120);
    auto warm = sine (0.1, 440.0, 0.5);
    processInBlocks (p, warm, 120);

    setPlain (p, "band1_solo", 1.0f);
    juce::AudioBuffer<float> block (2, 120);
    juce::MidiBuffer midi;
    const auto input = sine (0.1, 440.0, 0.5);
    auto output = input;

    // Fading out over 240 samples: the bands have not switched yet.
    int committedAt = -1;
    for (int start = 0; start < output.getNumSamples(); start += 120)
    {
        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, 120);
        p.processBlock (view, midi);
        if (committedAt < 0 && p.getCommittedSoloMask() == 1u)
            committedAt = start + 120;
    }
    EXPECT_EQ (committedAt, 240);

    // The end of the fade is silent, the fade back in lasts 240 samples, no step clicks.
    EXPECT_LT (std::abs (output.getSample (0, 239)), 1e-4f);
    const float ownStep = (float) (0.5 * 2.0 * juce::MathConstants<double>::twoPi * 440.0 / hostRate);
    EXPECT_LT (largestStep (output, 0, 1, 1200), ownStep);

    // While bypassed the switch is immediate.
    VornelEQAudioProcessor bypassed;
    enableBell (bypassed, 1, 1000.0f, 6.0f, 1.0f);
    setPlain (bypassed, "global_bypass", 1.0f);
    bypassed.prepareToPlay (hostRate, 120);
    setPlain (bypassed, "band1_solo", 1.0f);
    block.clear();
    bypassed.processBlock (block, midi);
    EXPECT_EQ (bypassed.getCommittedSoloMask(), 1u);
}

TEST (OutputStage, AudioRateParameterChangesStayFiniteAndClickFree)
{
    // Every block the host moves something: gains, frequencies, types, slopes, routing,
    // bypass, solo, character, polarity. The output must stay finite, normal and bounded.
    VornelEQAudioProcessor p;
    for (int band = 1; band <= 12; ++band)
        enableBell (p, band, VornelEQAudioProcessor::getDefaultBandFrequency (band - 1), band % 2 ? 4.0f : -4.0f, 1.0f);
    setPlain (p, "band3_dynamic_enabled", 1.0f);
    setPlain (p, "band3_dynamic_range", -9.0f);
    p.prepareToPlay (hostRate, 64);

    juce::Random random (42);
    const auto input = sine (2.0, 220.0, 0.25);
    auto output = input;
    juce::MidiBuffer midi;
    const char* suffixes[] = { "_gain", "_freq", "_type", "_slope", "_routing", "_q" };

    for (int start = 0, block = 0; start < output.getNumSamples(); start += 64, ++block)
    {
        const int band = 1 + random.nextInt (12);
        auto& param = parameter (p, "band" + juce::String (band) + suffixes[random.nextInt (6)]);
        param.setValueNotifyingHost (random.nextFloat());
        if (block % 50 == 0)
            setPlain (p, "global_bypass", (block / 50) % 2 ? 1.0f : 0.0f);
        if (block % 70 == 0)
            setPlain (p, "band" + juce::String (band) + "_solo", (block / 70) % 2 ? 1.0f : 0.0f);
        if (block % 90 == 0)
            setPlain (p, "character_mode", (float) ((block / 90) % 3));
        if (block % 110 == 0)
            setPlain (p, "global_phase_invert", (block / 110) % 2 ? 1.0f : 0.0f);

        juce::AudioBuffer<float> view (output.getArrayOfWritePointers(), 2, start, juce::jmin (64, output.getNumSamples() - start));
        p.processBlock (view, midi);
    }

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < output.getNumSamples(); ++i)
        {
            const float v = output.getSample (ch, i);
            ASSERT_TRUE (std::isfinite (v)) << i;
            ASSERT_TRUE (v == 0.0f || std::isnormal (v)) << "denormal at " << i;
            ASSERT_LT (std::abs (v), 8.0f) << i;
        }

    // Shape changes restart filters from silence, which may tick but must not burst.
    EXPECT_LT (largestStep (output, 0, 1, output.getNumSamples()), 1.0f);
    EXPECT_LT (largestStep (output, 1, 1, output.getNumSamples()), 1.0f);
}
