/*
 * Builds the deterministic test signals the host feeds to plug-ins and measures what comes back.
 * parseSignalKind maps command-line text to a SignalKind, generateSignal renders that kind into
 * channel 0 of a stereo buffer and copies it to channel 1, and measureLevels with toDecibels turn
 * any buffer into the peak and RMS figures the host reports.
 */
#include "tools/host/TestSignals.h"

#include <cmath>

namespace vornel::host
{
bool parseSignalKind (const juce::String& text, SignalKind& kind)
{
    // Matching ignores case and surrounding spaces, so " Pink-Noise " selects pinkNoise; kind is
    // left untouched when false is returned.
    const auto t = text.trim().toLowerCase();
    if (t == "sine")    { kind = SignalKind::sine; return true; }
    if (t == "sweep")   { kind = SignalKind::sweep; return true; }
    if (t == "pink" || t == "pink-noise" || t == "pinknoise") { kind = SignalKind::pinkNoise; return true; }
    if (t == "impulse") { kind = SignalKind::impulse; return true; }
    if (t == "silence") { kind = SignalKind::silence; return true; }
    return false;
}

juce::AudioBuffer<float> generateSignal (const SignalSpec& spec)
{
    // At least one sample is always made, so out[0] below is valid even for zero or negative
    // seconds; 2 s at 48000 Hz gives 96000 samples.
    const int length = juce::jmax (1, (int) std::lround (spec.seconds * spec.sampleRate));
    juce::AudioBuffer<float> buffer (2, length);
    buffer.clear();

    // Level in dB to linear gain: -12 dB gives 10^(-0.6), about 0.251.
    const double amplitude = std::pow (10.0, spec.levelDb / 20.0);
    auto* out = buffer.getWritePointer (0);

    switch (spec.kind)
    {
        case SignalKind::sine:
            for (int i = 0; i < length; ++i)
                out[i] = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * spec.frequency * i / spec.sampleRate));
            break;

        case SignalKind::sweep:
        {
            // Exponential sweep: equal time per octave, phase integrated analytically.
            const double f0 = juce::jmax (1.0, spec.frequency);
            // Keeps f1 above f0 so the log below is never zero or negative.
            const double f1 = juce::jmax (f0 * 1.0001, spec.endFrequency);
            const double duration = (double) length / spec.sampleRate;
            const double k = std::log (f1 / f0);
            for (int i = 0; i < length; ++i)
            {
                const double t = i / spec.sampleRate;
                // Instantaneous frequency is f0·exp(k·t/duration), which starts at f0 and reaches
                // f1 exactly at t = duration; with 20 Hz to 20 kHz, k = ln 1000 ≈ 6.91.
                const double phase = juce::MathConstants<double>::twoPi * f0 * duration / k * (std::exp (t / duration * k) - 1.0);
                out[i] = (float) (amplitude * std::sin (phase));
            }
            break;
        }

        case SignalKind::pinkNoise:
        {
            // White noise through Paul Kellet's economy pink filter (-3 dB/octave within ±0.5 dB).
            juce::Random random (spec.seed);
            // Filter state starts at zero and the generator is seeded from spec.seed, so the same
            // spec always yields the same samples.
            double b0 = 0, b1 = 0, b2 = 0;
            for (int i = 0; i < length; ++i)
            {
                const double white = random.nextDouble() * 2.0 - 1.0;
                b0 = 0.99765 * b0 + white * 0.0990460;
                b1 = 0.96300 * b1 + white * 0.2965164;
                b2 = 0.57000 * b2 + white * 1.0526913;
                out[i] = (float) (b0 + b1 + b2 + white * 0.1848);
            }

            // Noise is specified by its RMS level.
            double sum = 0.0;
            for (int i = 0; i < length; ++i)
                sum += (double) out[i] * out[i];
            const double rms = std::sqrt (sum / length);
            // A zero RMS would divide by zero, so scaling is skipped then.
            if (rms > 0.0)
                juce::FloatVectorOperations::multiply (out, (float) (amplitude / rms), length);
            break;
        }

        case SignalKind::impulse:
            out[0] = (float) amplitude;
            break;

        case SignalKind::silence:
            break;
    }

    buffer.copyFrom (1, 0, buffer, 0, 0, length);
    return buffer;
}

Levels measureLevels (const juce::AudioBuffer<float>& buffer)
{
    Levels levels;
    double sumSquares = 0.0;
    juce::int64 count = 0;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        // Peak is the largest magnitude over every channel, while the RMS below pools the squares
        // of all channels as one population.
        levels.peak = juce::jmax (levels.peak, buffer.getMagnitude (ch, 0, buffer.getNumSamples()));
        const auto* data = buffer.getReadPointer (ch);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            sumSquares += (double) data[i] * data[i];
        count += buffer.getNumSamples();
    }

    // An empty buffer gives RMS 0 rather than dividing by zero.
    levels.rms = count > 0 ? (float) std::sqrt (sumSquares / (double) count) : 0.0f;
    return levels;
}

float toDecibels (float linear)
{
    // Zero maps to the -200 dB floor instead of minus infinity, so silence reports as -200.00
    // dBFS.
    return juce::Decibels::gainToDecibels (linear, -200.0f);
}
} // namespace vornel::host
