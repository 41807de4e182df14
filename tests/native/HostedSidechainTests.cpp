// Sidechain keys between instances of the built VST3 loaded several times into this process,
// as a host does: one instance's level ducks another's dynamic band by its set range. The
// instances are configured only through what a host has, their saved state.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

#include "tools/host/PluginHost.h"

using namespace vornel::host;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr float rangeDb = -6.0f;

std::unique_ptr<juce::AudioPluginInstance> loadVst3()
{
    PluginHost host;
    juce::String error;
    auto plugin = host.load (juce::File (VORNELEQ_TEST_VST3), rate, blockSize, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

std::unique_ptr<juce::XmlElement> stateOf (juce::AudioPluginInstance& plugin)
{
    const auto state = getComponentState (plugin);
    return juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
}

void restore (juce::AudioPluginInstance& plugin, const juce::XmlElement& xml)
{
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (xml, block);
    setComponentState (plugin, block);
}

juce::String idOf (juce::AudioPluginInstance& plugin) { return stateOf (plugin)->getStringAttribute ("vornelEQInstanceId"); }

// Band 1 of the live slot in a saved state.
juce::XmlElement* bandOneOf (juce::XmlElement& state)
{
    auto* snapshots = state.getChildByName ("snapshots");
    if (snapshots == nullptr)
        return nullptr;
    const int active = snapshots->getIntAttribute ("activeInstanceIdx");
    for (auto* slot : snapshots->getChildWithTagNameIterator ("snapshot"))
        if (slot->getIntAttribute ("index") == active)
            for (auto* band : slot->getChildWithTagNameIterator ("band"))
                if (band->getIntAttribute ("id") == 1)
                    return band;
    return nullptr;
}

// Band 1 becomes a 0 dB dynamic bell at 1 kHz, threshold -30 dB, cutting up to 6 dB, keyed
// from source.
void keyBandOne (juce::AudioPluginInstance& plugin, const juce::String& source)
{
    auto state = stateOf (plugin);
    ASSERT_NE (state, nullptr);
    auto* band = bandOneOf (*state);
    ASSERT_NE (band, nullptr);
    const std::pair<const char*, double> values[] = { { "freq", 1000.0 }, { "gain", 0.0 }, { "q", 1.0 }, { "type", 2.0 },
                                                      { "bypass", 0.0 }, { "dynEnabled", 1.0 }, { "dynAuto", 0.0 },
                                                      { "dynThreshold", -30.0 }, { "dynRange", rangeDb },
                                                      { "dynAttack", 5.0 }, { "dynRelease", 100.0 } };
    for (const auto& [name, value] : values)
        band->setAttribute (name, value);
    band->setAttribute ("dynSidechainSource", source);
    restore (plugin, *state);
}

juce::String sourceOfBandOne (juce::AudioPluginInstance& plugin)
{
    auto state = stateOf (plugin);
    auto* band = state != nullptr ? bandOneOf (*state) : nullptr;
    return band != nullptr ? band->getStringAttribute ("dynSidechainSource") : "<none>";
}

// One track of the session: a steady sine into one instance, block after block.
struct Track
{
    Track (juce::AudioPluginInstance* instance, double toneHz, double toneAmplitude)
        : plugin (instance), hz (toneHz), amplitude (toneAmplitude) {}

    juce::AudioPluginInstance* plugin;
    double hz, amplitude;
    juce::int64 position = 0;
    juce::AudioBuffer<float> buffer { 2, blockSize };
    juce::MidiBuffer midi;
    double inputPower = 0.0, outputPower = 0.0;

    void play()
    {
        double in = 0.0;
        for (int i = 0; i < blockSize; ++i)
        {
            const auto s = (float) (amplitude * std::sin (juce::MathConstants<double>::twoPi * hz * (double) (position + i) / rate));
            buffer.setSample (0, i, s);
            buffer.setSample (1, i, s);
            in += (double) s * s;
        }
        position += blockSize;
        plugin->processBlock (buffer, midi);

        double out = 0.0;
        for (int i = 0; i < blockSize; ++i)
            out += (double) buffer.getSample (0, i) * buffer.getSample (0, i);
        inputPower += in;
        outputPower += out;
    }

    void resetLevels() { inputPower = outputPower = 0.0; }
    double gainDb() const { return 10.0 * std::log10 (outputPower / inputPower); }
};

// Runs the session's tracks cycle by cycle: all in host order on this thread, or the second
// group on a worker thread at the same time as the first, as a multi-core host does. The
// groups may be changed only between runs.
class Session
{
public:
    explicit Session (bool twoThreads) : concurrent (twoThreads)
    {
        if (concurrent)
            worker = std::thread ([this] { work(); });
    }

    ~Session()
    {
        quit = true;
        if (worker.joinable())
            worker.join();
    }

    std::vector<Track*> first, second;

    void run (double seconds)
    {
        for (int cycle = 0; cycle < (int) (seconds * rate / blockSize); ++cycle)
        {
            if (concurrent)
                requested.fetch_add (1);
            for (auto* track : first)
                track->play();
            if (! concurrent)
                for (auto* track : second)
                    track->play();
            while (completed.load() < requested.load())
                std::this_thread::yield();
        }
    }

private:
    void work()
    {
        while (! quit.load())
        {
            if (completed.load() == requested.load())
            {
                std::this_thread::yield();
                continue;
            }
            for (auto* track : second)
                track->play();
            completed.fetch_add (1);
        }
    }

    const bool concurrent;
    std::atomic<int> requested { 0 }, completed { 0 };
    std::atomic<bool> quit { false };
    std::thread worker;
};
} // namespace

TEST (HostedSidechain, ABandKeyedFromAnotherInstanceDucksByItsRangeAndFollowsTheSourcesId)
{
    for (const bool twoThreads : { false, true })
    {
        SCOPED_TRACE (twoThreads ? "two audio threads" : "one audio thread, host order");

        auto a = loadVst3();
        auto b = loadVst3();
        ASSERT_TRUE (a != nullptr && b != nullptr);
        const auto aId = idOf (*a);
        const auto savedA = getComponentState (*a);
        keyBandOne (*b, aId);
        ASSERT_EQ (sourceOfBandOne (*b), aId);

        // B plays a quiet 1 kHz tone far under its threshold: only A's level can cut it.
        Track source { a.get(), 200.0, 0.5 }, keyed { b.get(), 1000.0, 0.01 };
        Session session (twoThreads);
        session.first = { &source };
        session.second = { &keyed };

        const auto settle = [&] (double seconds) {
            session.run (seconds - 0.25);
            keyed.resetLevels();
            session.run (0.25);
            return keyed.gainDb();
        };

        // A loud: the bell at the tone cuts by the whole range. A silent: it recovers.
        EXPECT_NEAR (settle (1.5), rangeDb, 0.05);
        source.amplitude = 0.0;
        EXPECT_NEAR (settle (4.0), 0.0, 0.05);
        source.amplitude = 0.5;
        EXPECT_NEAR (settle (1.5), rangeDb, 0.05);

        // A destroyed: B keeps naming it and lets go of the cut.
        session.first.clear();
        a.reset();
        EXPECT_NEAR (settle (4.0), 0.0, 0.05);
        EXPECT_EQ (sourceOfBandOne (*b), aId);

        // An instance restoring A's project takes A's id, and B is keyed from it again.
        auto restored = loadVst3();
        ASSERT_NE (restored, nullptr);
        setComponentState (*restored, savedA);
        ASSERT_EQ (idOf (*restored), aId);
        Track again { restored.get(), 200.0, 0.5 };
        session.first = { &again };
        EXPECT_NEAR (settle (1.5), rangeDb, 0.05);
    }
}

TEST (HostedSidechain, ABandKeyedFromItsOwnInstanceLosesTheSource)
{
    auto a = loadVst3();
    auto b = loadVst3();
    ASSERT_TRUE (a != nullptr && b != nullptr);
    const auto bId = idOf (*b);

    for (const auto& own : { bId, "remote_" + bId, " Remote_remote_ " + bId })
    {
        SCOPED_TRACE (own);
        keyBandOne (*b, own);
        EXPECT_EQ (sourceOfBandOne (*b), "");

        // The band detects its own quiet tone, under the threshold: A's level does nothing.
        Track source { a.get(), 200.0, 0.5 }, keyed { b.get(), 1000.0, 0.01 };
        Session session (false);
        session.first = { &source, &keyed };
        session.run (1.25);
        keyed.resetLevels();
        session.run (0.25);
        EXPECT_NEAR (keyed.gainDb(), 0.0, 0.05);
    }
}
