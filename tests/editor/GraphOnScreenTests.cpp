// The EQ graph as a user sees it: the real VST3 in a host window with audio arriving from a
// host-like audio thread, and the Standalone app started as a user starts it, with its audio
// input fed through ALSA. Everything is judged from screenshots.
#include "processor/PluginProcessor.h"
#include "tests/editor/AppProcess.h"
#include "tests/editor/BlockClock.h"
#include "tests/editor/EditorTestHelpers.h"
#include "tests/editor/GraphPixels.h"
#include "tests/editor/ScreenGrab.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/PluginHost.h"
#include "tools/host/TestSignals.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace vornel::test;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

juce::AudioBuffer<float> pinkNoise()
{
    vornel::host::SignalSpec spec;
    spec.kind = vornel::host::SignalKind::pinkNoise;
    spec.sampleRate = sampleRate;
    spec.seconds = 4.0;
    spec.levelDb = -18.0; // RMS, a realistic mix level
    spec.seed = 7;
    return vornel::host::generateSignal (spec);
}

juce::String describe (const graph::CurveTrace& c)
{
    if (! c.found())
        return "no curve";
    return "curve x " + juce::String (c.left) + ".." + juce::String (c.right) + ", flat row " + juce::String (c.flatY) + ", peak at x "
           + juce::String (c.peakX) + " (" + juce::String (c.frequencyAt (c.peakX), 0) + " Hz), " + juce::String (c.bumpHeight()) + " px above the flat line";
}

juce::String describe (const graph::AnalyserChange& a)
{
    return juce::String (a.changed) + " pixels changed, " + juce::String (a.tinted) + " analyser-tinted, " + juce::String (a.belowFlat)
           + " of those below the 0 dB line, " + juce::String (a.slicesCovered) + "/10 of the width covered";
}

// Grabs the area every quarter second, running the message loop in between, until the shot
// is accepted or the time is up; `shot` keeps the last one either way.
bool pollScreen (const std::function<juce::Rectangle<int>()>& area, const std::function<bool (const juce::Image&)>& accept,
                 juce::Image& shot, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        const auto bounds = area();
        if (! bounds.isEmpty())
        {
            shot = grabScreen (bounds);
            if (accept (shot))
                return true;
        }
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        pump (250);
    }
}

// The page has painted its graph, and at its full size: a web view that is still coming up
// shows a part of it in a corner (or, stuck, keeps showing it).
bool showsWholeGraph (const juce::Image& shot, graph::CurveTrace& curve)
{
    curve = graph::traceCurve (shot);
    return curve.found() && curve.bumpHeight() >= 15 && curve.width() > shot.getWidth() / 2 && graph::findAxisLabels (shot, curve).complete();
}

// A Stereo bell of +9 dB at `hz` with Q 1.5 on a flat line; parked bands stay out of it.
void expectBellCurve (const graph::CurveTrace& curve, double hz, int shotWidth)
{
    ASSERT_TRUE (curve.found());
    // 20 Hz to 20 kHz is the stage's width, which is most of the editor's.
    EXPECT_GT (curve.width(), shotWidth / 2) << describe (curve);
    EXPECT_GE (curve.bumpHeight(), 15) << describe (curve);
    const double octaves = std::log2 (curve.frequencyAt (curve.peakX) / hz);
    EXPECT_LT (std::abs (octaves), 1.0 / 6.0) << describe (curve);
}

// The frequency axis strip under the stage carries its labels where the curve's axis puts
// 50 Hz … 10 kHz: the strip is whole and the curve spans exactly 20 Hz to 20 kHz. On the gain
// axis, +30 … -30 dB across the stage, the bell's 9 dB put the -30 dB line 30/9 of its height
// under the 0 dB line, at the stage's bottom, where the strip is.
void expectAxisStrip (const juce::Image& shot, const graph::CurveTrace& curve)
{
    const auto labels = graph::findAxisLabels (shot, curve);
    EXPECT_TRUE (labels.complete()) << "row " << labels.row << ": " << labels.labelsSeen << " of 8 labels, " << labels.strayPixels
                                    << " stray pixels; " << describe (curve);
    const double minus30 = curve.flatY + curve.bumpHeight() * 30.0 / 9.0;
    EXPECT_GT (labels.row, minus30 - 4.0) << describe (curve);
    EXPECT_LT (labels.row, minus30 + 30.0) << describe (curve);
    ::testing::Test::RecordProperty ("axisLabelsRow", labels.row);
}

void expectAnalyserDrawn (const graph::AnalyserChange& a, const graph::CurveTrace& curve)
{
    // The trace and its fill cover a good part of the stage, across its whole width, and
    // little else changed. Pink noise at this level runs near the 0 dB line on the analyser's
    // scale, and its fill goes down to the floor: most of it lies under the line.
    EXPECT_GE (a.tinted, 10 * curve.width()) << describe (a);
    EXPECT_GE (a.tinted, a.changed * 9 / 10) << describe (a);
    EXPECT_GT (a.belowFlat, a.tinted / 2) << describe (a);
    EXPECT_GE (a.slicesCovered, 8) << describe (a);
}

bool analyserShows (const graph::AnalyserChange& a, const graph::CurveTrace& curve)
{
    return a.tinted >= 10 * curve.width() && a.slicesCovered >= 8;
}
} // namespace

TEST (GraphOnScreen, TheHostedPluginDrawsItsCurveAndTheAnalyserOfLiveAudio)
{
    ScopedDesktop desktop ("1");
    vornel::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (juce::File (VORNELEQ_TEST_VST3), sampleRate, blockSize, error);
    ASSERT_NE (plugin, nullptr) << error;

    // Band 5 becomes a Stereo bell; every other band stays parked, as a new instance has them.
    const std::pair<const char*, const char*> bell[] = { { "band5_type", "2" }, { "band5_routing", "0" }, { "band5_freq", "1000" },
                                                          { "band5_gain", "9" }, { "band5_q", "1.5" },   { "band5_bypass", "0" } };
    for (const auto& [id, value] : bell)
        ASSERT_TRUE (vornel::host::setParameterFromText (*plugin, id, value, error)) << error;

    std::set<pid_t> helpers;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TestWindow window (editor.get(), editor->getWidth(), editor->getHeight());
        const auto log = desktop.log ("vorneleq_lifecycle.log");
        ASSERT_TRUE (waitUntil ([&] { return log.loadFileAsString().contains ("FULL_STATE_HYDRATE"); }, 20000)) << log.loadFileAsString();
        helpers = ownHelpers();
        const auto area = [&] { return editor->getScreenBounds(); };

        // Before any audio: the page has painted once its bell is on screen.
        juce::Image silent;
        graph::CurveTrace curve;
        const bool painted = pollScreen (area, [&] (const juce::Image& shot) { return showsWholeGraph (shot, curve); }, silent, 30000);
        EXPECT_TRUE (savePng (silent, artefacts().getChildFile ("graph-vst3-silent.png")));
        ASSERT_TRUE (painted) << describe (curve);
        expectBellCurve (curve, 1000.0, silent.getWidth());
        expectAxisStrip (silent, curve);

        // A host's audio thread plays pink noise while the editor's timer sends ticks.
        LoopedSignal noise (pinkNoise());
        juce::AudioBuffer<float> block (2, blockSize);
        juce::MidiBuffer midi;
        BlockClock audio (blockSize / sampleRate, [&]
        {
            noise.next (block, blockSize);
            plugin->processBlock (block, midi);
            midi.clear();
        });
        EXPECT_TRUE (waitUntil ([&] { return audio.blocksRun() * blockSize >= 3 * (juce::int64) sampleRate; }, 30000));

        juce::Image pink;
        graph::AnalyserChange change;
        pollScreen (area, [&] (const juce::Image& shot)
        {
            change = graph::compareShots (silent, shot, curve);
            return analyserShows (change, curve);
        }, pink, 15000);
        audio.stop();
        EXPECT_TRUE (savePng (pink, artefacts().getChildFile ("graph-vst3-pink.png")));
        ::testing::Test::RecordProperty ("curve", describe (curve).toStdString());
        ::testing::Test::RecordProperty ("analyser", describe (change).toStdString());

        expectAnalyserDrawn (change, curve);
        // The curve is where it was: the analyser is drawn over it, not instead of it. (It is
        // looked for beside its place in the silent shot: the analyser's trace and the lit
        // meter beside the stage are cyan too.)
        graph::TraceOptions besideTheSilentCurve;
        besideTheSilentCurve.near = &curve;
        const auto pinkCurve = graph::traceCurve (pink, besideTheSilentCurve);
        expectBellCurve (pinkCurve, 1000.0, pink.getWidth());
        EXPECT_NEAR (pinkCurve.flatY, curve.flatY, 1) << describe (pinkCurve);

        // The analyser shows what the bell does to the noise: around 1 kHz its trace stands
        // above the mean of its levels two octaves either side, where the bell adds under
        // 1 dB. A perfect analyser would show the curve's whole bump (its scale spans the
        // stage, the curve's a little less); the display's smoothing takes some of it.
        const double atBell = change.meanTopRow (curve, 800.0, 1250.0);
        const double around = (change.meanTopRow (curve, 200.0, 312.0) + change.meanTopRow (curve, 3200.0, 5000.0)) / 2.0;
        ::testing::Test::RecordProperty ("analyserBellPx", juce::String (around - atBell, 1).toStdString());
        EXPECT_GT (around - atBell, 0.3 * curve.bumpHeight()) << "trace at 1 kHz " << atBell << ", around " << around;
        EXPECT_LT (around - atBell, 1.2 * curve.bumpHeight()) << "trace at 1 kHz " << atBell << ", around " << around;

        plugin->editorBeingDeleted (editor.get());
    }
    EXPECT_TRUE (waitUntil ([&] { return ownHelpers().empty(); }, 2000));
    for (auto pid : helpers)
        EXPECT_FALSE (isAlive (pid));
}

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
    slave { pcm "vorneltestfifo"; format FLOAT_LE; rate 48000; channels 2 }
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
    setup->setAttribute ("audioDeviceRate", sampleRate);
    setup->setAttribute ("audioDeviceBufferSize", blockSize);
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
        : fd (open (fifo.getFullPathName().toRawUTF8(), O_RDWR | O_NONBLOCK)), noise (pinkNoise()), block (2, blockSize),
          frames ((size_t) blockSize * 2)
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
        clock = std::make_unique<BlockClock> (blockSize / sampleRate, [this]
        {
            if (playing)
                noise.next (block, blockSize);
            else
                block.clear();
            for (int i = 0; i < blockSize; ++i)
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
    EXPECT_TRUE (waitUntil ([&] { return (feeder.offered - silentBlocks) * blockSize >= 3 * (juce::int64) sampleRate; }, 30000));
    juce::Image pink;
    graph::AnalyserChange change;
    pollScreen (area, [&] (const juce::Image& shot)
    {
        change = graph::compareShots (silent, shot, curve);
        return analyserShows (change, curve);
    }, pink, 15000);
    EXPECT_TRUE (savePng (pink, artefacts().getChildFile ("graph-standalone-pink.png")));
    // The app read its input as fast as it came (the pipe holds only a few blocks).
    const auto offered = feeder.offered - silentBlocks, taken = feeder.accepted - silentTaken;
    EXPECT_GE (taken * 10, offered * 9) << taken << " of " << offered << " blocks taken";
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
