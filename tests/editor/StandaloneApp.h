#pragma once

// The Standalone app started as a user starts it: in a home of its own whose ALSA default
// device captures from a FIFO the test feeds at 48 kHz (no sound card or kernel module
// needed), with the settings a user would have left behind.
#include "processor/PluginProcessor.h"
#include "tests/editor/AppProcess.h"
#include "tests/editor/BlockClock.h"
#include "tests/editor/GraphChecks.h"
#include "tests/native/TestHelpers.h"

#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace vornel::test
{
// The Standalone's input and output for a machine without a sound card: ALSA's default device
// captures from a FIFO (the file plugin over the null device) and plays into nothing. Reads
// block until the test writes, so the app's audio runs at the test's clock.
inline juce::String alsaConfiguration (const juce::File& fifo)
{
    return R"(pcm.!default {
    type asym
    playback.pcm "null"
    capture.pcm "vorneltestcapture"
}
pcm.vorneltestcapture {
    type plug
    slave { pcm "vorneltestfifo"; format FLOAT_LE; rate )" + juce::String ((int) hostRate) + R"(; channels 2 }
}
pcm.vorneltestfifo {
    type file
    slave.pcm "null"
    file "/dev/null"
    infile ")" + fifo.getFullPathName() + R"("
    format "raw"
}
)";
}

// What the Standalone keeps between runs, as if its user had set it up: ALSA's default device
// at 48 kHz in blocks of 512, input not muted, and the plug-in's state.
inline juce::String standaloneSettings (const juce::MemoryBlock& pluginState)
{
    juce::XmlElement properties ("PROPERTIES");
    const auto add = [&] (const char* name) -> juce::XmlElement&
    {
        auto* value = properties.createNewChildElement ("VALUE");
        value->setAttribute ("name", name);
        return *value;
    };
    add ("shouldMuteInput").setAttribute ("val", "0");
    add ("filterState").setAttribute ("val", pluginState.toBase64Encoding());
    auto* setup = add ("audioSetup").createNewChildElement ("DEVICESETUP");
    setup->setAttribute ("deviceType", "ALSA");
    setup->setAttribute ("audioOutputDeviceName", "Default ALSA Output");
    setup->setAttribute ("audioInputDeviceName", "Default ALSA Input");
    setup->setAttribute ("audioDeviceRate", hostRate);
    setup->setAttribute ("audioDeviceBufferSize", hostBlock);
    return properties.toString();
}

// A state with band 5 a Stereo bell of +9 dB at `hz`, Q 1.5, made by the processor itself.
inline juce::MemoryBlock bellState (float hz = 250.0f)
{
    VornelEQAudioProcessor processor;
    setPlain (processor, "band5_type", 2.0f);
    setPlain (processor, "band5_routing", 0.0f);
    setPlain (processor, "band5_freq", hz);
    setPlain (processor, "band5_gain", 9.0f);
    setPlain (processor, "band5_q", 1.5f);
    setPlain (processor, "band5_bypass", 0.0f);
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    return state;
}

// Interleaved float frames written into the capture FIFO at the block clock: silence until
// play(), then pink noise. A block the app has not made room for is dropped, as a sound card
// drops input nobody reads. The FIFO is held open for writing and reading from the start, so
// that the app's open never blocks, and fed for as long as the app runs, so that its audio
// thread is never left waiting on a silent pipe (JUCE then cannot stop it and aborts).
class FifoFeeder
{
public:
    explicit FifoFeeder (const juce::File& fifo)
        : fd (open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK)), noise (pinkNoise()), block (2, hostBlock),
          frames ((size_t) hostBlock * 2)
    {
    }

    ~FifoFeeder()
    {
        stop();
        if (fd >= 0)
            close (fd);
    }

    bool isOpen() const { return fd >= 0; }

    void start()
    {
        clock = std::make_unique<BlockClock> (hostBlock / hostRate, [this]
        {
            if (playing)
                noise.next (block, hostBlock);
            else
                block.clear();
            for (int i = 0; i < hostBlock; ++i)
                for (int ch = 0; ch < 2; ++ch)
                    frames[(size_t) (i * 2 + ch)] = block.getSample (ch, i);
            const auto bytes = (ssize_t) (frames.size() * sizeof (float));
            ++offered;
            accepted += write (fd, frames.data(), (size_t) bytes) == bytes ? 1 : 0;
        });
    }

    void play() { playing = true; }
    void stop() { clock = nullptr; }

    /** The app keeps reading its input: of the blocks offered from now on, at least three in
        four are taken. The pipe holds 16 blocks, so an app whose audio stopped would take a
        few percent of them. A loaded machine may stall it for a moment and lose some. */
    struct Mark
    {
        juce::int64 offered, accepted;
    };
    Mark mark() const { return { offered.load(), accepted.load() }; }

    ::testing::AssertionResult readSince (const Mark& from, int atLeastBlocks = 100) const
    {
        waitUntilQuietly ([&] { return offered.load() - from.offered >= atLeastBlocks; }, 10000);
        const auto o = offered.load() - from.offered, a = accepted.load() - from.accepted;
        if (o >= atLeastBlocks && a * 4 >= o * 3)
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the app took " << a << " of " << o << " input blocks";
    }

    std::atomic<bool> playing { false };
    std::atomic<juce::int64> offered { 0 }, accepted { 0 };

private:
    static void waitUntilQuietly (const std::function<bool()>& done, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (20);
    }

    int fd;
    LoopedSignal noise;
    juce::AudioBuffer<float> block;
    std::vector<float> frames;
    std::unique_ptr<BlockClock> clock;
};

// A folder of its own for the app's home, settings, caches and runtime files; removed at the end.
struct ScratchFolder
{
    ScratchFolder() : root (juce::File::createTempFile ("vorneleq-app")) { root.createDirectory(); }
    ~ScratchFolder() { root.deleteRecursively(); }
    juce::File root;
};

// A user's home with the app's settings and the FIFO behind its audio input, fed from the
// start (silence until play()). The same home can start the app more than once, as a user
// starts it again. Apps started here must end before this does; declare them after it.
class StandaloneHome
{
public:
    explicit StandaloneHome (const juce::MemoryBlock& pluginState)
        : home (scratch.root.getChildFile ("home")), runtime (scratch.root.getChildFile ("runtime")),
          fifo (scratch.root.getChildFile ("capture.fifo"))
    {
        if (! juce::File (VORNELEQ_TEST_STANDALONE).existsAsFile())
            problem = "no app at " VORNELEQ_TEST_STANDALONE;
        else if (! home.getChildFile (".config").createDirectory() || ! runtime.createDirectory())
            problem = "cannot create the home folders";
        chmod (runtime.getFullPathName().toRawUTF8(), 0700);
        if (problem.isEmpty() && mkfifo (fifo.getFullPathName().toRawUTF8(), 0600) != 0)
            problem = "cannot create the capture FIFO";
        if (problem.isEmpty()
            && (! home.getChildFile (".asoundrc").replaceWithText (alsaConfiguration (fifo))
                || ! settingsFile().replaceWithText (standaloneSettings (pluginState))))
            problem = "cannot write the app's settings";
        if (problem.isEmpty())
        {
            feeder = std::make_unique<FifoFeeder> (fifo);
            if (! feeder->isOpen())
                problem = "cannot open the capture FIFO";
            else
                feeder->start();
        }
    }

    ~StandaloneHome()
    {
        if (feeder != nullptr)
            feeder->stop();
    }

    /** Empty when the home is ready for the app. */
    juce::String problem;

    juce::File settingsFile() const { return home.getChildFile (".config").getChildFile ("Vornel EQ.settings"); }
    juce::File outputOf (int run) const { return scratch.root.getChildFile ("app-output-" + juce::String (run) + ".txt"); }

    /** Starts the app in this home, with `extra` variables on top; its output goes to outputOf (run). */
    std::unique_ptr<AppProcess> launch (int run = 1, const std::map<std::string, std::string>& extra = {}) const
    {
        std::map<std::string, std::string> variables {
            { "HOME", home.getFullPathName().toStdString() },
            { "XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toStdString() },
            { "XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toStdString() },
            { "XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toStdString() },
            { "XDG_RUNTIME_DIR", runtime.getFullPathName().toStdString() }
        };
        for (const auto& [key, value] : extra)
            variables[key] = value;
        return std::make_unique<AppProcess> (juce::File (VORNELEQ_TEST_STANDALONE), variables, outputOf (run));
    }

    FifoFeeder& input() { return *feeder; }

private:
    ScratchFolder scratch;
    const juce::File home, runtime, fifo;
    std::unique_ptr<FifoFeeder> feeder;
};

// The app's main window on the screen (title bar included), found by its process and title.
inline std::function<juce::Rectangle<int>()> appWindow (const AppProcess& app)
{
    const auto pid = app.getPid();
    return [pid] { return findWindowOfProcess (pid, "Vornel EQ"); };
}

// The web view helpers the app started and that are still running.
inline std::set<pid_t> helpersOf (pid_t app)
{
    std::set<pid_t> helpers;
    for (auto pid : liveDescendants (app))
    {
        ProcessInfo info;
        if (pid != app && readProcess (pid, info) && juce::String (info.name).startsWith ("VornelEQWebHelp"))
            helpers.insert (pid);
    }
    return helpers;
}

// The app's one web view helper, or -1 when it has none or several.
inline pid_t onlyHelperOf (pid_t app)
{
    const auto helpers = helpersOf (app);
    return helpers.size() == 1 ? *helpers.begin() : -1;
}

// The close button of the app's window: JUCE draws the title bar itself when no window
// manager decorates the window, with the close button's red cross at its right end.
inline std::optional<juce::Point<int>> closeButtonOf (juce::Rectangle<int> window)
{
    const auto strip = window.withHeight (40).withLeft (window.getRight() - 120);
    const auto shot = grabScreen (strip);
    if (! shot.isValid())
        return {};
    juce::int64 sx = 0, sy = 0, n = 0;
    for (int y = 0; y < shot.getHeight(); ++y)
        for (int x = 0; x < shot.getWidth(); ++x)
        {
            const auto c = shot.getPixelAt (x, y);
            if (c.getRed() > 150 && c.getGreen() < 90 && c.getBlue() < 90)
            {
                sx += x;
                sy += y;
                ++n;
            }
        }
    if (n < 10)
        return {};
    return strip.getPosition() + juce::Point<int> ((int) (sx / n), (int) (sy / n));
}
} // namespace vornel::test
