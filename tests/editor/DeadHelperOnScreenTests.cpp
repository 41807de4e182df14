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

// Pink noise through the plug-in on a host-like audio thread, counting blocks that came out
// silent or broken.
struct HostAudio
{
    explicit HostAudio (juce::AudioProcessor& p)
        : plugin (p), noise (pinkNoise()), block (2, hostBlock),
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

    const std::pair<const char*, const char*> bell[] = { { "band5_type", "2" }, { "band5_routing", "0" }, { "band5_freq", "1000" },
                                                          { "band5_gain", "9" }, { "band5_q", "1.5" },   { "band5_bypass", "0" } };
    for (const auto& [id, value] : bell)
        ASSERT_TRUE (vornel::host::setParameterFromText (*plugin, id, value, error)) << error;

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

        // Stuck: the helper no longer answers pings, and the notice shows once the 6 s limit
        // (checked each second) has run out.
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
            EXPECT_LE (tookMs, 7000 + 400) << "the notice took " << tookMs << " ms"; // + one screenshot's poll
            EXPECT_TRUE (waitUntil ([&] { return ! isAlive (restarted); }, 2000));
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
