#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace vornel::host
{
enum class SignalKind { sine, sweep, pinkNoise, impulse, silence };

struct SignalSpec
{
    SignalKind kind = SignalKind::sine;
    double sampleRate = 48000.0;
    double seconds = 1.0;
    double frequency = 1000.0;  // sine frequency; sweep start
    double endFrequency = 20000.0; // sweep end
    double levelDb = -12.0;     // peak level of sine, sweep and impulse; RMS level of noise
    juce::int64 seed = 1;
};

/** Parses "sine", "sweep", "pink", "impulse" or "silence"; false for anything else. */
bool parseSignalKind (const juce::String& text, SignalKind& kind);

/** A deterministic stereo test signal (both channels equal). */
juce::AudioBuffer<float> generateSignal (const SignalSpec& spec);

struct Levels
{
    float peak = 0.0f;
    float rms = 0.0f;
};

/** Peak and RMS over all channels of a buffer, linear. */
Levels measureLevels (const juce::AudioBuffer<float>& buffer);

float toDecibels (float linear);
} // namespace vornel::host
