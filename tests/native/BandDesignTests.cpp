// Band shapes against their analytic responses. Magnitudes are evaluated with JUCE's own
// coefficient response, not with the design code.
#include <gtest/gtest.h>

#include <cmath>

#include <juce_dsp/juce_dsp.h>

#include "processor/dsp/BandDesign.h"

namespace dsp = vornel::dsp;

namespace
{
// Every helper below defaults to this rate, so the cut test's 0.45·rate limit keeps test points
// under 43.2 kHz.
constexpr double rate = 96000.0; // a 48 kHz host, oversampled twice

double sectionMagnitude (const dsp::Biquad& s, double f, double fs = rate)
{
    // JUCE's constructor takes b0, b1, b2, a0, a1, a2 with the denominator a0 + a1·z⁻¹ + a2·z⁻²,
    // so passing a0 = 1 treats the section as already normalised and reads its a1 and a2 with that
    // sign convention.
    juce::dsp::IIR::Coefficients<double> c (s.b0, s.b1, s.b2, 1.0, s.a1, s.a2);
    return c.getMagnitudeForFrequency (f, fs);
}

double cascadeDb (const dsp::Biquad* sections, int count, double f, double fs = rate)
{
    // Cascaded sections multiply their magnitudes, so their dB values add; sections[0] to
    // sections[count − 1] must all be designed.
    double db = 0.0;
    for (int i = 0; i < count; ++i)
        db += 20.0 * std::log10 (sectionMagnitude (sections[i], f, fs));
    return db;
}

double sectionDb (const dsp::Biquad& s, double f, double fs = rate)
{
    return 20.0 * std::log10 (sectionMagnitude (s, f, fs));
}

// Bilinear-transformed Butterworth of order n prewarped at fc: the exact digital response.
double butterworthDb (bool highPass, double f, double fc, int order, double fs = rate)
{
    // The bilinear transform maps an analogue frequency to tan(πf/fs), so comparing tangents gives
    // the exact digital Butterworth; at f = fc the ratio is 1 and the result is −10·log10(2) =
    // −3.0103 dB.
    const double ratio = std::tan (juce::MathConstants<double>::pi * f / fs) / std::tan (juce::MathConstants<double>::pi * fc / fs);
    // A high-pass mirrors the low-pass response by using 1/ratio; the cut test passes type ==
    // lowCut here, so the lowCut type is checked as the high-pass.
    const double x = highPass ? 1.0 / ratio : ratio;
    return -10.0 * std::log10 (1.0 + std::pow (x, 2.0 * order));
}
} // namespace

TEST (BandDesign, ButterworthQLadder)
{
    // One section: 1/sqrt(2). Twelve sections (144 dB/oct): from ~0.5 out to ~7.6.
    EXPECT_NEAR (dsp::getButterworthQ (2, 0), 0.70710678, 1e-8);
    // Order 24 means twelve sections; index 0 is the lowest Q of the ladder and index 11 the
    // highest, which the loop below requires to rise step by step.
    EXPECT_NEAR (dsp::getButterworthQ (24, 0), 0.50107, 1e-5);
    EXPECT_NEAR (dsp::getButterworthQ (24, 11), 7.6449, 1e-4);
    for (int i = 1; i < 12; ++i)
        EXPECT_GT (dsp::getButterworthQ (24, i), dsp::getButterworthQ (24, i - 1));

    // Slope settings 0 to 4 give 1, 2, 4, 8 and 12 sections; out-of-range settings are clamped, so
    // −1 gives one section and 9 gives twelve.
    const int counts[] = { 1, 2, 4, 8, 12 };
    for (int slope = 0; slope < 5; ++slope)
        EXPECT_EQ (dsp::cutSectionCount (slope), counts[slope]);
    EXPECT_EQ (dsp::cutSectionCount (-1), 1);
    EXPECT_EQ (dsp::cutSectionCount (9), 12);
}

TEST (BandDesign, CutsAreButterworthWithTheirCornerAtMinus3dB)
{
    for (int type : { dsp::lowCut, dsp::highCut })
        for (int slope = 0; slope < 5; ++slope)
            for (double fc : { 40.0, 1000.0, 12000.0 })
            {
                const int count = dsp::cutSectionCount (slope);
                // Each biquad section adds two poles, so the Butterworth order is twice the
                // section count.
                const int order = 2 * count;
                SCOPED_TRACE (testing::Message() << "type " << type << " order " << order << " fc " << fc);

                dsp::Biquad sections[dsp::maxSections];
                dsp::designCut (type, fc, rate, count, sections);

                EXPECT_NEAR (cascadeDb (sections, count, fc), -3.0103, 0.01);

                // The whole curve is the bilinear Butterworth, passband and stopband alike.
                for (double ratio : { 0.25, 0.5, 0.9, 1.1, 2.0, 4.0 })
                {
                    const double f = fc * ratio;
                    // Points above 43.2 kHz or below 5 Hz are left out of the comparison.
                    if (f >= 0.45 * rate || f < 5.0)
                        continue;
                    const double expected = butterworthDb (type == dsp::lowCut, f, fc, order);
                    // Very deep stopband points are skipped: twelve sections cornered at 40 Hz,
                    // checked at 10 Hz, have a ratio near 4 and 4⁴⁸ ≈ 2⁹⁶, about −289 dB.
                    if (expected < -250.0)
                        continue;
                    // The tolerance grows by 1e-4 per dB of depth, so a point at −200 dB is
                    // allowed 0.04 dB.
                    EXPECT_NEAR (cascadeDb (sections, count, f), expected, 0.02 + std::abs (expected) * 1e-4) << "at " << f;
                }
            }
}

TEST (BandDesign, CutSlopesAre12dBPerOctavePerSection)
{
    for (int slope = 0; slope < 5; ++slope)
    {
        const int count = dsp::cutSectionCount (slope);
        dsp::Biquad low[dsp::maxSections], high[dsp::maxSections];
        // The high cut at 20 Hz is measured 16 and 32 times above its corner; the low cut at 8 kHz
        // is measured 8 and 16 times below it, so both pairs lie one octave apart deep in the
        // stopband.
        dsp::designCut (dsp::highCut, 20.0, rate, count, low);
        dsp::designCut (dsp::lowCut, 8000.0, rate, count, high);

        // Far in the stopband each octave costs 6 dB per pole.
        const double lowSlope = cascadeDb (low, count, 320.0) - cascadeDb (low, count, 640.0);
        const double highSlope = cascadeDb (high, count, 1000.0) - cascadeDb (high, count, 500.0);
        // Two poles of 6 dB each give 12 dB per octave per section, and the tolerance is 0.05 dB
        // per section.
        EXPECT_NEAR (lowSlope, 12.0 * count, 0.05 * count) << "slope " << slope;
        EXPECT_NEAR (highSlope, 12.0 * count, 0.05 * count) << "slope " << slope;
    }
}

TEST (BandDesign, ShelvesReachTheirGainAndHalfOfItAtTheCorner)
{
    for (double gain : { -15.0, -3.0, 6.0, 18.0 })
        for (double q : { 0.4, 0.707, 2.0 })
            for (double f : { 200.0, 3000.0 })
            {
                SCOPED_TRACE (testing::Message() << gain << " dB, Q " << q << ", " << f << " Hz");
                const auto low = dsp::designLowShelf (f, rate, q, gain);
                const auto high = dsp::designHighShelf (f, rate, q, gain);

                // A tolerance of 1e-9 demands the exact shelf: the full gain at DC, 0 dB at
                // Nyquist and exactly half the dB gain at the corner; the high shelf mirrors this.
                EXPECT_NEAR (sectionDb (low, 0.0), gain, 1e-9);
                EXPECT_NEAR (sectionDb (low, rate / 2.0), 0.0, 1e-9);
                EXPECT_NEAR (sectionDb (low, f), gain / 2.0, 1e-9);

                EXPECT_NEAR (sectionDb (high, 0.0), 0.0, 1e-9);
                EXPECT_NEAR (sectionDb (high, rate / 2.0), gain, 1e-9);
                EXPECT_NEAR (sectionDb (high, f), gain / 2.0, 1e-9);
            }
}

TEST (BandDesign, BellShapeWidensBoostsAndCompensatesNarrowOnes)
{
    struct Case { double q, gain, expectedQ, expectedGain; };
    // For the first row, Q' = 10·(1 + 0.012·√10) ≈ 10.3795 and G' = 12 + 0.1·log2(0.25·10.3795) ≈
    // 12.1376; the wide row becomes 0.5·1.06 = 0.53 with its gain kept.
    const Case cases[] = {
        { 10.0, 12.0, 10.0 * (1.0 + 0.12 / std::sqrt (10.0)), 12.0 + 0.1 * std::log2 (0.25 * 10.0 * (1.0 + 0.12 / std::sqrt (10.0))) },
        { 0.5, 6.0, 0.5 * 1.06, 6.0 },            // wide: widened by 1 + G/100, no compensation
        { 3.0, 0.1, 3.0, 0.1 },                   // at the threshold: untouched
        { 8.0, -12.0, 8.0, -12.0 },               // cuts are never reshaped
        { 40.0, 24.0, 40.0, 24.0 + 0.1 * std::log2 (10.0) }, // Q' capped at 40
    };

    for (const auto& c : cases)
    {
        const auto shape = dsp::shapeBell (c.q, c.gain);
        EXPECT_NEAR (shape.q, c.expectedQ, 1e-9) << c.q << " / " << c.gain;
        EXPECT_NEAR (shape.gainDb, c.expectedGain, 1e-9) << c.q << " / " << c.gain;
    }

    // The documented example: +12 dB at Q 10 is computed with Q' ≈ 10.38 and G' ≈ 12.14 dB.
    const auto example = dsp::shapeBell (10.0, 12.0);
    EXPECT_NEAR (example.q, 10.38, 0.005);
    EXPECT_NEAR (example.gainDb, 12.14, 0.005);
}

TEST (BandDesign, BellPeaksAtItsShapedGainAndLeavesTheEndsAlone)
{
    for (double gain : { -24.0, -6.0, 3.0, 12.0, 30.0 })
        for (double q : { 0.3, 1.0, 10.0 })
            for (double f : { 50.0, 1000.0, 15000.0 })
            {
                SCOPED_TRACE (testing::Message() << gain << " dB, Q " << q << ", " << f << " Hz");
                const auto bell = dsp::designBell (f, rate, q, gain);
                // The peak is checked against the shaped gain, not the requested one, so a
                // boosting bell peaks slightly above its setting.
                EXPECT_NEAR (sectionDb (bell, f), dsp::shapeBell (q, gain).gainDb, 1e-8);
                EXPECT_NEAR (sectionDb (bell, 0.0), 0.0, 1e-8);
                EXPECT_NEAR (sectionDb (bell, rate / 2.0), 0.0, 1e-8);
            }
}

TEST (BandDesign, BellBandwidthIsMeasuredBetweenHalfGainPoints)
{
    // Between the two frequencies where the bell is at half its dB gain lie
    // 2 asinh(1/(2Q')) / ln 2 octaves, also at high frequencies thanks to the warping term.
    for (double f : { 300.0, 5000.0 })
        for (double q : { 0.7, 2.0, 6.0 })
        {
            // A cut is used because cuts are never reshaped, so the requested Q is the Q' the
            // octave formula needs.
            const double gain = -12.0;
            const auto bell = dsp::designBell (f, rate, q, gain);

            // Bisects in log frequency with the geometric mean; with a −12 dB cut, "outside" means
            // the response is above −6 dB, so below f the lower bound moves up and above f the
            // upper bound moves down.
            const auto halfGainFrequency = [&] (double lo, double hi) {
                for (int i = 0; i < 200; ++i)
                {
                    const double mid = std::sqrt (lo * hi);
                    const bool outside = sectionDb (bell, mid) > gain / 2.0;
                    // Below f the response falls towards the peak as frequency rises.
                    if ((mid < f) == outside)
                        lo = mid;
                    else
                        hi = mid;
                }
                return std::sqrt (lo * hi);
            };

            const double f1 = halfGainFrequency (f / 64.0, f);
            // Both searches span six octaves from f, and the upper one is kept just below Nyquist.
            const double f2 = halfGainFrequency (f, juce::jmin (f * 64.0, rate * 0.4999));
            // For Q = 2, asinh(0.25) ≈ 0.2475 gives 2·0.2475/ln 2 ≈ 0.714 octaves, and 2 % of that
            // is allowed.
            const double expectedOctaves = 2.0 * std::asinh (1.0 / (2.0 * q)) / std::log (2.0);
            EXPECT_NEAR (std::log2 (f2 / f1), expectedOctaves, expectedOctaves * 0.02) << f << " Hz, Q " << q;
        }
}

TEST (BandDesign, BellCacheReusesTrigonometryOnlyForTheSameInputs)
{
    dsp::BellCache cache;
    const auto first = dsp::designBell (1000.0, rate, 2.0, 6.0, &cache);
    // Designing with a cache records the frequency and rate the stored trigonometry belongs to.
    EXPECT_EQ (cache.f, 1000.0);
    EXPECT_EQ (cache.rate, rate);

    // Same shape from the cache: identical coefficients; a new frequency recomputes.
    const auto again = dsp::designBell (1000.0, rate, 2.0, 6.0, &cache);
    // Exact equality shows that the same inputs reuse the cached values rather than computing
    // slightly different coefficients.
    EXPECT_EQ (again.b0, first.b0);
    EXPECT_EQ (again.a2, first.a2);

    const auto moved = dsp::designBell (2000.0, rate, 2.0, 6.0, &cache);
    EXPECT_EQ (cache.f, 2000.0);
    EXPECT_NEAR (sectionDb (moved, 2000.0), 6.0, 1e-9);
}

TEST (BandDesign, SoloListenBandPassPeaksAtItsMakeupGain)
{
    struct Case { double q, makeupDb; };
    // Makeup is 10·log10(Q/0.7071) clamped to 0 … 4.5 dB: Q = 1 gives ≈ 1.505 dB, Q = 2 would give
    // ≈ 4.515 dB and is capped, and Q = 0.3 would be negative, so it stays 0.
    const Case cases[] = {
        { 0.70710677, 0.0 },          // a soloed cut: no makeup
        { 0.3, 0.0 },                 // wide bands never get quieter
        { 1.0, 10.0 * std::log10 (1.0 / 0.7071067811865475) },
        { 2.0, 4.5 },                 // capped
        { 40.0, 4.5 },
    };

    for (const auto& c : cases)
    {
        EXPECT_NEAR (dsp::soloListenMakeupDb (c.q), c.makeupDb, 1e-6) << c.q;
        for (double f : { 100.0, 4000.0 })
        {
            const auto bp = dsp::designSoloListen (f, rate, c.q);
            EXPECT_NEAR (sectionDb (bp, f), c.makeupDb, 1e-8) << c.q << " at " << f;
            // The band-pass has zeros at DC and Nyquist, so both ends are numerically silent.
            EXPECT_LT (sectionMagnitude (bp, 0.0), 1e-12);
            EXPECT_LT (sectionMagnitude (bp, rate / 2.0), 1e-12);
        }
    }
}

TEST (BandDesign, DetectorIsAUnityBandPassAtQOneAndAHalf)
{
    const auto detector = dsp::designDetectorBandPass (2000.0, rate);
    EXPECT_NEAR (sectionDb (detector, 2000.0), 0.0, 1e-9);

    // -3 dB points of a constant-peak band-pass lie f/Q apart (in warped frequency).
    const double w0 = std::tan (juce::MathConstants<double>::pi * 2000.0 / rate);
    const double half = w0 / (2.0 * 1.5);
    const double upper = std::atan (half + std::sqrt (half * half + w0 * w0)) * rate / juce::MathConstants<double>::pi;
    EXPECT_NEAR (sectionDb (detector, upper), -3.0103, 0.05);
}

TEST (BandDesign, AutomaticTimingFollowsFrequencyQAndRange)
{
    struct Case { double f, q, range, attackMs, releaseMs; };
    // Worked by hand from the timing rules.
    const Case cases[] = {
        { 1000.0, 1.0, -6.0, 7.906273, 145.851625 },
        { 20.0, 0.5, 18.0, 19.926, 373.75 },       // boost: slower on both
        { 20000.0, 40.0, -24.0, 1.0, 75.4 },       // attack floor
        { 10.0, 0.707, 0.0, 17.836987, 230.0 },    // below 20 Hz counts as 20 Hz
        { 100.0, 0.3, 3.0, 18.506333, 249.277507 },
        { 5000.0, 4.0, -12.0, 3.526075, 111.021727 },
    };

    for (const auto& c : cases)
    {
        // Each row checks both times to 1e-5 ms against its hand-worked values, covering the 1 ms
        // attack floor, the 20 Hz lower clamp and the slower timing for boosts.
        const auto t = dsp::automaticAttackRelease (c.f, c.q, c.range);
        EXPECT_NEAR (t.attackMs, c.attackMs, 1e-5) << c.f << " Hz, Q " << c.q << ", " << c.range << " dB";
        EXPECT_NEAR (t.releaseMs, c.releaseMs, 1e-5) << c.f << " Hz, Q " << c.q << ", " << c.range << " dB";
    }
}
