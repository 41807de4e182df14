// The LV2 bundle in jalv, the small host many Linux users try plug-ins in: loaded by its URI on a
// private JACK server with the dummy driver, headless and with its GTK window showing our UI.
#include "tests/editor/AppProcess.h"
#include "tests/editor/GraphChecks.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdlib>
#include <unistd.h>

using namespace vornel::test;

namespace
{
const std::string lv2Uri = "https://tamberlow.com/plugins/vornel-eq";

// A JACK server of this test alone (its own name), so that a user's JACK, or another run, never
// meets it; clients find it through JACK_DEFAULT_SERVER.
struct PrivateJack
{
    PrivateJack()
        : folder (juce::File::createTempFile ("vornel-jalv")),
          name ("vornel-test-" + std::to_string (getpid()))
    {
        folder.createDirectory();
        // The built bundle only: an installed copy under ~/.lv2 must not answer for it.
        lv2Path = juce::File (VORNELEQ_TEST_LV2).getParentDirectory().getFullPathName().toStdString();
        server = std::make_unique<AppProcess> (juce::File ("/usr/bin/jackd"), environment(), folder.getChildFile ("jackd.log"),
                                               std::vector<std::string> { "-n", name, "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "512" });
        ready = waitUntil ([this] { return run ("jack_lsp"); }, 15000);
    }

    // A JACK tool run to its end against this server; true when it succeeded.
    bool run (const juce::String& command) const
    {
        const auto line = "JACK_DEFAULT_SERVER=" + juce::String (name) + " JACK_NO_START_SERVER=1 timeout 20 " + command + " >>"
                          + folder.getChildFile ("tools.log").getFullPathName().quoted() + " 2>&1";
        return std::system (line.toRawUTF8()) == 0;
    }

    ~PrivateJack()
    {
        server.reset();
        folder.deleteRecursively();
    }

    std::map<std::string, std::string> environment() const
    {
        return { { "JACK_DEFAULT_SERVER", name }, { "JACK_NO_START_SERVER", "1" }, { "JACK_NO_AUDIO_RESERVATION", "1" }, { "LV2_PATH", lv2Path },
                 { "HOME", folder.getFullPathName().toStdString() } };
    }

    juce::String log (const char* file) const { return folder.getChildFile (file).loadFileAsString(); }

    juce::File folder;
    std::string name, lv2Path;
    std::unique_ptr<AppProcess> server;
    bool ready = false;
};

} // namespace

TEST (JalvHost, LoadsTheBundleByItsUriAndRunsHeadless)
{
    PrivateJack jack;
    ASSERT_TRUE (jack.ready) << jack.log ("jackd.log");

    AppProcess jalv (juce::File ("/usr/bin/jalv"), jack.environment(), jack.folder.getChildFile ("jalv.log"), { "-i", lv2Uri });
    ASSERT_TRUE (jalv.started());
    // The plug-in is instantiated and running once its ports are on the server.
    const bool up = waitUntil ([&] { return jalv.hasExited() || jack.run ("sh -c \"jack_lsp | grep -qx 'Vornel EQ:audio_out_1'\""); }, 20000);
    ASSERT_TRUE (up && ! jalv.hasExited()) << jack.log ("jalv.log") << "\njackd: " << jack.log ("jackd.log");

    // A metronome into the plug-in, its output recorded: clicks must come out of a flat EQ.
    AppProcess metro (juce::File ("/usr/bin/jack_metro"), jack.environment(), jack.folder.getChildFile ("metro.log"),
                      { "-b", "240", "-n", "metro" });
    ASSERT_TRUE (waitUntil ([&] { return jack.run ("jack_connect metro:240_bpm 'Vornel EQ:audio_in_1'"); }, 10000)) << jack.log ("tools.log");
    const auto recording = jack.folder.getChildFile ("out.wav");
    ASSERT_TRUE (jack.run ("jack_rec -f " + recording.getFullPathName().quoted() + " -d 2 'Vornel EQ:audio_out_1'")) << jack.log ("tools.log");
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (recording), true));
    ASSERT_NE (reader, nullptr);
    juce::AudioBuffer<float> recorded (1, (int) reader->lengthInSamples);
    reader->read (&recorded, 0, recorded.getNumSamples(), 0, true, false);
    EXPECT_GT (recorded.getNumSamples(), 48000);
    EXPECT_GT (recorded.getMagnitude (0, 0, recorded.getNumSamples()), 0.05f) << "silence came out of the plug-in";

    EXPECT_FALSE (jalv.hasExited()) << jack.log ("jalv.log");
    metro.end();
    EXPECT_TRUE (jalv.end().size() >= 1);
    // jalv's report reaches its (buffered) output when it exits.
    const auto out = jack.log ("jalv.log");
    EXPECT_TRUE (out.contains ("Plugin:       " + juce::String (lv2Uri))) << out;
    EXPECT_FALSE (out.containsIgnoreCase ("error") || out.containsIgnoreCase ("failed")) << out;
}

TEST (JalvHost, ItsGtkWindowShowsThePage)
{
    PrivateJack jack;
    ASSERT_TRUE (jack.ready) << jack.log ("jackd.log");

    AppProcess jalv (juce::File ("/usr/bin/jalv.gtk3"), jack.environment(), jack.folder.getChildFile ("jalv.log"), { lv2Uri });
    ASSERT_TRUE (jalv.started());
    const auto area = [&] { return findWindowOfProcess (jalv.getPid(), "Vornel EQ"); };

    // A fresh instance has a flat curve: the page has painted when the flat line spans the
    // graph and the axis labels are there.
    juce::Image shot;
    graph::CurveTrace curve;
    const bool painted = pollScreen (area,
                                     [&] (const juce::Image& s)
                                     {
                                         curve = graph::traceCurve (s);
                                         return curve.found() && curve.width() > s.getWidth() / 2 && graph::findAxisLabels (s, curve).complete();
                                     },
                                     shot, 60000);
    EXPECT_TRUE (savePng (shot, artefacts().getChildFile ("lv2-jalv-gtk.png")));
    EXPECT_TRUE (painted) << describe (curve) << "\n" << jack.log ("jalv.log");
    EXPECT_FALSE (jalv.hasExited()) << jack.log ("jalv.log");

    std::set<pid_t> survivors;
    const auto processes = jalv.end (5000, &survivors);
    EXPECT_TRUE (survivors.empty());
    // The UI ran our web view helper under jalv, and it went with it.
    EXPECT_TRUE (std::any_of (processes.begin(), processes.end(), [] (const ProcessInfo& p) { return juce::String (p.name).startsWith ("VornelEQWebHelp"); }));
}
