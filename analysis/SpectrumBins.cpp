/*
 * Turns an 8192-sample history ring into 128 display levels. analyzeRing windows the newest
 * fftSize samples, transforms them, and then takes each display bin's magnitude from the FFT bins.
 * It maps that magnitude to 0 … 1 with the bin's tilt and smooths it against the bin's previous
 * value. Bin tables and windows are function-local statics built on first use.
 */
#include "analysis/SpectrumBins.h"

#include <cmath>

namespace vornel::analysis
{
namespace
{
DisplayBinTables buildDisplayBinTables()
{
    DisplayBinTables t;
    const double firstDecade = std::log10 (20.0);
    // step spans three decades in 127 gaps, so centre 0 is 20 Hz and centre 127 is 20 kHz.
    const double step = 3.0 / (numDisplayBins - 1);
    for (size_t i = 0; i < (size_t) numDisplayBins; ++i)
    {
        const double b = firstDecade + (double) i * step;
        // Clamped so that rounding never puts the end bins outside the audible range.
        t.centre[i] = juce::jlimit (20.0, 20000.0, std::pow (10.0, b));
        t.lower[i] = std::max (20.0, std::pow (10.0, b - 0.5 * step));
        t.upper[i] = std::min (20000.0, std::pow (10.0, b + 0.5 * step));
        // Tilt is 0 dB at 1 kHz, +4.5 dB at 2 kHz, about -25.4 dB at 20 Hz and about +19.4 dB at
        // 20 kHz.
        t.tiltDb[i] = 4.5 * std::log2 (t.centre[i] / 1000.0);
    }
    return t;
}

std::vector<float> buildBlackmanHarris (int size)
{
    std::vector<float> w ((size_t) size);
    const double denominator = size - 1;
    const double twoPi = juce::MathConstants<double>::twoPi;
    for (int n = 0; n < size; ++n)
    {
        const double x = twoPi * n / denominator;
        w[(size_t) n] = (float) (0.35875 - 0.48829 * std::cos (x) + 0.14128 * std::cos (2.0 * x) - 0.01168 * std::cos (3.0 * x));
    }
    return w;
}

// This is the window's constant term. A bin-centred sine of amplitude 1 gives a frequency-only
// magnitude near fftSize × this / 2, which normaliseDisplayLevel turns into 0 dB.
constexpr double windowCoherentGain = 0.35875;
} // namespace

const DisplayBinTables& getDisplayBinTables()
{
    static const DisplayBinTables tables = buildDisplayBinTables();
    return tables;
}

const std::vector<float>& getBlackmanHarrisWindow (int size)
{
    static const std::vector<float> w2048 = buildBlackmanHarris (2048);
    static const std::vector<float> w4096 = buildBlackmanHarris (4096);
    static const std::vector<float> w8192 = buildBlackmanHarris (8192);
    static const std::vector<float> none;
    switch (size)
    {
        case 2048: return w2048;
        case 4096: return w4096;
        case 8192: return w8192;
        default: return none;
    }
}

float displayBinMagnitude (const float* magnitudes, int fftSize, double sampleRate, int bin) noexcept
{
    const auto& t = getDisplayBinTables();
    const auto i = (size_t) bin;
    const double f = t.centre[i];
    if (f >= 0.5 * sampleRate)
        return 0.0f;

    const double perHz = fftSize / sampleRate;
    const int last = fftSize / 2 - 1;

    // At 48 kHz with 4096 points, perHz is about 0.0853. The 20 Hz bin is about 0.05 FFT bins wide
    // and is interpolated at 1.71, between bins 1 and 2. A bin near 10 kHz covers about 46 FFT
    // bins and takes their RMS.
    if ((t.upper[i] - t.lower[i]) * perHz < 1.0)
    {
        const int j = juce::jlimit (1, last, (int) std::floor (f * perHz));
        const int next = juce::jmin (j + 1, last);
        const double fraction = f * perHz - j;
        return (float) (magnitudes[j] + (magnitudes[next] - magnitudes[j]) * fraction);
    }

    const int from = juce::jlimit (1, last, (int) std::floor (t.lower[i] * perHz));
    const int to = juce::jlimit (from, last, (int) std::ceil (t.upper[i] * perHz));
    double power = 0.0;
    for (int j = from; j <= to; ++j)
        power += (double) magnitudes[j] * magnitudes[j];
    return (float) std::sqrt (power / (to - from + 1));
}

float normaliseDisplayLevel (float magnitude, int fftSize, double tiltDb) noexcept
{
    const double argument = 2.0 * magnitude / (fftSize * windowCoherentGain);
    const double levelDb = argument > 0.0 ? std::max (-130.0, 20.0 * std::log10 (argument)) : -130.0;
    // At 1 kHz, where the tilt is 0, a level of -45 dB maps to 0.5; the -130 dB floor covers a
    // zero magnitude.
    return (float) juce::jlimit (0.0, 1.0, (levelDb + tiltDb + 90.0) / 90.0);
}

float applyDisplayBallistics (float previous, float target, double dt) noexcept
{
    if (target > previous)
        return target;
    // At 60 frames a second (dt ≈ 0.0167), a ≈ 0.72, so a bin at 1 falls to about 0.72 in one
    // silent frame.
    const double a = std::exp (-dt / 0.05);
    return (float) (previous * a + target * (1.0 - a));
}

void analyzeRing (const float* window, int start, int fftSize, double sampleRate, double dt, juce::dsp::FFT& fft,
                  float* fftBuffer, std::array<std::atomic<float>, numDisplayBins>& bins,
                  const DisplayBlanking* blanking) noexcept
{
    constexpr int ring = maxFftSize;
    const auto& w = getBlackmanHarrisWindow (fftSize);
    if (w.empty())
        return;

    // The double modulo keeps negative values in range. For example, start 1000 with 4096 points
    // gives first 5096, so the samples run 5096 … 8191 and then 0 … 999.
    const int first = ((start - fftSize + ring) % ring + ring) % ring;
    bool silent = true;
    for (int i = 0; i < fftSize; ++i)
    {
        fftBuffer[i] = window[(first + i) % ring] * w[(size_t) i];
        silent = silent && fftBuffer[i] == 0.0f;
    }
    // The frequency-only transform needs 2 × fftSize floats. When it is skipped, this zeroed
    // buffer already reads as an all-zero spectrum.
    std::fill (fftBuffer + fftSize, fftBuffer + 2 * fftSize, 0.0f);

    // The spectrum of silence is silence: an editor open on a quiet track need not transform it
    // sixty times a second.
    if (! silent)
        fft.performFrequencyOnlyForwardTransform (fftBuffer, true);

    const auto& t = getDisplayBinTables();
    const bool blank = blanking != nullptr && blanking->isActive();
    for (size_t i = 0; i < (size_t) numDisplayBins; ++i)
    {
        const float m = displayBinMagnitude (fftBuffer, fftSize, sampleRate, (int) i);
        float v = applyDisplayBallistics (bins[i].load (std::memory_order_relaxed),
                                          normaliseDisplayLevel (m, fftSize, t.tiltDb[i]), dt);
        // Blanked bins are set to 0 after ballistics, so they drop at once instead of decaying.
        if (blank && (t.centre[i] < blanking->lower || t.centre[i] > blanking->upper))
            v = 0.0f;
        bins[i].exchange (v);
    }
}
} // namespace vornel::analysis
