#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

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

    // Exactly at it: rotated too.
    log.replaceWithText (juce::String::repeatedString ("y", 2 * 1024 * 1024));
    vornel::appendBoundedDesktopLog ("vorneleq_bridge.log", "c\n", false);
    EXPECT_EQ (previous.getSize(), 2 * 1024 * 1024);
    EXPECT_EQ (log.loadFileAsString(), "c\r\n");
}

TEST (LifecycleLog, ForcedLinesAreWrittenEvenWithDiagnosticsOff)
{
    ScopedDesktop desktop (nullptr);
    vornel::appendBoundedDesktopLog ("vorneleq_crash.log", "kept\n", true);
    vornel::appendBoundedDesktopLog ("vorneleq_bridge.log", "dropped\n", false);
    EXPECT_EQ (desktop.log ("vorneleq_crash.log").loadFileAsString(), "kept\r\n");
    EXPECT_FALSE (desktop.log ("vorneleq_bridge.log").exists());
}

namespace
{
constexpr const char* tailLog = "vorneleq_bridge.log";

void writeRaw (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

/** Lines "line 0", "line 1", … each padded with dots to `length` bytes including its CR LF. */
std::string numberedLines (int count, int length)
{
    std::string text;
    for (int i = 0; i < count; ++i)
    {
        auto line = "line " + std::to_string (i);
        line.resize ((size_t) length - 2, '.');
        text += line + "\r\n";
    }
    return text;
}

std::string joinedLines (int from, int to, int length)
{
    const auto all = numberedLines (to, length);
    std::string joined;
    for (int i = from; i < to; ++i)
        joined += all.substr ((size_t) (i * length), (size_t) length - 2) + (i + 1 < to ? "\n" : "");
    return joined;
}
} // namespace

TEST (LifecycleLog, LogTailKeepsTheLastLinesWithinTwentyToTwoHundred)
{
    ScopedDesktop desktop (nullptr);
    writeRaw (desktop.log (tailLog), numberedLines (250, 12));

    const std::pair<int, int> cases[] = { { -3, 20 }, { 5, 20 }, { 20, 20 }, { 57, 57 }, { 200, 200 }, { 201, 200 }, { 1000, 200 } };
    for (const auto& [asked, kept] : cases)
        EXPECT_EQ (vornel::readDesktopLogTail (tailLog, asked).toStdString(), joinedLines (250 - kept, 250, 12)) << "asked for " << asked;

    writeRaw (desktop.log (tailLog), numberedLines (3, 12));
    EXPECT_EQ (vornel::readDesktopLogTail (tailLog, 100).toStdString(), joinedLines (0, 3, 12));
}

TEST (LifecycleLog, LogTailTurnsEveryCarriageReturnIntoALineBreak)
{
    ScopedDesktop desktop (nullptr);
    const std::pair<std::string, std::string> cases[] = {
        { "a\r\nb\rc\nd", "a\nb\nc\nd" },
        { "x\r\r\ny", "x\n\ny" }, // CR LF first, then the lone CR
        { "p\n\r\nq\r\n", "p\n\nq" }, // blank lines stay, the final line break ends the last line
        { "\r\n", "" },
        { "", "" },
    };
    for (const auto& [raw, expected] : cases)
    {
        writeRaw (desktop.log (tailLog), raw);
        EXPECT_EQ (vornel::readDesktopLogTail (tailLog, 50).toStdString(), expected) << juce::String (raw).quoted();
    }
}

TEST (LifecycleLog, LogTailReadsTheLastThirtyTwoKibibytesAsWholeLines)
{
    // Only lines that start inside the last 32,768 bytes are shown; the one the window cuts is not.
    struct Case { int count, length; const char* where; };
    const Case cases[] = {
        { 120, 300, "mid-line" },
        { 140, 256, "at a line's start" },
        { 160, 217, "between a line's CR and LF" }, // 160 x 217 - 32768 = 9 x 217 - 1
    };

    ScopedDesktop desktop (nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        writeRaw (desktop.log (tailLog), numberedLines (c.count, c.length));
        const int windowStart = c.count * c.length - 32768;
        const int firstWhole = (windowStart + c.length - 1) / c.length;
        EXPECT_EQ (vornel::readDesktopLogTail (tailLog, 200).toStdString(), joinedLines (firstWhole, c.count, c.length));
    }

    // A window inside one long line shows the end of that line rather than nothing.
    writeRaw (desktop.log (tailLog), "head\r\n" + std::string (40000, 'y'));
    EXPECT_EQ (vornel::readDesktopLogTail (tailLog, 20).toStdString(), std::string (32768, 'y'));
}

TEST (LifecycleLog, LogTailOfAMissingLogIsEmpty)
{
    ScopedDesktop desktop (nullptr);
    EXPECT_EQ (vornel::readDesktopLogTail ("vorneleq_crash.log", 80), juce::String());
}

TEST (LifecycleLog, LogTailOfAnUnreadableLogSaysSo)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their mode";

    ScopedDesktop desktop (nullptr);
    const auto log = desktop.log ("vorneleq_crash.log");
    writeRaw (log, "secret\r\n");
    ASSERT_EQ (chmod (log.getFullPathName().toRawUTF8(), 0), 0);
    EXPECT_EQ (vornel::readDesktopLogTail ("vorneleq_crash.log", 80), "<unable to read vorneleq_crash.log>");
}
