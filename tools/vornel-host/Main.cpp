// vornel-host: a command-line VST3 host for Vornel EQ (and other VST3 effects).
//
//   vornel-host info   [--plugin PATH]
//   vornel-host render [--plugin PATH] (--in FILE.wav | --signal sine|sweep|pink|impulse|silence)
//                      [--seconds S] [--freq HZ] [--level DB] [--rate HZ] [--block N]
//                      [--set ID=VALUE]... [--state FILE] [--out FILE.wav]
//   vornel-host state  [--plugin PATH] (--save FILE [--set ID=VALUE]... | --load FILE)
//   vornel-host hold   [--plugin PATH] [--instances N]
//       keeps N instances loaded (like a host with a session open) until stdin closes

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <iostream>
#include <thread>
#include <unistd.h>

#include "tools/host/PluginHost.h"
#include "tools/host/TestSignals.h"

#ifndef VORNELEQ_DEFAULT_VST3
 // Without a build-supplied default, a missing --plugin leaves the bundle path empty.
 #define VORNELEQ_DEFAULT_VST3 ""
#endif

namespace
{
using namespace vornel::host;

// Options are stored without their leading "--"; a repeated key keeps only its last value, while
// every --set is kept in order.
struct Arguments
{
    juce::String command;
    juce::StringPairArray options;
    juce::StringArray sets;
    bool ok = true;
    juce::String error;
};

// Every token after the command must be a "--key value" pair; the first malformed one stops
// parsing with ok false. "render --signal pink --set gain=6" gives command "render", options
// {signal: pink} and sets [gain=6].
Arguments parseArguments (const juce::StringArray& args)
{
    Arguments parsed;
    if (args.isEmpty())
    {
        parsed.ok = false;
        parsed.error = "missing command";
        return parsed;
    }

    parsed.command = args[0];
    for (int i = 1; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (! arg.startsWith ("--"))
        {
            parsed.ok = false;
            parsed.error = "unexpected argument: " + arg;
            return parsed;
        }

        // An option with nothing after it is rejected.
        if (i + 1 >= args.size())
        {
            parsed.ok = false;
            parsed.error = "missing value for " + arg;
            return parsed;
        }

        const auto key = arg.substring (2);
        // The next token is taken as the value whatever it looks like, so "--level -12" works.
        const auto value = args[++i];
        if (key == "set")
            parsed.sets.add (value);
        else
            parsed.options.set (key, value);
    }
    return parsed;
}

// Relative paths resolve against the working directory.
juce::File resolveBundle (const Arguments& args)
{
    auto path = args.options.getValue ("plugin", {});
    if (path.isEmpty())
        path = VORNELEQ_DEFAULT_VST3;
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Flushing keeps stdout in step with stderr when both go to one terminal.
void print (const juce::String& text) { std::cout << text << std::flush; }
void printError (const juce::String& text) { std::cerr << "vornel-host: " << text << std::endl; }

// Stops at the first bad assignment, leaving earlier ones applied. The split is at the first '=',
// so "a=b=c" sets parameter a from "b=c".
bool applySets (juce::AudioPluginInstance& plugin, const juce::StringArray& sets)
{
    for (const auto& assignment : sets)
    {
        const auto id = assignment.upToFirstOccurrenceOf ("=", false, false);
        const auto value = assignment.fromFirstOccurrenceOf ("=", false, false);
        juce::String error;
        // Short-circuiting means setParameterFromText only runs on a well-formed assignment; for
        // malformed ones error stays empty and the fallback text is printed.
        if (id.isEmpty() || ! assignment.contains ("=") || ! setParameterFromText (plugin, id, value, error))
        {
            printError (error.isNotEmpty() ? error : "expected ID=VALUE, got " + assignment);
            return false;
        }
        // Echoes the value as the plug-in itself displays it, which shows how the text was parsed.
        if (auto* p = findParameter (plugin, id))
            print ("set " + id + " = " + p->getCurrentValueAsText() + "\n");
    }
    return true;
}

// The file's bytes go to the plug-in unchecked, as its own state.
bool loadStateFile (juce::AudioPluginInstance& plugin, const juce::File& file)
{
    juce::MemoryBlock data;
    if (! file.loadFileAsData (data))
    {
        printError ("cannot read state file " + file.getFullPathName());
        return false;
    }
    setComponentState (plugin, data);
    return true;
}

std::unique_ptr<juce::AudioPluginInstance> loadOrReport (PluginHost& host, const Arguments& args, double rate, int block)
{
    juce::String error;
    auto plugin = host.load (resolveBundle (args), rate, block, error);
    if (plugin == nullptr)
        printError (error);
    return plugin;
}

// Info needs no real audio setup, so a fixed 48 kHz and 512-sample block are used.
int runInfo (const Arguments& args)
{
    PluginHost host;
    auto plugin = loadOrReport (host, args, 48000.0, 512);
    if (plugin == nullptr)
        return 1;
    print (formatInfo (inspect (*plugin)));
    return 0;
}

// Exit codes: 2 for bad arguments, 1 for load, read or write failures, 0 on success.
int runRender (const Arguments& args)
{
    const double rate = args.options.getValue ("rate", "48000").getDoubleValue();
    const int block = args.options.getValue ("block", "512").getIntValue();
    if (rate < 8000.0 || rate > 768000.0 || block < 1 || block > 65536)
    {
        printError ("--rate must be 8000 … 768000 and --block 1 … 65536");
        return 2;
    }

    juce::AudioBuffer<float> input;
    // With --in, the file's own rate replaces --rate, and the plug-in is prepared at that rate;
    // --rate is still range-checked.
    double inputRate = rate;
    juce::String inputDescription;
    juce::String error;

    if (args.options.containsKey ("in"))
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args.options["in"]);
        if (! readWavFile (file, input, inputRate, error))
        {
            printError (error);
            return 1;
        }
        inputDescription = file.getFileName();
    }
    else
    {
        SignalSpec spec;
        if (! parseSignalKind (args.options.getValue ("signal", "sine"), spec.kind))
        {
            printError ("unknown --signal " + args.options["signal"]);
            return 2;
        }
        spec.sampleRate = rate;
        spec.seconds = args.options.getValue ("seconds", "2").getDoubleValue();
        // A sweep starts at 20 Hz by default; its end stays at the SignalSpec default since no
        // option sets it.
        spec.frequency = args.options.getValue ("freq", spec.kind == SignalKind::sweep ? "20" : "1000").getDoubleValue();
        spec.levelDb = args.options.getValue ("level", "-12").getDoubleValue();
        // Non-numeric text parses as 0 and is rejected here.
        if (spec.seconds <= 0.0 || spec.seconds > 600.0)
        {
            printError ("--seconds must be in (0, 600]");
            return 2;
        }
        input = generateSignal (spec);
        inputDescription = args.options.getValue ("signal", "sine") + " generated";
    }

    PluginHost host;
    auto plugin = loadOrReport (host, args, inputRate, block);
    if (plugin == nullptr)
        return 1;

    // State is restored before --set, so assignments override values from the state file.
    if (args.options.containsKey ("state") && ! loadStateFile (*plugin, juce::File::getCurrentWorkingDirectory().getChildFile (args.options["state"])))
        return 1;
    if (! applySets (*plugin, args.sets))
        return 2;

    const int latency = plugin->getLatencySamples();
    // A tail as long as the latency lets the delayed end of the input come out: 96000 input
    // samples with 64 samples of latency give 96064.
    const auto output = processThrough (*plugin, input, block, latency);

    const auto in = measureLevels (input);
    const auto out = measureLevels (output);

    juce::String report;
    report << "plug-in:  " << plugin->getName() << " (" << plugin->getPluginDescription().manufacturerName << ")\n"
           << "input:    " << inputDescription << ", " << input.getNumSamples() << " samples at " << inputRate << " Hz, block " << block << "\n"
           << "latency:  " << latency << " samples\n"
           << "in:       peak " << juce::String (toDecibels (in.peak), 2) << " dBFS, RMS " << juce::String (toDecibels (in.rms), 2) << " dBFS\n"
           << "out:      peak " << juce::String (toDecibels (out.peak), 2) << " dBFS, RMS " << juce::String (toDecibels (out.rms), 2) << " dBFS\n";

    if (args.options.containsKey ("out"))
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args.options["out"]);
        if (! writeWavFile (file, output, inputRate, error))
        {
            printError (error);
            return 1;
        }
        // The output keeps the latency offset at its start and is not trimmed.
        report << "wrote:    " << file.getFullPathName() << " (" << output.getNumSamples() << " samples, includes " << latency << " samples of latency)\n";
    }

    print (report);
    return 0;
}

// --load wins when both --load and --save are given, and --set is only applied when saving.
int runState (const Arguments& args)
{
    PluginHost host;
    auto plugin = loadOrReport (host, args, 48000.0, 512);
    if (plugin == nullptr)
        return 1;

    if (args.options.containsKey ("load"))
    {
        if (! loadStateFile (*plugin, juce::File::getCurrentWorkingDirectory().getChildFile (args.options["load"])))
            return 1;
        print (describeParameters (*plugin));
        return 0;
    }

    if (args.options.containsKey ("save"))
    {
        if (! applySets (*plugin, args.sets))
            return 2;
        const auto data = getComponentState (*plugin);
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (args.options["save"]);
        if (! file.replaceWithData (data.getData(), data.getSize()))
        {
            printError ("cannot write " + file.getFullPathName());
            return 1;
        }
        print ("saved " + juce::String ((juce::int64) data.getSize()) + " bytes to " + file.getFullPathName() + "\n");
        return 0;
    }

    printError ("state needs --save FILE or --load FILE");
    return 2;
}

// Instances held open while the application's message loop runs, until stdin closes.
std::vector<std::unique_ptr<juce::AudioPluginInstance>> heldInstances;
// Kept at namespace scope so the instances outlive runHold and are released in shutdown on the
// message thread.
std::unique_ptr<PluginHost> holdingHost;
std::thread stdinWatcher;
// Sentinel telling initialise to leave the message loop running rather than quit.
constexpr int keepRunning = -1;

int runHold (const Arguments& args)
{
    // Clamped to 1…64; non-numeric text gives 0 and so one instance.
    const int count = juce::jlimit (1, 64, args.options.getValue ("instances", "1").getIntValue());
    const auto path = args.options.getValue ("plugin", VORNELEQ_DEFAULT_VST3);
    holdingHost = std::make_unique<PluginHost>();
    for (int i = 0; i < count; ++i)
    {
        juce::String error;
        // If a later load fails, instances already held stay until shutdown clears them.
        auto plugin = holdingHost->load (juce::File (path), 48000.0, 512, error);
        if (plugin == nullptr)
        {
            printError (error);
            return 1;
        }
        heldInstances.push_back (std::move (plugin));
    }
    print ("holding " + juce::String (count) + " instances\n");
    // Blocks on stdin until end of file or a read error, then posts quit to the message thread,
    // where quitting belongs.
    stdinWatcher = std::thread ([]
    {
        char c;
        while (::read (STDIN_FILENO, &c, 1) > 0) {}
        juce::MessageManager::callAsync ([] { juce::JUCEApplicationBase::quit(); });
    });
    return keepRunning;
}

const char* usage =
    "usage:\n"
    "  vornel-host info   [--plugin PATH]\n"
    "  vornel-host render [--plugin PATH] (--in FILE.wav | --signal sine|sweep|pink|impulse|silence)\n"
    "                     [--seconds S] [--freq HZ] [--level DB] [--rate HZ] [--block N]\n"
    "                     [--set ID=VALUE]... [--state FILE] [--out FILE.wav]\n"
    "  vornel-host state  [--plugin PATH] (--save FILE [--set ID=VALUE]... | --load FILE)\n"
    "  vornel-host hold   [--plugin PATH] [--instances N]\n";

int run (const juce::StringArray& commandLine)
{
    const auto args = parseArguments (commandLine);
    if (! args.ok)
    {
        printError (args.error);
        std::cerr << usage;
        return 2;
    }

    // Only hold can return keepRunning; every other command finishes inside initialise.
    if (args.command == "hold")   return runHold (args);
    if (args.command == "info")   return runInfo (args);
    if (args.command == "render") return runRender (args);
    if (args.command == "state")  return runState (args);

    printError ("unknown command " + args.command);
    std::cerr << usage;
    return 2;
}

// A JUCE application even without a window: plug-in hosting relies on its start-up
// (message manager, X11 error handling and threading).
class HostApplication : public juce::JUCEApplicationBase
{
public:
    const juce::String getApplicationName() override { return "vornel-host"; }
    const juce::String getApplicationVersion() override { return "1.0.0"; }
    bool moreThanOneInstanceAllowed() override { return true; }

    // All work runs synchronously here; any result but keepRunning becomes the exit code and quits
    // at once.
    void initialise (const juce::String&) override
    {
        const int result = run (getCommandLineParameterArray());
        if (result == keepRunning)
            return;
        setApplicationReturnValue (result);
        quit();
    }

    // Instances are released before the host that created them, then the stdin thread is joined,
    // which waits until stdin has closed.
    void shutdown() override
    {
        heldInstances.clear();
        holdingHost = nullptr;
        if (stdinWatcher.joinable())
            stdinWatcher.join();
    }
    void anotherInstanceStarted (const juce::String&) override {}
    // A system quit request ends the application like any other quit, passing through shutdown.
    void systemRequestedQuit() override { quit(); }
    void suspended() override {}
    void resumed() override {}
    void unhandledException (const std::exception*, const juce::String&, int) override {}
};
} // namespace

// Supplies main and starts the JUCE application, whose start-up runs initialise.
START_JUCE_APPLICATION (HostApplication)
