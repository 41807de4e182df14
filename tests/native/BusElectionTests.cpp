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

extern char** environ;

namespace
{
using namespace std::chrono_literals;

// One vorneleq-bus-peer process and the last state line it printed.
class PeerProcess
{
public:
    PeerProcess (const juce::String& session, const juce::File& cache, int instances = 1)
        : PeerProcess (session, cache, { VORNELEQ_TEST_BUS_PEER, "--instances", std::to_string (instances) })
    {
    }

    PeerProcess (const juce::String& session, const juce::File& cache, std::vector<std::string> arguments)
    {
        // Close-on-exec: a peer started later must not hold this one's stdin open.
        int in[2], out[2];
        if (::pipe2 (in, O_CLOEXEC) != 0 || ::pipe2 (out, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, in[1]);
        posix_spawn_file_actions_addclose (&actions, out[0]);

        std::vector<std::string> env;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::strncmp (*e, "VORNELEQ_IPC_TEST_SESSION=", 26) != 0 && std::strncmp (*e, "XDG_CACHE_HOME=", 15) != 0)
                env.emplace_back (*e);
        if (session.isNotEmpty())
            env.push_back ("VORNELEQ_IPC_TEST_SESSION=" + session.toStdString());
        env.push_back ("XDG_CACHE_HOME=" + cache.getFullPathName().toStdString());
        std::vector<char*> envp;
        for (auto& e : env)
            envp.push_back (e.data());
        envp.push_back (nullptr);

        std::vector<char*> argv;
        for (auto& a : arguments)
            argv.push_back (a.data());
        argv.push_back (nullptr);
        if (::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);
        ::close (in[0]);
        ::close (out[1]);
        stdinFd = in[1];
        reader = std::thread ([this, fd = out[0]]
        {
            std::string buffer;
            char chunk[4096];
            for (ssize_t n; (n = ::read (fd, chunk, sizeof (chunk))) > 0;)
            {
                buffer.append (chunk, (size_t) n);
                for (size_t end; (end = buffer.find ('\n')) != std::string::npos; buffer.erase (0, end + 1))
                {
                    const auto parsed = juce::JSON::parse (juce::String (buffer.substr (0, end)));
                    std::lock_guard<std::mutex> lock (mutex);
                    last = parsed;
                }
            }
            ::close (fd);
        });
    }

    ~PeerProcess() { end(); }

    /** Closes stdin (the peer leaves its session cleanly), or kills it when it does not. */
    void end()
    {
        if (stdinFd >= 0)
            ::close (stdinFd);
        stdinFd = -1;
        if (pid > 0)
        {
            for (int i = 0; i < 500 && ::waitpid (pid, nullptr, WNOHANG) == 0; ++i)
                std::this_thread::sleep_for (10ms);
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            pid = -1;
        }
        if (reader.joinable())
            reader.join();
    }

    void kill()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
            pid = -1;
        }
        if (stdinFd >= 0)
            ::close (stdinFd);
        stdinFd = -1;
        if (reader.joinable())
            reader.join();
    }

    juce::var state() const
    {
        std::lock_guard<std::mutex> lock (mutex);
        return last;
    }

    bool alive() const { return pid > 0; }
    int processId() const { return (int) pid; }

private:
    pid_t pid = -1;
    int stdinFd = -1;
    std::thread reader;
    mutable std::mutex mutex;
    juce::var last;
};

bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 10000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (std::chrono::steady_clock::now() < end)
    {
        if (condition())
            return true;
        std::this_thread::sleep_for (20ms);
    }
    return condition();
}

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

struct CacheDirectory
{
    juce::TemporaryFile root { "" };
    CacheDirectory() { root.getFile().createDirectory(); }
    ~CacheDirectory() { root.getFile().deleteRecursively(); }
    juce::File ipc() const { return root.getFile().getChildFile ("VornelEQ").getChildFile ("IPC"); }
};

juce::File sessionDirectoryOf (const CacheDirectory& cache, const PeerProcess& peer)
{
    return cache.ipc().getChildFile (peer.state()["session"].toString());
}

int connectTo (int port)
{
    const int fd = ::socket (AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
    address.sin_port = htons ((uint16_t) port);
    if (::connect (fd, (sockaddr*) &address, sizeof (address)) != 0)
    {
        ::close (fd);
        return -1;
    }
    timeval timeout { 3, 0 };
    ::setsockopt (fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof (timeout));
    return fd;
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
        ASSERT_TRUE (waitUntil ([&] { return oneBrokerForAll (peers); })) << oneBrokerForAll (peers).message();

        // The broker dies without a word: the others elect a new one and all join it.
        auto broker = std::find_if (peers.begin(), peers.end(), [] (const auto& p) { return (bool) p->state()["broker"]; });
        const auto oldBroker = (*broker)->state()["pid"].toString();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        (*broker)->kill();
        ASSERT_TRUE (waitUntil ([&] { return oneBrokerForAll (peers); })) << oneBrokerForAll (peers).message();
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
    ASSERT_TRUE (waitUntil ([&] { return oneBrokerForAll (first) && oneBrokerForAll (second); }))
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
    ASSERT_TRUE (waitUntil ([&] { return loner.state().isObject(); }));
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
    ASSERT_TRUE (waitUntil ([&] { return (int) juce::JSON::parse (manifestPath.loadFileAsString())["brokerPid"] == host.processId(); }))
        << manifestPath.loadFileAsString();

    Peers peers;
    for (int i = 0; i < 2; ++i)
        peers.push_back (std::make_unique<PeerProcess> (name, cache.root.getFile()));
    ASSERT_TRUE (waitUntil ([&]
    {
        for (const auto& p : peers)
            if (! (bool) p->state()["connected"] || (bool) p->state()["broker"])
                return false;
        return true;
    })) << "the other processes did not join the plug-in's broker";

    // The host closes its session: its bus resigns and the others carry on without it.
    host.end();
    ASSERT_TRUE (waitUntil ([&] { return oneBrokerForAll (peers); })) << oneBrokerForAll (peers).message();
}
