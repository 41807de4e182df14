// The one writer and reader of the desktop logs: where they go, their line ends, rotation at
// 2 MiB, and the tail the page is shown.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "diagnostics/DesktopLog.h"
#include "tests/native/TestHelpers.h"

using vornel::test::ScopedDesktop;

namespace
{
constexpr juce::int64 mebibytes2 = 2 * 1024 * 1024;

void writeRaw (const juce::File& file, const std::string& bytes)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

std::string readRaw (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return block.toString().toStdString();
}
} // namespace

TEST (DesktopLog, EveryLineEndsInCarriageReturnAndLineFeed)
{
    ScopedDesktop desktop ("1");
    const std::pair<const char*, std::string> cases[] = {
        { "one\n", "one\r\n" },
        { "a\nb\n", "a\r\nb\r\n" },
        { "already\r\n", "already\r\n" }, // not "\r\r\n"
        { "no end", "no end" },
    };
    for (const auto& [text, bytes] : cases)
    {
        desktop.log (vornel::logs::bridge).deleteFile();
        vornel::appendBoundedDesktopLog (vornel::logs::bridge, text, false);
        EXPECT_EQ (readRaw (desktop.log (vornel::logs::bridge)), bytes) << juce::String (text).quoted();
    }
}

TEST (DesktopLog, ForcedLinesAreWrittenEvenWithDiagnosticsOff)
{
    ScopedDesktop desktop (nullptr);
    vornel::appendBoundedDesktopLog (vornel::logs::crash, "kept\n", true);
    vornel::appendBoundedDesktopLog (vornel::logs::bridge, "dropped\n", false);
    EXPECT_EQ (readRaw (desktop.log (vornel::logs::crash)), "kept\r\n");
    EXPECT_FALSE (desktop.log (vornel::logs::bridge).exists());
}

TEST (DesktopLog, ALogOfTwoMebibytesMovesToItsPreviousFileBeforeTheNextLine)
{
    struct Case { const char* log; const char* previous; };
    const Case logs[] = { { "vorneleq_bridge.log", "vorneleq_bridge_previous.log" },
                          { "vorneleq_lifecycle.log", "vorneleq_lifecycle_previous.log" },
                          { "vorneleq_crash.log", "vorneleq_crash_previous.log" } };
    struct Size { juce::int64 bytes; bool rotates; };
    const Size sizes[] = { { mebibytes2 - 1, false }, { mebibytes2, true }, { mebibytes2 + 1, true } };

    ScopedDesktop desktop ("1");
    for (const auto& c : logs)
        for (const auto& size : sizes)
        {
            SCOPED_TRACE (juce::String (c.log) + " at " + juce::String (size.bytes) + " bytes");
            const auto log = desktop.log (c.log), previous = desktop.log (c.previous);
            writeRaw (log, std::string ((size_t) size.bytes, 'x'));
            writeRaw (previous, "older\r\n");

            vornel::appendBoundedDesktopLog (c.log, "next\n", false);
            if (size.rotates)
            {
                EXPECT_EQ (previous.getSize(), size.bytes); // the older previous file is gone
                EXPECT_EQ (readRaw (log), "next\r\n");
            }
            else
            {
                EXPECT_EQ (readRaw (previous), "older\r\n");
                EXPECT_EQ (log.getSize(), size.bytes + 6);
            }
        }
}

TEST (DesktopLog, TheClicksLogGrowsWithoutRotation)
{
    ScopedDesktop desktop (nullptr); // the processor's click flag, not the switch, decides
    const auto log = desktop.log (vornel::logs::clicks);
    writeRaw (log, std::string ((size_t) mebibytes2 + 10, 'c'));
    vornel::appendUnboundedDesktopLog (vornel::logs::clicks, "[CLICK-IDLE] #1\n");
    EXPECT_EQ (log.getSize(), mebibytes2 + 10 + 17);
    EXPECT_FALSE (desktop.log ("vorneleq_clicks_previous.log").exists());
}

TEST (DesktopLog, TheDesktopIsTheFolderTheUserDirsNameElseHomeDesktop)
{
    struct Case
    {
        const char* what;
        const char* userDirs;        // in $XDG_CONFIG_HOME/user-dirs.dirs, or nullptr for no file
        bool configElsewhere;        // XDG_CONFIG_HOME set to another folder than ~/.config
        const char* desktopVariable; // XDG_DESKTOP_DIR in the environment, relative to home
        const char* expected;        // relative to home
    };
    const Case cases[] = {
        { "no settings", nullptr, false, nullptr, "Desktop" },
        { "user-dirs.dirs with $HOME", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n", false, nullptr, "Schreibtisch" },
        { "the later assignment", "XDG_DESKTOP_DIR=\"$HOME/first\"\nXDG_DESKTOP_DIR=\"$HOME/second\"\n", false, nullptr, "second" },
        { "under XDG_CONFIG_HOME", "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\n", true, nullptr, "Bureau" },
        { "only the environment", nullptr, false, "Escritorio", "Escritorio" },
        { "the file before the environment", "XDG_DESKTOP_DIR=\"$HOME/fromFile\"\n", false, "fromEnvironment", "fromFile" },
        { "a relative entry is ignored", "XDG_DESKTOP_DIR=\"Desk\"\n", false, nullptr, "Desktop" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedDesktop desktop (nullptr);
        const auto home = desktop.homeFolder();
        const auto config = home.getChildFile (c.configElsewhere ? "settings" : ".config");
        if (c.configElsewhere)
            setenv ("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);
        if (c.userDirs != nullptr)
            writeRaw (config.getChildFile ("user-dirs.dirs"), c.userDirs);
        if (c.desktopVariable != nullptr)
            setenv ("XDG_DESKTOP_DIR", home.getChildFile (c.desktopVariable).getFullPathName().toRawUTF8(), 1);

        const auto expected = home.getChildFile (c.expected).getChildFile (vornel::logs::crash);
        EXPECT_EQ (vornel::getDesktopLogPath (vornel::logs::crash).getFullPathName(), expected.getFullPathName());
        EXPECT_TRUE (expected.getParentDirectory().isDirectory()); // made when missing
    }
}

namespace
{
constexpr const char* tailLog = "vorneleq_bridge.log";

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

TEST (DesktopLog, TailKeepsTheLastLinesWithinTwentyToTwoHundred)
{
    ScopedDesktop desktop (nullptr);
    writeRaw (desktop.log (tailLog), numberedLines (250, 12));

    const std::pair<int, int> cases[] = { { -3, 20 }, { 5, 20 }, { 19, 20 }, { 20, 20 }, { 57, 57 }, { 200, 200 }, { 201, 200 }, { 1000, 200 } };
    for (const auto& [asked, kept] : cases)
        EXPECT_EQ (vornel::readDesktopLogTail (tailLog, asked).toStdString(), joinedLines (250 - kept, 250, 12)) << "asked for " << asked;

    writeRaw (desktop.log (tailLog), numberedLines (3, 12));
    EXPECT_EQ (vornel::readDesktopLogTail (tailLog, 100).toStdString(), joinedLines (0, 3, 12));
}

TEST (DesktopLog, TailTurnsEveryCarriageReturnIntoALineBreak)
{
    ScopedDesktop desktop (nullptr);
    const std::pair<std::string, std::string> cases[] = {
        { "a\r\nb\rc\nd", "a\nb\nc\nd" },
        { "x\r\r\ny", "x\n\ny" },     // CR LF first, then the lone CR
        { "p\n\r\nq\r\n", "p\n\nq" }, // blank lines stay, the final line break ends the last line
        { "a\rb\rc\r", "a\nb\nc" },   // a log with CR alone
        { "\r\n", "" },
        { "", "" },
    };
    for (const auto& [raw, expected] : cases)
    {
        writeRaw (desktop.log (tailLog), raw);
        EXPECT_EQ (vornel::readDesktopLogTail (tailLog, 50).toStdString(), expected) << juce::String (raw).quoted();
    }
}

TEST (DesktopLog, TailReadsOnlyTheLastThirtyTwoKibibytes)
{
    // What precedes the last 32,768 bytes is not read: a line the window cuts shows from the
    // window's first byte.
    struct Case { const char* where; int count, length; std::string expected; };
    const Case cases[] = {
        // 120 x 300 - 32768 = 3232 = 10 x 300 + 232: line 10's last 66 bytes of dots.
        { "mid-line", 120, 300, std::string (66, '.') + "\n" + joinedLines (11, 120, 300) },
        // 140 x 256 - 32768 = 3072 = 12 x 256.
        { "at a line's start", 140, 256, joinedLines (12, 140, 256) },
        // 160 x 217 - 32768 = 1952 = 9 x 217 - 1: the LF ending line 8, an empty first line.
        { "between a line's CR and LF", 160, 217, "\n" + joinedLines (9, 160, 217) },
        // 4000 x 12 = 48000 bytes; the window holds 2730 lines, the last 200 are kept.
        { "more lines than kept", 4000, 12, joinedLines (3800, 4000, 12) },
    };

    ScopedDesktop desktop (nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.where);
        writeRaw (desktop.log (tailLog), numberedLines (c.count, c.length));
        EXPECT_EQ (vornel::readDesktopLogTail (tailLog, 200).toStdString(), c.expected);
    }

    // A window inside one long line shows the end of that line.
    writeRaw (desktop.log (tailLog), "head\r\n" + std::string (40000, 'y'));
    EXPECT_EQ (vornel::readDesktopLogTail (tailLog, 20).toStdString(), std::string (32768, 'y'));

    // A window that starts inside a character: its continuation byte reads as U+FFFD.
    writeRaw (desktop.log (tailLog), "\xc3\xa9" + std::string (32767, 'z'));
    EXPECT_EQ (vornel::readDesktopLogTail (tailLog, 20), juce::String::charToString (0xfffd) + juce::String::repeatedString ("z", 32767));
}

TEST (DesktopLog, TailOfAMissingLogIsEmpty)
{
    ScopedDesktop desktop (nullptr);
    EXPECT_EQ (vornel::readDesktopLogTail (vornel::logs::crash, 80), juce::String());
}

TEST (DesktopLog, TailOfAFolderInTheLogsPlaceSaysItCannotBeRead)
{
    // A folder opens like a file, whoever runs the test, but is no log to read.
    ScopedDesktop desktop (nullptr);
    ASSERT_TRUE (desktop.log (vornel::logs::crash).createDirectory());
    EXPECT_EQ (vornel::readDesktopLogTail (vornel::logs::crash, 80), "<unable to read vorneleq_crash.log>");
}

TEST (DesktopLog, TailOfALogWithoutReadPermissionSaysItCannotBeRead)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads files whatever their mode";
    ScopedDesktop desktop (nullptr);
    const auto log = desktop.log (vornel::logs::bridge);
    writeRaw (log, "secret\r\n");
    ASSERT_EQ (chmod (log.getFullPathName().toRawUTF8(), 0), 0);
    EXPECT_EQ (vornel::readDesktopLogTail (vornel::logs::bridge, 80), "<unable to read vorneleq_bridge.log>");
}
