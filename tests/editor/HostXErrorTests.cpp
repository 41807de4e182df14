// The plug-in's editor in a host whose X error handler is fatal, as every GTK host's is: no
// opening, closing, helper death or host window teardown may send an X error its way. The
// plug-in is the built bundle, so it talks to the X server over its own JUCE's connection,
// exactly as it does inside a DAW.
#include <csignal>

#include "tests/editor/FatalXErrors.h"
#include "tests/editor/HelperFate.h"
#include "tests/native/TestHelpers.h"
#include "tools/host/PluginHost.h"

using namespace vornel::test;

namespace
{
struct Format
{
    const char* name;
    const char* bundle;
};

void PrintTo (const Format& format, std::ostream* out)
{
    *out << format.name;
}

const Format formats[] = { { "VST3", VORNELEQ_TEST_VST3 }, { "LV2", VORNELEQ_TEST_LV2 } };

// How long the editor's handler may stay after its last editor, and some room for the
// plug-in's event loop to read what the X server answered.
constexpr int settleMs = 2500;

class HostWithFatalXErrors : public ::testing::TestWithParam<Format>
{
protected:
    void SetUp() override
    {
        plugin = host.load (juce::File (GetParam().bundle), 48000.0, 256, error);
        ASSERT_NE (plugin, nullptr) << error;
        ASSERT_TRUE (plugin->hasEditor());
    }

    void TearDown() override
    {
        pump (settleMs);
        EXPECT_EQ (fatal.count(), 0) << "X errors that would have ended a GTK host:\n" << fatal.describe();
        EXPECT_TRUE (fatal.isCurrent()) << "the host's own handler was not given back after the last editor closed";
        EXPECT_TRUE (waitUntil ([] { return ownHelpers().empty(); }, 3000)) << ownHelpers().size() << " web view helpers left";
        plugin = nullptr;
    }

    struct Open
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        std::unique_ptr<TestWindow> window;
    };

    Open open()
    {
        Open o;
        o.editor.reset (plugin->createEditorIfNeeded());
        EXPECT_NE (o.editor, nullptr);
        if (o.editor != nullptr)
            o.window = std::make_unique<TestWindow> (o.editor.get(), o.editor->getWidth(), o.editor->getHeight());
        return o;
    }

    // As a host closes a plug-in window: the editor goes, then the window that showed it.
    void close (Open& o)
    {
        if (o.editor != nullptr)
        {
            plugin->editorBeingDeleted (o.editor.get());
            deleteAfterQueuedMessages (std::move (o.editor));
        }
        o.window = nullptr;
    }

    // JUCE's VST3 host embeds the plug-in's window in an XEmbedComponent, which answers the
    // plug-in window's size changes by posting itself messages that hold a raw pointer to it:
    // deleting the host's editor while one is queued is a use after free in the host, not in
    // the plug-in. So the editor is deleted from the queue, after them.
public:
    static void deleteAfterQueuedMessages (std::unique_ptr<juce::AudioProcessorEditor> editor)
    {
        auto deleted = std::make_shared<bool> (false);
        juce::MessageManager::callAsync ([held = std::shared_ptr<juce::AudioProcessorEditor> (editor.release()), deleted]() mutable
        {
            held = nullptr;
            *deleted = true;
        });
        EXPECT_TRUE (waitUntil ([&] { return *deleted; }, 5000));
    }

protected:

    static bool pageEmbedded()
    {
        const auto helper = onlyHelper();
        return helper > 0 && findEmbeddedWindowOfProcess (helper).found;
    }

    ScopedDesktop desktop { nullptr };
    vornel::host::PluginHost host;
    juce::String error;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    // Installed before any editor opens, as a GTK host's handler is.
    FatalXErrorHandler fatal;
};
} // namespace

TEST_P (HostWithFatalXErrors, OpensAndClosesTwentyTimes)
{
    for (int i = 0; i < 20; ++i)
    {
        auto o = open();
        ASSERT_NE (o.editor, nullptr);
        ASSERT_TRUE (waitUntil (pageEmbedded, 20000)) << "open " << i + 1 << ": the page never showed";
        // Every other time the window is also resized, as a user drags its corner.
        if (i % 2 == 1)
        {
            o.window->setSize (o.editor->getWidth() + 120, o.editor->getHeight() + 70);
            pump (100);
        }
        close (o);
        pump (i % 3 == 0 ? 0 : 60);
        ASSERT_EQ (fatal.count(), 0) << "after close " << i + 1 << ":\n" << fatal.describe();
    }
}

TEST_P (HostWithFatalXErrors, ClosesWhileItsHelperIsStarting)
{
    for (const int afterMs : { 0, 10, 40, 120, 300 })
    {
        auto o = open();
        ASSERT_NE (o.editor, nullptr);
        pump (afterMs);
        close (o);
        pump (100);
        EXPECT_EQ (fatal.count(), 0) << "closed " << afterMs << " ms after opening:\n" << fatal.describe();
    }
}

TEST_P (HostWithFatalXErrors, ClosesRightAfterItsHelperDied)
{
    for (const int afterMs : { 0, 15, 400 })
    {
        auto o = open();
        ASSERT_NE (o.editor, nullptr);
        // The helper whose window is in the editor; kill (-1) would end every process of the user.
        pid_t helper = -1;
        ASSERT_TRUE (waitUntil ([&] { helper = onlyHelper(); return helper > 0 && findEmbeddedWindowOfProcess (helper).found; }, 20000));
        HelperTreeGuard leftovers (helperTree (helper));
        ::kill (helper, SIGKILL);
        // Gone from the X server before the editor learns of it.
        ASSERT_TRUE (waitUntil ([&] { return ! findEmbeddedWindowOfProcess (helper).found; }, 5000));
        pump (afterMs);
        close (o);
        pump (100);
        EXPECT_EQ (fatal.count(), 0) << "closed " << afterMs << " ms after the helper died:\n" << fatal.describe();
    }
}

TEST_P (HostWithFatalXErrors, OutlivesTheHostWindowDestroyedBeforeTheEditor)
{
    auto o = open();
    ASSERT_NE (o.editor, nullptr);
    ASSERT_TRUE (waitUntil (pageEmbedded, 20000));
    // The host's window goes first, and with it on the X server every window inside it: the
    // plug-in's own and the helper's.
    o.window = nullptr;
    pump (200);
    close (o);
    pump (100);
    EXPECT_EQ (fatal.count(), 0) << fatal.describe();

    // The same window, hidden and shown again before it goes.
    auto again = open();
    ASSERT_NE (again.editor, nullptr);
    ASSERT_TRUE (waitUntil (pageEmbedded, 20000));
    again.window->setVisible (false);
    pump (100);
    again.window->setVisible (true);
    pump (100);
    again.window = nullptr;
    close (again);
}

// Both bundles in one host, each with its own JUCE and its own handler in the chain, and a
// host that sets its handler anew in between: whichever order they come and go in, the next
// editor's errors must still stay away from the host.
TEST (HostWithFatalXErrorsAndBothBundles, KeepsErrorsAwayWhateverTheOrderOfHandlers)
{
    ScopedDesktop desktop { nullptr };
    vornel::host::PluginHost host;
    juce::String error;
    auto vst3 = host.load (juce::File (VORNELEQ_TEST_VST3), 48000.0, 256, error);
    ASSERT_NE (vst3, nullptr) << error;
    auto lv2 = host.load (juce::File (VORNELEQ_TEST_LV2), 48000.0, 256, error);
    ASSERT_NE (lv2, nullptr) << error;
    FatalXErrorHandler fatal;

    const auto show = [] (juce::AudioPluginInstance& plugin)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
        auto window = std::make_unique<TestWindow> (editor.get(), editor->getWidth(), editor->getHeight());
        return std::make_pair (std::move (editor), std::move (window));
    };
    const auto hide = [] (juce::AudioPluginInstance& plugin, auto& shown)
    {
        plugin.editorBeingDeleted (shown.first.get());
        HostWithFatalXErrors::deleteAfterQueuedMessages (std::move (shown.first));
        shown.second = nullptr;
    };

    // The LV2's handler goes on top of the VST3's, and the VST3 closes first.
    auto first = show (*vst3);
    ASSERT_TRUE (waitUntil ([] { return ownHelpers().size() == 1; }, 20000));
    auto second = show (*lv2);
    ASSERT_TRUE (waitUntil ([] { return ownHelpers().size() == 2; }, 20000));
    hide (*vst3, first);
    hide (*lv2, second);
    pump (settleMs);
    fatal.installAgain();

    auto again = show (*vst3);
    pid_t helper = -1;
    ASSERT_TRUE (waitUntil ([&] { helper = onlyHelper(); return helper > 0 && findEmbeddedWindowOfProcess (helper).found; }, 20000));
    HelperTreeGuard leftovers (helperTree (helper));
    ::kill (helper, SIGKILL);
    ASSERT_TRUE (waitUntil ([&] { return ! findEmbeddedWindowOfProcess (helper).found; }, 5000));
    hide (*vst3, again);
    pump (settleMs);
    EXPECT_EQ (fatal.count(), 0) << fatal.describe();
    EXPECT_TRUE (fatal.isCurrent());
    EXPECT_TRUE (waitUntil ([] { return ownHelpers().empty(); }, 3000));
}

INSTANTIATE_TEST_SUITE_P (Formats, HostWithFatalXErrors, ::testing::ValuesIn (formats),
                          [] (const ::testing::TestParamInfo<Format>& tested) { return std::string (tested.param.name); });
