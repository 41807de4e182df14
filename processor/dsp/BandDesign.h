#pragma once

#include <array>
#include <complex>

// Coefficient design for the equaliser's bands: pure functions of frequency, Q, gain and the
// processing rate, shared by the audio path, the response curve and the tests.
namespace vornel::dsp
{
/** One second-order section, normalised so that a0 = 1:
    H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). */
struct Biquad
{
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

enum BandType : int { lowCut = 0, lowShelf = 1, peak = 2, highShelf = 3, highCut = 4 };

constexpr int maxSections = 12;
constexpr double butterworthQ = 0.70710677; // the single-precision 1/sqrt(2) the cuts ignore Q with

Biquad identitySection();

/** Q of section `section` of a Butterworth filter of even order `order`:
    1 / (2 cos((2 section + 1) pi / (2 order))). */
double getButterworthQ (int order, int section);

/** Sections a cut uses at slope 0 … 4: 1, 2, 4, 8, 12 (12 … 144 dB per octave). */
int cutSectionCount (int slope);

/** Butterworth high-pass (type 0) or low-pass (type 4) of 2 × count poles, into out[0 … count-1]. */
void designCut (int type, double f, double rate, int count, Biquad* out);

Biquad designLowShelf (double f, double rate, double q, double gainDb);
Biquad designHighShelf (double f, double rate, double q, double gainDb);

/** Boosts narrower than Q 1 are widened a little, and narrow boosts gain a little, so that
    what the ear hears matches the number on the handle. */
struct BellShape
{
    double q;      // Q'
    double gainDb; // G'
};
BellShape shapeBell (double q, double gainDb);

/** The last bell computation's trigonometry, reused while f, Q' and the rate stay put. */
struct BellCache
{
    double f = -1.0, q = -1.0, rate = -1.0, cosW0 = 0.0, alpha = 0.0;
};

/** Peaking bell at f with the smoothed Q and total gain G (before widening/compensation). */
Biquad designBell (double f, double rate, double q, double gainDb, BellCache* cache = nullptr);

/** Makeup gain in dB the solo-listen band-pass gets for its Q: narrower bands are louder. */
double soloListenMakeupDb (double q);

/** The band-pass a soloed band plays in isolate mode: peak gain 10^(makeup/20) at f. */
Biquad designSoloListen (double f, double rate, double q);

/** The dynamic detector's band-pass at f (Q 1.5, unity peak). */
Biquad designDetectorBandPass (double f, double rate);

struct DynamicTiming
{
    double attackMs, releaseMs;
};

/** Attack and release a dynamic band uses when its timing is automatic: faster at high
    frequencies and for narrow bands, slower for large ranges and for boosts. */
DynamicTiming automaticAttackRelease (double f, double q, double rangeDb);

/** Frequency response of one section at f for the given rate. */
std::complex<double> sectionResponse (const Biquad& s, double f, double rate);

/** Power gain of one section at f in dB, 10 log10 |H|^2. |H|^2 is floored at 1e-24 so a zero
    on the unit circle reads -240 dB rather than minus infinity; a pole there does too, as the
    value it would give is meaningless for a drawing. */
double sectionPowerDb (const Biquad& s, double f, double rate);

//==============================================================================
// The equaliser's overall magnitude response, drawn from the same sections the audio path runs.

constexpr int responseCurveMinPoints = 32;
constexpr int responseCurveMaxPoints = 512;
constexpr double responseCurveFloorDb = -240.0;
constexpr double responseCurveCeilingDb = 84.0;

int responseCurvePointCount (int requested);

/** Point `index` of `count` log-spaced from 20 Hz to 20 kHz. */
double responseCurveFrequency (int index, int count);

/** One band as the curve sees it, already clamped and with the gain scale and dynamic gain
    folded into gainDb. */
struct CurveBandSettings
{
    int type = peak;     // 0 … 4; any other value above 4 draws a bell, below 0 nothing
    int slope = 1;       // cuts only, 0 … 4; 4 is drawn as an ideal brickwall
    double frequency = 1000.0;
    double q = 0.7071067811865475;
    double gainDb = 0.0;
    bool soloListen = false; // soloed in isolate mode: the band-pass listen filter instead
};

/** A band's sections for the whole curve, designed once. A brickwall silences every point
    below stopBelowHz or above stopAboveHz outright. */
struct CurveBand
{
    std::array<Biquad, maxSections> sections {};
    int sectionCount = 0;
    double stopBelowHz = 0.0;
    double stopAboveHz = 1.0e300;
};

CurveBand designCurveBand (const CurveBandSettings& settings, double rate);

/** Sum of the bands' power in dB at f (clamped to 20 Hz … 20 kHz), within -240 … +84. */
double responseCurveDb (const CurveBand* bands, int bandCount, double f, double rate);
} // namespace vornel::dsp
