// Processes of one bus session elect one broker among themselves, elect a new one when it
// dies, never mix with another session, and let in only connections that read the private
// manifest. Each peer is a real process with real processor instances; all are ended by pid.
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "bus/BrokerManifest.h"
#include "bus/BusConfig.h"
#include "bus/BusFrameCodec.h"
#include "tests/native/BusPeerProcess.h"

namespace
{
using namespace std::chrono_literals;
using vornel::test::CacheDirectory;
using vornel::test::PeerProcess;
using vornel::test::connectTo;
using vornel::test::pollUntil;

using Peers = std::vector<std::unique_ptr<PeerProcess>>;

// Every live peer connected, exactly one of them broker, and the broker sees all of them.
::testing::AssertionResult oneBrokerForAll (const Peers& peers)
{
    int brokers = 0, connected = 0, live = 0, clientsSeen = -1;
    juce::String session;
    for (const auto& p : peers)
    {
        if (! p->alive())
            continue;
        ++live;
        const auto s = p->state();
        connected += (bool) s["connected"] ? 1 : 0;
        if ((bool) s["broker"])
        {
            ++brokers;
            clientsSeen = (int) s["clients"];
        }
        if (session.isEmpty())
            session = s["session"].toString();
        else if (s["session"].toString() != session)
            return ::testing::AssertionFailure() << "two sessions among one session's peers";
    }
    if (brokers != 1 || connected != live || clientsSeen != live)
        return ::testing::AssertionFailure() << brokers << " brokers, " << connected << " of " << live << " connected, broker sees "
                                             << clientsSeen << " clients";
    return ::testing::AssertionSuccess();
}

juce::File sessionDirectoryOf (const CacheDirectory& cache, const PeerProcess& peer)
{
    return cache.ipc().getChildFile (peer.state()["session"].toString());
}

// What the broker answers to a hello with this token: the bytes until it closes (or 3 s).
std::string answerToHello (int port, const juce::String& token, const juce::String& epoch)
{
    const int fd = connectTo (port);
    if (fd < 0)
        return "no connection";
    auto* o = new juce::DynamicObject();
    o->setProperty ("v", 1);
    o->setProperty ("kind", "hello");
    o->setProperty ("epoch", epoch);
    o->setProperty ("token", token);
    o->setProperty ("endpoint", "0123456789abcdef0123456789abcdef");
    o->setProperty ("pid", (int) ::getpid());
    o->setProperty ("uid", (int) ::getuid());
    vornel::bus::sendFrame (fd, juce::var (o));
    std::string answer;
    char chunk[4096];
    for (ssize_t n; (n = ::recv (fd, chunk, sizeof (chunk), 0)) > 0;)
    {
        answer.append (chunk, (size_t) n);
        if (answer.find ("registry_all") != std::string::npos)
            break;
    }
    ::close (fd);
    return answer;
}
} // namespace

TEST (BusElection, OneBrokerPerSessionAndANewOneWhenItDies)
{
    CacheDirectory cache;
    for (int count : { 2, 4 })
    {
        SCOPED_TRACE (juce::String (count) + " processes started at once");
        const auto session = "election-" + juce::String (count) + "-" + juce::String ((int) ::getpid());
        Peers peers;
        for (int i = 0; i < count; ++i)
            peers.push_back (std::make_unique<PeerProcess> (session, cache.root.getFile(), 1 + i % 2));
        ASSERT_TRUE (pollUntil ([&] { return oneBrokerForAll (peers); })) << oneBrokerForAll (peers).message();

        // The broker dies without a word: the others elect a new one and all join it.
        auto broker = std::find_if (peers.begin(), peers.end(), [] (const auto& p) { return (bool) p->state()["broker"]; });
        const auto oldBroker = (*broker)->state()["pid"].toString();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        (*broker)->kill();
        ASSERT_TRUE (pollUntil ([&] { return oneBrokerForAll (peers); })) << oneBrokerForAll (peers).message();
        std::printf ("  %d processes: a new broker %.0f ms after SIGKILL of the old one\n", count,
                     juce::Time::getMillisecondCounterHiRes() - started);
        for (const auto& p : peers)
            if (p->alive())
            {
                EXPECT_NE (p->state()["pid"].toString(), oldBroker);
                EXPECT_GE ((int) p->state()["reconnects"], 1) << "every survivor joined the new broker";
            }
    }
}

TEST (BusElection, SessionsNeverMixAndTheirFilesArePrivate)
{
    CacheDirectory cache;
    const auto tag = juce::String ((int) ::getpid());
    Peers first, second;
    for (int i = 0; i < 2; ++i)
    {
        first.push_back (std::make_unique<PeerProcess> ("first-" + tag, cache.root.getFile()));
        second.push_back (std::make_unique<PeerProcess> ("second-" + tag, cache.root.getFile()));
    }
    ASSERT_TRUE (pollUntil ([&] { return oneBrokerForAll (first) && oneBrokerForAll (second); }))
        << oneBrokerForAll (first).message() << " / " << oneBrokerForAll (second).message();
    EXPECT_NE (first[0]->state()["session"], second[0]->state()["session"]);

    // On disk: a private directory per session with a private manifest.
    const auto directory = sessionDirectoryOf (cache, *first[0]);
    struct stat info {};
    ASSERT_EQ (::stat (directory.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    const auto manifestPath = directory.getChildFile ("broker.json");
    ASSERT_EQ (::stat (manifestPath.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    const auto manifest = juce::JSON::parse (manifestPath.loadFileAsString());
    const int port = (int) manifest["port"];
    const auto token = manifest["token"].toString(), epoch = manifest["epoch"].toString();
    ASSERT_GT (port, 0);

    // A wrong token gets nothing at all; the right one is let in.
    EXPECT_EQ (answerToHello (port, juce::String::repeatedString ("0", 64), epoch), "");
    EXPECT_EQ (answerToHello (port, token.substring (0, 63), epoch), "");
    const auto welcome = answerToHello (port, token, epoch);
    EXPECT_NE (welcome.find ("\"hello_ack\""), std::string::npos) << welcome;

    // The sessions stayed apart while this went on.
    EXPECT_TRUE (oneBrokerForAll (first));
    EXPECT_TRUE (oneBrokerForAll (second));
}

TEST (BusElection, WithoutASessionTheBusStaysOffAndTouchesNothing)
{
    CacheDirectory cache;
    PeerProcess loner ({}, cache.root.getFile());
    ASSERT_TRUE (pollUntil ([&] { return loner.state().isObject(); }));
    std::this_thread::sleep_for (300ms); // a few worker passes, had there been a worker
    const auto state = loner.state();
    EXPECT_FALSE ((bool) state["enabled"]);
    EXPECT_FALSE ((bool) state["connected"]);
    EXPECT_EQ ((int) state["localInstances"], 0);
    EXPECT_EQ (state["session"].toString(), "");
    EXPECT_EQ (state["endpoint"].toString().length(), 32);
    EXPECT_FALSE (cache.root.getFile().getChildFile ("VornelEQ").exists());
}

TEST (BusElection, TheRealPluginInAHostJoinsAndServesTheSession)
{
    CacheDirectory cache;
    const auto name = "vst3-" + juce::String ((int) ::getpid());
    const auto manifestPath = cache.ipc().getChildFile (vornel::bus::sessionKeyOf ("VornelEQ-IPC-test-v1|" + juce::String ((int) ::getuid()) + "|" + name))
                                  .getChildFile ("broker.json");

    // A host process with two instances of the built VST3: its bus is the first, so it leads.
    PeerProcess host (name, cache.root.getFile(), { VORNELEQ_TEST_HOST, "hold", "--instances", "2" });
    ASSERT_TRUE (pollUntil ([&] { return (int) juce::JSON::parse (manifestPath.loadFileAsString())["brokerPid"] == host.processId(); }))
        << manifestPath.loadFileAsString();

    Peers peers;
    for (int i = 0; i < 2; ++i)
        peers.push_back (std::make_unique<PeerProcess> (name, cache.root.getFile()));
    ASSERT_TRUE (pollUntil ([&]
    {
        for (const auto& p : peers)
            if (! (bool) p->state()["connected"] || (bool) p->state()["broker"])
                return false;
        return true;
    })) << "the other processes did not join the plug-in's broker";

    // The host closes its session: its bus resigns and the others carry on without it.
    host.end();
    ASSERT_TRUE (pollUntil ([&] { return oneBrokerForAll (peers); })) << oneBrokerForAll (peers).message();
}
