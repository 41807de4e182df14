// A web view helper that dies or hangs under the hosted VST3's editor, judged from what the
// screen shows: the frozen page must give way to the notice, a real click on the notice must
// bring the page back with the plug-in's current settings, and the host's audio must carry
// on throughout.
#include <csignal>

#include "tests/editor/HelperFate.h"
#include "tests/editor/HostAudio.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/PluginHost.h"

using namespace vornel::test;

TEST (DeadHelperOnScreen, TheHostedEditorShowsTheNoticeAndComesBackOnAClick)
{
    ScopedDesktop desktop ("1");
    vornel::host::PluginHost host;
    juce::String error;
    auto plugin = loadVst3WithBell (host, "1000", error);
    ASSERT_NE (plugin, nullptr) << error;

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

// A host closes the plug-in's window while the helper is dead or hung, before the editor has
// even noticed: the editor must end the helper and the web engine's processes and reap it,
// whatever state it is in, and leave no window of it behind in the host's window, which the
// host keeps.
TEST (DeadHelperOnScreen, ClosingTheHostedEditorLeavesNoHelperProcessOrWindow)
{
    ScopedDesktop desktop (nullptr);
    vornel::host::PluginHost host;
    juce::String error;
    auto plugin = loadVst3WithBell (host, "1000", error);
    ASSERT_NE (plugin, nullptr) << error;
    HostAudio audio (*plugin);

    for (const auto& failure : helperFailures)
    {
        SCOPED_TRACE (failure.name);
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        TestWindow window (editor.get(), editor->getWidth(), editor->getHeight());
        const auto area = [&] { return editor->getScreenBounds(); };

        juce::Image page;
        graph::CurveTrace curve;
        ASSERT_TRUE (pollScreen (area, [&] (const juce::Image& s) { return showsWholeGraph (s, curve); }, page, 30000)) << describe (curve);
        const auto helper = onlyHelper();
        ASSERT_GT (helper, 0);
        const auto tree = helperTree (helper);
        HelperTreeGuard guard (tree);
        auto* hostWindow = window.getWindowHandle();
        // What the checks below look for is there to be found while the helper lives.
        ASSERT_GT (countWindowsOfProcess (helper), 0);
        ASSERT_EQ (processesWithWindowsUnder (hostWindow, getpid()), std::set<long> { helper });
        ASSERT_GT (tree.size(), 1u) << "no web engine process below the helper";

        ::kill (helper, failure.signal);
        window.clearContentComponent();
        plugin->editorBeingDeleted (editor.get());
        editor = nullptr;

        EXPECT_TRUE (nothingLeftOf (helper, tree, true));
        EXPECT_TRUE (processesWithWindowsUnder (hostWindow, getpid()).empty()) << "another process's window is left in the host's window";
        EXPECT_TRUE (ownHelpers().empty()) << "a helper of the closed editor still runs, or one was started again";
        EXPECT_TRUE (audio.flowing());
    }
    audio.clock.stop();
}
