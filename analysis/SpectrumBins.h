#pragma once

#include <array>
#include <atomic>
#include <vector>

#include <juce_dsp/juce_dsp.h>

namespace vornel::analysis
{
constexpr int numDisplayBins = 128;
constexpr int maxFftSize = 8192;

/** The display's 128 log-spaced bins from 20 Hz to 20 kHz: centre, edges and the display tilt
    of +4.5 dB per octave around 1 kHz that makes pink noise look flat. */
struct DisplayBinTables
{
    std::array<double, numDisplayBins> centre {}, lower {}, upper {}, tiltDb {};
};

/** Built once per process, on first use. */
const DisplayBinTables& getDisplayBinTables();

/** The symmetric 4-term Blackman-Harris window of 2048, 4096 or 8192 points, built once per
    process. Any other size gets an empty vector. */
const std::vector<float>& getBlackmanHarrisWindow (int size);

/** The magnitude m of display bin `bin` from a frequency-only spectrum of an fftSize-point
    transform: interpolated between FFT bins where the display bin is narrower than one of
    them, else the RMS over the FFT bins it covers. 0 at or above Nyquist. */
float displayBinMagnitude (const float* magnitudes, int fftSize, double sampleRate, int bin) noexcept;

/** Level of a display-bin magnitude as 0 … 1: a full-scale sine's bin (windowed) is 0 dB,
    the tilt is added, and -90 … 0 dB maps to 0 … 1. */
float normaliseDisplayLevel (float magnitude, int fftSize, double tiltDb) noexcept;

/** Analyser ballistics: rises at once, falls with a 50 ms time constant over dt seconds. */
float applyDisplayBallistics (float previous, float target, double dt) noexcept;

/** Frequencies outside lower … upper are blanked (a brickwall band removed them). */
struct DisplayBlanking
{
    double lower = 20.0, upper = 20000.0;
    bool isActive() const noexcept { return lower > 20.01 || upper < 19999.0; }
};

/** Turns the last fftSize samples of an 8192-sample window (ending at start) into the 128
    display bins, with ballistics against what bins held before. fftBuffer must hold
    2 × fftSize floats; fft must be of order log2(fftSize). */
void analyzeRing (const float* window, int start, int fftSize, double sampleRate, double dt, juce::dsp::FFT& fft,
                  float* fftBuffer, std::array<std::atomic<float>, numDisplayBins>& bins,
                  const DisplayBlanking* blanking = nullptr) noexcept;
} // namespace vornel::analysis
