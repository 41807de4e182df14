// The pieces between native data and page script that need no web view: JSON and script
// literals, the helper's line framing, the event script and the latest-only lane.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>

#include "editor/JsonText.h"
#include "editor/RealtimeLane.h"
#include "editor/TickEncoding.h"
#include "editor/VornelEQWebView.h"
#include "platform/linux/WebHelperProcess.h"

using vornel::web::repairJuceJson;
using vornel::web::toJavascriptStringLiteral;

namespace
{

// Builds one string that holds the characters most likely to break JSON, script literals or line
// framing: a double quote, an apostrophe, backslashes, a backslash followed by the letter a, a
// real bell (0x07), a line feed, 0x01, U+2028, a closing script tag and a two-byte UTF-8 letter.
// Pass false to leave out the four-byte character beyond U+FFFF, which JUCE's own JSON reader
// cannot read back.
juce::String awkwardText (bool withAstralCharacter = true)
{
    return juce::String::fromUTF8 ("q\" a' b\\ \\a bell\a nl\n nul-free \x01 sep\xe2\x80\xa8 </script> caf\xc3\xa9 ")
         + (withAstralCharacter ? juce::String::fromUTF8 ("\xf0\x9f\x8e\x9b") : juce::String());
}
} // namespace

TEST (JsonText, RepairsOnlyTheBellEscape)
{
    struct Case { const char* in; const char* out; };
    const Case cases[] = {
        { R"("\a")", R"("\u0007")" },
        { R"("\\a")", R"("\\a")" },          // an escaped backslash followed by a letter
        { R"("\\\a")", R"("\\\u0007")" },
        { R"({"k":"x\ay\a"})", R"({"k":"x\u0007y\u0007"})" },
        { R"("plain")", R"("plain")" },
    };
    // The streamed input names the failing case in the report.
    for (const auto& c : cases)
        EXPECT_EQ (repairJuceJson (c.in), juce::String (c.out)) << c.in;

    // Whatever text goes in, what comes out parses back to the same text. (JUCE writes
    // characters beyond U+FFFF as surrogate pairs, which browsers read correctly but JUCE's own
    // reader does not; the page round trip with them is checked in the editor tests.)
    const auto text = awkwardText (false);
    // A one-property object is encoded through the same helper the editor uses, so the repair runs
    // on real JUCE output and not on hand-written strings.
    const auto json = vornel::web::toJson (vornel::web::makeObject ({ { "t", text } }));
    EXPECT_FALSE (json.contains ("\\a\"")) << json;
    juce::var parsed;
    // The round trip must be exact: JUCE's reader has to accept the repaired text and return the
    // original characters, the bell included.
    ASSERT_TRUE (juce::JSON::parse (json, parsed).wasOk());
    EXPECT_EQ (parsed["t"].toString(), text);
}

TEST (JsonText, ScriptLiteralsCarryNoRawLineBreaksQuotesOrTags)
{
    // The full text is used here, the astral character included.
    const auto literal = toJavascriptStringLiteral (awkwardText());
    EXPECT_TRUE (literal.startsWithChar ('"') && literal.endsWithChar ('"'));
    // The surrounding quotes are stripped so that only the escaped body is searched.
    const auto inner = literal.substring (1, literal.length() - 1);
    // None of these may appear raw inside the literal. Line feed, carriage return, U+2028 and
    // U+2029 all end a line in JavaScript source, and a raw '<' would let "</script>" close an
    // enclosing script element.
    for (auto c : { (juce::juce_wchar) '\n', (juce::juce_wchar) '\r', (juce::juce_wchar) 0x2028, (juce::juce_wchar) 0x2029,
                    (juce::juce_wchar) '<', (juce::juce_wchar) 7, (juce::juce_wchar) 1 })
        EXPECT_LT (inner.indexOfChar (c), 0) << (int) c;
    // Escaped backslashes are removed before escaped quotes. In \\" the backslash pair goes first,
    // which exposes the bare quote that follows; removing \" first would hide it.
    EXPECT_FALSE (inner.replace ("\\\\", "").replace ("\\\"", "").containsChar ('"'));
    // A JSON parser reads the literal back to the original (JSON strings are a subset).
    EXPECT_EQ (juce::JSON::fromString (literal).toString(), awkwardText());
}

TEST (EventScript, EmbedsThePayloadSafelyAndNamesTheCrashKind)
{
    // The payload is an object whose single string property holds the awkward text.
    const auto script = VornelEQWebView::makeEventScript ("trackInfoUpdate", vornel::web::makeObject ({ { "name", awkwardText (false) } }));
    // The payload travels as a single-quoted script string inside a guarded call, so a page
    // without the backend object does nothing.
    EXPECT_TRUE (script.startsWith ("try { if (window.__JUCE__ && window.__JUCE__.backend) { window.__JUCE__.backend.emitByBackend(\"trackInfoUpdate\", '"));
    // The catch branch reports a crash kind made of "native-event-" and the event name, and passes
    // the error message, an empty source, two zeros and the stack.
    EXPECT_TRUE (script.contains ("window.__vornelEqReportCrash(\"native-event-trackInfoUpdate\", e && (e.message || e.toString()), '', 0, 0, e && e.stack);"));

    // Undo the literal's escaping as a JavaScript engine would and parse the JSON inside.
    const auto start = script.indexOf ("\", '") + 4;
    // The payload literal runs from just after the opening ", ' marker (four characters) up to the
    // closing '); } } marker.
    const auto end = script.indexOf ("'); } }");
    ASSERT_GT (end, start);
    juce::String json;
    const auto quoted = script.substring (start, end);
    for (int i = 0; i < quoted.length(); ++i)
    {
        if (quoted[i] == '\\' && i + 1 < quoted.length())
            ++i;
        json += juce::String::charToString (quoted[i]);
    }
    juce::var parsed;
    ASSERT_TRUE (juce::JSON::parse (json, parsed).wasOk()) << json;
    EXPECT_EQ (parsed["name"].toString(), awkwardText (false));
}

TEST (HelperFraming, MessagesSurviveEncodingAndArbitraryChunking)
{
    juce::Array<juce::MemoryBlock> fields;
    const auto text = awkwardText();
    // Field 0 holds the UTF-8 bytes of the awkward text.
    fields.add (juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()));
    // Field 1 holds binary bytes: NUL, a line feed, a tab and 0xff. The decoder refuses fields
    // that are not base64 (see the bad lines below), so a line feed inside a field cannot end the
    // line early.
    fields.add (juce::MemoryBlock ("\0\n\t\xff", 4));
    // An empty field must come back as an empty field; it must not be dropped.
    fields.add (juce::MemoryBlock());
    // 1234567890123 is larger than 2^32, so the id must travel as a 64-bit value.
    const auto wire = vornel::platform::encodeHelperMessage ("RESOURCE", 1234567890123ull, fields);
    const auto second = vornel::platform::encodeHelperMessage ("PONG", 7, {});

    // Both messages are concatenated into one stream, so the reader also has to split at the
    // boundary between them.
    juce::MemoryBlock stream (wire);
    stream.append (second.getData(), second.getSize());

    // A chunk size of 1 feeds a single byte per call, and 3 and 64 cut lines at arbitrary points.
    // The last size delivers the whole stream in one call.
    for (size_t chunk : { (size_t) 1, (size_t) 3, (size_t) 64, stream.getSize() })
    {
        SCOPED_TRACE ((int) chunk);
        vornel::platform::HelperLineReader reader;
        std::vector<vornel::platform::HelperMessage> received;
        // The last chunk is shortened to what remains, for example when the stream size is not a
        // multiple of 3.
        for (size_t offset = 0; offset < stream.getSize(); offset += chunk)
            ASSERT_TRUE (reader.feed (static_cast<const char*> (stream.getData()) + offset, std::min (chunk, stream.getSize() - offset),
                                      [&] (const char* line, size_t length)
                                      {
                                          // The callback runs once per complete line. A failed
                                          // ASSERT here returns only from this lambda, so the size
                                          // check below is what catches a lost message.
                                          vornel::platform::HelperMessage m;
                                          ASSERT_TRUE (vornel::platform::decodeHelperLine (line, length, m));
                                          received.push_back (m);
                                      }));
        // Exactly two messages must arrive, however the bytes were cut.
        ASSERT_EQ (received.size(), 2u);
        EXPECT_EQ (received[0].type, "RESOURCE");
        EXPECT_EQ (received[0].id, 1234567890123ull);
        ASSERT_EQ (received[0].fields.size(), 3);
        // text (0) reads field 0 back as UTF-8 text.
        EXPECT_EQ (received[0].text (0), text);
        EXPECT_EQ (received[0].fields[1], juce::MemoryBlock ("\0\n\t\xff", 4));
        EXPECT_EQ (received[0].fields[2].getSize(), 0u);
        EXPECT_EQ (received[1].type, "PONG");
        EXPECT_EQ (received[1].id, 7u);
    }

    // Damaged lines are refused rather than half-read.
    vornel::platform::HelperMessage m;
    // The bad lines are, in order: an empty line, a type with no id, an id that is not a number, a
    // missing type, and a field that is not valid base64.
    for (const char* bad : { "", "TYPE", "TYPE\tnot-a-number", "\t1", "TYPE\t1\t%%%not base64%%%" })
        EXPECT_FALSE (vornel::platform::decodeHelperLine (bad, std::strlen (bad), m)) << bad;
}

TEST (RealtimeLane, AtMostOneInFlightAndNewerDataMergesIntoOnePending)
{
    // A new lane starts at generation 1.
    VornelEQLatestOnlyRealtimeLane lane;
    EXPECT_EQ (lane.getGeneration(), 1u);

    // On an idle lane, submit returns the message so it can be sent at once, and the lane becomes
    // in flight.
    auto first = lane.submit ("tickUpdate", vornel::web::makeObject ({ { "sequence", 1 }, { "spectrum", "old" } }));
    ASSERT_TRUE (first.has_value());
    EXPECT_EQ (first->generation, 1u);
    EXPECT_TRUE (lane.isInFlight());

    // The view falls behind: ticks merge, newest values win, older-only properties stay.
    EXPECT_FALSE (lane.submit ("tickUpdate", vornel::web::makeObject ({ { "sequence", 2 }, { "spectrum", "newer" }, { "meter", "m2" } })).has_value());
    // While a send is in flight, submit returns nothing and only builds the single pending entry.
    EXPECT_FALSE (lane.submit ("tickUpdate", vornel::web::makeObject ({ { "sequence", 3 }, { "meter", "m3" } })).has_value());
    // Trace: submit 1 is started; submit 2 becomes the pending entry; submit 3 merges into it and
    // counts as one superseded. That gives 3 submitted, 1 started and 1 superseded.
    EXPECT_EQ (lane.getSubmitted(), 3u);
    EXPECT_EQ (lane.getStarted(), 1u);
    EXPECT_EQ (lane.getSuperseded(), 1u);
    ASSERT_TRUE (lane.hasPending());
    const auto& pending = lane.getPending()->payload;
    EXPECT_EQ ((int) pending["sequence"], 3);
    // The third payload had no spectrum, so the value from the second survives the merge.
    EXPECT_EQ (pending["spectrum"].toString(), "newer");
    EXPECT_EQ (pending["meter"].toString(), "m3");
    // Property order is the first payload's, new properties appended.
    const auto& names = pending.getDynamicObject()->getProperties();
    EXPECT_EQ (names.getName (0).toString(), "sequence");
    EXPECT_EQ (names.getName (1).toString(), "spectrum");
    EXPECT_EQ (names.getName (2).toString(), "meter");

    // Completing generation 1 hands back the pending entry as the next send, so the lane stays in
    // flight.
    auto next = lane.complete (1);
    ASSERT_TRUE (next.has_value());
    EXPECT_EQ ((int) next->payload["sequence"], 3);
    EXPECT_TRUE (lane.isInFlight());
    // With nothing pending, a completion returns nothing and the lane goes idle.
    EXPECT_FALSE (lane.complete (1).has_value());
    EXPECT_FALSE (lane.isInFlight());
    EXPECT_EQ (lane.getCompleted(), 2u);
    EXPECT_EQ (lane.getStarted(), 2u);
}

TEST (RealtimeLane, APageLoadMakesOldCompletionsMeaningless)
{
    VornelEQLatestOnlyRealtimeLane lane;
    ASSERT_TRUE (lane.submit ("tickUpdate", vornel::web::makeObject ({ { "sequence", 1 } })).has_value());
    lane.submit ("tickUpdate", vornel::web::makeObject ({ { "sequence", 2 } }));
    // The reset raises the generation to 2 and drops both the in-flight send and the pending
    // entry.
    lane.resetForPageLoad();
    EXPECT_EQ (lane.getGeneration(), 2u);
    EXPECT_FALSE (lane.isInFlight());
    EXPECT_FALSE (lane.hasPending());

    // The first tick of the new page goes at once; the old page's answer changes nothing.
    auto fresh = lane.submit ("tickUpdate", vornel::web::makeObject ({ { "sequence", 3 } }));
    ASSERT_TRUE (fresh.has_value());
    // The first send of the new page carries generation 2.
    EXPECT_EQ (fresh->generation, 2u);
    // A completion tagged with the old generation is ignored: the lane stays in flight and the
    // completed count stays at 0.
    EXPECT_FALSE (lane.complete (1).has_value());
    EXPECT_TRUE (lane.isInFlight());
    EXPECT_EQ (lane.getCompleted(), 0u);

    // Different events, or non-objects, replace rather than merge.
    lane.submit ("other", juce::var (5));
    // Submit "other" with a plain number, then submit a tick. Each one replaces the pending entry
    // outright, so the entry ends up as the tick alone, with nothing carried over from the number.
    lane.submit ("tickUpdate", vornel::web::makeObject ({ { "sequence", 4 } }));
    EXPECT_EQ (lane.getPending()->eventName, "tickUpdate");
    EXPECT_FALSE (lane.getPending()->payload.hasProperty ("value"));
    EXPECT_EQ ((int) lane.getPending()->payload["sequence"], 4);
}

TEST (TickEncoding, SpectrumBytesTruncateClampAndRoundTripWithinOneStep)
{
    struct Case { float value; int byte; };
    // Worked values: 0.999 × 255 = 254.7, which truncates to 254, and 0.5 × 255 = 127.5 gives 127.
    // Values above 1 or infinity clamp to 255; values below 0 or NaN give 0.
    const Case cases[] = { { 0.999f, 254 }, { 1.2f, 255 }, { -0.1f, 0 }, { 0.0f, 0 }, { 1.0f, 255 }, { 0.5f, 127 },
                           { std::numeric_limits<float>::quiet_NaN(), 0 }, { std::numeric_limits<float>::infinity(), 255 } };
    for (const auto& c : cases)
    {
        // Only index 5 is set, so any byte shifted by the encoding would show up as a wrong value.
        float values[128] = {};
        values[5] = c.value;
        juce::MemoryOutputStream decoded;
        const auto text = vornel::editor::encodeSpectrum8Bit (values);
        // 128 bytes make 43 base64 groups of 4 characters, which is 172 characters.
        ASSERT_EQ (text.length(), 172);
        ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, text));
        ASSERT_EQ (decoded.getDataSize(), 128u);
        EXPECT_EQ ((int) static_cast<const juce::uint8*> (decoded.getData())[5], c.byte) << c.value;
    }

    // Any value in range comes back (byte / 255) within one step below it.
    juce::Random random (7);
    // The fixed seed 7 makes the random values in [0, 1) the same on every run.
    float values[128];
    for (auto& v : values)
        v = random.nextFloat();
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, vornel::editor::encodeSpectrum8Bit (values)));
    for (int i = 0; i < 128; ++i)
    {
        const float back = static_cast<const juce::uint8*> (decoded.getData())[i] / 255.0f;
        // Truncation means the decoded value never exceeds the input; 1e-6 allows for float
        // rounding in the division.
        EXPECT_LE (back, values[i] + 1e-6f);
        // Decoded values must also stay less than one step (1/255) below the input.
        EXPECT_GT (back, values[i] - 1.0f / 255.0f);
    }

    juce::MemoryOutputStream zero;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (zero, vornel::editor::zeroSpectrumBase64()));
    // The zero spectrum must decode to 128 zero bytes.
    EXPECT_EQ (zero.getMemoryBlock(), juce::MemoryBlock (128, true));
}

TEST (TickEncoding, TelemetryIsTwelveLittleEndianFloats)
{
    const float values[12] = { 0.0f, -6.5f, 1.0f, -120.0f, 3.25f, 0, 0, 0, 0, 0, 0, 1e-3f };
    juce::MemoryOutputStream decoded;
    ASSERT_TRUE (juce::Base64::convertFromBase64 (decoded, vornel::editor::encodeFloatsBase64 (values, 12)));
    // Twelve floats of 4 bytes each make 48 bytes.
    ASSERT_EQ (decoded.getDataSize(), 48u);
    const auto* bytes = static_cast<const juce::uint8*> (decoded.getData());
    for (int i = 0; i < 12; ++i)
    {
        // Byte 0 is taken as the least significant, so the check reads little-endian whatever the
        // host's byte order.
        juce::uint32 bits = (juce::uint32) bytes[i * 4] | ((juce::uint32) bytes[i * 4 + 1] << 8) | ((juce::uint32) bytes[i * 4 + 2] << 16)
                          | ((juce::uint32) bytes[i * 4 + 3] << 24);
        float f;
        // Copying the bits back without arithmetic allows an exact equality check, including for
        // 1e-3.
        std::memcpy (&f, &bits, 4);
        EXPECT_EQ (f, values[i]) << i;
    }
}
