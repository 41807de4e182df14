// The page's view of the other instances in this process, as the editor keeps it current:
// full lists when instances come and go, deltas of changed peers, the host's track details,
// and notices of remote writes.
#include <gtest/gtest.h>

#include "tests/editor/OpenEditor.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::test;

namespace
{
struct PageNetworkLog
{
    explicit PageNetworkLog (OpenEditor& e) : editor (e)
    {
        e.evaluate (R"(window.__net = { full: [], delta: [], track: [], remote: [] };
            window.__JUCE__.backend.addEventListener('updateRemoteInstances', (l) => window.__net.full.push(l));
            window.__JUCE__.backend.addEventListener('updateRemoteInstanceDeltas', (l) => window.__net.delta.push(l));
            window.__JUCE__.backend.addEventListener('trackInfoUpdate', (t) => window.__net.track.push(t));
            window.__JUCE__.backend.addEventListener('remoteParameterUpdate', (u) => window.__net.remote.push(u)); 0)");
    }

    int count (const char* list) { return (int) editor.evaluate (juce::String ("window.__net.") + list + ".length"); }
    juce::var last (const char* list) { return editor.evaluate (juce::String ("window.__net.") + list + "[window.__net." + list + ".length - 1]"); }

    // Ids in the last list of that kind, in order.
    juce::StringArray lastIds (const char* list)
    {
        juce::StringArray ids;
        const auto instances = last (list)["instances"];
        for (int i = 0; i < instances.size(); ++i)
            ids.add (instances[i]["instanceId"].toString());
        return ids;
    }

    OpenEditor& editor;
};

juce::AudioProcessor::TrackProperties track (const juce::String& name, juce::Colour colour)
{
    juce::AudioProcessor::TrackProperties properties;
    properties.name = name;
    properties.colour = colour;
    return properties;
}
} // namespace

TEST (RemoteLists, PeersComeGoAndChangeInThePagesList)
{
    VornelEQAudioProcessor processor;
    OpenEditor e (processor);
    PageNetworkLog log (e);
    e.invoke ("setInstanceNetworkVisible", "[1]");

    auto peer = std::make_unique<VornelEQAudioProcessor>();
    const auto peerId = peer->getVstInstanceId();
    peer->updateTrackProperties (track ("Bass", juce::Colour (58, 123, 213)));

    // A new instance: a full list at once, without the asking instance.
    ASSERT_TRUE (waitUntil ([&] { return log.count ("full") >= 1 && log.lastIds ("full").contains (peerId); }, 3000));
    EXPECT_FALSE (log.lastIds ("full").contains (processor.getVstInstanceId()));
    const auto listed = log.last ("full")["instances"][log.lastIds ("full").indexOf (peerId)];
    EXPECT_EQ (listed["trackName"].toString(), "Bass");
    EXPECT_EQ (listed["color"].toString(), "#3A7BD5");

    // Idle peers are not sent again.
    const int deltasBefore = log.count ("delta");
    pump (500);
    EXPECT_EQ (log.count ("delta"), deltasBefore);

    // A change to the peer comes as a delta carrying only that peer.
    setPlain (*peer, "band4_gain", 5.0f);
    ASSERT_TRUE (waitUntil ([&] { return log.count ("delta") > deltasBefore; }, 3000));
    EXPECT_EQ (log.lastIds ("delta"), juce::StringArray (peerId));
    EXPECT_EQ ((int) log.last ("delta")["instances"][0]["bands"][0]["id"], 4);

    // A write from this page to the peer, whose editor is not open, is told to the owner.
    e.invoke ("setRemoteParameter", "['" + peerId + "', 'band4_freq', 880]");
    ASSERT_TRUE (waitUntil ([&] { return log.count ("remote") >= 1; }, 3000));
    EXPECT_EQ (log.last ("remote")["sourceId"].toString(), peerId);
    EXPECT_EQ (log.last ("remote")["paramId"].toString(), "band4_freq");

    // The last peer going away empties the list once, and then nothing more is sent.
    peer = nullptr;
    ASSERT_TRUE (waitUntil ([&] { return log.count ("full") >= 2 && log.last ("full")["instances"].size() == 0; }, 3000));
    const int fullLists = log.count ("full"), deltaLists = log.count ("delta");
    pump (800);
    EXPECT_EQ (log.count ("full"), fullLists);
    EXPECT_EQ (log.count ("delta"), deltaLists);
}

TEST (RemoteLists, TheHostsTrackReachesThePageAndTheFirstSlot)
{
    VornelEQAudioProcessor processor;
    OpenEditor e (processor);
    PageNetworkLog log (e);
    e.evaluate ("window.__locals = []; window.__JUCE__.backend.addEventListener('updateLocalInstances', (l) => window.__locals.push(l)); 0");

    processor.updateTrackProperties (track (" master ", juce::Colour (0xff102030)));
    ASSERT_TRUE (waitUntil ([&] { return log.count ("track") >= 1 && log.last ("track")["name"].toString() == "Master Mixer"; }, 3000));
    EXPECT_EQ (log.last ("track")["color"].toString(), "#102030");
    const int trackEvents = log.count ("track");
    pump (300);
    EXPECT_EQ (log.count ("track"), trackEvents); // sent once per change

    // Slot 0, still under its placeholder name, shows the track, in the track's colour.
    e.invoke ("setInstanceProperties", "[1, 'inst-1', 'Keys']");
    ASSERT_TRUE (waitUntil ([&] { return (int) e.evaluate ("window.__locals.length") >= 1; }));
    const auto first = e.evaluate ("window.__locals[window.__locals.length - 1].instances[0]");
    EXPECT_EQ (first["name"].toString(), "Master Mixer");
    EXPECT_EQ (first["color"].toString(), "#102030");
}
