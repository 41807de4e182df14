// The native response curve against closed-form responses: every filter here is a bilinear
// transform prewarped at its frequency, so its digital magnitude is the analog prototype's at
// Omega = tan(pi f / R) / tan(pi F / R). None of the expectations use the design code.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;
using namespace vornel::params;
namespace dsp = vornel::dsp;

namespace
{
constexpr double hostRate = 48000.0;
constexpr double rate = 2.0 * hostRate; // the processing rate the curve is drawn at
constexpr double pi = 3.14159265358979323846;

double warped (double f, double corner, double fs = rate) { return std::tan (pi * f / fs) / std::tan (pi * corner / fs); }

double butterworthDb (bool highPass, double f, double corner, int order)
{
    const double w = warped (f, corner);
    const double x = highPass ? 1.0 / w : w;
    return -10.0 * std::log10 (1.0 + std::pow (x, 2.0 * order));
}

/** Peaking bell with the bandwidth-form alpha, at its widened Q' and compensated gain G'. */
double bellDb (double f, double corner, double qPrime, double gainPrimeDb, double fs = rate)
{
    const double w0 = 2.0 * pi * corner / fs;
    const double bw = 2.0 * std::asinh (1.0 / (2.0 * qPrime)) / std::log (2.0);
    const double alpha = std::sin (w0) * std::sinh (std::log (2.0) / 2.0 * bw * w0 / std::sin (w0));
    const double analogQ = std::sin (w0) / (2.0 * alpha);
    const double A = std::pow (10.0, gainPrimeDb / 40.0);
    const double w = warped (f, corner, fs);
    const double real = (1.0 - w * w) * (1.0 - w * w);
    return 10.0 * std::log10 ((real + std::pow (w * A / analogQ, 2.0)) / (real + std::pow (w / (A * analogQ), 2.0)));
}

double bandPassDb (double f, double corner, double q, double makeupDb)
{
    const double w = warped (f, corner);
    const double x = w / q;
    return makeupDb + 10.0 * std::log10 (x * x / ((1.0 - w * w) * (1.0 - w * w) + x * x));
}

using Settings = std::initializer_list<std::pair<int, float>>;

/** Band `number` switched on with the given parameter values. */
void setBand (VornelEQAudioProcessor& p, int number, Settings settings)
{
    setPlain (p, bandParamId (number, Bypass), 0.0f);
    for (const auto& [k, value] : settings)
        setPlain (p, bandParamId (number, k), value);
}

std::vector<double> curveOf (const VornelEQAudioProcessor& p, int points)
{
    std::vector<double> db;
    for (const auto& v : p.buildNativeResponseCurve (points))
        db.push_back ((double) v);
    return db;
}

/** Every point of the curve against expected(f), within tolerance dB. */
void expectCurve (const std::vector<double>& curve, const std::function<double (double)>& expected, double tolerance)
{
    const int n = (int) curve.size();
    for (int i = 0; i < n; ++i)
    {
        const double f = dsp::responseCurveFrequency (i, n);
        EXPECT_NEAR (curve[(size_t) i], expected (f), tolerance) << "at " << f << " Hz (point " << i << ")";
    }
}

int nearestPoint (double f, int n)
{
    return (int) std::lround (std::log10 (f / 20.0) / 3.0 * (n - 1));
}

struct Prepared
{
    explicit Prepared (double sampleRate = hostRate) { p.prepareToPlay (sampleRate, 256); }
    ~Prepared() { p.releaseResources(); }
    VornelEQAudioProcessor p;
};
} // namespace

TEST (ResponseCurve, PointCountIsClampedAndLogSpacedOverTheAudibleRange)
{
    Prepared x;
    const std::pair<int, int> counts[] = { { -5, 32 }, { 0, 32 }, { 10, 32 }, { 32, 32 }, { 33, 33 },
                                           { 128, 128 }, { 512, 512 }, { 513, 512 }, { 1000, 512 } };
    for (const auto& [asked, expected] : counts)
        EXPECT_EQ (x.p.buildNativeResponseCurve (asked).size(), expected) << "asked for " << asked;

    for (int n : { 32, 128, 512 })
    {
        EXPECT_NEAR (dsp::responseCurveFrequency (0, n), 20.0, 1e-9);
        EXPECT_NEAR (dsp::responseCurveFrequency (n - 1, n), 20000.0, 1e-7);
        const double step = std::pow (1000.0, 1.0 / (n - 1));
        for (int i = 1; i < n; ++i)
            EXPECT_NEAR (dsp::responseCurveFrequency (i, n) / dsp::responseCurveFrequency (i - 1, n), step, 1e-12);
    }
}

TEST (ResponseCurve, FlatWhenEveryBandIsBypassed)
{
    Prepared x;
    setBand (x.p, 3, { { Freq, 1000.0f }, { Gain, 12.0f }, { Type, 2.0f } });
    setBand (x.p, 4, { { Freq, 300.0f }, { Type, 0.0f }, { Slope, 4.0f } });
    setPlain (x.p, bandParamId (3, Bypass), 1.0f);
    setPlain (x.p, bandParamId (4, Bypass), 1.0f);

    for (double v : curveOf (x.p, 128))
        EXPECT_EQ (v, 0.0);
}

TEST (ResponseCurve, BellIsThePeakingResponseOfItsScaledGain)
{
    // +6 dB at 1 kHz, Q 1, under several gain scales. A boost of G widens Q 1 to 1 + 0.01 G;
    // below Q' 4 the gain is not compensated.
    struct Case { float gainScale; double gainDb; };
    const Case cases[] = { { 100.0f, 6.0 }, { 200.0f, 12.0 }, { 50.0f, 3.0 }, { 0.0f, 0.0 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "gain scale " << c.gainScale);
        Prepared x;
        setPlain (x.p, "gain_scale", c.gainScale);
        setBand (x.p, 1, { { Freq, 1000.0f }, { Gain, 6.0f }, { Q, 1.0f }, { Type, 2.0f } });

        const double qPrime = c.gainDb > 0.1 ? 1.0 + 0.01 * c.gainDb : 1.0;
        const auto curve = curveOf (x.p, 512);
        expectCurve (curve, [&] (double f) { return bellDb (f, 1000.0, qPrime, c.gainDb); }, 1e-6);

        EXPECT_NEAR (curve[(size_t) nearestPoint (1000.0, 512)], c.gainDb, 0.01);
        EXPECT_NEAR (curve.front(), 0.0, 0.02);
        EXPECT_NEAR (curve.back(), 0.0, 0.1);
    }
}

TEST (ResponseCurve, CutsAreButterworthOfTheirSlopesOrder)
{
    // Slopes 0 … 3 are 2, 4, 8 and 16 poles: 12, 24, 48 and 96 dB per octave.
    for (int type : { 0, 4 })
        for (int slope = 0; slope < 4; ++slope)
        {
            const bool highPass = type == 0;
            const int order = 2 << slope;
            SCOPED_TRACE (testing::Message() << (highPass ? "high-pass" : "low-pass") << " of order " << order);

            // The corner sits on a point of the curve (to the parameter's 0.01 Hz) to read -3 dB there.
            const int n = 512;
            const int cornerPoint = highPass ? 300 : 200;
            const double corner = std::round (dsp::responseCurveFrequency (cornerPoint, n) * 100.0) / 100.0;

            Prepared x;
            setBand (x.p, 5, { { Freq, (float) corner }, { Type, (float) type }, { Slope, (float) slope }, { Q, 9.0f } });
            const auto curve = curveOf (x.p, n);

            const double fc = (double) (float) corner;
            // Up to a few 1e-5 dB come from the section Qs being held in single precision.
            const int points = (int) curve.size();
            for (int i = 0; i < points; ++i)
            {
                const double f = dsp::responseCurveFrequency (i, points);
                const double expected = juce::jmax (-240.0, butterworthDb (highPass, f, fc, order));
                EXPECT_NEAR (curve[(size_t) i], expected, 1e-4) << "at " << f << " Hz";
            }
            EXPECT_NEAR (curve[(size_t) cornerPoint], -3.0103, 0.002);

            // In the stop band the fall is 6 dB per octave per pole: measured over the octave
            // from 4 to 8 times away from the corner, or 2 to 4 for the steepest, which would
            // reach the -240 dB floor further out. The bilinear warp steepens the low-pass by
            // under half a percent up there.
            const double far = order <= 8 ? 8.0 : 4.0;
            const int a = highPass ? nearestPoint (fc / far, n) : nearestPoint (fc * far / 2.0, n);
            const int b = highPass ? nearestPoint (fc / far * 2.0, n) : nearestPoint (fc * far, n);
            const double octaves = std::log2 (dsp::responseCurveFrequency (b, n) / dsp::responseCurveFrequency (a, n));
            const double perOctave = (curve[(size_t) b] - curve[(size_t) a]) / octaves;
            EXPECT_NEAR (std::abs (perOctave), 6.0 * order, 0.06 * order);
        }
}

TEST (ResponseCurve, WallsSilenceTheirStopBandOutright)
{
    // A high-pass wall at 100 Hz and a low-pass wall at 5 kHz around a +6 dB bell. Between
    // them each wall is its 24-pole Butterworth.
    Prepared x;
    setBand (x.p, 1, { { Freq, 1000.0f }, { Gain, 6.0f }, { Q, 1.0f }, { Type, 2.0f } });
    setBand (x.p, 2, { { Freq, 100.0f }, { Type, 0.0f }, { Slope, 4.0f } });
    setBand (x.p, 3, { { Freq, 5000.0f }, { Type, 4.0f }, { Slope, 4.0f } });

    const auto curve = curveOf (x.p, 256);
    expectCurve (curve, [] (double f) {
        if (f < 100.0 || f > 5000.0)
            return -240.0;
        return juce::jmax (-240.0, bellDb (f, 1000.0, 1.06, 6.0) + butterworthDb (true, f, 100.0, 24) + butterworthDb (false, f, 5000.0, 24));
    }, 1e-6);

    // Exactly the floor, not merely far down, on every point below the high-pass wall.
    int silenced = 0;
    for (int i = 0; i < 256; ++i)
    {
        if (dsp::responseCurveFrequency (i, 256) >= 100.0)
            break;
        EXPECT_EQ (curve[(size_t) i], -240.0) << "point " << i;
        ++silenced;
    }
    EXPECT_EQ (silenced, 60); // 20 … 100 Hz spans log10(5) / 3 x 255 = 59.4 steps: points 0 … 59
}

TEST (ResponseCurve, BandsAddInDecibels)
{
    // A boost and a cut: the cut is neither widened nor compensated.
    Prepared x;
    setBand (x.p, 2, { { Freq, 1000.0f }, { Gain, 6.0f }, { Q, 1.0f }, { Type, 2.0f } });
    setBand (x.p, 9, { { Freq, 3000.0f }, { Gain, -4.0f }, { Q, 2.0f }, { Type, 6.0f } });

    expectCurve (curveOf (x.p, 256), [] (double f) { return bellDb (f, 1000.0, 1.06, 6.0) + bellDb (f, 3000.0, 2.0, -4.0); }, 1e-6);
}

TEST (ResponseCurve, IsolateSoloDrawsOnlyTheSoloedBandsAsListenFilters)
{
    Prepared x;
    setBand (x.p, 1, { { Freq, 1000.0f }, { Gain, 6.0f }, { Q, 1.0f }, { Type, 2.0f } });
    setBand (x.p, 2, { { Freq, 200.0f }, { Type, 0.0f }, { Slope, 2.0f }, { Q, 5.0f } });
    setBand (x.p, 3, { { Freq, 5000.0f }, { Gain, 12.0f }, { Q, 1.0f }, { Type, 2.0f } });
    const auto unsoloed = curveOf (x.p, 256);

    // A bypassed band's solo is no solo at all.
    setPlain (x.p, bandParamId (4, Solo), 1.0f);
    EXPECT_EQ (curveOf (x.p, 256), unsoloed);

    setPlain (x.p, bandParamId (1, Solo), 1.0f);
    setPlain (x.p, bandParamId (2, Solo), 1.0f);

    // Isolate: the bell becomes a band-pass with 10 log10(1 / 0.7071) = 1.5051 dB of makeup,
    // the high-pass a band-pass of Q 0.7071 without makeup, and band 3 is gone.
    x.p.setBandSoloMode (0);
    expectCurve (curveOf (x.p, 256), [] (double f) {
        return bandPassDb (f, 1000.0, 1.0, 1.5051499783) + bandPassDb (f, 200.0, 0.7071067811865475, 0.0);
    }, 1e-6);

    // Context: soloing changes nothing.
    x.p.setBandSoloMode (1);
    EXPECT_EQ (curveOf (x.p, 256), unsoloed);
}

TEST (ResponseCurve, DynamicGainMovesTheDrawnBell)
{
    // A loud tone far over a -60 dB threshold drives a -4 dB range all the way.
    Prepared x;
    setBand (x.p, 1, { { Freq, 750.0f }, { Gain, 6.0f }, { Q, 1.0f }, { Type, 2.0f },
                       { DynEnabled, 1.0f }, { DynThreshold, -60.0f }, { DynRange, -4.0f } });
    auto audio = makeSine (hostRate, (int) hostRate, 750.0, { 0.5, 0.5 });
    processInBlocks (x.p, audio, 256);

    const double dynamicDb = x.p.getBandTelemetry (0).dynamicGainDb;
    ASSERT_NEAR (dynamicDb, -4.0, 0.05);

    const double gain = 6.0 + dynamicDb;
    const auto curve = curveOf (x.p, 512);
    expectCurve (curve, [&] (double f) { return bellDb (f, 750.0, 1.0 + 0.01 * gain, gain); }, 1e-6);
    EXPECT_NEAR (curve[(size_t) nearestPoint (750.0, 512)], 2.0, 0.06);
}

TEST (ResponseCurve, BandFrequencyStaysBelowTheProcessingNyquist)
{
    // At a 16 kHz host the processing rate is 32 kHz: a bell set to 20 kHz is drawn at
    // 0.49 x 32 kHz = 15680 Hz. At 22.05 kHz the limit (21609 Hz) is above 20 kHz and does not bite.
    struct Case { double host; double drawnAt; };
    for (const auto& c : { Case { 16000.0, 15680.0 }, Case { 22050.0, 20000.0 } })
    {
        SCOPED_TRACE (testing::Message() << "host rate " << c.host);
        Prepared x (c.host);
        setBand (x.p, 1, { { Freq, 20000.0f }, { Gain, -6.0f }, { Q, 2.0f }, { Type, 2.0f } });
        const auto curve = curveOf (x.p, 128);
        for (int i = 0; i < 128; ++i)
        {
            const double f = dsp::responseCurveFrequency (i, 128);
            EXPECT_NEAR (curve[(size_t) i], bellDb (juce::jmin (f, 20000.0), c.drawnAt, 2.0, -6.0, 2.0 * c.host), 1e-6) << f;
        }
    }
}

TEST (ResponseCurve, SectionPowerFloorsAtMinus240dB)
{
    // A double zero on the unit circle at DC, (1 - z^-1)^2, reads -240 rather than -inf; a
    // double pole there reads -240 too rather than +inf.
    const dsp::Biquad doubleZeroAtDc { 1.0, -2.0, 1.0, 0.0, 0.0 };
    const dsp::Biquad doublePoleAtDc { 1.0, 0.0, 0.0, -2.0, 1.0 };
    EXPECT_EQ (dsp::sectionPowerDb (doubleZeroAtDc, 0.0, rate), -240.0);
    EXPECT_EQ (dsp::sectionPowerDb (doublePoleAtDc, 0.0, rate), -240.0);
    // |1 - z^-1|^2 at a quarter of the rate is 2: +3.0103 dB.
    EXPECT_NEAR (dsp::sectionPowerDb ({ 1.0, -1.0, 0.0, 0.0, 0.0 }, rate / 4.0, rate), 10.0 * std::log10 (2.0), 1e-12);
}
