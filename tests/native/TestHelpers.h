#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "processor/PluginProcessor.h"

namespace vornel::test
{
inline juce::RangedAudioParameter& parameter (VornelEQAudioProcessor& p, const juce::String& id)
{
    auto* param = p.getParameterTree().getParameter (id);
    if (param == nullptr)
        throw std::runtime_error (("no parameter " + id).toStdString());
    return *param;
}

/** A registry borrow that is released however the test ends, so a failed assertion cannot
    leave an instance whose destructor waits forever. */
struct BorrowedPeer
{
    explicit BorrowedPeer (VornelEQAudioProcessor* peer) : p (peer) {}
    ~BorrowedPeer()
    {
        if (p != nullptr)
            p->releaseRegistryPeer();
    }
    BorrowedPeer (const BorrowedPeer&) = delete;
    BorrowedPeer& operator= (const BorrowedPeer&) = delete;

    VornelEQAudioProcessor* p;
};

/** The parameter's current plain value (dB, Hz, index). */
inline float getPlain (VornelEQAudioProcessor& p, const juce::String& id)
{
    auto& param = parameter (p, id);
    return param.convertFrom0to1 (param.getValue());
}

/** Sets a plain value the way the host and editor do: normalise, then notify listeners. */
inline void setPlain (VornelEQAudioProcessor& p, const juce::String& id, float plainValue)
{
    auto& param = parameter (p, id);
    param.setValueNotifyingHost (param.convertTo0to1 (plainValue));
}

inline void processInBlocks (VornelEQAudioProcessor& p, juce::AudioBuffer<float>& audio, int blockSize)
{
    juce::MidiBuffer midi;
    for (int start = 0; start < audio.getNumSamples(); start += blockSize)
    {
        const int length = juce::jmin (blockSize, audio.getNumSamples() - start);
        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), audio.getNumChannels(), start, length);
        p.processBlock (view, midi);
    }
}

/** A sine at hz, sampled at rate, on every channel, each channel with its own amplitude. */
inline juce::AudioBuffer<float> makeSine (double rate, int length, double hz, std::initializer_list<double> amplitudes)
{
    juce::AudioBuffer<float> b ((int) amplitudes.size(), length);
    for (int i = 0; i < length; ++i)
    {
        const double s = std::sin (juce::MathConstants<double>::twoPi * hz * i / rate);
        int ch = 0;
        for (double amplitude : amplitudes)
            b.setSample (ch++, i, (float) (amplitude * s));
    }
    return b;
}

/** Largest |out[i] - in[i - delay]| over samples from skip on, both channels. */
inline float maxDelayedDifference (const juce::AudioBuffer<float>& in, const juce::AudioBuffer<float>& out, int delay, int skip)
{
    float worst = 0.0f;
    for (int ch = 0; ch < juce::jmin (in.getNumChannels(), out.getNumChannels()); ++ch)
        for (int i = juce::jmax (skip, delay); i < out.getNumSamples(); ++i)
            worst = juce::jmax (worst, std::abs (out.getSample (ch, i) - in.getSample (ch, i - delay)));
    return worst;
}
// Points the desktop at a temporary home for the test's lifetime, with diagnostics as asked.
class ScopedDesktop
{
public:
    explicit ScopedDesktop (const char* diagnostics)
    {
        saveEnv ("HOME", savedHome);
        saveEnv ("XDG_CONFIG_HOME", savedConfig);
        saveEnv ("VORNELEQ_DIAGNOSTICS", savedDiagnostics);
        saveEnv ("XDG_DESKTOP_DIR", savedDesktop);

        home = juce::File::createTempFile ("vorneleq-home");
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        unsetenv ("XDG_CONFIG_HOME");
        unsetenv ("XDG_DESKTOP_DIR"); // else the logs would go to that folder, not into this home
        if (diagnostics != nullptr)
            setenv ("VORNELEQ_DIAGNOSTICS", diagnostics, 1);
        else
            unsetenv ("VORNELEQ_DIAGNOSTICS");
    }

    ~ScopedDesktop()
    {
        restoreEnv ("HOME", savedHome);
        restoreEnv ("XDG_CONFIG_HOME", savedConfig);
        restoreEnv ("VORNELEQ_DIAGNOSTICS", savedDiagnostics);
        restoreEnv ("XDG_DESKTOP_DIR", savedDesktop);
        home.deleteRecursively();
    }

    juce::File log (const char* name) const { return home.getChildFile ("Desktop").getChildFile (name); }
    const juce::File& homeFolder() const { return home; }

private:
    using Saved = std::optional<std::string>;

    static void saveEnv (const char* name, Saved& into)
    {
        if (const char* v = std::getenv (name))
            into = v;
    }

    static void restoreEnv (const char* name, const Saved& value)
    {
        if (value)
            setenv (name, value->c_str(), 1);
        else
            unsetenv (name);
    }

    juce::File home;
    Saved savedHome, savedConfig, savedDiagnostics, savedDesktop;
};
} // namespace vornel::test
