// A plug-in process of a bus session, for tests, load runs and trying the bus by hand: it makes
// instances of the processor (which join the bus like in a host) and prints the bus's state
// as one JSON line every 100 ms until stdin closes or it is killed.
//
//   VORNELEQ_IPC_TEST_SESSION=mix vorneleq-bus-peer [--instances N] [--names Kick,Snare] [--counter] [--brief]
//
// --brief leaves the list of remote instances out of the state line (their count stays), so
// that a large session's printing does not weigh on the figures of a load run.
//
// Lines on stdin act like an editor of this process:
//   edit <target> <parameter id> <value>    one "setParameter" command to another process's instance
//   rename <index> <track name>             the host renames the track of local instance <index>
//   hydrate <target>                        ask for the instance's full state; shown once it arrives
//   flow <target> <per second> [ping|edit]  commands to a counting instance at a steady rate,
//                                           numbered; with "ping" each one is echoed back; with
//                                           "edit", band 1's gain of a processor instance moves
//   stop                                    ends the flow
//
// With --counter the process also registers a counting instance "counter-<pid>" that counts
// the commands it receives, finds repeats by their request ids, and echoes "ping" commands
// back as "pong" so that the sender can time the round trip.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <set>
#include <thread>
#include <unistd.h>

#include <juce_events/juce_events.h>

#include "editor/JsonText.h"
#include "bus/MacVornelInstanceBus.h"
#include "processor/PluginProcessor.h"

using vornel::web::makeObject;

namespace
{
int64_t monotonicMicros()
{
    using namespace std::chrono;
    return duration_cast<microseconds> (steady_clock::now().time_since_epoch()).count();
}


// The process's counting instance: what it received, and the round trips it timed.
struct Counter
{
    juce::String id;
    int64_t applied = 0, repeats = 0, pongs = 0;
    std::set<juce::String> seen;
    std::vector<double> roundTripsMs;

    void receive (const juce::String& type, const juce::var& payload, const juce::String& requestId)
    {
        if (type == "pong")
        {
            ++pongs;
            roundTripsMs.push_back ((double) (monotonicMicros() - (juce::int64) payload["sentMicros"]) / 1000.0);
            return;
        }
        ++applied;
        if (! seen.insert (requestId).second)
            ++repeats;
        if (type == "ping" && payload["replyTo"].toString().isNotEmpty())
            MacVornelInstanceBus::instance().sendCommand (payload["replyTo"].toString(), "pong", payload, requestId + "-pong");
    }

    double percentile (double p) const
    {
        if (roundTripsMs.empty())
            return 0.0;
        auto sorted = roundTripsMs;
        std::sort (sorted.begin(), sorted.end());
        return sorted[(size_t) std::min ((double) sorted.size() - 1.0, p * (double) (sorted.size() - 1) + 0.5)];
    }
};

struct Peer : juce::Timer
{
    juce::OwnedArray<VornelEQAudioProcessor> processors;
    std::unique_ptr<Counter> counter;
    juce::StringArray hydrationTargets;
    juce::String flowTarget;
    bool flowPing = false, flowEdit = false;
    double flowPerTick = 0, flowCredit = 0;
    int64_t sent = 0, refused = 0, flowNumber = 0;
    int ticks = 0;
    bool brief = false;

    void command (const juce::String& line)
    {
        auto& bus = MacVornelInstanceBus::instance();
        const auto words = juce::StringArray::fromTokens (line, " ", "");
        const auto verb = words[0];
        if (verb == "edit" && words.size() >= 4)
        {
            const bool ok = bus.sendCommand (words[1], "setParameter", makeObject ({ { "paramId", words[2] }, { "value", words[3].getDoubleValue() } }), {});
            ++(ok ? sent : refused);
        }
        else if (verb == "rename" && words.size() >= 3 && juce::isPositiveAndBelow (words[1].getIntValue(), processors.size()))
        {
            juce::AudioProcessor::TrackProperties track;
            track.name = line.fromFirstOccurrenceOf (words[1] + " ", false, false).trim();
            processors[words[1].getIntValue()]->updateTrackProperties (track);
        }
        else if (verb == "hydrate" && words.size() >= 2)
        {
            hydrationTargets.addIfNotAlreadyThere (words[1]);
            bus.requestRemoteHydration (words[1], 0);
        }
        else if (verb == "flow" && words.size() >= 3)
        {
            startTimer (10);
            flowTarget = words[1];
            flowPerTick = words[2].getDoubleValue() / 100.0; // ticks of 10 ms
            flowPing = words[3] == "ping";
            flowEdit = words[3] == "edit";
        }
        else if (verb == "stop")
        {
            flowTarget = {};
            startTimer (100);
        }
    }

    // Every 10 ms while a flow runs, else every 100 ms: the flow; every 100 ms: the state line.
    void timerCallback() override
    {
        const bool flowing = flowTarget.isNotEmpty();
        if (flowing)
        {
            flowCredit += flowPerTick;
            for (; flowCredit >= 1.0; flowCredit -= 1.0)
            {
                const auto requestId = "f" + juce::String ((juce::int64) ::getpid()) + "-" + juce::String (++flowNumber);
                auto payload = flowEdit ? makeObject ({ { "paramId", "band1_gain" }, { "value", (double) (flowNumber % 240) / 10.0 - 12.0 } })
                                        : makeObject ({ { "sentMicros", (juce::int64) monotonicMicros() }, { "replyTo", flowPing && counter ? counter->id : juce::String() } });
                const bool ok = MacVornelInstanceBus::instance().sendCommand (flowTarget, flowEdit ? "setParameter" : flowPing ? "ping" : "count", payload, requestId);
                ++(ok ? sent : refused);
            }
        }
        if (! flowing || ++ticks % 10 == 0)
            print();
    }

    void print()
    {
        auto& bus = MacVornelInstanceBus::instance();
        const auto d = bus.getDiagnostics();
        juce::Array<juce::var> remote, local, hydrations;
        if (! brief)
            for (const auto& s : bus.getRemoteSnapshots ({}, nullptr, false))
                remote.add (makeObject ({ { "id", s["instanceId"] }, { "trackName", s["trackName"] }, { "revision", s["previewRevision"] } }));
        for (auto* p : processors)
        {
            auto* gain = p->getParameterTree().getRawParameterValue ("band1_gain");
            local.add (makeObject ({ { "id", p->getVstInstanceId() }, { "trackName", p->getTrackName() }, { "band1_gain", gain != nullptr ? (double) gain->load() : 0.0 } }));
        }
        for (const auto& target : hydrationTargets)
            if (const auto h = bus.getRemoteHydration (target, 0); h.isObject())
                hydrations.add (makeObject ({ { "id", target }, { "band1_gain", h["band1_gain"] }, { "parameters", h.getDynamicObject()->getProperties().size() } }));

        auto line = makeObject ({ { "pid", (int) ::getpid() }, { "enabled", d.enabled }, { "broker", d.broker }, { "connected", d.connected }, { "clients", d.clients },
                              { "localInstances", d.localInstances }, { "remoteInstances", d.remoteInstances }, { "reconnects", (juce::int64) d.reconnects },
                              { "framesSent", (juce::int64) d.framesSent }, { "framesReceived", (juce::int64) d.framesReceived },
                              { "rejectedFrames", (juce::int64) d.rejectedFrames }, { "droppedFrames", (juce::int64) d.droppedFrames },
                              { "session", d.sessionId }, { "endpoint", d.endpointId }, { "lastError", d.lastError },
                              { "sent", (juce::int64) sent }, { "refused", (juce::int64) refused },
                              { "remote", remote }, { "local", local }, { "hydrations", hydrations } });
        if (counter != nullptr)
            line.getDynamicObject()->setProperty ("counter", makeObject ({ { "id", counter->id }, { "applied", (juce::int64) counter->applied },
                                                                       { "repeats", (juce::int64) counter->repeats }, { "pongs", (juce::int64) counter->pongs },
                                                                       { "rttMedianMs", counter->percentile (0.5) }, { "rttP99Ms", counter->percentile (0.99) } }));
        std::printf ("%s\n", juce::JSON::toString (line, true).toRawUTF8());
        std::fflush (stdout);
    }
};
} // namespace

int main (int argc, char** argv)
{
    int instances = 1;
    bool withCounter = false, brief = false;
    juce::StringArray names;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--instances" && i + 1 < argc)
            instances = juce::jlimit (0, 64, juce::String (argv[++i]).getIntValue());
        else if (arg == "--names" && i + 1 < argc)
            names = juce::StringArray::fromTokens (argv[++i], ",", "");
        else if (arg == "--counter")
            withCounter = true;
        else if (arg == "--brief")
            brief = true;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    {
        Peer peer;
        peer.brief = brief;
        for (int i = 0; i < instances; ++i)
        {
            auto* p = peer.processors.add (new VornelEQAudioProcessor());
            if (i < names.size())
            {
                juce::AudioProcessor::TrackProperties track;
                track.name = names[i];
                p->updateTrackProperties (track);
            }
        }
        auto& bus = MacVornelInstanceBus::instance();
        if (withCounter)
        {
            peer.counter = std::make_unique<Counter>();
            peer.counter->id = "counter-" + juce::String ((int) ::getpid());
            auto* counter = peer.counter.get();
            bus.registerInstance (counter->id, [] { return 1u; }, [counter] { return makeObject ({ { "trackName", counter->id } }); },
                                  [] { return makeObject ({}); },
                                  [counter] (const juce::String& type, const juce::var& payload, const juce::String& requestId) { counter->receive (type, payload, requestId); });
        }
        peer.startTimer (100);

        // The test that started this process ends it by closing stdin (or by a signal).
        std::thread watcher ([&peer]
        {
            std::string line;
            char c;
            while (::read (STDIN_FILENO, &c, 1) > 0)
            {
                if (c != '\n')
                {
                    line += c;
                    continue;
                }
                juce::MessageManager::callAsync ([&peer, text = juce::String (line)] { peer.command (text); });
                line.clear();
            }
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
        juce::MessageManager::getInstance()->runDispatchLoop();
        watcher.join();
        peer.stopTimer();
        if (peer.counter != nullptr)
            bus.unregisterInstance (peer.counter->id);
    }
    return 0;
}
