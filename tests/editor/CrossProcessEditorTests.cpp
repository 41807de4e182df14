// An instance in another process of the session, seen and edited through the real VST3's
// editor page like one in the same process: listed with its track name, edited through the
// page's bridge, and hydrated with its edited state, all by way of the session's broker.
#include "tests/editor/AppProcess.h"
#include "tests/editor/InstanceNetwork.h"
#include "tests/native/BusPeerProcess.h"

using namespace vornel::test;

namespace
{
// The bus decides once per process whether it joins a session, when the plug-in is first
// loaded; other tests of this program load it without one. The scenario therefore runs in a
// fresh copy of this program, registered only when this variable is set.
constexpr const char* freshProcessSwitch = "VORNELEQ_CROSS_PROCESS_EDITOR_SCENARIO";
constexpr const char* remoteTrack = "Remote Keys";

// The page of the one hosted instance waits for the remote instance, edits it through the
// bridge, then asks for its full state.
juce::String crossProcessPageScript()
{
    return networkPageScript (1, R"(
    var remote = instances.filter(function (s) { return s.isCrossProcess === true; })[0];
    if (!remote) { report('noRemote', instances); return; }
    var id = remote.instanceId, b = window.VSTBridge;
    report('remoteFound', remote);
    b.beginRemoteParameterGesture(id, 'band1_gain');
    b.setRemoteParameter(id, 'band1_gain', 6);
    b.endRemoteParameterGesture(id, 'band1_gain');
    b.setRemoteParametersBatch(id, { band1_freq: 250, band1_bypass: 0 });
    setTimeout(function () { b.requestRemoteState(id); report('askedForState', id); }, 400);
)");
}

class PageEditsAnotherProcess : public ::testing::Test
{
public:
    void TestBody() override
    {
        ScopedDesktop desktop (nullptr);
        const auto log = desktop.log ("vorneleq_crash.log");
        ScopedPageScript script (crossProcessPageScript());
        HostedInstances session;
        session.add();
        ASSERT_TRUE (session.allLoaded());
        HostedEditor editor (session[0]);
        ASSERT_TRUE (editor.opened());
        const auto own = HostedInstances::idOf (session[0]);

        juce::var found;
        ASSERT_TRUE (waitUntil ([&]
        {
            const auto events = pageEvents (readPageReports (log), own, "remoteFound");
            found = events.empty() ? juce::var() : events.back();
            return ! events.empty() || ! pageEvents (readPageReports (log), own, "noRemote").empty();
        }, 30000)) << "the page never listed the other process's instance:\n" << log.loadFileAsString().substring (0, 3000);
        ASSERT_TRUE (found.isObject()) << "the list had no instance of another process";
        EXPECT_EQ (found["trackName"].toString(), remoteTrack);
        EXPECT_TRUE (found["instanceId"].toString().containsChar (':')) << "a remote instance is named by its process and id";
        EXPECT_EQ (found["supportsPeerAudio"], juce::var (false));

        // The answer comes from the other process, through the broker, with the edits in it.
        juce::var params;
        EXPECT_TRUE (waitUntil ([&]
        {
            for (const auto& h : pageEvents (readPageReports (log), own, "remoteStateHydration"))
                if (h["sourceId"].toString() == found["instanceId"].toString() && std::abs ((double) h["params"]["band1_gain"] - 6.0) < 1e-3)
                {
                    params = h["params"];
                    return true;
                }
            return false;
        }, 15000)) << "no hydration with the edit arrived:\n" << log.loadFileAsString().substring (0, 3000);
        EXPECT_NEAR ((double) params["band1_freq"], 250.0, 0.01);
        EXPECT_EQ ((double) params["band1_bypass"], 0.0);
    }
};

[[maybe_unused]] const bool scenarioRegistered = []
{
    if (std::getenv (freshProcessSwitch) == nullptr)
        return false;
    ::testing::RegisterTest ("CrossProcessEditorScenario", "PageEditsAnotherProcess", nullptr, nullptr, __FILE__, __LINE__,
                             []() -> PageEditsAnotherProcess* { return new PageEditsAnotherProcess(); });
    return true;
}();
} // namespace

TEST (CrossProcessEditor, APageEditsAndHydratesAnInstanceOfAnotherProcessThroughItsBridge)
{
    CacheDirectory cache;
    const auto session = "editor-" + juce::Uuid().toString().substring (0, 8);
    PeerProcess peer (session, cache.root.getFile(), { VORNELEQ_TEST_BUS_PEER, "--instances", "1", "--names", remoteTrack });
    ASSERT_TRUE (waitUntil ([&] { return (bool) peer.state()["connected"]; }, 10000)) << juce::JSON::toString (peer.state());

    const auto output = juce::File::createTempFile (".log");
    AppProcess child (juce::File ("/proc/self/exe").getLinkedTarget(),
                      { { freshProcessSwitch, "1" }, { "VORNELEQ_IPC_TEST_SESSION", session.toStdString() }, { "XDG_CACHE_HOME", cache.root.getFile().getFullPathName().toStdString() } },
                      output, { "--gtest_filter=CrossProcessEditorScenario.*" });
    ASSERT_TRUE (child.started());
    const bool ended = waitUntil ([&] { return child.hasExited(); }, 180000);
    if (! ended)
        child.end();
    const auto text = output.loadFileAsString();
    EXPECT_TRUE (ended) << "the scenario did not finish in three minutes:\n" << text;
    EXPECT_TRUE (child.exitCode() == 0 && text.contains ("[  PASSED  ] 1 test")) << "exit code " << child.exitCode() << ":\n" << text;
    output.deleteFile();

    // The edit changed the instance in its own process.
    const auto local = peer.state()["local"];
    ASSERT_TRUE (local.isArray() && local.size() == 1) << juce::JSON::toString (peer.state());
    EXPECT_NEAR ((double) local[0]["band1_gain"], 6.0, 1e-3);
    EXPECT_EQ ((juce::int64) peer.state()["rejectedFrames"], 0);
}
