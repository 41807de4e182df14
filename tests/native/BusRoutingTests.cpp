// The broker in this process, driven pass by pass with its clock in the test's hands, and
// clients that are plain loopback sockets speaking the wire protocol: the registry it keeps per
// process, what it tells the others, how it routes commands and hydration, and how it treats
// connections that break the rules.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "editor/JsonText.h"
#include "bus/BrokerManifest.h"
#include "bus/BusBroker.h"
#include "bus/BusMessages.h"
#include "tests/native/BusPeerProcess.h"

using namespace vornel::bus;

using vornel::web::makeObject;

namespace
{

// Each entry gets the same revision and a snapshot whose trackName is "Track " followed by the id.
juce::Array<juce::var> instances (std::initializer_list<const char*> ids, int revision = 1)
{
    juce::Array<juce::var> list;
    for (const auto* id : ids)
        list.add (makeObject ({ { "instanceId", id }, { "revision", revision }, { "snapshot", makeObject ({ { "trackName", juce::String ("Track ") + id } }) } }));
    return list;
}

// A broker of its own session in a fresh cache directory, serviced on demand.
struct Broker
{
    vornel::test::CacheDirectory cache;
    BusConfig config;
    BusCounters counters;
    std::unique_ptr<BusBroker> broker;
    int64_t now = 1000;
    juce::String lastError;

    Broker()
    {
        auto environment = BusEnvironment::current ({});
        environment.testSessionOverride = "routing-" + juce::Uuid().toString();
        environment.cacheRoot = cache.root.getFile();
        config = decideBusConfig (environment);
        EXPECT_TRUE (prepareIpcDirectory (config.ipcDirectory, config.uid).wasOk());
        broker = std::make_unique<BusBroker> (config, counters);
        broker->onError = [this] (const juce::String& e) { lastError = e; };
        juce::String error;
        // The broker must take the session role here, or every test using it fails at
        // construction.
        EXPECT_TRUE (broker->tryBecome (error)) << error;
    }

    // Moves the clock forward by advanceMs, 10 ms by default, then runs exactly one broker pass at
    // that time.
    void service (int64_t advanceMs = 10)
    {
        now += advanceMs;
        broker->service (now);
    }
};

// One connection to the broker as a process's upstream makes it, or as a hostile one might.
struct Client
{
    Broker& b;
    juce::String endpoint;
    int fd = -1;
    FrameReader reader;
    std::vector<juce::var> frames;
    bool open = true;

    // service(0) lets the broker accept the connection without moving the clock. The hello carries
    // the broker's epoch and token, this endpoint name, the pid and the uid. Passing sayHello
    // false leaves the connection unauthenticated.
    Client (Broker& broker, juce::String name, bool sayHello = true) : b (broker), endpoint (std::move (name))
    {
        fd = vornel::test::connectTo (b.broker->getPort());
        b.service (0);
        if (sayHello)
            send (messages::hello (b.broker->getEpoch(), b.broker->getToken(), endpoint, (int) ::getpid(), b.config.uid));
    }
    ~Client() { ::close (fd); }

    // Every send is followed by one broker pass and by draining whatever came back, so frames
    // reflect the broker's reaction to this frame.
    void send (const juce::var& frame)
    {
        sendFrame (fd, frame);
        b.service();
        receive();
    }
    void sendLine (const std::string& line)
    {
        writeLine (fd, line);
        b.service();
        receive();
    }

    // Keeps reading while data arrives within 30 ms. open takes the value readFrom returns, which
    // the tests treat as whether the broker kept the connection.
    void receive()
    {
        pollfd p { fd, POLLIN, 0 };
        while (open && ::poll (&p, 1, 30) == 1)
            open = reader.readFrom (fd, [this] (const juce::var& f)
            {
                frames.push_back (f);
                return true;
            });
    }

    // The frames of one kind received so far, and forgets them.
    std::vector<juce::var> take (const juce::String& kind)
    {
        receive();
        std::vector<juce::var> found, rest;
        for (auto& f : frames)
            (f["kind"].toString() == kind ? found : rest).push_back (f);
        frames = rest;
        return found;
    }

    void publish (const juce::Array<juce::var>& list) { send (messages::registry (b.broker->getEpoch(), endpoint, list)); }
    void command (const juce::String& target, const juce::String& type, const juce::String& requestId = "r1")
    {
        send (messages::command (b.broker->getEpoch(), target, type, makeObject ({ { "paramId", "band1_gain" }, { "value", 3 } }), requestId));
    }
};

// Entries that carry an endpoint, as in registry_all, are written "endpoint:id". Entries in a
// per-endpoint delta are written as the bare id.
juce::StringArray idsIn (const juce::var& frame)
{
    juce::StringArray ids;
    if (const auto* list = frame["instances"].getArray())
        for (const auto& e : *list)
            ids.add ((e["endpoint"].isString() ? e["endpoint"].toString() + ":" : juce::String()) + e["instanceId"].toString());
    return ids;
}
} // namespace

TEST (BusRouting, ProcessesLearnEachOthersInstancesFromFullListsAndDeltas)
{
    Broker b;
    Client one (b, "endpoint-one"), two (b, "endpoint-two");
    // A new client gets a hello_ack and an initial full registry.
    ASSERT_EQ (one.take ("hello_ack").size(), 1u);
    ASSERT_EQ (one.take ("registry_all").size(), 1u);
    two.take ("registry_all");

    one.publish (instances ({ "a", "b" }));
    auto deltas = two.take ("registry_delta");
    ASSERT_EQ (deltas.size(), 1u);
    EXPECT_EQ (deltas[0]["endpoint"].toString(), "endpoint-one");
    EXPECT_EQ (idsIn (deltas[0]), juce::StringArray ({ "a", "b" }));
    // The broker adds previewRevision to the forwarded snapshot from the entry's revision.
    EXPECT_EQ ((int) deltas[0]["instances"][0]["snapshot"]["previewRevision"], 1);
    EXPECT_TRUE (one.take ("registry_delta").empty()) << "a process is not told its own list";

    // A newer list names what left.
    one.publish (instances ({ "b", "c" }, 2));
    deltas = two.take ("registry_delta");
    ASSERT_EQ (deltas.size(), 1u);
    EXPECT_EQ (idsIn (deltas[0]), juce::StringArray ({ "b", "c" }));
    EXPECT_EQ (deltas[0]["removedIds"][0].toString(), "a");

    // A process that joins later gets everything at once.
    two.publish (instances ({ "x" }));
    Client three (b, "endpoint-three");
    const auto all = three.take ("registry_all");
    ASSERT_EQ (all.size(), 1u);
    // A full list holds every process's instances, qualified by endpoint.
    EXPECT_EQ (idsIn (all[0]), juce::StringArray ({ "endpoint-one:b", "endpoint-one:c", "endpoint-two:x" }));
    EXPECT_EQ (b.broker->clientCount(), 3);
}

TEST (BusRouting, RegistriesThatBreakTheRulesAreRefusedWithoutReachingAnyone)
{
    Broker b;
    Client good (b, "endpoint-good");
    good.take ("registry_all");
    juce::Array<juce::var> sixtyFive;
    // clone() gives each of the 65 entries its own object, so renaming them to i0…i64 does not
    // change a shared one.
    for (int i = 0; i < 65; ++i)
        sixtyFive.add (instances ({ "i" })[0].clone());
    for (int i = 0; i < 65; ++i)
        sixtyFive.getReference (i).getDynamicObject()->setProperty ("instanceId", "i" + juce::String (i));

    const std::pair<const char*, juce::Array<juce::var>> bad[] = {
        { "65 instances", sixtyFive },
        { "a repeated id", instances ({ "a", "a" }) },
        { "an id with a line feed", instances ({ "a\nb" }) },
        { "an element that is no object", juce::Array<juce::var> { juce::var (1) } },
    };
    for (const auto& [name, list] : bad)
    {
        // Each case uses a new hostile client that first publishes one valid list, so dropping its
        // connection has instances to remove.
        Client hostile (b, "endpoint-hostile");
        hostile.publish (instances ({ "kept" }));
        EXPECT_EQ (idsIn (good.take ("registry_delta").at (0)), juce::StringArray ({ "kept" })) << name;
        const auto rejected = b.counters.rejectedFrames.load();
        hostile.publish (list);
        EXPECT_FALSE (hostile.open) << name << ": the connection should end";
        // Exactly one frame is counted as rejected per bad list.
        EXPECT_EQ (b.counters.rejectedFrames.load(), rejected + 1) << name;
        EXPECT_TRUE (good.take ("registry_delta").empty()) << name << " reached another process";
        // Its connection ended, so its instances leave with it.
        const auto removed = good.take ("registry_remove_endpoint");
        ASSERT_EQ (removed.size(), 1u) << name;
        EXPECT_EQ (removed[0]["endpoint"].toString(), "endpoint-hostile");
    }
    EXPECT_TRUE (good.open);
    EXPECT_EQ (b.broker->clientCount(), 1);
}

TEST (BusRouting, CommandsReachTheOneProcessThatHoldsTheTargetAndGesturesReachNoOne)
{
    Broker b;
    Client sender (b, "endpoint-s"), p1 (b, "endpoint-p1"), p2 (b, "endpoint-p2");
    p1.publish (instances ({ "shared", "only1" }));
    p2.publish (instances ({ "shared" }));
    for (auto* c : { &sender, &p1, &p2 })
        c->frames.clear();

    struct Case
    {
        const char* target;
        const char* type;
        Client* receiver; // null: nobody
    };
    // A target of the form "endpoint:id" selects the process. A bare id is delivered only when
    // exactly one process holds it.
    const Case cases[] = {
        { "only1", "setParameter", &p1 },
        { "endpoint-p2:shared", "setParameter", &p2 },
        { "endpoint-p1:shared", "setParametersBatch", &p1 },
        { "shared", "setParameter", nullptr },       // two processes hold it: neither gets it
        { "nobody", "setParameter", nullptr },
        { "only1", "beginGesture", nullptr },        // gestures are for the instance's own host
        { "only1", "endGesture", nullptr },
    };
    for (const auto& c : cases)
    {
        sender.command (c.target, c.type);
        const auto at1 = p1.take ("command"), at2 = p2.take ("command");
        EXPECT_EQ (at1.size(), c.receiver == &p1 ? 1u : 0u) << c.target << " " << c.type;
        EXPECT_EQ (at2.size(), c.receiver == &p2 ? 1u : 0u) << c.target << " " << c.type;
        // With no receiver, or with p2, got refers to at2. The check below is guarded by receiver
        // not being null.
        const auto& got = c.receiver == &p1 ? at1 : at2;
        if (c.receiver != nullptr && ! got.empty())
        {
            EXPECT_EQ (got[0]["sourceEndpoint"].toString(), "endpoint-s");
            // The receiver sees the id without any endpoint part. fromLastOccurrenceOf returns the
            // whole string when there is no ':', so "only1" stays "only1" and "endpoint-p2:shared"
            // becomes "shared".
            EXPECT_EQ (got[0]["targetId"].toString(), juce::String (c.target).fromLastOccurrenceOf (":", false, false));
            EXPECT_EQ (got[0]["type"].toString(), c.type);
            EXPECT_EQ ((int) got[0]["payload"]["value"], 3);
        }
    }
    EXPECT_TRUE (sender.open && p1.open && p2.open);
}

TEST (BusRouting, HydrationRequestsGoToTheOwnerAndAnswersComeBack)
{
    Broker b;
    Client asker (b, "endpoint-a"), owner (b, "endpoint-o");
    owner.publish (instances ({ "inst" }, 7));
    // The request names the owner's qualified instance, a request id and the revision it requires,
    // here 7.
    asker.send (messages::hydrateRequest (b.broker->getEpoch(), "endpoint-o:inst", "endpoint-a-h1", 7));
    const auto requests = owner.take ("hydrate_request");
    ASSERT_EQ (requests.size(), 1u);
    EXPECT_EQ (requests[0]["sourceEndpoint"].toString(), "endpoint-a");
    EXPECT_EQ (requests[0]["targetId"].toString(), "inst");
    EXPECT_EQ ((int) requests[0]["requiredRevision"], 7);

    // The answer is addressed to the asker's endpoint, and the broker adds the owner's endpoint as
    // sourceEndpoint.
    owner.send (messages::hydrateResponse (b.broker->getEpoch(), "endpoint-a", "inst", "endpoint-a-h1", 7, makeObject ({ { "band1_gain", 2.5 } })));
    const auto answers = asker.take ("hydrate_response");
    ASSERT_EQ (answers.size(), 1u);
    EXPECT_EQ (answers[0]["sourceEndpoint"].toString(), "endpoint-o");
    EXPECT_EQ ((double) answers[0]["hydration"]["band1_gain"], 2.5);

    // An answer whose hydration is no object is refused.
    owner.send (messages::hydrateResponse (b.broker->getEpoch(), "endpoint-a", "inst", "endpoint-a-h2", 7, juce::var ("no")));
    EXPECT_FALSE (owner.open);
}

TEST (BusRouting, ANewConnectionOfAProcessTakesOverWithoutDroppingItsInstances)
{
    Broker b;
    Client watcher (b, "endpoint-w");
    auto first = std::make_unique<Client> (b, "endpoint-p");
    first->publish (instances ({ "a" }));
    EXPECT_EQ (idsIn (watcher.take ("registry_delta").at (0)), juce::StringArray ({ "a" }));

    // Same endpoint name as first. The extra pass and read let the first connection see that it
    // was closed.
    Client second (b, "endpoint-p");
    b.service();
    first->receive();
    EXPECT_FALSE (first->open) << "the older connection should be closed";
    // Replacing a connection must not announce the endpoint as gone.
    EXPECT_TRUE (watcher.take ("registry_remove_endpoint").empty());
    // The newer connection inherits the list until it sends its own, and speaks for it.
    Client late (b, "endpoint-l");
    EXPECT_EQ (idsIn (late.take ("registry_all").at (0)), juce::StringArray ({ "endpoint-p:a" }));
    second.publish (instances ({ "a", "b" }));
    EXPECT_EQ (idsIn (watcher.take ("registry_delta").at (0)), juce::StringArray ({ "a", "b" }));
}

TEST (BusRouting, SilentProcessesAreDroppedAfterFiveSecondsAndTheOthersAreTold)
{
    Broker b;
    Client quiet (b, "endpoint-q"), talker (b, "endpoint-t");
    quiet.publish (instances ({ "q" }));
    talker.frames.clear();
    // Clock trace: the quiet client's last frame is read in the pass at 1030. Each turn adds 10
    // for the ping and 990 more, so after five turns the clock is 6030, exactly 5000 ms of
    // silence.
    for (int second = 0; second < 5; ++second)
    {
        talker.send (messages::ping (b.broker->getEpoch()));
        b.service (990);
    }
    EXPECT_EQ (b.broker->clientCount(), 2) << "not yet five seconds";
    talker.send (messages::ping (b.broker->getEpoch()));
    // The ping and this pass bring the clock to 6140, 5110 ms after the quiet client's last frame,
    // by which time it must be gone.
    b.service (100);
    EXPECT_EQ (b.broker->clientCount(), 1);
    const auto removed = talker.take ("registry_remove_endpoint");
    ASSERT_EQ (removed.size(), 1u);
    EXPECT_EQ (removed[0]["endpoint"].toString(), "endpoint-q");
}

TEST (BusRouting, ConnectionsThatBreakTheProtocolEndAloneAndTheRestIsServed)
{
    Broker b;
    Client good (b, "endpoint-good");
    good.publish (instances ({ "g" }));
    const auto epoch = b.broker->getEpoch();

    struct Case
    {
        const char* name;
        bool hello;
        std::string line;
    };
    // About 300,000 bytes on one line, which the test expects to exceed the broker's line limit.
    const std::string oversize = "{\"v\":1,\"kind\":\"ping\",\"epoch\":\"" + epoch.toStdString() + "\",\"pad\":\"" + std::string (300000, 'x') + "\"}\n";
    // The first three cases send their line without a hello, and the wrong-token case sends that
    // bad hello as its first line. The rest follow a valid hello.
    const Case cases[] = {
        { "garbage before hello", false, "not json at all\n" },
        { "a command before hello", false, juce::JSON::toString (messages::command (epoch, "g", "setParameter", {}, "r"), true).toStdString() + "\n" },
        { "a wrong token", false, juce::JSON::toString (messages::hello (epoch, "guess", "endpoint-x", 1, b.config.uid), true).toStdString() + "\n" },
        { "a wrong epoch after hello", true, juce::JSON::toString (messages::ping ("other-epoch"), true).toStdString() + "\n" },
        { "an unknown kind", true, "{\"v\":1,\"kind\":\"shutdown\",\"epoch\":\"" + epoch.toStdString() + "\"}\n" },
        { "version 2", true, "{\"v\":2,\"kind\":\"ping\",\"epoch\":\"" + epoch.toStdString() + "\"}\n" },
        { "an oversize line", true, oversize },
        { "deep nesting", true, std::string (100, '[') + std::string (100, ']') + "\n" },
    };
    for (const auto& c : cases)
    {
        Client hostile (b, "endpoint-x", c.hello);
        // The hello_ack is drained and the queue cleared, so the empty-frames check covers only
        // replies to the bad line.
        hostile.take ("hello_ack");
        hostile.frames.clear();
        hostile.sendLine (c.line);
        // An extra pass and read give the broker time to close the connection before open is
        // checked.
        b.service();
        hostile.receive();
        EXPECT_FALSE (hostile.open) << c.name;
        EXPECT_TRUE (hostile.frames.empty()) << c.name << ": a refused connection gets no reply";
        EXPECT_TRUE (good.open) << c.name;
    }
    // The good process is still served: a newcomer sees its instance.
    Client late (b, "endpoint-late");
    EXPECT_EQ (idsIn (late.take ("registry_all").at (0)), juce::StringArray ({ "endpoint-good:g" }));
}
