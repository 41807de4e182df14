// A plug-in process of a bus session, for tests and for trying the bus by hand: it makes
// instances of the processor (which join the bus like in a host) and prints the bus's state
// as one JSON line every 100 ms until stdin closes or it is killed.
//
//   VORNELEQ_IPC_TEST_SESSION=mix vorneleq-bus-peer [--instances N]
#include <cstdio>
#include <thread>
#include <unistd.h>

#include <juce_events/juce_events.h>

#include "bus/MacVornelInstanceBus.h"
#include "processor/PluginProcessor.h"

namespace
{
juce::String stateLine()
{
    const auto d = MacVornelInstanceBus::instance().getDiagnostics();
    auto* o = new juce::DynamicObject();
    juce::var line (o);
    o->setProperty ("pid", (int) ::getpid());
    o->setProperty ("enabled", d.enabled);
    o->setProperty ("broker", d.broker);
    o->setProperty ("connected", d.connected);
    o->setProperty ("clients", d.clients);
    o->setProperty ("localInstances", d.localInstances);
    o->setProperty ("reconnects", (juce::int64) d.reconnects);
    o->setProperty ("rejectedFrames", (juce::int64) d.rejectedFrames);
    o->setProperty ("session", d.sessionId);
    o->setProperty ("endpoint", d.endpointId);
    o->setProperty ("lastError", d.lastError);
    return juce::JSON::toString (line, true);
}

struct Reporter : juce::Timer
{
    void timerCallback() override
    {
        std::printf ("%s\n", stateLine().toRawUTF8());
        std::fflush (stdout);
    }
};
} // namespace

int main (int argc, char** argv)
{
    int instances = 1;
    for (int i = 1; i + 1 < argc; ++i)
        if (juce::String (argv[i]) == "--instances")
            instances = juce::jlimit (0, 64, juce::String (argv[i + 1]).getIntValue());

    juce::ScopedJuceInitialiser_GUI juce;
    {
        juce::OwnedArray<VornelEQAudioProcessor> processors;
        for (int i = 0; i < instances; ++i)
            processors.add (new VornelEQAudioProcessor());

        Reporter reporter;
        reporter.startTimer (100);

        // The test that started this process ends it by closing stdin (or by a signal).
        std::thread watcher ([]
        {
            char c;
            while (::read (STDIN_FILENO, &c, 1) > 0) {}
            juce::MessageManager::getInstance()->stopDispatchLoop();
        });
        juce::MessageManager::getInstance()->runDispatchLoop();
        watcher.join();
        reporter.stopTimer();
    }
    return 0;
}
