// The EQ graph as a user sees it in a host: the real VST3 in a host window, with audio
// arriving from a host-like audio thread. Everything is judged from screenshots.
#include "tests/editor/BlockClock.h"
#include "tests/editor/GraphChecks.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/PluginHost.h"

using namespace vornel::test;

TEST (GraphOnScreen, TheHostedPluginDrawsItsCurveAndTheAnalyserOfLiveAudio)
{
    ScopedDesktop desktop ("1");
    vornel::host::PluginHost host;
    juce::String error;
    auto plugin = loadVst3WithBell (host, "1000", error);
    ASSERT_NE (plugin, nullptr) << error;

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
        juce::AudioBuffer<float> block (2, hostBlock);
        juce::MidiBuffer midi;
        BlockClock audio (hostBlock / hostRate, [&]
        {
            noise.next (block, hostBlock);
            plugin->processBlock (block, midi);
            midi.clear();
        });
        EXPECT_TRUE (waitUntil ([&] { return audio.blocksRun() * hostBlock >= 3 * (juce::int64) hostRate; }, 30000));

        graph::AnalyserChange change;
        const auto pink = awaitAnalyser (area, silent, curve, change);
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

