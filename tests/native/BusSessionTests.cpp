// Several real processes of one bus session, each with instances of the real processor, see
// and edit each other's instances through the broker, survive the broker's death, drop a
// process that stopped answering, and keep serving while a hostile process breaks the rules.
// Every process is ended by pid.
#include <gtest/gtest.h>

#include <csignal>
#include <set>

#include "bus/BrokerManifest.h"
#include "bus/BusConfig.h"
#include "bus/BusFrameCodec.h"
#include "bus/BusMessages.h"
#include "tests/native/BusPeerProcess.h"

using namespace vornel::test;

namespace
{
using Peers = std::vector<std::unique_ptr<PeerProcess>>;

Peers startPeers (const juce::String& session, const CacheDirectory& cache, int count, bool counters)
{
    Peers peers;
    for (int i = 0; i < count; ++i)
    {
        std::vector<std::string> args { VORNELEQ_TEST_BUS_PEER, "--instances", "2", "--names", "P" + std::to_string (i) + "a,P" + std::to_string (i) + "b" };
        if (counters)
            args.push_back ("--counter");
        peers.push_back (std::make_unique<PeerProcess> (session, cache.root.getFile(), args));
    }
    return peers;
}

juce::String sessionName() { return "bus-session-" + juce::Uuid().toString().substring (0, 8); }

// The transport ids ("endpoint:instance") of a peer's own instances, from its state: the
// processors', then its counting instance's.
juce::StringArray ownTransportIds (const PeerProcess& p)
{
    juce::StringArray ids;
    const auto s = p.state();
    if (const auto* local = s["local"].getArray())
        for (const auto& l : *local)
            ids.add (s["endpoint"].toString() + ":" + l["id"].toString());
    if (s["counter"].isObject())
        ids.add (s["endpoint"].toString() + ":" + s["counter"]["id"].toString());
    return ids;
}

juce::var remoteById (const PeerProcess& p, const juce::String& id)
{
    // The state line is replaced by the reader thread: keep this one alive while it is read.
    const auto state = p.state();
    if (const auto* remote = state["remote"].getArray())
        for (const auto& r : *remote)
            if (r["id"].toString() == id)
                return r;
    return {};
}

// Every live peer lists exactly the other live peers' instances (each has `perPeer`).
::testing::AssertionResult everyoneSeesEveryone (const Peers& peers, int perPeer)
{
    std::vector<juce::StringArray> own;
    for (const auto& p : peers)
        own.push_back (p->alive() ? ownTransportIds (*p) : juce::StringArray());
    for (size_t i = 0; i < peers.size(); ++i)
    {
        if (! peers[i]->alive())
            continue;
        std::set<juce::String> seen;
        const auto state = peers[i]->state();
        if (const auto* remote = state["remote"].getArray())
            for (const auto& r : *remote)
                seen.insert (r["id"].toString());
        size_t wanted = 0;
        for (size_t j = 0; j < peers.size(); ++j)
            if (j != i && peers[j]->alive())
            {
                if (own[j].size() != perPeer)
                    return ::testing::AssertionFailure() << "peer " << j << " has not reported its instances yet";
                wanted += (size_t) perPeer;
                for (const auto& id : own[j])
                    if (seen.count (id) == 0)
                        return ::testing::AssertionFailure() << "peer " << i << " does not list " << id;
            }
        if (seen.size() != wanted)
            return ::testing::AssertionFailure() << "peer " << i << " lists " << seen.size() << " instances, wanted " << wanted;
    }
    return ::testing::AssertionSuccess();
}

// An element of a list in a state line, or void: a var's own index operator must not be
// handed an index past the end.
juce::var element (const juce::var& list, int index)
{
    const auto* array = list.getArray();
    return array != nullptr && juce::isPositiveAndBelow (index, array->size()) ? array->getReference (index) : juce::var();
}

int64_t number (const PeerProcess& p, const char* key) { return (juce::int64) p.state()[key]; }
int64_t counterValue (const PeerProcess& p, const char* key) { return (juce::int64) p.state()["counter"][key]; }
} // namespace

// Three processes with two instances each: every process lists the other four, an edit sent
// from one process changes only its target, hydration of a remote instance shows its state,
// and a track renamed in one process is renamed everywhere.
TEST (BusSession, ThreeProcessesListEditHydrateAndRenameEachOthersInstances)
{
    CacheDirectory cache;
    auto peers = startPeers (sessionName(), cache, 3, false);
    ASSERT_TRUE (pollUntil ([&] { return (bool) everyoneSeesEveryone (peers, 2); }, 15000)) << everyoneSeesEveryone (peers, 2).message();
    // Names come with the lists.
    const auto targets = ownTransportIds (*peers[1]);
    ASSERT_EQ (targets.size(), 2);
    EXPECT_EQ (remoteById (*peers[0], targets[0])["trackName"].toString(), "P1a");
    EXPECT_EQ (remoteById (*peers[2], targets[1])["trackName"].toString(), "P1b");

    // Process 0 edits process 1's first instance.
    ASSERT_TRUE (peers[0]->say ("edit " + targets[0] + " band1_gain 4.5"));
    const auto gainOf = [] (const PeerProcess& p, int index) { return (double) element (p.state()["local"], index)["band1_gain"]; };
    ASSERT_TRUE (pollUntil ([&] { return std::abs (gainOf (*peers[1], 0) - 4.5) < 1e-6; }, 5000)) << juce::JSON::toString (peers[1]->state()["local"]);
    EXPECT_TRUE (pollUntil ([&] { return number (*peers[0], "sent") == 1; }, 1000)) << "the sender's bus should have taken exactly one command";
    for (int p : { 0, 2 })
        for (int i : { 0, 1 })
            EXPECT_EQ (gainOf (*peers[(size_t) p], i), 0.0) << "process " << p << " instance " << i;
    EXPECT_EQ (gainOf (*peers[1], 1), 0.0);

    // Process 2 asks for the edited instance in full and gets the new value.
    ASSERT_TRUE (peers[2]->say ("hydrate " + targets[0]));
    juce::var hydration;
    ASSERT_TRUE (pollUntil ([&]
    {
        hydration = element (peers[2]->state()["hydrations"], 0);
        return hydration.isObject() && std::abs ((double) hydration["band1_gain"] - 4.5) < 1e-6;
    }, 5000)) << juce::JSON::toString (peers[2]->state()["hydrations"]);
    EXPECT_GT ((int) hydration["parameters"], 150) << "the hydration carries every parameter";

    // The host renames process 1's second track: the others follow.
    ASSERT_TRUE (peers[1]->say ("rename 1 Choir"));
    for (int p : { 0, 2 })
        EXPECT_TRUE (pollUntil ([&] { return remoteById (*peers[(size_t) p], targets[1])["trackName"].toString() == "Choir"; }, 5000))
            << "process " << p << " shows " << remoteById (*peers[(size_t) p], targets[1])["trackName"].toString();

    for (const auto& p : peers)
        EXPECT_EQ (number (*p, "rejectedFrames"), 0) << p->state()["lastError"].toString();
}

// Commands flow from one process to another's counting instance while the broker is killed.
// A new broker is elected, both reconnect and send their lists again, the lists come back
// complete, and the flow goes on. No command arrives twice, and every command the sender's bus
// took is either applied or counted as dropped, apart from those that were inside the killed
// broker, which nobody can count.
TEST (BusSession, KillingTheBrokerWhileCommandsFlowElectsANewOneAndLosesNothingSilently)
{
    CacheDirectory cache;
    auto peers = startPeers (sessionName(), cache, 3, true);
    ASSERT_TRUE (pollUntil ([&] { return (bool) everyoneSeesEveryone (peers, 3); }, 15000)) << everyoneSeesEveryone (peers, 3).message();

    size_t broker = peers.size();
    for (size_t i = 0; i < peers.size(); ++i)
        if ((bool) peers[i]->state()["broker"])
            broker = i;
    ASSERT_LT (broker, peers.size());
    auto& sender = *peers[(broker + 1) % 3];
    auto& receiver = *peers[(broker + 2) % 3];
    const auto target = receiver.state()["endpoint"].toString() + ":" + receiver.state()["counter"]["id"].toString();

    ASSERT_TRUE (sender.say ("flow " + target + " 200"));
    ASSERT_TRUE (pollUntil ([&] { return counterValue (receiver, "applied") >= 100; }, 5000));
    peers[broker]->kill();

    // A new broker among the two, both connected again, each listing the other's three.
    ASSERT_TRUE (pollUntil ([&]
    {
        return number (sender, "reconnects") >= 1 && number (receiver, "reconnects") >= 1 && (bool) sender.state()["connected"]
               && (bool) receiver.state()["connected"] && ((bool) sender.state()["broker"] != (bool) receiver.state()["broker"])
               && everyoneSeesEveryone (peers, 3);
    }, 10000)) << juce::JSON::toString (sender.state()) << "\n" << juce::JSON::toString (receiver.state());

    const auto appliedAtRecovery = counterValue (receiver, "applied");
    ASSERT_TRUE (pollUntil ([&] { return counterValue (receiver, "applied") >= appliedAtRecovery + 100; }, 5000)) << "the flow did not resume";
    ASSERT_TRUE (sender.say ("stop"));
    // Everything sent has arrived once the counts stop moving.
    int64_t last = -1;
    ASSERT_TRUE (pollUntil ([&]
    {
        const auto now = counterValue (receiver, "applied");
        const bool still = now == last;
        last = now;
        return still;
    }, 5000));
    juce::Thread::sleep (300);

    const auto sent = number (sender, "sent"), applied = counterValue (receiver, "applied"), dropped = number (sender, "droppedFrames");
    ::testing::Test::RecordProperty ("sent", std::to_string (sent));
    ::testing::Test::RecordProperty ("applied", std::to_string (applied));
    ::testing::Test::RecordProperty ("droppedBySender", std::to_string (dropped));
    ::testing::Test::RecordProperty ("refusedWhileDisconnected", std::to_string (number (sender, "refused")));
    EXPECT_EQ (counterValue (receiver, "repeats"), 0) << "a command was applied twice";
    EXPECT_LE (applied, sent);
    // The broker's worker forwards within 15 ms; at 200 a second only a few can be inside it.
    EXPECT_LE (sent - applied - dropped, 8) << "sent " << sent << ", applied " << applied << ", dropped and counted " << dropped;
}

// A process that stops answering (stopped, not ended: its connection stays open) is dropped
// by the broker after five seconds of silence, and every other process forgets its instances.
TEST (BusSession, AProcessThatFallsSilentDropsOutOfEveryListWithinTheTimeout)
{
    CacheDirectory cache;
    auto peers = startPeers (sessionName(), cache, 3, false);
    ASSERT_TRUE (pollUntil ([&] { return (bool) everyoneSeesEveryone (peers, 2); }, 15000)) << everyoneSeesEveryone (peers, 2).message();
    size_t quiet = 0;
    while ((bool) peers[quiet]->state()["broker"])
        ++quiet;
    const auto gone = ownTransportIds (*peers[quiet]);
    ::kill (peers[quiet]->processId(), SIGSTOP);
    const auto stoppedAt = std::chrono::steady_clock::now();

    const auto forgotten = [&]
    {
        for (size_t i = 0; i < peers.size(); ++i)
            if (i != quiet && (remoteById (*peers[i], gone[0]).isObject() || (int) peers[i]->state()["remoteInstances"] != 2))
                return false;
        return true;
    };
    const bool dropped = pollUntil (forgotten, 9000);
    const auto after = std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - stoppedAt).count();
    ::kill (peers[quiet]->processId(), SIGCONT);
    ASSERT_TRUE (dropped);
    ::testing::Test::RecordProperty ("droppedAfterMs", std::to_string (after));
    // The broker counts the silence from the last heartbeat, sent up to a second before the stop.
    EXPECT_GE (after, 3900) << "dropped before the silence timeout";
}

// A hostile local process that read the manifest connects and breaks every rule it can; the
// broker ends only its connections and the session's processes keep seeing each other.
TEST (BusSession, AHostileProcessCannotDisturbTheSession)
{
    CacheDirectory cache;
    const auto session = sessionName();
    auto peers = startPeers (session, cache, 2, false);
    ASSERT_TRUE (pollUntil ([&] { return (bool) everyoneSeesEveryone (peers, 2); }, 15000)) << everyoneSeesEveryone (peers, 2).message();

    auto environment = vornel::bus::BusEnvironment::current ({});
    environment.testSessionOverride = session;
    environment.cacheRoot = cache.root.getFile();
    const auto config = vornel::bus::decideBusConfig (environment);
    const auto manifest = vornel::bus::loadValidManifest (config.manifestPath, { config.sessionKey, config.uid, config.hostPid, config.hostStart });
    ASSERT_TRUE (manifest.has_value()) << config.manifestPath.getFullPathName();
    namespace m = vornel::bus::messages;
    const auto epoch = manifest->epoch;
    const auto hello = [&] (const juce::String& endpoint) { return juce::JSON::toString (m::hello (epoch, manifest->token, endpoint, 1, config.uid), true).toStdString() + "\n"; };
    const auto line = [] (const juce::var& frame) { return juce::JSON::toString (frame, true).toStdString() + "\n"; };

    juce::Array<juce::var> tooMany, twice;
    for (int i = 0; i < 65; ++i)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("instanceId", "h" + juce::String (i));
        o->setProperty ("snapshot", juce::var (new juce::DynamicObject()));
        tooMany.add (juce::var (o));
    }
    twice.add (tooMany[0]);
    twice.add (tooMany[0]);
    const auto victim = ownTransportIds (*peers[0])[0];
    const std::vector<std::vector<std::string>> attacks = {
        { "\x01\x02 binary garbage\n" },
        { std::string (300000, 'x') + "\n" },
        { hello ("hostile"), line (m::ping ("not-the-epoch")) },
        { hello ("hostile"), line (m::registry (epoch, "hostile", tooMany)) },
        { hello ("hostile"), line (m::registry (epoch, "hostile", twice)) },
        { hello ("hostile"), "{\"v\":1,\"kind\":\"registry\",\"epoch\":\"" + epoch.toStdString() + "\",\"instances\":" + std::string (40, '[') + std::string (40, ']') + "}\n" },
        { hello ("hostile"), line (m::command (epoch, victim, "beginGesture", {}, "r1")) },
        // Taking over a real process's endpoint is possible for anyone with the token; the real
        // process comes back on its own within its next attempt.
        { hello (peers[1]->state()["endpoint"].toString()), "{\"v\":1,\"kind\":\"nonsense\",\"epoch\":\"" + epoch.toStdString() + "\"}\n" },
    };
    for (const auto& attack : attacks)
    {
        const int fd = connectTo (manifest->port);
        ASSERT_GE (fd, 0);
        for (const auto& l : attack)
            vornel::bus::writeLine (fd, l);
        char buffer[4096];
        while (::recv (fd, buffer, sizeof (buffer), 0) > 0) {} // until the broker closes it (or 3 s)
        ::close (fd);
    }

    // The session is whole again and nobody lists the hostile instances.
    ASSERT_TRUE (pollUntil ([&] { return (bool) everyoneSeesEveryone (peers, 2); }, 10000)) << everyoneSeesEveryone (peers, 2).message();
    for (const auto& p : peers)
    {
        EXPECT_TRUE (p->alive());
        EXPECT_EQ ((int) p->state()["remoteInstances"], 2);
    }
}
