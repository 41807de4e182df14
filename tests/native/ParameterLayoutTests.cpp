/*
 * Checks the processor's parameter layout against two expected tables: eleven global rows, then
 * fourteen rows that every band repeats. expectMatches compares one live parameter with one row:
 * id, name, automation flags, concrete class, range and default. The first test walks the host's
 * parameter list by index, builds band ids from the row suffixes, and takes each band's frequency
 * default from getDefaultBandFrequency. Later tests pin down that frequency formula and the
 * starting state of a fresh instance. They also check which bands a change marks dirty, whether it
 * bumps the preview and peer counters, and how many parameters have listener entries.
 */
#include <gtest/gtest.h>

#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::params;
using vornel::test::parameter;
using vornel::test::setPlain;

namespace
{
// Selects which JUCE parameter class a row expects: boolean is AudioParameterBool, integer is
// AudioParameterInt, real is AudioParameterFloat.
enum class Kind { boolean, integer, real };

// One expected parameter. For band rows, id and name are suffixes that get "band" plus the 1-based
// band number in front.
struct ParamRow
{
    const char* id;
    const char* name;
    Kind kind;
    // All values are plain, not normalised. min and max are checked for every kind; interval and
    // skew only for real rows. The _freq row's defaultValue of 0 is never compared, because the
    // caller passes the band's own default instead.
    float min, max, interval, skew, defaultValue;
    bool hidden; // not automatable, meta, version hint 1
};

// The eleven global parameters, in host order.
const ParamRow globalRows[] = {
    { "global_bypass",       "Global Bypass",       Kind::boolean, 0, 1, 1, 1, 0, false },
    { "active_slot",         "Active Slot",         Kind::integer, 0, 1, 1, 1, 0, true },
    { "active_instance_id",  "Active Instance",     Kind::integer, 0, 31, 1, 1, 0, true },
    { "instance_count",      "Instance Count",      Kind::integer, 1, 32, 1, 1, 1, true },
    { "global_phase_invert", "Phase Invert",        Kind::boolean, 0, 1, 1, 1, 0, false },
    { "master_out",          "Master Output",       Kind::real, -24, 24, 0.01f, 1, 0, false },
    { "gain_scale",          "Gain Scale",          Kind::real, 0, 200, 0.1f, 1, 100, false },
    { "character_mode",      "Character",           Kind::integer, 0, 2, 1, 1, 0, false },
    { "ui_fft_resolution",   "FFT Resolution",      Kind::integer, 0, 2, 1, 1, 2, true },
    { "ui_eco_mode",         "Eco Processing Mode", Kind::boolean, 0, 1, 1, 1, 0, true },
    { "ui_show_fps",         "FPS Monitor Debug",   Kind::boolean, 0, 1, 1, 1, 0, true },
};

// One band's fourteen parameters; ids and names get "band" + number in front. The frequency's
// default is the band's own (checked against getDefaultBandFrequency's formula separately).
const ParamRow bandRows[] = {
    { "_freq",              " Freq",        Kind::real, 20, 20000, 0.01f, 0.2f, 0, false },
    { "_gain",              " Gain",        Kind::real, -30, 30, 0.01f, 1, 0, false },
    { "_q",                 " Q",           Kind::real, 0.025f, 40, 0.001f, 0.4f, 0.707f, false },
    { "_type",              " Type",        Kind::integer, 0, 6, 1, 1, 2, false },
    { "_slope",             " Slope",       Kind::integer, 0, 4, 1, 1, 1, false },
    { "_bypass",            " Bypass",      Kind::boolean, 0, 1, 1, 1, 1, false },
    { "_solo",              " Solo",        Kind::boolean, 0, 1, 1, 1, 0, false },
    { "_routing",           " Routing",     Kind::integer, 0, 4, 1, 1, 0, false },
    { "_dynamic_enabled",   " Dyn On",      Kind::boolean, 0, 1, 1, 1, 0, false },
    { "_dynamic_auto",      " Dyn Auto",    Kind::boolean, 0, 1, 1, 1, 0, false },
    { "_dynamic_threshold", " Dyn Thresh",  Kind::real, -60, 0, 0.1f, 1, -24, false },
    { "_dynamic_range",     " Dyn Range",   Kind::real, -24, 24, 0.1f, 1, 0, false },
    { "_dynamic_attack",    " Dyn Attack",  Kind::real, 1, 100, 0.1f, 0.5f, 5, false },
    { "_dynamic_release",   " Dyn Release", Kind::real, 10, 1000, 0.1f, 0.5f, 100, false },
};

// The default arrives separately from the row so band frequencies can be checked against a
// per-band value. Because ASSERT_NE returns from this function, a failed cast skips only this
// parameter's remaining checks; the caller's loop goes on.
void expectMatches (juce::AudioProcessorParameter* raw, const ParamRow& row, const juce::String& id,
                    const juce::String& name, float expectedDefault)
{
    SCOPED_TRACE (id.toStdString());
    auto* p = dynamic_cast<juce::RangedAudioParameter*> (raw);
    ASSERT_NE (p, nullptr);

    EXPECT_EQ (p->getParameterID(), id);
    // 100 characters is longer than any expected name (the longest, "Eco Processing Mode", has
    // 19), so the comparison never sees a truncated name.
    EXPECT_EQ (p->getName (100), name);
    // A hidden row must be non-automatable, meta and version hint 1. A visible row must be
    // automatable, non-meta and hint 0.
    EXPECT_EQ (p->isAutomatable(), ! row.hidden);
    EXPECT_EQ (p->isMetaParameter(), row.hidden);
    EXPECT_EQ (p->getVersionHint(), row.hidden ? 1 : 0);

    switch (row.kind)
    {
        case Kind::boolean: EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (p), nullptr); break;
        case Kind::integer: EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (p), nullptr); break;
        case Kind::real:    EXPECT_NE (dynamic_cast<juce::AudioParameterFloat*> (p), nullptr); break;
    }

    const auto& range = p->getNormalisableRange();
    EXPECT_FLOAT_EQ (range.start, row.min);
    EXPECT_FLOAT_EQ (range.end, row.max);
    // Integer and boolean rows have only start and end compared; their interval and skew columns
    // are never checked.
    if (row.kind == Kind::real)
    {
        EXPECT_FLOAT_EQ (range.interval, row.interval);
        EXPECT_FLOAT_EQ (range.skew, row.skew);
    }

    // The tolerance is 0.01 % relative plus 1e-4 absolute. For example, 20000 Hz allows ±2.0001
    // and a default of 0 allows ±1e-4. Both the declared default and the current value must map
    // back to it, so a fresh instance starts exactly at its defaults.
    EXPECT_NEAR (p->convertFrom0to1 (p->getDefaultValue()), expectedDefault, std::abs (expectedDefault) * 1e-4 + 1e-4);
    EXPECT_NEAR (p->convertFrom0to1 (p->getValue()), expectedDefault, std::abs (expectedDefault) * 1e-4 + 1e-4);
}
} // namespace

TEST (ParameterLayout, HostSeesAll179ParametersInTableOrder)
{
    VornelEQAudioProcessor processor;
    const auto& params = processor.getParameters();
    // 11 globals plus 12 bands of 14 parameters gives 179.
    ASSERT_EQ (params.size(), 179);

    // The globals take the first numGlobal slots, in table order.
    for (int i = 0; i < numGlobal; ++i)
        expectMatches (params[i], globalRows[i], globalRows[i].id, globalRows[i].name, globalRows[i].defaultValue);

    for (int band = 0; band < numBands; ++band)
    {
        for (int k = 0; k < numPerBand; ++k)
        {
            const auto& row = bandRows[k];
            // band is 0-based here, but ids are 1-based: band 0 gives "band1".
            const auto number = juce::String (band + 1);
            const float def = k == Freq ? VornelEQAudioProcessor::getDefaultBandFrequency (band) : row.defaultValue;
            // For example, band 2 with the _gain row is checked as "band3_gain" with the name
            // "band3 Gain".
            expectMatches (params[bandParamIndex (band, k)], row, "band" + number + row.id, "band" + number + row.name, def);
        }
    }
}

// Checks each default against the closed-form value to 1e-5 relative, and the closed-form value
// against the quoted figure to 1 %.
TEST (ParameterLayout, DefaultBandFrequenciesAreLogSpacedWithFourInBetween)
{
    // Bands 1-8 at 20·1000^(i/7); bands 9-12 at 20·1000^(m/11), m = 1, 4, 7, 10.
    // The rounded figures the page and documentation quote, within 1 %.
    const double quotedHz[] = { 20.0, 53.7, 144.0, 386.3, 1036.0, 2779.0, 7455.0, 20000.0,
                                37.5, 245.5, 1631.0, 10665.0 };
    // Positions of bands 9-12 on the finer 11-step grid. For example, m = 1 gives 20·1000^(1/11) ≈
    // 37.49 Hz.
    const double extraSteps[] = { 1, 4, 7, 10 };
    for (int band = 0; band < numBands; ++band)
    {
        // Band 3 (index 3) gives p = 3/7, and 20·1000^(3/7) ≈ 386.3 Hz. Band index 8 takes
        // extraSteps[0] / 11.
        const double p = band < 8 ? band / 7.0 : extraSteps[band - 8] / 11.0;
        const double analytic = 20.0 * std::pow (1000.0, p);
        EXPECT_NEAR (VornelEQAudioProcessor::getDefaultBandFrequency (band), analytic, analytic * 1e-5) << "band " << band + 1;
        EXPECT_NEAR (analytic, quotedHz[band], quotedHz[band] * 0.01) << "band " << band + 1;
    }

    // Tighter absolute checks on two of the in-between bands. 20·1000^(10/11) ≈ 10674 Hz, inside
    // 10670 ± 15.
    EXPECT_NEAR (VornelEQAudioProcessor::getDefaultBandFrequency (8), 37.5, 0.05);
    EXPECT_NEAR (VornelEQAudioProcessor::getDefaultBandFrequency (11), 10670.0, 15.0);

    // Out-of-range indices clamp instead of extrapolating.
    EXPECT_FLOAT_EQ (VornelEQAudioProcessor::getDefaultBandFrequency (-3), VornelEQAudioProcessor::getDefaultBandFrequency (0));
    // Indices past either end return the first or last band's default rather than a value from the
    // formula.
    EXPECT_FLOAT_EQ (VornelEQAudioProcessor::getDefaultBandFrequency (40), VornelEQAudioProcessor::getDefaultBandFrequency (11));
}

TEST (ParameterLayout, FreshInstanceHasEveryBandParkedAsABypassedBell)
{
    VornelEQAudioProcessor processor;
    // band runs from 1 to numBands, matching the 1-based numbers in the ids.
    for (int band = 1; band <= numBands; ++band)
    {
        SCOPED_TRACE (band);
        // The boolean Bypass reads 1.0 normalised, meaning bypassed.
        EXPECT_FLOAT_EQ (parameter (processor, bandParamId (band, Bypass)).getValue(), 1.0f);
        auto& type = parameter (processor, bandParamId (band, Type));
        // Type and Slope are integer parameters, so they are converted to plain values (2 and 1)
        // before comparing.
        EXPECT_FLOAT_EQ (type.convertFrom0to1 (type.getValue()), 2.0f);
        auto& slope = parameter (processor, bandParamId (band, Slope));
        EXPECT_FLOAT_EQ (slope.convertFrom0to1 (slope.getValue()), 1.0f);
    }
}

namespace
{
// One parameter change: the plain value to set, the dirty mask expected afterwards (bit b-1 for
// band b), and whether the preview revision and peer state version each rise by exactly one.
struct DirtyCase
{
    const char* id;
    float newValue;
    uint32_t expectedMask;
    bool bumpsRevision;
};

// Which bands a change marks for recomputation, and whether peers are told about it.
const DirtyCase dirtyCases[] = {
    { "band4_gain", 6.0f, 1u << 3, true },
    { "band12_freq", 5000.0f, 1u << 11, true },
    { "band1_dynamic_release", 300.0f, 1u << 0, true },
    { "band4_solo", 1.0f, allBandsMask, true },
    { "gain_scale", 50.0f, allBandsMask, true },
    { "active_instance_id", 3.0f, allBandsMask, true },
    { "master_out", -6.0f, 0, true },
    { "global_bypass", 1.0f, 0, true },
    { "character_mode", 2.0f, 0, true },
    { "instance_count", 4.0f, 0, true },
    { "ui_eco_mode", 1.0f, 0, false },
    { "ui_show_fps", 1.0f, 0, false },
    { "global_phase_invert", 1.0f, 0, false },
    { "active_slot", 1.0f, 0, false },
};
} // namespace

TEST (ParameterLayout, ChangesMarkExactlyTheBandsTheyTouch)
{
    for (const auto& c : dirtyCases)
    {
        SCOPED_TRACE (c.id);
        // A fresh processor per case keeps one case's mask and counters from leaking into the
        // next.
        VornelEQAudioProcessor processor;
        processor.prepareToPlay (48000.0, 64);

        // A block consumes the mask that construction and preparation left behind.
        juce::AudioBuffer<float> block (2, 64);
        block.clear();
        juce::MidiBuffer midi;
        processor.processBlock (block, midi);
        // Asserting an empty mask first means any bits seen later come only from this case's
        // setPlain.
        ASSERT_EQ (processor.peekPendingDirtyBandMask(), 0u);
        ASSERT_FALSE (processor.areBandsDirty());

        const auto revision = processor.getPreviewRevision();
        // The peer state version is read through a static getter, so it is class-wide rather than
        // per instance; only the difference across setPlain is compared.
        const auto peerVersion = VornelEQAudioProcessor::getPeerStateVersion();

        setPlain (processor, c.id, c.newValue);

        EXPECT_EQ (processor.peekPendingDirtyBandMask(), c.expectedMask);
        EXPECT_EQ (processor.areBandsDirty(), c.expectedMask != 0);
        // The counters are unsigned, so the difference is compared against 1u or 0u.
        EXPECT_EQ (processor.getPreviewRevision() - revision, c.bumpsRevision ? 1u : 0u);
        EXPECT_EQ (VornelEQAudioProcessor::getPeerStateVersion() - peerVersion, c.bumpsRevision ? 1u : 0u);
        // Only parameters whose change bumps the counters have a DSP listener mask entry.
        EXPECT_EQ (processor.getDspParamMask (c.id).has_value(), c.bumpsRevision);
    }
}

TEST (ParameterLayout, ListenerTableCoversEveryBandParameterAndSixGlobals)
{
    VornelEQAudioProcessor processor;
    int keys = 0;
    for (int i = 0; i < numGlobal; ++i)
        keys += processor.getDspParamMask (globalIds[(size_t) i]).has_value() ? 1 : 0;
    for (int band = 1; band <= numBands; ++band)
        for (int k = 0; k < numPerBand; ++k)
            keys += processor.getDspParamMask (bandParamId (band, k)).has_value() ? 1 : 0;

    // 174 = 12 × 14 band parameters plus 6 globals. The six are the globals that bump the revision
    // in dirtyCases.
    EXPECT_EQ (keys, 174);
}
