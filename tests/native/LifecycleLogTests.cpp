#include <gtest/gtest.h>


#include "editor/DesktopLog.h"
#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"

using vornel::test::ScopedDesktop;

TEST (LifecycleLog, DiagnosticsSwitchFollowsTheEnvironment)
{
    struct Case { const char* value; bool on; };
    const Case cases[] = { { nullptr, false }, { "", false }, { "  ", false }, { "0", false }, { " 0 ", false },
                           { "1", true }, { "yes", true }, { "00", true } };
    for (const auto& c : cases)
    {
        ScopedDesktop desktop (c.value);
        EXPECT_EQ (vornel::diagnosticsEnvironmentEnabled(), c.on) << (c.value ? c.value : "(unset)");

        VornelEQAudioProcessor p;
        EXPECT_EQ (p.isDeepClickDiagnosticsEnabled(), c.on);
    }
}

TEST (LifecycleLog, ProcessorWritesCreateAndDestroyLinesOnlyWithDiagnostics)
{
    {
        ScopedDesktop desktop (nullptr);
        { VornelEQAudioProcessor p; }
        EXPECT_FALSE (desktop.log ("vorneleq_lifecycle.log").exists());
    }

    ScopedDesktop desktop ("1");
    juce::String id;
    {
        VornelEQAudioProcessor p;
        id = p.getVstInstanceId();
        vornel::test::setPlain (p, "band2_bypass", 0.0f);
        vornel::test::setPlain (p, "band2_freq", 53.66f);
        vornel::test::setPlain (p, "band2_gain", -3.0f);
        vornel::test::setPlain (p, "band7_bypass", 0.0f);
    }

    const auto text = desktop.log ("vorneleq_lifecycle.log").loadFileAsString();
    juce::StringArray lines;
    lines.addTokens (text, "\n", {});
    lines.removeEmptyStrings();
    ASSERT_EQ (lines.size(), 2) << text;

    EXPECT_TRUE (lines[0].endsWith ("| PROCESSOR_CREATE | vst=" + id + " | activeSnapshot=0 | activeBands=0\r")) << lines[0];
    EXPECT_TRUE (lines[1].endsWith ("| PROCESSOR_DESTROY | vst=" + id + " | activeSnapshot=0 | activeBands=2 b2(f=53.7,g=-3.00) b7(f=7455.2,g=0.00)\r"))
        << lines[1];
}

TEST (LifecycleLog, BoundedLogRotatesAtTwoMebibytes)
{
    ScopedDesktop desktop ("1");
    const auto log = desktop.log ("vorneleq_bridge.log");
    const auto previous = desktop.log ("vorneleq_bridge_previous.log");
    log.getParentDirectory().createDirectory();

    // Just under the limit: appended to.
    log.replaceWithText (juce::String::repeatedString ("x", 2 * 1024 * 1024 - 1));
    vornel::appendBoundedDesktopLog ("vorneleq_bridge.log", "a\n", false);
    EXPECT_FALSE (previous.exists());
    EXPECT_EQ (log.getSize(), 2 * 1024 * 1024 - 1 + 3);

    // At or over it: moved aside (replacing an older "_previous"), then a fresh file.
    previous.replaceWithText ("old");
    vornel::appendBoundedDesktopLog ("vorneleq_bridge.log", "b\n", false);
    EXPECT_EQ (previous.getSize(), 2 * 1024 * 1024 + 2);
    EXPECT_EQ (log.loadFileAsString(), "b\r\n");
}

TEST (LifecycleLog, ForcedLinesAreWrittenEvenWithDiagnosticsOff)
{
    ScopedDesktop desktop (nullptr);
    vornel::appendBoundedDesktopLog ("vorneleq_crash.log", "kept\n", true);
    vornel::appendBoundedDesktopLog ("vorneleq_bridge.log", "dropped\n", false);
    EXPECT_EQ (desktop.log ("vorneleq_crash.log").loadFileAsString(), "kept\r\n");
    EXPECT_FALSE (desktop.log ("vorneleq_bridge.log").exists());
}
