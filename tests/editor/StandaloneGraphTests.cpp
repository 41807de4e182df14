// The Standalone app started as a user starts it, with its audio input fed through ALSA from
// the test, and its EQ graph judged from screenshots.
#include "processor/PluginProcessor.h"
#include "tests/editor/AppProcess.h"
#include "tests/editor/BlockClock.h"
#include "tests/editor/GraphChecks.h"
#include "tests/native/TestHelpers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vornel::test;

namespace
{
// The Standalone's input and output for a machine without a sound card: ALSA's default device
// captures from a FIFO (the file plugin over the null device) and plays into nothing. Reads
// block until the test writes, so the app's audio runs at the test's clock.
juce::String alsaConfiguration (const juce::File& fifo)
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
juce::String standaloneSettings (const juce::MemoryBlock& pluginState)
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

// A state with band 5 a Stereo bell of +9 dB at 250 Hz, Q 1.5, made by the processor itself.
juce::MemoryBlock bellState()
{
    VornelEQAudioProcessor processor;
    setPlain (processor, "band5_type", 2.0f);
    setPlain (processor, "band5_routing", 0.0f);
    setPlain (processor, "band5_freq", 250.0f);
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

    std::atomic<bool> playing { false };
    std::atomic<juce::int64> offered { 0 }, accepted { 0 };

private:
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

// The app's window, before and while its input plays: the restored bell, then the analyser.
// Assertions that fail return here, and the test still ends the app.
void watchTheApp (AppProcess& app, FifoFeeder& feeder, const juce::File& output)
{
    const auto area = [&] { return findWindowOfProcess (app.getPid(), "Vornel EQ"); };

    juce::Image silent;
    graph::CurveTrace curve;
    const bool painted = pollScreen (area, [&] (const juce::Image& shot) { return showsWholeGraph (shot, curve); }, silent, 60000);
    EXPECT_TRUE (savePng (silent, artefacts().getChildFile ("graph-standalone.png")));
    EXPECT_FALSE (app.hasExited()) << output.loadFileAsString();
    ASSERT_TRUE (painted) << describe (curve) << "\n" << output.loadFileAsString();
    // The saved state was restored: its bell is where the state put it.
    expectBellCurve (curve, 250.0, silent.getWidth());
    expectAxisStrip (silent, curve);

    const auto silentBlocks = feeder.offered.load(), silentTaken = feeder.accepted.load();
    feeder.play();
    EXPECT_TRUE (waitUntil ([&] { return (feeder.offered - silentBlocks) * hostBlock >= 3 * (juce::int64) hostRate; }, 30000));
    graph::AnalyserChange change;
    const auto pink = awaitAnalyser (area, silent, curve, change);
    EXPECT_TRUE (savePng (pink, artefacts().getChildFile ("graph-standalone-pink.png")));
    // The app read its input as it came: the pipe holds 16 blocks, so an app that did not read
    // would take a few percent. A loaded machine may stall it for a moment and lose some.
    const auto offered = feeder.offered - silentBlocks, taken = feeder.accepted - silentTaken;
    EXPECT_GE (taken * 4, offered * 3) << taken << " of " << offered << " blocks taken";
    ::testing::Test::RecordProperty ("analyser", describe (change).toStdString());
    expectAnalyserDrawn (change, curve);
}
} // namespace

TEST (GraphOnScreen, TheStandaloneAppShowsItsGraphAndTheAnalyserOfItsInput)
{
    const juce::File program (VORNELEQ_TEST_STANDALONE);
    ASSERT_TRUE (program.existsAsFile()) << program.getFullPathName();

    ScratchFolder scratch;
    const auto home = scratch.root.getChildFile ("home");
    const auto runtime = scratch.root.getChildFile ("runtime");
    const auto fifo = scratch.root.getChildFile ("capture.fifo");
    ASSERT_TRUE (home.getChildFile (".config").createDirectory());
    ASSERT_TRUE (runtime.createDirectory());
    chmod (runtime.getFullPathName().toRawUTF8(), 0700);
    ASSERT_EQ (mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (home.getChildFile (".asoundrc").replaceWithText (alsaConfiguration (fifo)));
    ASSERT_TRUE (home.getChildFile (".config").getChildFile ("Vornel EQ.settings").replaceWithText (standaloneSettings (bellState())));

    // Silence until the first picture is taken, so that the analyser stays empty in it.
    FifoFeeder feeder (fifo);
    ASSERT_TRUE (feeder.isOpen());
    feeder.start();

    const auto output = scratch.root.getChildFile ("app-output.txt");
    std::set<pid_t> survivors;
    std::vector<ProcessInfo> tree;
    {
        AppProcess app (program,
                        { { "HOME", home.getFullPathName().toStdString() },
                          { "XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toStdString() },
                          { "XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toStdString() },
                          { "XDG_CACHE_HOME", home.getChildFile (".cache").getFullPathName().toStdString() },
                          { "XDG_RUNTIME_DIR", runtime.getFullPathName().toStdString() } },
                        output);
        ASSERT_TRUE (app.started());
        watchTheApp (app, feeder, output);
        tree = app.end (5000, &survivors);
    }
    feeder.stop();

    juce::StringArray names;
    for (const auto& p : tree)
        names.add (p.name);
    EXPECT_TRUE (names.contains ("VornelEQWebHelp")) << names.joinIntoString (", ");
    EXPECT_TRUE (survivors.empty()) << survivors.size() << " processes of the app still running: " << names.joinIntoString (", ");
}
