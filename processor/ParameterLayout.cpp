/*
 * Builds the host parameter layout and the default band frequencies. The eleven globals are added
 * in Global enum order. Then each of the twelve bands adds its fourteen parameters in Band enum
 * order. The sequence of add calls therefore fixes the host indices that bandParamIndex computes,
 * and reordering any add shifts every later index.
 */
#include "processor/PluginProcessor.h"

#include <cmath>

using namespace vornel::params;

namespace
{
using Layout = juce::AudioProcessorValueTreeState::ParameterLayout;

// Editor-side settings stored with the host state but hidden from automation lanes.
juce::AudioParameterIntAttributes hiddenInt()
{
    return juce::AudioParameterIntAttributes().withAutomatable (false).withMeta (true);
}

juce::AudioParameterBoolAttributes hiddenBool()
{
    return juce::AudioParameterBoolAttributes().withAutomatable (false).withMeta (true);
}

juce::NormalisableRange<float> floatRange (float lo, float hi, float interval, float skew)
{
    return juce::NormalisableRange<float> (lo, hi, interval, skew);
}

void addGlobalParameters (Layout& layout)
{
    layout.add (std::make_unique<juce::AudioParameterBool> ("global_bypass", "Global Bypass", false));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "active_slot", 1 }, "Active Slot", 0, 1, 0, hiddenInt()));
    // active_instance_id spans 0 … 31 and instance_count spans 1 … 32, matching the 32 slots of
    // slots::numSlots.
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "active_instance_id", 1 }, "Active Instance", 0, 31, 0, hiddenInt()));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "instance_count", 1 }, "Instance Count", 1, 32, 1, hiddenInt()));
    layout.add (std::make_unique<juce::AudioParameterBool> ("global_phase_invert", "Phase Invert", false));
    layout.add (std::make_unique<juce::AudioParameterFloat> ("master_out", "Master Output", floatRange (-24.0f, 24.0f, 0.01f, 1.0f), 0.0f));
    // Defaults to 100, the same as its entry in globalFallbacks.
    layout.add (std::make_unique<juce::AudioParameterFloat> ("gain_scale", "Gain Scale", floatRange (0.0f, 200.0f, 0.1f, 1.0f), 100.0f));
    layout.add (std::make_unique<juce::AudioParameterInt> ("character_mode", "Character", 0, 2, 0));
    layout.add (std::make_unique<juce::AudioParameterInt> (juce::ParameterID { "ui_fft_resolution", 1 }, "FFT Resolution", 0, 2, 2, hiddenInt()));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "ui_eco_mode", 1 }, "Eco Processing Mode", false, hiddenBool()));
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { "ui_show_fps", 1 }, "FPS Monitor Debug", false, hiddenBool()));
}

void addBandParameters (Layout& layout, int bandIndex)
{
    const int number = bandIndex + 1;
    // Ids follow bandParamId, so band number 3 with Q gives "band3_q". Display names use the
    // spaced suffixes, giving "band3 Q".
    const auto id = [number] (int k) { return bandParamId (number, k); };
    const auto name = [number] (int k) { return "band" + juce::String (number) + bandDisplaySuffixes[(size_t) k]; };

    const float defaultFreq = VornelEQAudioProcessor::getDefaultBandFrequency (bandIndex);

    // A skew of 0.2 gives the low frequencies more of the normalised range. Q, attack and release
    // apply the same idea with skews of 0.4 and 0.5.
    layout.add (std::make_unique<juce::AudioParameterFloat> (id (Freq), name (Freq), floatRange (20.0f, 20000.0f, 0.01f, 0.2f), defaultFreq));
    layout.add (std::make_unique<juce::AudioParameterFloat> (id (Gain), name (Gain), floatRange (-30.0f, 30.0f, 0.01f, 1.0f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (id (Q), name (Q), floatRange (0.025f, 40.0f, 0.001f, 0.4f), 0.707f));
    // These defaults (type 2, slope 1, bypassed, dynamics off, threshold -24 dB, attack 5 ms,
    // release 100 ms) match bandFallbacks. A missing parameter therefore reads like an untouched
    // band, and only the frequency differs per band.
    layout.add (std::make_unique<juce::AudioParameterInt> (id (Type), name (Type), 0, 6, 2));
    layout.add (std::make_unique<juce::AudioParameterInt> (id (Slope), name (Slope), 0, 4, 1));
    layout.add (std::make_unique<juce::AudioParameterBool> (id (Bypass), name (Bypass), true));
    layout.add (std::make_unique<juce::AudioParameterBool> (id (Solo), name (Solo), false));
    layout.add (std::make_unique<juce::AudioParameterInt> (id (Routing), name (Routing), 0, 4, 0));
    layout.add (std::make_unique<juce::AudioParameterBool> (id (DynEnabled), name (DynEnabled), false));
    layout.add (std::make_unique<juce::AudioParameterBool> (id (DynAuto), name (DynAuto), false));
    layout.add (std::make_unique<juce::AudioParameterFloat> (id (DynThreshold), name (DynThreshold), floatRange (-60.0f, 0.0f, 0.1f, 1.0f), -24.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (id (DynRange), name (DynRange), floatRange (-24.0f, 24.0f, 0.1f, 1.0f), 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (id (DynAttack), name (DynAttack), floatRange (1.0f, 100.0f, 0.1f, 0.5f), 5.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (id (DynRelease), name (DynRelease), floatRange (10.0f, 1000.0f, 0.1f, 0.5f), 100.0f));
}
} // namespace

float VornelEQAudioProcessor::getDefaultBandFrequency (int bandIndex)
{
    // Bands 1-8 sit log-spaced over 20 Hz … 20 kHz; bands 9-12 fill the gaps between them.
    static constexpr int extraSteps[] = { 1, 4, 7, 10 };

    // Out-of-range indices are clamped, so -1 gives band 1's 20 Hz and 15 gives band 12's
    // frequency of about 10.7 kHz.
    const int index = juce::jlimit (0, numBands - 1, bandIndex);
    // For example, index 3 gives p = 3/7, about 386 Hz. Index 8 uses step 1 of 11, about 37.5 Hz,
    // which lies between band 1 (20 Hz) and band 2 (p = 1/7, about 54 Hz).
    const float p = index < 8 ? (float) index / 7.0f
                              : (float) extraSteps[index - 8] / 11.0f;
    // As p runs from 0 to 1, the result spans three decades, from 20 Hz to 20 kHz.
    return 20.0f * std::pow (1000.0f, p);
}

juce::AudioProcessorValueTreeState::ParameterLayout VornelEQAudioProcessor::createParameterLayout()
{
    Layout layout;
    addGlobalParameters (layout);

    // Band index b starts at host index 11 + 14·b, so band 2's Gain lands at 11 + 14 + 1 = 26.
    for (int band = 0; band < numBands; ++band)
        addBandParameters (layout, band);

    return layout;
}
