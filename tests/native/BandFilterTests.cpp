// The processor's bands: parameters in, smoothed sections out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;
namespace dsp = vornel::dsp;

namespace
{
// Feeds silent blocks of blockSize to processBlock so that only parameter reads, smoothers and
// state move. The loop rounds up to whole blocks: hostSamples 64 with the default size is one
// block, and 1140 in blocks of 60 is 19.
void processBlocks (VornelEQAudioProcessor& p, int hostSamples, int blockSize = 64)
{
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int done = 0; done < hostSamples; done += blockSize)
    {
        // processBlock works in place, so each block is cleared again; otherwise the previous
        // output would be fed back in.
        block.clear();
        p.processBlock (block, midi);
    }
}

/** Magnitude in dB of a band's active sections at f, from the coefficients it runs with. */
double bandDb (const VornelEQAudioProcessor& p, int band, double f)
{
    // Sums each active section's magnitude in dB, which is the cascade's product of magnitudes.
    // Sections are evaluated at twice the host rate because the bands run at that processing rate:
    // a 48 kHz host designs at 96 kHz.
    const auto& filter = p.getBandFilter (band);
    double db = 0.0;
    for (int s = 0; s < filter.sectionCount; ++s)
        db += 20.0 * std::log10 (filter.sectionCoefficients[(size_t) s]->getMagnitudeForFrequency (f, 2.0 * p.getCurrentSampleRate()));
    return db;
}

// One band's settings for enable; number is 1-based while the processor's getters are 0-based, so
// band 3 is read back as index 2.
struct Band
{
    int number; // 1 … 12
    float freq, gain, q;
    int type, slope = 1;
};

// Writes every shape parameter and clears bypass. Tests call it before prepareToPlay so the
// prepared sections already reflect these values.
void enable (VornelEQAudioProcessor& p, const Band& b)
{
    const auto id = [&] (int k) { return vornel::params::bandParamId (b.number, k); };
    setPlain (p, id (vornel::params::Freq), b.freq);
    setPlain (p, id (vornel::params::Gain), b.gain);
    setPlain (p, id (vornel::params::Q), b.q);
    setPlain (p, id (vornel::params::Type), (float) b.type);
    setPlain (p, id (vornel::params::Slope), (float) b.slope);
    setPlain (p, id (vornel::params::Bypass), 0.0f);
}

// Copies the first five raw coefficients, b0, b1, b2, a1, a2, so that two bands can be compared
// exactly as arrays.
std::array<double, 5> coefficientsOf (const VornelEQAudioProcessor& p, int band, int section)
{
    const auto* c = p.getBandFilter (band).sectionCoefficients[(size_t) section]->getRawCoefficients();
    return { c[0], c[1], c[2], c[3], c[4] };
}
} // namespace

TEST (BandFilters, PreparedBandsMatchTheirParametersAtOnce)
{
    VornelEQAudioProcessor p;
    enable (p, { 3, 1000.0f, 12.0f, 10.0f, dsp::peak });
    enable (p, { 5, 250.0f, -6.0f, 0.707f, dsp::lowShelf });
    enable (p, { 9, 80.0f, 0.0f, 3.0f, dsp::lowCut, 4 });
    // Bands 3, 5 and 9 are read back below as indices 2, 4 and 8.
    p.prepareToPlay (48000.0, 256);

    // +12 dB at Q 10 is computed as Q' ≈ 10.38 and 12.14 dB.
    EXPECT_NEAR (bandDb (p, 2, 1000.0), 12.1376, 1e-3);
    // A shelf is at half its gain at its corner frequency: -3 of -6 dB. Far below the corner, at 5
    // Hz, it reaches the full -6 dB.
    EXPECT_NEAR (bandDb (p, 4, 250.0), -3.0, 1e-6);
    EXPECT_NEAR (bandDb (p, 4, 5.0), -6.0, 0.01);
    // Slope 4 on a cut builds twelve sections, and the cascade is still -3.01 dB at the corner.
    EXPECT_EQ (p.getBandFilter (8).sectionCount, 12);
    EXPECT_NEAR (bandDb (p, 8, 80.0), -3.0103, 0.01);

    ASSERT_EQ (p.getActiveBandCount(), 3);
    EXPECT_EQ (p.getActiveBand (0), 2);
    EXPECT_EQ (p.getActiveBand (1), 4);
    EXPECT_EQ (p.getActiveBand (2), 8);
    // Nothing is moving right after prepare, so the processor stays out of sub-block mode.
    EXPECT_FALSE (p.isSubBlockMode());
}

TEST (BandFilters, EquivalentParametersGiveIdenticalSections)
{
    struct Case { const char* what; Band a, b; };
    const Case cases[] = {
        { "type 6 is a bell", { 1, 700.0f, 5.0f, 2.0f, 2 }, { 1, 700.0f, 5.0f, 2.0f, 6 } },
        { "type 5 is a bell", { 1, 700.0f, -5.0f, 2.0f, 2 }, { 1, 700.0f, -5.0f, 2.0f, 5 } },
        { "Q does nothing to a low cut", { 1, 700.0f, 0.0f, 0.1f, 0, 2 }, { 1, 700.0f, 0.0f, 30.0f, 0, 2 } },
        { "Q does nothing to a high cut", { 1, 700.0f, 0.0f, 0.1f, 4, 3 }, { 1, 700.0f, 0.0f, 30.0f, 4, 3 } },
        { "gain does nothing to a cut", { 1, 700.0f, -20.0f, 1.0f, 4, 0 }, { 1, 700.0f, 20.0f, 1.0f, 4, 0 } },
        { "slope does nothing to a bell", { 1, 700.0f, 3.0f, 1.0f, 2, 0 }, { 1, 700.0f, 3.0f, 1.0f, 2, 4 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VornelEQAudioProcessor a, b;
        enable (a, c.a);
        enable (b, c.b);
        a.prepareToPlay (48000.0, 128);
        b.prepareToPlay (48000.0, 128);

        // The section counts must match before the loop below indexes both bands by the same
        // section numbers.
        ASSERT_EQ (a.getBandFilter (0).sectionCount, b.getBandFilter (0).sectionCount);
        for (int s = 0; s < a.getBandFilter (0).sectionCount; ++s)
            EXPECT_EQ (coefficientsOf (a, 0, s), coefficientsOf (b, 0, s)) << "section " << s;
    }
}

TEST (BandFilters, FrequencyIsClampedToTheAudibleRangeAndBelowNyquist)
{
    // The clamp is min(20 kHz, 0.49 × processing rate) and at least 20 Hz. A 16 kHz host runs at
    // 32 kHz, and 0.49 × 32000 = 15680.
    struct Case { double hostRate; float frequency; double expected; };
    const Case cases[] = {
        { 48000.0, 30000.0f, 20000.0 },  // beyond the parameter's range
        { 22050.0, 20000.0f, 20000.0 },  // 0.49 × 44.1 kHz = 21.6 kHz: 20 kHz still applies
        { 16000.0, 20000.0f, 15680.0 },  // 0.49 × 32 kHz
        { 48000.0, 5.0f, 20.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.hostRate << " Hz host, " << c.frequency << " Hz");
        VornelEQAudioProcessor p;
        enable (p, { 1, 1000.0f, 9.0f, 1.0f, dsp::peak });
        // Written past the parameter's own range, as a corrupt host value would arrive.
        p.getParameterTree().getRawParameterValue ("band1_freq")->store (c.frequency);
        p.prepareToPlay (c.hostRate, 64);

        // The bell peaks where the clamped frequency is.
        const double peak = dsp::shapeBell (1.0, 9.0).gainDb;
        EXPECT_NEAR (bandDb (p, 0, c.expected), peak, 1e-6);
    }
}

// Each non-finite value must be replaced by its default: frequency 1000 Hz, gain 0 dB, Q 0.707 and
// a bell type. A 0 dB bell is flat, so the band measures 0 dB at 1 kHz.
TEST (BandFilters, NonFiniteParametersFallBackToDefaults)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    VornelEQAudioProcessor p;
    enable (p, { 1, 1000.0f, 6.0f, 2.0f, dsp::peak });
    auto& tree = p.getParameterTree();
    tree.getRawParameterValue ("band1_freq")->store (nan);
    tree.getRawParameterValue ("band1_gain")->store (inf);
    tree.getRawParameterValue ("band1_q")->store (nan);
    tree.getRawParameterValue ("band1_type")->store (nan);
    p.prepareToPlay (48000.0, 64);
    // One block lets the processor read the corrupted parameters into its smoothers.
    processBlocks (p, 64);

    const auto& sm = p.getBandSmoothers (0);
    EXPECT_EQ (sm.frequency.getTargetValue(), 1000.0);
    EXPECT_EQ (sm.gain.getTargetValue(), 0.0);
    EXPECT_NEAR (sm.q.getTargetValue(), 0.707, 1e-6);
    EXPECT_EQ (p.getBandFilter (0).type, dsp::peak);
    EXPECT_NEAR (bandDb (p, 0, 1000.0), 0.0, 1e-9);
    for (double v : coefficientsOf (p, 0, 0))
        EXPECT_TRUE (std::isfinite (v));
}

TEST (BandFilters, GainScaleScalesEveryGainFromFlatToDouble)
{
    // Expected gain is gain × scale / 100, limited to ±60 dB. For example, 50 % of -12 dB is -6
    // dB, and 200 % of -30 dB is clamped to -60 dB.
    struct Case { float scalePercent; float gain; double expectedDb; };
    const Case cases[] = {
        { 0.0f, 30.0f, 0.0 },
        { 50.0f, -12.0f, -6.0 },
        { 200.0f, 30.0f, dsp::shapeBell (0.707, 60.0).gainDb }, // +60 dB, the largest static gain
        { 200.0f, -30.0f, -60.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.scalePercent << " % of " << c.gain << " dB");
        VornelEQAudioProcessor p;
        enable (p, { 2, 500.0f, c.gain, 0.707f, dsp::peak });
        enable (p, { 4, 500.0f, c.gain, 0.707f, dsp::highShelf });
        setPlain (p, "gain_scale", c.scalePercent);
        p.prepareToPlay (48000.0, 64);

        EXPECT_NEAR (bandDb (p, 1, 500.0), c.expectedDb, 1e-6);
        // 47 kHz lies close to the 48 kHz processing Nyquist, where the high shelf has reached its
        // whole scaled gain.
        EXPECT_NEAR (bandDb (p, 3, 47000.0), juce::jlimit (-60.0, 60.0, (double) c.gain * c.scalePercent / 100.0), 0.05);
    }
}

TEST (BandFilters, GainScaleChangesRampAllBandsTogether)
{
    VornelEQAudioProcessor p;
    enable (p, { 1, 1000.0f, 12.0f, 1.0f, dsp::peak });
    p.prepareToPlay (48000.0, 64);

    setPlain (p, "gain_scale", 50.0f);
    // After one block the scale is still ramping from 1 toward 0.5, and this ramp alone puts the
    // processor in sub-block mode.
    processBlocks (p, 64);
    EXPECT_TRUE (p.isSubBlockMode());
    EXPECT_GT (p.getGainScale(), 0.5);
    EXPECT_LT (p.getGainScale(), 1.0);

    // 20 ms of scale ramp, then the band's own 50 ms gain ramp.
    processBlocks (p, (int) (0.08 * 48000.0) + 64);
    EXPECT_EQ (p.getGainScale(), 0.5);
    EXPECT_NEAR (bandDb (p, 0, 1000.0), dsp::shapeBell (1.0, 6.0).gainDb, 1e-9);
    EXPECT_FALSE (p.isSubBlockMode());
}

TEST (BandFilters, FrequencyGlidesGeometricallyOverFiftyMilliseconds)
{
    VornelEQAudioProcessor p;
    enable (p, { 1, 1000.0f, 6.0f, 1.0f, dsp::peak });
    p.prepareToPlay (48000.0, 60);

    setPlain (p, "band1_freq", 4000.0f);
    // The ramp is counted in processing samples. Each 60-sample host block advances it by 120 of
    // the 4800.
    const int ramp = (int) std::floor (0.05 * 96000.0); // 4800 processing samples
    const auto& sm = p.getBandSmoothers (0).frequency;

    // One host block of 60 = 120 processing samples in.
    processBlocks (p, 60, 60);
    // The glide is geometric: f = 1000 × 4^(n / 4800). After 120 samples that is about 1017.5 Hz.
    EXPECT_NEAR (sm.getCurrentValue(), 1000.0 * std::pow (4.0, 120.0 / ramp), 1e-6);

    // Half way in time is half way in octaves.
    processBlocks (p, ramp / 4 - 60, 60);
    EXPECT_NEAR (sm.getCurrentValue(), 2000.0, 1e-6);
    EXPECT_TRUE (sm.isMoving());

    // And it lands exactly, then everything rests.
    processBlocks (p, ramp / 4, 60);
    EXPECT_EQ (sm.getCurrentValue(), 4000.0);
    EXPECT_FALSE (sm.isMoving());
    EXPECT_NEAR (bandDb (p, 0, 4000.0), dsp::shapeBell (1.0, 6.0).gainDb, 1e-9);
    // The block after the smoother has stopped is the one that leaves sub-block mode.
    processBlocks (p, 60, 60);
    EXPECT_FALSE (p.isSubBlockMode());
}

TEST (BandFilters, ShapeChangesClearSectionHistoryButValueChangesKeepIt)
{
    struct Case { const char* id; float value; bool clears; };
    const Case cases[] = {
        { "band1_gain", -3.0f, false },
        { "band1_freq", 3000.0f, false },
        { "band1_q", 4.0f, false },
        { "band1_type", 1.0f, true },
        { "band1_slope", 3.0f, true },
        { "band1_routing", 2.0f, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        VornelEQAudioProcessor p;
        enable (p, { 1, 1000.0f, 6.0f, 1.0f, dsp::peak });
        p.prepareToPlay (48000.0, 64);

        // Give the first section some history, then change a parameter.
        auto& section = p.getBandFilter (0).sectionFilters[0][0];
        // Sixteen unit samples leave non-zero state in this filter.
        for (int i = 0; i < 16; ++i)
            section.processSample (1.0);
        // The band pipeline keeps its own copy of the history.
        auto& history = p.getBandFilter (0).sectionHistory[0];
        // The pipeline history is set by hand, because the pipeline keeps its own state apart from
        // the filter objects.
        history.s1[0] = history.s1[1] = 1.0;

        setPlain (p, c.id, c.value);
        processBlocks (p, 64);

        // With zero input, any output comes only from the remaining history.
        const bool historyLeft = section.processSample (0.0) != 0.0;
        EXPECT_EQ (historyLeft, ! c.clears);
        EXPECT_EQ (! history.isClear(), ! c.clears);
    }
}

TEST (BandFilters, BypassingABandClearsItsHistoryAndDropsItFromTheLists)
{
    VornelEQAudioProcessor p;
    enable (p, { 1, 1000.0f, 6.0f, 1.0f, dsp::peak });
    enable (p, { 2, 3000.0f, 6.0f, 1.0f, dsp::peak });
    p.prepareToPlay (48000.0, 64);
    ASSERT_EQ (p.getActiveBandCount(), 2);

    // One impulse gives this section state that the bypass must clear.
    auto& section = p.getBandFilter (0).sectionFilters[1][0];
    section.processSample (1.0);
    setPlain (p, "band1_bypass", 1.0f);
    processBlocks (p, 64);

    // After the bypass, a zero input gives a zero output, so the history was cleared.
    EXPECT_EQ (section.processSample (0.0), 0.0);
    ASSERT_EQ (p.getActiveBandCount(), 1);
    // Only band 2, at index 1, is left in the active list.
    EXPECT_EQ (p.getActiveBand (0), 1);
    const auto telemetry = p.getBandTelemetry (0);
    // The bypassed band's telemetry returns to 0 dB of dynamic gain and a -120 dB detector floor.
    EXPECT_EQ (telemetry.dynamicGainDb, 0.0f);
    EXPECT_EQ (telemetry.detectorDb, -120.0f);
}

TEST (BandFilters, DynamicListHoldsActiveDynamicBellsAndShelvesOnly)
{
    // A band is dynamic only if it is a bell or shelf, is enabled, has a non-zero range and is not
    // bypassed. Every case below breaks exactly one of these conditions.
    struct Case { const char* what; int type; float range; bool enabled, bypassed, dynamic; };
    const Case cases[] = {
        { "dynamic bell", dsp::peak, -6.0f, true, false, true },
        { "dynamic shelf", dsp::highShelf, 3.0f, true, false, true },
        { "no range", dsp::peak, 0.0f, true, false, false },
        { "not enabled", dsp::peak, -6.0f, false, false, false },
        { "cut", dsp::lowCut, -6.0f, true, false, false },
        { "bypassed", dsp::peak, -6.0f, true, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        VornelEQAudioProcessor p;
        enable (p, { 7, 1000.0f, 0.0f, 1.0f, c.type });
        setPlain (p, "band7_dynamic_range", c.range);
        setPlain (p, "band7_dynamic_enabled", c.enabled ? 1.0f : 0.0f);
        setPlain (p, "band7_bypass", c.bypassed ? 1.0f : 0.0f);
        p.prepareToPlay (48000.0, 64);
        processBlocks (p, 64);

        EXPECT_EQ (p.getDynamicBandCount(), c.dynamic ? 1 : 0);
        if (c.dynamic)
        {
            // Band 7 is reported as index 6.
            EXPECT_EQ (p.getDynamicBand (0), 6);
            EXPECT_TRUE (p.isSubBlockMode()); // dynamics move every block
        }
    }
}

TEST (BandFilters, DynamicTimingComesFromParametersOrTheAutomaticRule)
{
    // The dynamics run at the processing rate, twice the 48 kHz host rate.
    const double fs2 = 96000.0;
    for (bool automatic : { false, true })
    {
        SCOPED_TRACE (automatic ? "automatic" : "manual");
        VornelEQAudioProcessor p;
        enable (p, { 3, 1000.0f, 0.0f, 1.0f, dsp::peak });
        setPlain (p, "band3_dynamic_enabled", 1.0f);
        setPlain (p, "band3_dynamic_range", -6.0f);
        setPlain (p, "band3_dynamic_attack", 12.0f);
        setPlain (p, "band3_dynamic_release", 250.0f);
        setPlain (p, "band3_dynamic_auto", automatic ? 1.0f : 0.0f);
        p.prepareToPlay (48000.0, 64);

        const auto& band = p.getBandFilter (2);
        // The automatic rule at 1 kHz, Q 1, -6 dB: 7.906 ms and 145.85 ms (worked by hand).
        const double attackMs = automatic ? 7.906273 : 12.0;
        const double releaseMs = automatic ? 145.851625 : 250.0;
        EXPECT_NEAR (band.attackMsUsed, attackMs, 1e-4);
        EXPECT_NEAR (band.releaseMsUsed, releaseMs, 1e-4);
        // The one-pole coefficient is exp(-1 / (ms × 0.001 × 96000)). For the manual 12 ms attack
        // that is exp(-1/1152).
        EXPECT_FLOAT_EQ (band.attackCoefficient, (float) std::exp (-1.0 / (0.001 * attackMs * fs2)));
        EXPECT_FLOAT_EQ (band.releaseCoefficient, (float) std::exp (-1.0 / (0.001 * releaseMs * fs2)));

        // The detector listens at the band's frequency.
        EXPECT_FLOAT_EQ (band.detectorFrequency, 1000.0f);
        // The detector filter has unity gain at the band frequency, so a tone there is measured at
        // its own level.
        EXPECT_NEAR (band.detectorCoefficients->getMagnitudeForFrequency (1000.0, fs2), 1.0, 1e-9);
    }
}
