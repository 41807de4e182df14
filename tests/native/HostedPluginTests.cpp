// The plug-in as a host sees it: the built .vst3 loaded through JUCE's VST3 hosting.
#include <gtest/gtest.h>

#include "processor/ParameterIds.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/PluginHost.h"
#include "tools/host/TestSignals.h"

using namespace vornel::host;

namespace
{
juce::File bundle()
{
    return juce::File (VORNELEQ_TEST_VST3);
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin (double rate = 48000.0, int block = 512)
{
    PluginHost host;
    juce::String error;
    auto plugin = host.load (bundle(), rate, block, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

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
} // namespace

TEST (HostedPlugin, LoadsWithItsIdentity)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto info = inspect (*plugin);
    EXPECT_EQ (info.name, "Vornel EQ");
    EXPECT_EQ (info.vendor, "Tamberlow");
    EXPECT_EQ (info.version, "1.0.0");
    EXPECT_EQ (info.format, "VST3");
    EXPECT_TRUE (info.category.startsWith ("Fx")) << info.category;
}

TEST (HostedPlugin, ExposesThe179ParametersInOrderAheadOfWrapperOnes)
{
    auto plugin = loadPlugin();
    ASSERT_NE (plugin, nullptr);
    const auto& params = plugin->getParameters();
    ASSERT_GE (params.size(), 179);

    for (int i = 0; i < 179; ++i)
        EXPECT_EQ (params[i]->getName (128), expectedParameterName (i)) << "index " << i;

    // What follows belongs to the VST3 wrapper: its host bypass and the controller parameters
    // through which VST3 hosts deliver MIDI CC (MIDI learn listens to those).
    for (int i = 179; i < params.size(); ++i)
    {
        const auto name = params[i]->getName (128);
        EXPECT_TRUE (name == "Bypass" || name.startsWith ("MIDI CC")) << "index " << i << ": " << name;
        if (name.startsWith ("MIDI CC"))
        {
            EXPECT_FALSE (params[i]->isAutomatable()) << name;
        }
    }

    // Automatable flags survive the trip through VST3: the hidden editor settings stay hidden.
    EXPECT_TRUE (params[0]->isAutomatable());
    EXPECT_FALSE (params[1]->isAutomatable());
    EXPECT_FALSE (params[9]->isAutomatable());
    EXPECT_TRUE (params[vornel::params::bandParamIndex (11, vornel::params::DynRelease)]->isAutomatable());
}

TEST (HostedPlugin, AcceptsStereoAndRejectsOtherLayouts)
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

TEST (HostedPlugin, LatencyIsConstantAcrossRatesAndBlockSizes)
{
    for (double rate : { 44100.0, 48000.0, 96000.0 })
        for (int block : { 32, 512, 1000 })
        {
            auto plugin = loadPlugin (rate, block);
            ASSERT_NE (plugin, nullptr);
            EXPECT_EQ (plugin->getLatencySamples(), 49) << rate << " Hz, block " << block;
        }
}

TEST (HostedPlugin, PassesAudioWithAllBandsBypassed)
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

TEST (HostedPlugin, HostAutomationOfBypassReachesTheAudio)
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

TEST (HostedPlugin, TwoInstancesHaveDistinctIds)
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

TEST (HostedPlugin, StateRoundTripsThroughTheHost)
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

    // Blobs the plug-in cannot read change nothing: not XML, and XML of another kind.
    juce::MemoryBlock garbage ("not a state blob", 16);
    juce::MemoryBlock foreign;
    juce::AudioProcessor::copyXmlToBinary (juce::XmlElement ("SomethingElse"), foreign);
    for (const auto& blob : { garbage, foreign, juce::MemoryBlock() })
    {
        setComponentState (*b, blob);
        EXPECT_EQ (findParameter (*b, "band3_gain")->getCurrentValueAsText(), "-4.50");
        EXPECT_EQ (findParameter (*b, "master_out")->getCurrentValueAsText(), "2.25");
    }
}
