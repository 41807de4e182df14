// The page's crash reports as the crash log keeps them: duplicates dropped within a second and
// counted on the next entry, and whatever the page sends kept to bounded, readable lines.
#include <gtest/gtest.h>

#include "diagnostics/CrashLog.h"
#include "diagnostics/DesktopLog.h"
#include "editor/PageMessage.h"
#include "tests/native/TestHelpers.h"

using vornel::test::ScopedDesktop;

namespace
{
// "5 Mar 2024 14:03:07": the local time as the log writes it.
bool isLogTime (const juce::String& text)
{
    // Accepts exactly four space-separated tokens: a day of digits only, a three-character month,
    // a four-character year and a time with three colon-separated parts.
    const auto parts = juce::StringArray::fromTokens (text, " ", {});
    return parts.size() == 4 && parts[0].containsOnly ("0123456789") && parts[1].length() == 3 && parts[2].length() == 4
        && juce::StringArray::fromTokens (parts[3], ":", {}).size() == 3;
}

// The crash log's lines, each header with its time taken off (up to " | vst=").
juce::StringArray crashLines (const ScopedDesktop& desktop)
{
    juce::StringArray lines;
    // `fromLines` also splits on CRLF, so the file's line endings never reach the compared text.
    // Empty lines are dropped. Only a header whose prefix is a log time loses that prefix; " |
    // vst=" itself is kept. Stack lines pass through whole.
    for (const auto& line : juce::StringArray::fromLines (desktop.log ("vorneleq_crash.log").loadFileAsString()))
        if (line.isNotEmpty())
            lines.add (isLogTime (line.upToFirstOccurrenceOf (" | vst=", false, false)) ? line.fromFirstOccurrenceOf (" | vst=", true, false) : line);
    return lines;
}

vornel::CrashReport report (const char* message, const char* stack = "", int suppressedByPage = 0)
{
    return { "error", message, "app.js", 12, 34, stack, suppressedByPage };
}
} // namespace

// The window is shorter than a second and counts from the last entry written. In the third case, A
// at 900 is dropped, but A at 1500 is 1500 ms after the entry at 0 and is written with
// suppressed=1. The dropped count goes onto the next entry even when it is a different report. In
// the page-count case, B's own 2 plus the one dropped A gives suppressed=3.
TEST (CrashLog, IdenticalReportsWithinASecondBecomeOneEntryAndACount)
{
    struct Sent { vornel::CrashReport report; double atMs; };
    struct Case { const char* what; std::vector<Sent> sent; juce::StringArray lines; };
    const auto a = report ("A"), b = report ("B");
    const Case cases[] = {
        { "three identical, then another", { { a, 0 }, { a, 400 }, { a, 999 }, { b, 1000 } },
          { " | vst=v | error | A | app.js:12:34", " | vst=v | error | B | app.js:12:34 | suppressed=2" } },
        { "a second apart is a second entry", { { a, 0 }, { a, 1000 } },
          { " | vst=v | error | A | app.js:12:34", " | vst=v | error | A | app.js:12:34" } },
        { "the second counts from the last entry written", { { a, 0 }, { a, 900 }, { a, 1500 } },
          { " | vst=v | error | A | app.js:12:34", " | vst=v | error | A | app.js:12:34 | suppressed=1" } },
        { "another report in between", { { a, 0 }, { b, 100 }, { a, 200 } },
          { " | vst=v | error | A | app.js:12:34", " | vst=v | error | B | app.js:12:34", " | vst=v | error | A | app.js:12:34" } },
        { "the page's count adds to the dropped ones", { { report ("A", "", 3), 0 }, { report ("A", "", 3), 10 }, { report ("B", "", 2), 20 } },
          { " | vst=v | error | A | app.js:12:34 | suppressed=3", " | vst=v | error | B | app.js:12:34 | suppressed=3" } },
        { "the stack is part of what makes two reports the same", { { report ("A", "at f"), 0 }, { report ("A", "at g"), 10 } },
          { " | vst=v | error | A | app.js:12:34", "at f", " | vst=v | error | A | app.js:12:34", "at g" } },
        { "a negative page count counts as none", { { report ("A", "", -5), 0 } }, { " | vst=v | error | A | app.js:12:34" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new desktop for each case, so each case's log holds only its own entries.
        ScopedDesktop desktop (nullptr); // written whatever the switch says
        double now = 0.0;
        // The clock reads `now` by reference, so each write sees the `atMs` set just before it.
        vornel::CrashLog log ([&now] { return now; });
        for (const auto& sent : c.sent)
        {
            now = sent.atMs;
            log.write (sent.report, "v");
        }
        EXPECT_EQ (crashLines (desktop), c.lines);
    }
}

// `crashLogEntry` puts the stack on its own line and keeps the tab. A page count of 9 adds " |
// suppressed=9", and the first entry shows that a count of 0 adds nothing.
TEST (CrashLog, AnEntryIsTheTimeTheReportAndItsStack)
{
    const vornel::CrashReport r { "unhandledrejection", "no reply", "vornel://app/index.html", 7, 0, "at a\tb", 0 };
    EXPECT_EQ (vornel::crashLogEntry ("5 Mar 2024 14:03:07", "vornelEQ_1f", r, 0),
               "5 Mar 2024 14:03:07 | vst=vornelEQ_1f | unhandledrejection | no reply | vornel://app/index.html:7:0\nat a\tb\n");
    EXPECT_EQ (vornel::crashLogEntry ("T", "v", report ("m"), 9), "T | vst=v | error | m | app.js:12:34 | suppressed=9\n");

    ScopedDesktop desktop (nullptr);
    double now = 0.0;
    vornel::CrashLog log ([&now] { return now; });
    log.write (r, "vornelEQ_1f");
    const auto text = desktop.log ("vorneleq_crash.log").loadFileAsString();
    // The written time is the real local time, so only its shape is checked, not its value.
    EXPECT_TRUE (isLogTime (text.upToFirstOccurrenceOf (" | ", false, false))) << text;
    // The entry function ends lines with "\n" but the file holds "\r\n", so writing turns each
    // line end into CRLF.
    EXPECT_TRUE (text.endsWith (" | vst=vornelEQ_1f | unhandledrejection | no reply | vornel://app/index.html:7:0\r\nat a\tb\r\n")) << text;
}

TEST (CrashLog, WhatThePageSendsBecomesBoundedReadableLines)
{
    using Limits = vornel::CrashFieldLimits;
    // U+FFFD is what each byte of an invalid UTF-8 sequence is expected to become.
    const juce::String replacement = juce::String::charToString (0xfffd);
    // Kept as the raw bytes they are: JUCE's own decoder would read 0xff as U+000F.
    const auto rawUtf8 = [] (const char* bytes) { return juce::String (juce::CharPointer_UTF8 (bytes)); };
    const auto ellipsis = rawUtf8 ("\xe2\x80\xa6");

    // `limit` picks the field under test: `Limits::stack` puts the input in the stack, and
    // anything else puts it in the message.
    struct Case { const char* what; juce::String sent, shown; size_t limit; };
    const Case cases[] = {
        { "line breaks and controls escaped, tab kept", "one\ntwo\r\nthree\x07\tfour\x7f\x1b[2J", "one\\ntwo\\r\\nthree\\x07\tfour\\x7f\\x1b[2J",
          Limits::message },
        { "C1 controls and line separators escaped", juce::CharPointer_UTF8 ("a\xc2\x85" "b\xe2\x80\xa8" "c\xe2\x80\xa9" "d"), "a\\u0085b\\u2028c\\u2029d",
          Limits::message },
        { "bytes that are not UTF-8 replaced", rawUtf8 ("ok\xff!\xc3(\xed\xa0\x80."),
          "ok" + replacement + "!" + replacement + "(" + replacement + replacement + replacement + ".", Limits::message },
        { "other characters kept", juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f \xe2\x9c\x93 \xf0\x9f\x8e\x9b"),
          juce::CharPointer_UTF8 ("gr\xc3\xbc\xc3\x9f \xe2\x9c\x93 \xf0\x9f\x8e\x9b"), Limits::message },
        // 3,000,000 - 2048 bytes are left out.
        { "a message of megabytes cut at 2 KiB", juce::String::repeatedString ("m", 3000000),
          juce::String::repeatedString ("m", 2048) + ellipsis + " [2997952 more bytes]", Limits::message },
        // Each "\n" takes two bytes shown: 32768 of them fill 64 KiB, 968,000 - 32768 input bytes left out.
        { "a stack of megabytes cut at 64 KiB", juce::String::repeatedString ("\n", 968000),
          juce::String::repeatedString ("\\n", 32768) + ellipsis + " [935232 more bytes]", Limits::stack },
        // A character is never cut: the three-byte check mark does not fit after 2047 bytes.
        { "cut between characters", juce::String::repeatedString ("x", 2047) + rawUtf8 ("\xe2\x9c\x93"),
          juce::String::repeatedString ("x", 2047) + ellipsis + " [3 more bytes]", Limits::message },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedDesktop desktop (nullptr);
        vornel::CrashLog log ([] { return 0.0; });
        const bool isStack = c.limit == Limits::stack;
        // The stack case gives the message a plain "m" so that only the stack is cut.
        log.write ({ "error", isStack ? juce::String ("m") : c.sent, "app.js", 1, 2, isStack ? c.sent : juce::String(), 0 }, "v");

        const auto lines = crashLines (desktop);
        // The stack is written as its own line, so a stack case yields two lines and a message
        // case one.
        ASSERT_EQ (lines.size(), isStack ? 2 : 1) << lines.joinIntoString ("\n").substring (0, 400);
        if (isStack)
        {
            EXPECT_EQ (lines[0], " | vst=v | error | m | app.js:1:2");
            EXPECT_EQ (lines[1], c.shown);
        }
        else
        {
            EXPECT_EQ (lines[0], " | vst=v | error | " + c.shown + " | app.js:1:2");
        }
    }
}

TEST (CrashLog, AHostilePageMessageEndsAsOneEntry)
{
    // The page's message text with megabytes, a forged entry and a byte that is not UTF-8 in
    // it, read as the editor reads every page message.
    const std::string forged = "\\n5 Mar 2024 14:03:07 | vst=vornelEQ_other | error | forged | x:1:1\\r\\n\\u0007";
    // The forged entry sits inside a JSON string, so the escapes decode into real line breaks and
    // a control character before the crash log sees them.
    const std::string text = "{\"eventId\":\"__juce__invoke\",\"payload\":{\"name\":\"reportJSCrash\",\"params\":[\"error\",\"" + forged + "\xff"
                           + std::string (4000000, 'M') + "\",\"" + std::string (300, 'S') + "\",1,2,\"" + forged + std::string (5000000, 'k')
                           + "\",0],\"resultId\":-1}}";
    const auto message = vornel::web::decodePageMessage (juce::String (juce::CharPointer_UTF8 (text.c_str())));
    ASSERT_TRUE (message.has_value());
    const auto params = message->payload["params"];

    ScopedDesktop desktop (nullptr);
    vornel::CrashLog log ([] { return 0.0; });
    // The params are taken by position in the order the report's fields are declared: kind,
    // message, source, line, column, stack, page count.
    log.write ({ params[0].toString(), params[1].toString(), params[2].toString(), (int) params[3], (int) params[4], params[5].toString(), (int) params[6] },
               "vornelEQ_self");

    // The forged entry reads 69 bytes and shows as 75. Message: 69 + 3 (U+FFFD) + 4,000,000
    // bytes, of which 69 + 3 + 1970 fit 2 KiB. Stack: 69 + 5,000,000, of which 69 + 65461 fit
    // 64 KiB.
    const juce::String forgedShown = "\\n5 Mar 2024 14:03:07 | vst=vornelEQ_other | error | forged | x:1:1\\r\\n\\x07";
    const juce::String ellipsis = juce::CharPointer_UTF8 ("\xe2\x80\xa6");
    // The 2 KiB limit counts shown bytes: 75 forged, 3 for U+FFFD and 1970 M make 2048. The "more
    // bytes" figure counts input bytes: 4,000,072 - 2042 = 3,998,030. The stack works the same
    // way: 75 + 65461 = 65536 shown, and 5,000,069 - 65530 = 4,934,539 left out.
    const juce::StringArray expected {
        " | vst=vornelEQ_self | error | " + forgedShown + juce::String::charToString (0xfffd) + juce::String::repeatedString ("M", 1970) + ellipsis
            + " [3998030 more bytes] | " + juce::String::repeatedString ("S", 300) + ":1:2",
        forgedShown + juce::String::repeatedString ("k", 65461) + ellipsis + " [4934539 more bytes]",
    };
    const auto lines = crashLines (desktop);
    // Two lines only: the forged line breaks were escaped, so they never started a new entry.
    ASSERT_EQ (lines.size(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (lines[i].toStdString(), expected[i].toStdString());
}
