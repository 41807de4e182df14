// A web view helper that dies or hangs under the hosted VST3's editor, judged from what the
// screen shows: the frozen page must give way to the notice, a real click on the notice must
// bring the page back with the plug-in's current settings, and the host's audio must carry
// on throughout.
#include <csignal>

#include "tests/editor/BlockClock.h"
#include "tests/editor/GraphChecks.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/PluginHost.h"

using namespace vornel::test;

namespace
{
// The notice's card colour; nothing on the page uses it.
const juce::Colour noticeCard (20, 28, 38);

// The notice is on screen: its card fills the middle of the area, and there is no graph.
bool showsNotice (const juce::Image& shot)
{
    if (! shot.isValid())
        return false;
    const auto middle = shot.getBounds().withSizeKeepingCentre (400, 110);
    int card = 0;
    for (int y = middle.getY(); y < middle.getBottom(); ++y)
        for (int x = middle.getX(); x < middle.getRight(); ++x)
            card += shot.getPixelAt (x, y).getARGB() == noticeCard.getARGB() ? 1 : 0;
    // Text covers part of the card; the card covers the rest.
    return card > middle.getWidth() * middle.getHeight() / 2 && ! graph::traceCurve (shot).found();
}

// Pink noise well under a mix's level: plainly there in the output, and low enough on the
// analyser that its trace stays clear of the EQ curve that the screenshots follow.
juce::AudioBuffer<float> quietNoise()
{
    vornel::host::SignalSpec noise;
    noise.kind = vornel::host::SignalKind::pinkNoise;
    noise.sampleRate = hostRate;
    noise.seconds = 4.0;
    noise.levelDb = -40.0;
    noise.seed = 7;
    return vornel::host::generateSignal (noise);
}

// Noise through the plug-in on a host-like audio thread, counting blocks that came out
// silent or broken.
struct HostAudio
{
    explicit HostAudio (juce::AudioProcessor& p)
        : plugin (p), noise (quietNoise()), block (2, hostBlock),
          clock (hostBlock / hostRate, [this]
          {
              noise.next (block, hostBlock);
              plugin.processBlock (block, midi);
              midi.clear();
              const auto level = block.getRMSLevel (0, 0, hostBlock);
              if (! (level > 1.0e-4f) || ! std::isfinite (level))
                  ++badBlocks;
          })
    {
    }

    // The audio thread keeps delivering blocks, and every one carried sound.
    ::testing::AssertionResult flowing()
    {
        const auto before = clock.blocksRun();
        if (! waitUntil ([&] { return clock.blocksRun() >= before + 20; }, 3000))
            return ::testing::AssertionFailure() << "the audio thread stalled at block " << before;
        if (badBlocks.load() != 0)
            return ::testing::AssertionFailure() << badBlocks.load() << " silent or broken blocks of " << clock.blocksRun();
        return ::testing::AssertionSuccess();
    }

    juce::AudioProcessor& plugin;
    LoopedSignal noise;
    juce::AudioBuffer<float> block;
    juce::MidiBuffer midi;
    std::atomic<int> badBlocks { 0 };
    BlockClock clock;
};

pid_t onlyHelper()
{
    const auto helpers = ownHelpers();
    return helpers.size() == 1 ? *helpers.begin() : -1;
}
} // namespace

TEST (DeadHelperOnScreen, TheHostedEditorShowsTheNoticeAndComesBackOnAClick)
{
    ScopedDesktop desktop ("1");
    vornel::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (juce::File (VORNELEQ_TEST_VST3), hostRate, hostBlock, error);
    ASSERT_NE (plugin, nullptr) << error;

    const auto bellError = setHostedBell (*plugin, "1000");
    ASSERT_TRUE (bellError.isEmpty()) << bellError;

    HostAudio audio (*plugin);
    std::set<pid_t> everyHelper;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TestWindow window (editor.get(), editor->getWidth(), editor->getHeight());
        const auto area = [&] { return editor->getScreenBounds(); };
        const auto shotFile = [] (const char* name) { return artefacts().getChildFile (juce::String ("dead-helper-vst3-") + name + ".png"); };

        juce::Image page;
        graph::CurveTrace curve;
        ASSERT_TRUE (pollScreen (area, [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, page, 30000)) << describe (curve);
        savePng (page, shotFile ("page"));
        expectBellCurve (curve, 1000.0, page.getWidth());
        ASSERT_FALSE (showsNotice (page));
        EXPECT_TRUE (audio.flowing());

        // Killed: within 2 s the frozen page has gone and the notice is painted in its place.
        const auto killed = onlyHelper();
        ASSERT_GT (killed, 0);
        everyHelper.insert (killed);
        ::kill (killed, SIGKILL);
        pump (2000);
        const auto afterKill = grabScreen (area());
        savePng (afterKill, shotFile ("killed"));
        EXPECT_TRUE (showsNotice (afterKill)) << "2 s after the helper was killed the editor still shows "
                                              << describe (graph::traceCurve (afterKill));
        EXPECT_TRUE (audio.flowing());

        // Changed while no page was there to show it: the restarted page must show this bell.
        ASSERT_TRUE (vornel::host::setParameterFromText (*plugin, "band5_freq", "4000", error)) << error;
        pump (200);

        ASSERT_TRUE (clickScreen (area().getCentre()));
        juce::Image back;
        EXPECT_TRUE (pollScreen (area, [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, back, 30000)) << describe (curve);
        savePng (back, shotFile ("restarted"));
        expectBellCurve (curve, 4000.0, back.getWidth());
        const auto restarted = onlyHelper();
        EXPECT_GT (restarted, 0);
        EXPECT_NE (restarted, killed);
        EXPECT_TRUE (audio.flowing());

        // Stuck: the helper no longer answers pings, and the notice shows within a second of
        // the 6 s limit running out (screenshot polling included).
        if (restarted > 0)
        {
            everyHelper.insert (restarted);
            ::kill (restarted, SIGSTOP);
            const auto stoppedAt = juce::Time::getMillisecondCounter();
            juce::Image stuck;
            const bool noticed = pollScreen (area, showsNotice, stuck, 9000);
            const auto tookMs = (int) (juce::Time::getMillisecondCounter() - stoppedAt);
            savePng (stuck, shotFile ("stuck"));
            EXPECT_TRUE (noticed);
            ::testing::Test::RecordProperty ("stuckNoticeMs", tookMs);
            EXPECT_LE (tookMs, 7000) << "the notice took " << tookMs << " ms";
            EXPECT_TRUE (waitUntil ([&] { return ! isAlive (restarted); }, 2000));
            EXPECT_FALSE (findEmbeddedWindowOfProcess (restarted).found) << "the stuck helper's window is still in the editor";
            EXPECT_TRUE (audio.flowing());
        }

        plugin->editorBeingDeleted (editor.get());
    }
    EXPECT_TRUE (audio.flowing());
    audio.clock.stop();
    EXPECT_TRUE (waitUntil ([&] { return ownHelpers().empty(); }, 2000));
    for (auto pid : everyHelper)
        EXPECT_FALSE (isAlive (pid));
}

TEST (DeadHelperOnScreen, AHelperThatDiesAsItStartsIsRetriedABoundedNumberOfTimes)
{
    ScopedDesktop desktop (nullptr);
    const auto dir = juce::File::createTempFile ("crashing-helper");
    dir.createDirectory();
    // Each start leaves a line, then the helper dies before it has a window.
    const auto starts = dir.getChildFile ("helper-starts");
    const auto crashing = dir.getChildFile ("VornelEQWebHelper");
    crashing.replaceWithText ("#!/bin/sh\necho started >> '" + starts.getFullPathName() + "'\nexit 1\n", false, false, "\n");
    crashing.setExecutePermission (true);
    setenv ("VORNELEQ_WEBVIEW_HELPER", crashing.getFullPathName().toRawUTF8(), 1);
    const auto startCount = [&]
    {
        const auto text = starts.loadFileAsString().trim();
        return text.isEmpty() ? 0 : juce::StringArray::fromLines (text).size();
    };
    const auto processesBefore = liveDescendants (getpid());

    vornel::host::PluginHost host;
    juce::String error;
    auto plugin = host.load (juce::File (VORNELEQ_TEST_VST3), hostRate, hostBlock, error);
    ASSERT_NE (plugin, nullptr) << error;
    HostAudio audio (*plugin);
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TestWindow window (editor.get(), editor->getWidth(), editor->getHeight());
        const auto area = [&] { return editor->getScreenBounds(); };

        // The first start and three automatic retries, then no more however long it is left.
        EXPECT_TRUE (waitUntil ([&] { return startCount() >= 4; }, 10000)) << startCount() << " starts";
        pump (3000);
        EXPECT_EQ (startCount(), 4);
        juce::Image shot;
        EXPECT_TRUE (pollScreen (area, showsNotice, shot, 2000));
        savePng (shot, artefacts().getChildFile ("dead-helper-vst3-crash-loop.png"));
        EXPECT_TRUE (audio.flowing());

        // A click on the notice is a manual retry, with a fresh allowance.
        ASSERT_TRUE (clickScreen (area().getCentre()));
        EXPECT_TRUE (waitUntil ([&] { return startCount() >= 8; }, 10000)) << startCount() << " starts";
        pump (3000);
        EXPECT_EQ (startCount(), 8);
        EXPECT_TRUE (pollScreen (area, showsNotice, shot, 2000));
        EXPECT_TRUE (audio.flowing());

        plugin->editorBeingDeleted (editor.get());
    }
    unsetenv ("VORNELEQ_WEBVIEW_HELPER");
    EXPECT_TRUE (audio.flowing());
    audio.clock.stop();
    EXPECT_TRUE (waitUntil ([&] { return liveDescendants (getpid()) == processesBefore; }, 2000)) << "processes left behind";
    dir.deleteRecursively();
}
