// The plug-in as a host sees it: the built bundles loaded through JUCE's own hosting of each
// format, VST3 and LV2. Every check runs against both: the formats wrap one processor.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "processor/ParameterIds.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/PluginHost.h"
#include "tools/host/TestSignals.h"

using namespace vornel::host;

namespace
{
struct HostedFormat
{
    const char* name;
    const char* bundle;
    const char* version;  // as the host's description reports it: LV2 descriptions carry none
    const char* category; // the start of the host's category text
    // VST3 hosts address parameters by index, LV2 hosts by URI (JUCE's lists them sorted).
    bool keepsDeclarationOrder;
    // JUCE 7's LV2 description has no way to mark a parameter as not automatable.
    bool carriesAutomatableFlags;
    // What a wrapper may add to the plug-in's own parameters.
    bool (*isWrapperParameter) (const juce::String& name);
};

const HostedFormat hostedFormats[] = {
    // The VST3 wrapper adds its host bypass and the controller parameters through which VST3
    // hosts deliver MIDI CC (MIDI learn listens to those).
    { "VST3", VORNELEQ_TEST_VST3, "1.0.0", "Fx", true, true,
      [] (const juce::String& name) { return name == "Bypass" || name.startsWith ("MIDI CC"); } },
    // The LV2 wrapper's "enabled" port is a host bypass; MIDI arrives as events on an atom port.
    { "LV2", VORNELEQ_TEST_LV2, "", "Equaliser Plugin", false, false,
      [] (const juce::String& name) { return name == "Bypass"; } },
};

juce::String expectedParameterName (int index)
{
    using namespace vornel::params;
    static const char* globalNames[] = { "Global Bypass", "Active Slot", "Active Instance", "Instance Count", "Phase Invert",
                                         "Master Output", "Gain Scale", "Character", "FFT Resolution", "Eco Processing Mode",
                                         "FPS Monitor Debug" };
    if (index < numGlobal)
        return globalNames[index];
    const int band = (index - numGlobal) / numPerBand;
    return "band" + juce::String (band + 1) + bandDisplaySuffixes[(size_t) ((index - numGlobal) % numPerBand)];
}

juce::String instanceIdFromState (juce::AudioPluginInstance& plugin)
{
    const auto state = getComponentState (plugin);
    auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
    return xml != nullptr ? xml->getStringAttribute ("vornelEQInstanceId") : juce::String();
}

class HostedPlugin : public ::testing::TestWithParam<HostedFormat>
{
protected:
    std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = 48000.0, int block = 512)
    {
        PluginHost host;
        juce::String error;
        auto plugin = host.load (juce::File (GetParam().bundle), rate, block, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }
};
} // namespace

INSTANTIATE_TEST_SUITE_P (Formats, HostedPlugin, ::testing::ValuesIn (hostedFormats),
                          [] (const ::testing::TestParamInfo<HostedFormat>& info) { return std::string (info.param.name); });

TEST_P (HostedPlugin, LoadsWithItsIdentity)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto info = inspect (*plugin);
    EXPECT_EQ (info.name, "Vornel EQ");
    EXPECT_EQ (info.vendor, "Tamberlow");
    EXPECT_EQ (info.version, GetParam().version);
    EXPECT_EQ (info.format, GetParam().name);
    EXPECT_TRUE (info.category.startsWith (GetParam().category)) << info.category;
}

TEST_P (HostedPlugin, ExposesThe179ParametersByIdAlongsideWrapperOnes)
{
    using namespace vornel::params;
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();

    std::set<juce::AudioProcessorParameter*> ours;
    for (int i = 0; i < numTotal; ++i)
    {
        const juce::String id = i < numGlobal ? juce::String (globalIds[(size_t) i])
                                              : bandParamId ((i - numGlobal) / numPerBand + 1, (i - numGlobal) % numPerBand);
        auto* parameter = findParameter (*plugin, id);
        ASSERT_NE (parameter, nullptr) << id;
        EXPECT_EQ (parameter->getName (128), expectedParameterName (i)) << id;
        if (GetParam().keepsDeclarationOrder)
            EXPECT_EQ (parameter->getParameterIndex(), i) << id;
        ours.insert (parameter);
    }
    EXPECT_EQ ((int) ours.size(), numTotal);

    for (auto* parameter : params)
        if (ours.count (parameter) == 0)
            EXPECT_TRUE (GetParam().isWrapperParameter (parameter->getName (128))) << parameter->getName (128);

    // Automatable flags survive the trip through the format: the hidden editor settings stay hidden.
    if (! GetParam().carriesAutomatableFlags)
        return;
    EXPECT_TRUE (findParameter (*plugin, globalIds[0])->isAutomatable());
    EXPECT_FALSE (findParameter (*plugin, globalIds[1])->isAutomatable());
    EXPECT_FALSE (findParameter (*plugin, globalIds[9])->isAutomatable());
    EXPECT_TRUE (findParameter (*plugin, bandParamId (12, DynRelease))->isAutomatable());
}

TEST_P (HostedPlugin, AcceptsStereoAndRejectsOtherLayouts)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto info = inspect (*plugin);

    std::map<juce::String, bool> accepted;
    for (const auto& layout : info.layouts)
        accepted[layout.name] = layout.supported;

    EXPECT_TRUE (accepted["stereo -> stereo"]);
    EXPECT_FALSE (accepted["mono -> stereo"]);
    EXPECT_FALSE (accepted["mono -> mono"]);
    EXPECT_FALSE (accepted["5.1 -> 5.1"]);
}

TEST_P (HostedPlugin, LatencyIsConstantAcrossRatesAndBlockSizes)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 32, 512, 1000 })
        {
            auto plugin = loadPlugin (rate, block);
            ASSERT_NE (plugin, nullptr);
            EXPECT_EQ (plugin->getLatencySamples(), 49) << rate << " Hz, block " << block;
        }
}

TEST_P (HostedPlugin, PassesAudioWithAllBandsBypassed)
{
    auto plugin = loadPlugin (48000.0, 480);
    ASSERT_NE (plugin, nullptr);

    SignalSpec spec;
    spec.sampleRate = 48000.0;
    spec.seconds = 0.5;
    spec.frequency = 1234.0;
    spec.levelDb = -3.0;
    const auto input = generateSignal (spec);

    const int latency = plugin->getLatencySamples();
    const auto output = processThrough (*plugin, input, 480, latency);
    EXPECT_LT (vornel::test::maxDelayedDifference (input, output, latency, 4 * latency), 1.0e-3f);

    const auto in = measureLevels (input);
    const auto out = measureLevels (output);
    EXPECT_NEAR (toDecibels (out.rms), toDecibels (in.rms), 0.05);
}

TEST_P (HostedPlugin, ABellOf12DbAt1kHzLiftsA1kHzToneBy12Db)
{
    auto plugin = loadPlugin (48000.0, 512);
    ASSERT_NE (plugin, nullptr);
    juce::String error;
    for (const auto& [id, value] : { std::pair { "band5_type", "2" }, { "band5_freq", "1000" }, { "band5_gain", "12" },
                                     { "band5_q", "1" }, { "band5_bypass", "0" } })
        ASSERT_TRUE (setParameterFromText (*plugin, id, value, error)) << id << ": " << error;

    SignalSpec spec;
    spec.sampleRate = 48000.0;
    spec.seconds = 1.0;
    spec.frequency = 1000.0;
    spec.levelDb = -24.0;
    const auto input = generateSignal (spec);

    const int latency = plugin->getLatencySamples();
    const auto output = processThrough (*plugin, input, 512, latency);

    // A peaking filter's gain at its own centre is its gain exactly. The second half of the
    // tone is past the parameter ramps and the filter's settling.
    const int start = input.getNumSamples() / 2, length = input.getNumSamples() - start;
    const juce::AudioBuffer<float> steadyIn (const_cast<float* const*> (input.getArrayOfReadPointers()), 2, start, length);
    const juce::AudioBuffer<float> steadyOut (const_cast<float* const*> (output.getArrayOfReadPointers()), 2, start + latency, length);
    EXPECT_NEAR (toDecibels (measureLevels (steadyOut).rms) - toDecibels (measureLevels (steadyIn).rms), 12.0, 0.05);
}

TEST_P (HostedPlugin, HostAutomationOfBypassReachesTheAudio)
{
    auto plugin = loadPlugin (48000.0, 256);
    ASSERT_NE (plugin, nullptr);

    SignalSpec spec;
    spec.kind = SignalKind::pinkNoise;
    spec.seconds = 0.5;
    spec.levelDb = 0.0;
    const auto input = generateSignal (spec);

    // Bypass is switched on by the host at the start of the first block; after the 50 ms
    // crossfade the output is the input, delayed and bit-exact.
    const auto output = processThrough (*plugin, input, 256, 0, [] (juce::AudioPluginInstance& p, juce::int64 first) {
        if (first == 0)
        {
            juce::String error;
            ASSERT_TRUE (setParameterFromText (p, "global_bypass", "1", error)) << error;
        }
    });

    EXPECT_EQ (vornel::test::maxDelayedDifference (input, output, plugin->getLatencySamples(), 2400 + 256), 0.0f);
}

TEST_P (HostedPlugin, TwoInstancesHaveDistinctIds)
{
    auto a = loadPlugin();
    auto b = loadPlugin();
    ASSERT_NE (a, nullptr);
    ASSERT_NE (b, nullptr);

    const auto idA = instanceIdFromState (*a);
    const auto idB = instanceIdFromState (*b);
    EXPECT_TRUE (idA.startsWith ("vornelEQ_")) << idA;
    EXPECT_EQ (idA.length(), 9 + 32);
    EXPECT_NE (idA, idB);
}

TEST_P (HostedPlugin, StateRoundTripsThroughTheHost)
{
    auto a = loadPlugin();
    ASSERT_NE (a, nullptr);
    juce::String error;
    ASSERT_TRUE (setParameterFromText (*a, "band3_gain", "-4.5", error)) << error;
    ASSERT_TRUE (setParameterFromText (*a, "band3_bypass", "0", error)) << error;
    ASSERT_TRUE (setParameterFromText (*a, "master_out", "2.25", error)) << error;
    ASSERT_TRUE (setParameterFromText (*a, "band11_freq", "777", error)) << error;
    ASSERT_TRUE (setParameterFromText (*a, "band7_dynamic_enabled", "1", error)) << error;
    ASSERT_TRUE (setParameterFromText (*a, "character_mode", "2", error)) << error;
    ASSERT_TRUE (setParameterFromText (*a, "instance_count", "4", error)) << error;

    const auto saved = getComponentState (*a);
    ASSERT_GT (saved.getSize(), 0u);

    auto b = loadPlugin();
    ASSERT_NE (b, nullptr);
    setComponentState (*b, saved);

    // Every one of the plug-in's parameters made it across.
    for (int i = 0; i < vornel::params::numTotal; ++i)
        EXPECT_EQ (b->getParameters()[i]->getValue(), a->getParameters()[i]->getValue()) << b->getParameters()[i]->getName (64);

    // And the plug-in's own state is the same document, bit for bit, once the first instance
    // (which holds the project's id) is gone.
    const auto idOfA = instanceIdFromState (*a);
    a.reset();
    auto c = loadPlugin();
    ASSERT_NE (c, nullptr);
    setComponentState (*c, saved);
    EXPECT_EQ (instanceIdFromState (*c), idOfA);
    const auto again = getComponentState (*c);
    auto first = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    auto second = juce::AudioProcessor::getXmlFromBinary (again.getData(), (int) again.getSize());
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    EXPECT_EQ (second->toString(), first->toString());
    EXPECT_TRUE (again == saved) << "the saved bytes differ from the restored ones";

    // Blobs the plug-in cannot read change nothing: not XML, and XML of another kind.
    juce::MemoryBlock garbage ("not a state blob", 16);
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomethingElse"), foreign);
    std::vector<float> restored;
    for (int i = 0; i < vornel::params::numTotal; ++i)
        restored.push_back (b->getParameters()[i]->getValue());
    const auto idOfB = instanceIdFromState (*b);
    for (const auto& blob : { garbage, foreign, juce::MemoryBlock() })
    {
        setComponentState (*b, blob);
        for (int i = 0; i < vornel::params::numTotal; ++i)
            EXPECT_EQ (b->getParameters()[i]->getValue(), restored[(size_t) i]) << b->getParameters()[i]->getName (64);
        EXPECT_EQ (instanceIdFromState (*b), idOfB) << "a refused blob replaced the plug-in's own state";
    }
}

// Both formats carry the same bytes of the plug-in's own state, so a project's state moves
// from one format to the other, either way, with every parameter.
TEST (HostedPluginAcrossFormats, StateMovesBetweenTheFormatsEitherWay)
{
    const auto load = [] (const char* bundle) {
        PluginHost host;
        juce::String error;
        auto plugin = host.load (juce::File (bundle), 48000.0, 512, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    };

    for (const auto& [from, to] : { std::pair { VORNELEQ_TEST_VST3, VORNELEQ_TEST_LV2 }, { VORNELEQ_TEST_LV2, VORNELEQ_TEST_VST3 } })
    {
        auto source = load (from);
        auto target = load (to);
        ASSERT_NE (source, nullptr);
        ASSERT_NE (target, nullptr);
        juce::String error;
        for (const auto& [id, value] : { std::pair { "band3_gain", "-4.5" }, { "band3_bypass", "0" }, { "band9_type", "4" },
                                         { "master_out", "2.25" }, { "band11_freq", "777" } })
            ASSERT_TRUE (setParameterFromText (*source, id, value, error)) << id << ": " << error;

        // The formats normalise differently (LV2 linearly over a parameter's range), so the
        // plug-in's own account of its plain values is compared.
        setComponentState (*target, getComponentState (*source));
        const auto plainValues = [] (juce::AudioPluginInstance& plugin) {
            const auto state = getComponentState (plugin);
            std::map<juce::String, juce::String> values;
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize()))
                for (auto* param : xml->getChildWithTagNameIterator ("PARAM"))
                    values[param->getStringAttribute ("id")] = param->getStringAttribute ("value");
            return values;
        };
        const auto expected = plainValues (*source);
        EXPECT_EQ (expected.at ("band11_freq").getFloatValue(), 777.0f);
        EXPECT_EQ (expected.at ("band9_type").getFloatValue(), 4.0f);
        EXPECT_EQ (plainValues (*target), expected) << from << " -> " << to;
    }
}
