// Several real instances of the VST3 in one host process, seen and edited through one of their
// editors: names and colours from the host's tracks, remote edits with their gestures and
// their sound, deltas of only what changed, and ids and cross-instance references through a
// save and restore of the whole session.
#include "tests/editor/AppProcess.h"
#include "tests/editor/InstanceNetwork.h"
#include "tools/host/TestSignals.h"

#include <cmath>
#include <set>

using namespace vornel::test;

namespace
{
// Serials count up from 1 for the life of a process, and the bundle has been loaded by other
// tests before these: the naming scenario runs in a fresh copy of this program that registers
// it only when this variable is set. It names a file with the plug-in's description, scanned by
// the parent as a host scans in advance: scanning makes an instance, which would take serial 1.
constexpr const char* freshProcessSwitch = "VORNELEQ_INSTANCE_NETWORK_FRESH_PROCESS";

juce::String jsString (const juce::String& text)
{
    return juce::JSON::toString (juce::var (text));
}

juce::String describe (const std::map<juce::String, juce::var>& list)
{
    juce::String text;
    for (const auto& [id, snapshot] : list)
        text << "\n  " << id << ": '" << snapshot["trackName"].toString() << "' fallback=" << (int) (bool) snapshot["trackNameIsFallback"]
             << " color='" << snapshot["color"].toString() << "' revision=" << snapshot["previewRevision"].toString();
    return text.isEmpty() ? juce::String ("\n  (no list)") : text;
}

// Waits until the page of `reporter` knows exactly the instances `ids`; the list it knows then.
std::map<juce::String, juce::var> waitForPageList (const juce::File& log, const juce::String& reporter, const std::vector<juce::String>& ids,
                                                  const std::function<bool (const std::map<juce::String, juce::var>&)>& also = {})
{
    std::map<juce::String, juce::var> list;
    waitUntil ([&]
    {
        list = pageInstanceList (readPageReports (log), reporter);
        if (list.size() != ids.size())
            return false;
        for (const auto& id : ids)
            if (list.count (id) == 0)
                return false;
        return ! also || also (list);
    }, 30000);
    return list;
}

juce::var lastEvent (const juce::File& log, const juce::String& reporter, const juce::String& event)
{
    const auto events = pageEvents (readPageReports (log), reporter, event);
    return events.empty() ? juce::var() : events.back();
}

//==============================================================================
struct TrackCase
{
    const char* fallbackName; // before the host names the track: from the serial
    const char* hostName;
    juce::Colour hostColour;
    const char* shownName;
    const char* shownColour;
};

// Instance n (1-based) is the n-th row.
const TrackCase trackCases[] = {
    { "Vornel 01", "Kick", juce::Colour ((juce::uint8) 58, (juce::uint8) 123, (juce::uint8) 213), "Kick", "#3A7BD5" },
    { "Vornel 02", "Snare", juce::Colour ((juce::uint8) 255, (juce::uint8) 0, (juce::uint8) 0), "Snare", "#FF0000" },
    { "Vornel 03", "Hat", juce::Colour ((juce::uint8) 0, (juce::uint8) 255, (juce::uint8) 0, (juce::uint8) 0x80), "Hat", "#00FF00" }, // alpha is not shown
    { "Vornel 04", " master ", juce::Colour ((juce::uint8) 1, (juce::uint8) 2, (juce::uint8) 3), "Master Mixer", "#010203" },
    { "Vornel 05", "Bass", juce::Colour ((juce::uint8) 171, (juce::uint8) 205, (juce::uint8) 239), "Bass", "#ABCDEF" },
    { "Vornel 06", "  Keys ", juce::Colour ((juce::uint8) 16, (juce::uint8) 32, (juce::uint8) 48), "Keys", "#102030" },
    { "Vornel 07", "Vox", juce::Colour ((juce::uint8) 254, (juce::uint8) 220, (juce::uint8) 186), "Vox", "#FEDCBA" },
    { "Vornel 08", "MASTER", juce::Colour ((juce::uint8) 0, (juce::uint8) 0, (juce::uint8) 1), "Master Mixer", "#000001" },
};

// Whether the list shows every instance of `ids` but the page's own as the table says, before
// (by serial) or after the host named the tracks; what differs when it does not.
::testing::AssertionResult listShows (const std::map<juce::String, juce::var>& list, const std::vector<juce::String>& ids, size_t own, bool named)
{
    juce::StringArray wrong;
    for (size_t i = 0; i < ids.size(); ++i)
    {
        if (i == own)
            continue;
        const juce::String name (named ? trackCases[i].shownName : trackCases[i].fallbackName), colour (named ? trackCases[i].shownColour : "");
        const auto it = list.find (ids[i]);
        if (it == list.end())
            wrong.add ("instance " + juce::String (i + 1) + " is missing");
        else if (it->second["trackName"].toString() != name || (bool) it->second["trackNameIsFallback"] == named || it->second["color"].toString() != colour)
            wrong.add ("instance " + juce::String (i + 1) + " should be '" + name + "' fallback=" + juce::String ((int) ! named) + " color='" + colour + "'");
    }
    if (wrong.isEmpty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << wrong.joinIntoString ("; ") << "; the page has:" << describe (list);
}

void expectTrackInfo (const juce::File& log, const juce::String& reporter, const juce::String& name, const juce::String& colour)
{
    juce::var info;
    EXPECT_TRUE (waitUntil ([&]
    {
        info = lastEvent (log, reporter, "trackInfoUpdate");
        return info["name"].toString() == name && info["color"].toString() == colour;
    }, 15000)) << "the page's own track info was " << juce::JSON::toString (info, true) << ", wanted '" << name << "' '" << colour << "'";
}

class SerialNamesThenTrackNames : public ::testing::Test
{
public:
    void TestBody() override
    {
        ScopedDesktop desktop (nullptr);
        const auto log = desktop.log ("vorneleq_crash.log");
        ScopedPageScript script (networkPageScript());
        juce::PluginDescription scanned;
        const auto xml = juce::parseXML (juce::File (std::getenv (freshProcessSwitch)));
        ASSERT_TRUE (xml != nullptr && scanned.loadFromXml (*xml)) << "no plug-in description at " << std::getenv (freshProcessSwitch);
        HostedInstances session (scanned);
        std::vector<juce::String> ids;
        const auto add = [&]
        {
            ids.push_back (HostedInstances::idOf (session.add()));
        };
        // Waits for the page of instance `own` to know exactly `peers`, shown as the table says.
        const auto pageShows = [&] (size_t own, const std::vector<juce::String>& peers, bool named)
        {
            const auto test = [&] (const std::map<juce::String, juce::var>& l) { return listShows (l, ids, own, named); };
            return test (waitForPageList (log, ids[own], peers, [&] (const auto& l) { return (bool) test (l); }));
        };

        // Loaded twice: each instance is named after its serial in the other's page.
        add();
        add();
        ASSERT_TRUE (session.allLoaded());
        {
            HostedEditor editor (session[1]);
            ASSERT_TRUE (editor.opened());
            EXPECT_TRUE (pageShows (1, { ids[0] }, false));
            expectTrackInfo (log, ids[1], trackCases[1].fallbackName, "");
        }

        HostedEditor editor (session[0]);
        ASSERT_TRUE (editor.opened());
        EXPECT_TRUE (pageShows (0, { ids[1] }, false));
        expectTrackInfo (log, ids[0], trackCases[0].fallbackName, "");

        // Eight: the six new ones join the first page's list, still by serial.
        while (ids.size() < 8)
            add();
        ASSERT_TRUE (session.allLoaded());
        const std::vector<juce::String> peers (ids.begin() + 1, ids.end());
        EXPECT_TRUE (pageShows (0, peers, false));

        // The host names and colours every track.
        for (size_t i = 0; i < ids.size(); ++i)
            session[i].updateTrackProperties ({ trackCases[i].hostName, trackCases[i].hostColour });
        EXPECT_TRUE (pageShows (0, peers, true));
        expectTrackInfo (log, ids[0], trackCases[0].shownName, trackCases[0].shownColour);

        std::set<juce::String> distinct (ids.begin(), ids.end());
        EXPECT_EQ (distinct.size(), ids.size()) << "instance ids repeat";
    }
};

[[maybe_unused]] const bool freshProcessScenarioRegistered = []
{
    if (std::getenv (freshProcessSwitch) == nullptr)
        return false;
    ::testing::RegisterTest ("InstanceNetworkFreshProcess", "SerialNamesThenTrackNames", nullptr, nullptr, __FILE__, __LINE__,
                             []() -> SerialNamesThenTrackNames* { return new SerialNamesThenTrackNames(); });
    return true;
}();

//==============================================================================
// A parameter's host-side history with repeated values folded: "begin value end".
juce::String historyOf (const vornel::host::ParameterLog& log, juce::AudioPluginInstance& plugin, const juce::String& id)
{
    auto* parameter = vornel::host::findParameter (plugin, id);
    if (parameter == nullptr)
        return "<missing " + id + ">";
    juce::StringArray folded;
    for (const auto& kind : log.of (parameter->getParameterIndex()))
        if (folded.isEmpty() || kind != "value" || folded[folded.size() - 1] != "value")
            folded.add (kind);
    return folded.joinIntoString (" ");
}

int valueCount (const vornel::host::ParameterLog& log, juce::AudioPluginInstance& plugin, const juce::String& id)
{
    auto* parameter = vornel::host::findParameter (plugin, id);
    int values = 0;
    if (parameter != nullptr)
        for (const auto& kind : log.of (parameter->getParameterIndex()))
            values += kind == "value" ? 1 : 0;
    return values;
}

} // namespace

TEST (InstanceNetworkHost, AFreshProcessNamesInstancesBySerialUntilTheHostNamesTheirTracks)
{
    vornel::host::PluginHost host;
    juce::String error;
    const auto found = host.describe (juce::File (VORNELEQ_TEST_VST3), error);
    ASSERT_FALSE (found.isEmpty()) << error;
    const auto description = juce::File::createTempFile (".xml");
    ASSERT_TRUE (found[0]->createXml()->writeTo (description));

    const auto output = juce::File::createTempFile (".log");
    AppProcess child (juce::File ("/proc/self/exe").getLinkedTarget(), { { freshProcessSwitch, description.getFullPathName().toStdString() } }, output,
                      { "--gtest_filter=InstanceNetworkFreshProcess.*" });
    ASSERT_TRUE (child.started());
    const bool ended = waitUntil ([&] { return child.hasExited(); }, 240000);
    if (! ended)
        child.end();
    const auto text = output.loadFileAsString();
    EXPECT_TRUE (ended) << "the scenario did not finish in four minutes:\n" << text;
    EXPECT_TRUE (child.exitCode() == 0 && text.contains ("[  PASSED  ] 1 test")) << "exit code " << child.exitCode() << ":\n" << text;
    output.deleteFile();
    description.deleteFile();
}

TEST (InstanceNetworkHost, OnePageEditsAnotherInstanceInsideAGestureAndItsSoundFollows)
{
    ScopedDesktop desktop (nullptr);
    const auto log = desktop.log ("vorneleq_crash.log");
    HostedInstances session;
    for (int i = 0; i < 3; ++i)
        session.add();
    ASSERT_TRUE (session.allLoaded());
    auto& first = session[0];
    auto& third = session[2];
    const auto editing = HostedInstances::idOf (first);
    const auto target = HostedInstances::idOf (third);

    // Instance 1's page turns band 2 of instance 3 into a bell of +12 dB at 1 kHz, dragging
    // gain and frequency in two steps inside one gesture each.
    ScopedPageScript script (networkPageScript (2, R"(
    var id = )" + jsString (target) + R"(, b = window.VSTBridge;
    b.setRemoteParameter(id, 'band2_bypass', 0);
    b.beginRemoteParameterGesture(id, 'band2_gain');
    b.beginRemoteParameterGesture(id, 'band2_freq');
    b.setRemoteParameter(id, 'band2_gain', 6);
    b.setRemoteParameter(id, 'band2_freq', 700);
    setTimeout(function () {
      b.setRemoteParameter(id, 'band2_gain', 12);
      b.setRemoteParameter(id, 'band2_freq', 1000);
      setTimeout(function () {
        b.endRemoteParameterGesture(id, 'band2_gain');
        b.endRemoteParameterGesture(id, 'band2_freq');
        report('editDone', id);
        b.requestRemoteState(id);
      }, 200);
    }, 200);
)"));

    const double before = sineGainDb (third, 1000.0);
    EXPECT_NEAR (before, 0.0, 0.1) << "a fresh instance should pass a sine unchanged";
    const auto firstBefore = allValues (first);
    vornel::host::ParameterLog thirdLog (third);

    {
        HostedEditor editor (session[0]);
        ASSERT_TRUE (editor.opened());
        ASSERT_TRUE (waitUntil ([&] { return ! pageEvents (readPageReports (log), editing, "editDone").empty(); }, 30000))
            << "the page never made its edit; it reported:\n" << log.loadFileAsString().substring (0, 4000);
        // Asked for instance 3's full state afterwards, the page gets the edited values.
        ASSERT_TRUE (waitUntil ([&] { return ! pageEvents (readPageReports (log), editing, "remoteStateHydration").empty(); }, 10000));
        const auto hydration = pageEvents (readPageReports (log), editing, "remoteStateHydration").back();
        EXPECT_EQ (hydration["sourceId"].toString(), target);
        EXPECT_NEAR ((double) hydration["params"]["band2_gain"], 12.0, 1e-3) << juce::JSON::toString (hydration, true);
        EXPECT_NEAR ((double) hydration["params"]["band2_freq"], 1000.0, 0.01);
        EXPECT_EQ ((double) hydration["params"]["band2_bypass"], 0.0);
        pump (300);
    }

    // The host of instance 3 recorded each drag as one gesture around its values.
    EXPECT_EQ (historyOf (thirdLog, third, "band2_gain"), juce::String ("begin value end"));
    EXPECT_EQ (historyOf (thirdLog, third, "band2_freq"), juce::String ("begin value end"));
    EXPECT_GE (valueCount (thirdLog, third, "band2_gain"), 2) << "both steps of the drag should reach the host";
    EXPECT_EQ (historyOf (thirdLog, third, "band2_bypass"), juce::String ("begin value end")); // a one-shot write is one automation point
    EXPECT_TRUE (HostedInstances::textOf (third, "band2_gain").startsWith ("12")) << HostedInstances::textOf (third, "band2_gain");
    EXPECT_NEAR (HostedInstances::textOf (third, "band2_freq").getDoubleValue(), 1000.0, 0.5) << HostedInstances::textOf (third, "band2_freq");

    // A bell's gain at its own centre frequency is its gain setting.
    EXPECT_NEAR (sineGainDb (third, 1000.0) - before, 12.0, 0.5);

    const auto changed = changedParameters (first, firstBefore, allValues (first));
    EXPECT_TRUE (changed.isEmpty()) << "the editing instance changed itself: " << changed.joinIntoString ("; ");
}

TEST (InstanceNetworkHost, DeltasCarryOnlyThePeersThatChanged)
{
    ScopedDesktop desktop (nullptr);
    const auto log = desktop.log ("vorneleq_crash.log");
    ScopedPageScript script (networkPageScript());
    HostedInstances session;
    std::vector<juce::String> ids;
    for (int i = 0; i < 5; ++i)
        ids.push_back (HostedInstances::idOf (session.add()));
    ASSERT_TRUE (session.allLoaded());

    HostedEditor editor (session[0]);
    ASSERT_TRUE (editor.opened());
    const std::vector<juce::String> peers (ids.begin() + 1, ids.end());
    const auto list = waitForPageList (log, ids[0], peers);
    ASSERT_EQ (list.size(), peers.size()) << describe (list);
    ASSERT_TRUE (waitUntil ([&] { return ! pageEvents (readPageReports (log), ids[0], "networkVisible").empty(); }));

    // No peer changes, only the page's own instance: many list rounds pass without a delta.
    HostedInstances::setPlain (session[0], "master_out", 2.0);
    pump (1000);
    HostedInstances::setPlain (session[0], "band4_gain", 3.0);
    pump (1000);
    const auto quiet = pageEvents (readPageReports (log), ids[0], "updateRemoteInstanceDeltas");
    EXPECT_TRUE (quiet.empty()) << "deltas without a change: " << juce::JSON::toString (juce::var (juce::Array<juce::var> (quiet.data(), (int) quiet.size())), true);

    // The host moves one gain of instance 5: only instance 5 comes, with a newer revision.
    const int revisionBefore = (int) list.at (ids[4])["previewRevision"];
    HostedInstances::setPlain (session[4], "band3_gain", -7.5);
    ASSERT_TRUE (waitUntil ([&] { return pageEvents (readPageReports (log), ids[0], "updateRemoteInstanceDeltas").size() > quiet.size(); }, 10000))
        << "no delta after a change of instance 5";
    pump (1000);

    const auto deltas = pageEvents (readPageReports (log), ids[0], "updateRemoteInstanceDeltas");
    for (size_t i = quiet.size(); i < deltas.size(); ++i)
    {
        const auto instances = deltas[i]["instances"];
        ASSERT_EQ (instances.size(), 1) << juce::JSON::toString (deltas[i], true);
        EXPECT_EQ (instances[0]["instanceId"].toString(), ids[4]);
    }
    const auto& firstDelta = deltas[quiet.size()]["instances"][0];
    EXPECT_GT ((int) firstDelta["previewRevision"], revisionBefore);

    // The delta shows the change itself: band 3 leaves its parked place with the new gain.
    const auto updated = pageInstanceList (readPageReports (log), ids[0]).at (ids[4]);
    bool found = false;
    if (const auto* bands = updated["bands"].getArray())
        for (const auto& band : *bands)
            if ((int) band["id"] == 3)
            {
                found = true;
                EXPECT_NEAR ((double) band["gain"], -7.5, 1e-3);
            }
    EXPECT_TRUE (found) << juce::JSON::toString (updated, true);
}

TEST (InstanceNetworkHost, IdsBandsAndPeerReferencesSurviveASessionReloadInReverseOrder)
{
    ScopedDesktop desktop (nullptr);
    const auto log = desktop.log ("vorneleq_crash.log");
    constexpr size_t count = 4;
    HostedInstances session;
    std::vector<juce::String> ids;
    for (size_t i = 0; i < count; ++i)
        ids.push_back (HostedInstances::idOf (session.add()));
    ASSERT_TRUE (session.allLoaded());

    // Each instance gets bands of its own, so that a swapped restore shows.
    for (size_t i = 0; i < count; ++i)
    {
        const auto band = "band" + juce::String ((int) i + 1);
        HostedInstances::setPlain (session[i], band + "_bypass", 0);
        HostedInstances::setPlain (session[i], band + "_freq", 150.0 * (double) (i + 1));
        HostedInstances::setPlain (session[i], band + "_gain", 2.5 * (double) (i + 1));
        HostedInstances::setPlain (session[i], "band12_gain", -1.0 - (double) i);
    }

    // Instance 1's page keys band 1 of instance 2 from instance 4.
    {
        ScopedPageScript script (networkPageScript ((int) count - 1, "window.VSTBridge.setRemoteBandSidechainSource(" + jsString (ids[1]) + ", 1, "
                                                                         + jsString (ids[3]) + ");"));
        HostedEditor editor (session[0]);
        ASSERT_TRUE (editor.opened());
        const auto list = waitForPageList (log, ids[0], { ids[1], ids[2], ids[3] }, [&] (const auto& l)
        {
            return l.at (ids[1])["sidechainSources"]["band1"].toString() == ids[3];
        });
        ASSERT_EQ (list.count (ids[1]), 1u) << describe (list);
        ASSERT_EQ (list.at (ids[1])["sidechainSources"]["band1"].toString(), ids[3]) << juce::JSON::toString (list.at (ids[1]), true);
    }

    std::vector<juce::MemoryBlock> states;
    std::vector<std::vector<float>> values;
    for (size_t i = 0; i < count; ++i)
    {
        states.push_back (vornel::host::getComponentState (session[i]));
        values.push_back (allValues (session[i]));
    }
    session.clear();

    // The project reopens: new instances, their states handed back last to first.
    for (size_t i = 0; i < count; ++i)
        session.add();
    ASSERT_TRUE (session.allLoaded());
    for (size_t i = count; i-- > 0;)
        vornel::host::setComponentState (session[i], states[i]);

    for (size_t i = 0; i < count; ++i)
    {
        EXPECT_EQ (HostedInstances::idOf (session[i]), ids[i]) << "instance " << i + 1;
        const auto changed = changedParameters (session[i], values[i], allValues (session[i]));
        EXPECT_TRUE (changed.isEmpty()) << "instance " << i + 1 << " came back different: " << changed.joinIntoString ("; ");
    }

    // The restored instance 2 still names instance 4, and instance 4 is there under that id.
    log.deleteFile();
    ScopedPageScript script (networkPageScript());
    HostedEditor editor (session[0]);
    ASSERT_TRUE (editor.opened());
    const auto list = waitForPageList (log, ids[0], { ids[1], ids[2], ids[3] });
    ASSERT_EQ (list.size(), count - 1) << describe (list);
    EXPECT_EQ (list.at (ids[1])["sidechainSources"]["band1"].toString(), ids[3]) << juce::JSON::toString (list.at (ids[1]), true);
}

TEST (InstanceNetworkHost, PeersThatLeaveDropOutOfThePageListAndAnEmptyListGoesOutOnce)
{
    ScopedDesktop desktop (nullptr);
    const auto log = desktop.log ("vorneleq_crash.log");
    ScopedPageScript script (networkPageScript());
    HostedInstances session;
    std::vector<juce::String> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back (HostedInstances::idOf (session.add()));
    ASSERT_TRUE (session.allLoaded());

    HostedEditor editor (session[0]);
    ASSERT_TRUE (editor.opened());
    const auto both = waitForPageList (log, ids[0], { ids[1], ids[2] });
    ASSERT_EQ (both.size(), 2u) << describe (both);

    const auto fullLists = [&] { return pageEvents (readPageReports (log), ids[0], "updateRemoteInstances"); };
    session.removeLast();
    const auto one = waitForPageList (log, ids[0], { ids[1] });
    EXPECT_EQ (one.size(), 1u) << describe (one);

    session.removeLast();
    ASSERT_TRUE (waitUntil ([&] { const auto lists = fullLists(); return ! lists.empty() && lists.back()["instances"].size() == 0; }, 10000)) << "the page still lists:" << describe (pageInstanceList (readPageReports (log), ids[0]));
    const auto listsWhenEmptied = fullLists().size();
    pump (1500);
    EXPECT_EQ (fullLists().size(), listsWhenEmptied) << "the empty list went out again";
    EXPECT_TRUE (pageEvents (readPageReports (log), ids[0], "updateRemoteInstanceDeltas").empty());
}
