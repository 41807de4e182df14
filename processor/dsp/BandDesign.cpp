/*
 * Designs the biquad sections the equaliser uses and evaluates them for the drawn response curve.
 * Each design function maps a frequency, sample rate and band settings to coefficients with a0
 * divided out. designCurveBand picks the design for a band's type, and responseCurveDb sums every
 * section's power in decibels at one frequency across bands. Cut bands chain several Butterworth
 * sections, bells pass through shapeBell before design and can reuse cached trigonometry, and the
 * detector and solo listening use fixed band-pass forms.
 */
#include "processor/dsp/BandDesign.h"

#include <algorithm>
#include <cmath>

namespace vornel::dsp
{
namespace
{
constexpr double pi = 3.14159265358979323846;
constexpr double ln2 = 0.69314718055994530942;

// Divides all by a0 so the stored a1 and a2 belong to a denominator that starts with 1, which
// evaluateSection assumes.
Biquad normalise (double b0, double b1, double b2, double a0, double a1, double a2)
{
    return { b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0 };
}

double omega (double f, double rate) { return 2.0 * pi * f / rate; }
} // namespace

Biquad identitySection() { return {}; }

// Q of one second-order stage of a Butterworth filter of the given order; order 4 gives 0.5412 for
// section 0 and 1.3066 for section 1, and order 2 gives 0.7071.
double getButterworthQ (int order, int section)
{
    return 1.0 / (2.0 * std::cos ((2.0 * section + 1.0) * pi / (2.0 * order)));
}

int cutSectionCount (int slope)
{
    static constexpr int counts[] = { 1, 2, 4, 8, 12 };
    // Slope indices 0 to 4 map to 1, 2, 4, 8 or 12 second-order sections; out-of-range slopes
    // clamp to the ends.
    return counts[std::clamp (slope, 0, 4)];
}

void designCut (int type, double f, double rate, int count, Biquad* out)
{
    // Clamped so out never receives more than maxSections entries.
    count = std::clamp (count, 1, maxSections);
    const double w0 = omega (f, rate);
    const double cosW0 = std::cos (w0);
    const double sinW0 = std::sin (w0);
    // A low cut passes highs, so it takes the high-pass numerator.
    const bool highPass = type == lowCut;

    for (int i = 0; i < count; ++i)
    {
        // Two poles per section, hence order 2 * count; the Q is rounded to float precision before
        // use.
        const double qi = (double) (float) getButterworthQ (2 * count, i);
        const double alpha = sinW0 / (2.0 * qi);

        const double b0 = highPass ? (1.0 + cosW0) / 2.0 : (1.0 - cosW0) / 2.0;
        const double b1 = highPass ? -(1.0 + cosW0) : 1.0 - cosW0;
        out[i] = normalise (b0, b1, b0, 1.0 + alpha, -2.0 * cosW0, 1.0 - alpha);
    }
}

Biquad designLowShelf (double f, double rate, double q, double gainDb)
{
    // A is the square root of the linear gain: +6 dB gives about 1.4125.
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = omega (f, rate);
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    const double s = 2.0 * std::sqrt (A) * alpha;

    return normalise (A * ((A + 1.0) - (A - 1.0) * c + s),
                      2.0 * A * ((A - 1.0) - (A + 1.0) * c),
                      A * ((A + 1.0) - (A - 1.0) * c - s),
                      (A + 1.0) + (A - 1.0) * c + s,
                      -2.0 * ((A - 1.0) + (A + 1.0) * c),
                      (A + 1.0) + (A - 1.0) * c - s);
}

Biquad designHighShelf (double f, double rate, double q, double gainDb)
{
    const double A = std::pow (10.0, gainDb / 40.0);
    const double w0 = omega (f, rate);
    const double c = std::cos (w0);
    const double alpha = std::sin (w0) / (2.0 * q);
    const double s = 2.0 * std::sqrt (A) * alpha;

    return normalise (A * ((A + 1.0) + (A - 1.0) * c + s),
                      -2.0 * A * ((A - 1.0) + (A + 1.0) * c),
                      A * ((A + 1.0) + (A - 1.0) * c - s),
                      (A + 1.0) - (A - 1.0) * c + s,
                      2.0 * ((A - 1.0) - (A + 1.0) * c),
                      (A + 1.0) - (A - 1.0) * c - s);
}

BellShape shapeBell (double q, double gainDb)
{
    // Boosts above 0.1 dB widen Q slightly, and boosts whose widened Q exceeds 4 gain a little
    // extra: q 8 at 12 dB becomes q 8.339 and 12.106 dB, while q 1 at 10 dB becomes q 1.1 with
    // gain unchanged. Cuts only have Q clamped.
    const double widen = gainDb > 0.1 ? 1.0 + 0.01 * gainDb / std::sqrt (std::max (q, 1.0)) : 1.0;
    const double qPrime = std::clamp (widen * q, 0.025, 40.0);

    double gainPrime = gainDb;
    if (gainDb > 0.1 && qPrime > 4.0)
        gainPrime = gainDb + std::min (0.5, 0.1 * std::log2 (0.25 * qPrime));

    return { qPrime, gainPrime };
}

Biquad designBell (double f, double rate, double q, double gainDb, BellCache* cache)
{
    const auto shape = shapeBell (q, gainDb);
    // Gains at or below -100 dB map to A = 0, handled after the cache step.
    const double A = shape.gainDb <= -100.0 ? 0.0 : std::pow (10.0, shape.gainDb / 40.0);

    double cosW0, alpha;
    // The cache is reused only on an exact match of frequency, shaped Q and rate; any change
    // recomputes and refreshes it.
    if (cache != nullptr && cache->f == f && cache->q == shape.q && cache->rate == rate)
    {
        cosW0 = cache->cosW0;
        alpha = cache->alpha;
    }
    else
    {
        const double w0 = omega (f, rate);
        const double sinW0 = std::sin (w0);
        const double bandwidthOctaves = 2.0 * std::asinh (1.0 / (2.0 * shape.q)) / ln2;
        cosW0 = std::cos (w0);
        // Bandwidth in octaves from Q, then the bandwidth form of alpha; the max keeps the
        // division away from zero when sinW0 is tiny or negative.
        alpha = sinW0 * std::sinh ((ln2 / 2.0) * bandwidthOctaves * w0 / std::max (sinW0, 1.0e-9));

        if (cache != nullptr)
            *cache = { f, shape.q, rate, cosW0, alpha };
    }

    // A gain at or below -100 dB is silence; the limit of the section as A goes to 0.
    if (A <= 0.0)
        return { 0.0, 0.0, 0.0, 0.0, 0.0 };

    // Numerator and denominator share the -2cosW0 term, so b1 and a1 are equal.
    const double a0 = 1.0 + alpha / A;
    return { (1.0 + alpha * A) / a0,
             -2.0 * cosW0 / a0,
             (1.0 - alpha * A) / a0,
             -2.0 * cosW0 / a0,
             (1.0 - alpha / A) / a0 };
}

double soloListenMakeupDb (double q)
{
    const double ql = std::max (0.025, q);
    // Makeup rises with Q above 0.7071 and is clamped to 0..4.5 dB: Q 0.5 gives 0, and Q 2 gives
    // 4.515, which clamps to 4.5.
    return std::clamp (10.0 * std::log10 (ql / 0.7071067811865475), 0.0, 4.5);
}

Biquad designSoloListen (double f, double rate, double q)
{
    const double ql = std::max (0.025, q);
    const double m = std::pow (10.0, soloListenMakeupDb (ql) / 20.0);
    const double w0 = omega (f, rate);
    const double alpha = std::sin (w0) / (2.0 * ql);
    const double a0 = 1.0 + alpha;

    // Band-pass with its peak raised by the makeup factor m; b1 is zero.
    return { alpha * m / a0, 0.0, -alpha * m / a0, -2.0 * std::cos (w0) / a0, (1.0 - alpha) / a0 };
}

Biquad designDetectorBandPass (double f, double rate)
{
    const double w0 = omega (f, rate);
    // Fixed Q of 1.5, since alpha is sin(w0) / (2 * 1.5).
    const double alpha = std::sin (w0) / 3.0;
    const double a0 = 1.0 + alpha;
    return { alpha / a0, 0.0, -alpha / a0, -2.0 * std::cos (w0) / a0, (1.0 - alpha) / a0 };
}

DynamicTiming automaticAttackRelease (double f, double q, double rangeDb)
{
    // p places f on a log scale from 20 Hz (0) to 20 kHz (1); qf shortens attack for Q above 0.5;
    // e grows with range up to 18 dB. Example f 200, q 0.5, range -9: p 0.333, qf 1, e 0.5, attack
    // 11.34, release 198.6, both inside their clamps.
    const double p = f < 20.0 ? 0.0 : std::clamp (std::log10 (std::min (f, 20000.0) / 20.0) / 3.0, 0.0, 1.0);
    const double h = (q - 0.5) * 0.125;
    const double qf = h < 0.0 ? 1.0 : 1.0 - 0.35 * std::min (1.0, h);
    const double e = std::min (1.0, std::abs (rangeDb) / 18.0);
    const bool boost = rangeDb > 0.0;

    const double attack = (1.0 - 0.18 * e) * (boost ? 1.35 : 1.0) * qf * (18.0 - 16.6 * p);
    const double release = (1.0 + 0.3 * e) * (boost ? 1.25 : 1.0) * (230.0 - 172.0 * p);
    return { std::clamp (attack, 1.0, 60.0), std::clamp (release, 24.0, 520.0) };
}

namespace
{
struct Polynomials
{
    std::complex<double> numerator, denominator;
};

Polynomials evaluateSection (const Biquad& s, double f, double rate)
{
    // z^-1 on the unit circle at f, so the polynomials give the frequency response.
    const auto z1 = std::polar (1.0, -omega (f, rate)); // z^-1
    const auto z2 = z1 * z1;
    return { s.b0 + s.b1 * z1 + s.b2 * z2, 1.0 + s.a1 * z1 + s.a2 * z2 };
}
} // namespace

std::complex<double> sectionResponse (const Biquad& s, double f, double rate)
{
    const auto p = evaluateSection (s, f, rate);
    return p.numerator / p.denominator;
}

double sectionPowerDb (const Biquad& s, double f, double rate)
{
    constexpr double floorPower = 1.0e-24;
    const auto p = evaluateSection (s, f, rate);
    const double denominator = std::norm (p.denominator);
    // A near-zero denominator reports the curve floor instead of dividing.
    if (denominator <= floorPower)
        return responseCurveFloorDb;
    // The power ratio is floored at 1e-24, that is -240 dB, before the log.
    return 10.0 * std::log10 (std::max (std::norm (p.numerator) / denominator, floorPower));
}

int responseCurvePointCount (int requested)
{
    return std::clamp (requested, responseCurveMinPoints, responseCurveMaxPoints);
}

double responseCurveFrequency (int index, int count)
{
    // Log-spaced over three decades: index 0 is 20 Hz and index count - 1 is 20 kHz; count must
    // exceed 1.
    return std::pow (10.0, std::log10 (20.0) + 3.0 * index / (count - 1));
}

CurveBand designCurveBand (const CurveBandSettings& b, double rate)
{
    CurveBand band;
    band.sectionCount = 1;

    // Solo listening replaces the band's own type with the listen band-pass.
    if (b.soloListen)
    {
        band.sections[0] = designSoloListen (b.frequency, rate, b.q);
        return band;
    }

    switch (b.type)
    {
        case lowCut:
        case highCut:
            band.sectionCount = cutSectionCount (b.slope);
            designCut (b.type, b.frequency, rate, band.sectionCount, band.sections.data());
            // The steepest slope also sets a stop frequency, so responseCurveDb draws that side as
            // the floor.
            if (b.slope == 4)
                (b.type == lowCut ? band.stopBelowHz : band.stopAboveHz) = b.frequency;
            break;
        case lowShelf:  band.sections[0] = designLowShelf (b.frequency, rate, b.q, b.gainDb); break;
        case highShelf: band.sections[0] = designHighShelf (b.frequency, rate, b.q, b.gainDb); break;
        default:
            // Parameter values 5 and 6 are bell variants; nothing maps below 0.
            band.sections[0] = b.type >= peak ? designBell (b.frequency, rate, b.q, b.gainDb) : identitySection();
            break;
    }
    return band;
}

double responseCurveDb (const CurveBand* bands, int bandCount, double f, double rate)
{
    // Frequencies outside 20 Hz..20 kHz are evaluated at the nearest edge.
    f = std::clamp (f, 20.0, 20000.0);

    double sum = 0.0;
    for (int b = 0; b < bandCount; ++b)
    {
        const auto& band = bands[b];
        // A band whose stop range contains f ends the whole sum at the floor, whatever other bands
        // do.
        if (f < band.stopBelowHz || f > band.stopAboveHz)
            return responseCurveFloorDb;

        for (int s = 0; s < band.sectionCount; ++s)
            sum += sectionPowerDb (band.sections[(size_t) s], f, rate);
    }
    return std::clamp (sum, responseCurveFloorDb, responseCurveCeilingDb);
}
} // namespace vornel::dsp
