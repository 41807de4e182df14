// The page's side of the bridge as the native side reads it: the messages the page posts and
// the results of scripts the editor runs, whatever text the web process hands over.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "editor/PageMessage.h"

using vornel::web::decodePageMessage;
using vornel::web::decodeScriptResult;

// An object is accepted even without an eventId, and its payload comes back as a var tree that
// callers index by name and position; any other top-level JSON value, or text that fails to parse,
// yields an empty optional.
TEST (PageMessage, AnObjectGivesItsEventAndPayloadAnythingElseNothing)
{
    const auto call = decodePageMessage (
        R"({"eventId":"__juce__invoke","payload":{"name":"setRemoteParameter","params":["vornelEQ_0002","band3_gain",-4.5],"resultId":1765650000123}})");
    ASSERT_TRUE (call.has_value());
    EXPECT_EQ (call->eventId, "__juce__invoke");
    EXPECT_EQ (call->payload["name"].toString(), "setRemoteParameter");
    EXPECT_EQ ((double) call->payload["params"][2], -4.5);
    // This id fits in 64 bits, so it stays an integer rather than becoming a double.
    EXPECT_TRUE (call->payload["resultId"].isInt64());

    // A missing eventId reads as an empty string, and the payload is still decoded.
    const auto bare = decodePageMessage (R"({"payload":7})");
    ASSERT_TRUE (bare.has_value());
    EXPECT_EQ (bare->eventId, "");
    EXPECT_EQ ((int) bare->payload, 7);

    // An array is rejected even when its only element is a valid message object.
    for (const char* text : { "", "[]", "[{\"eventId\":\"x\"}]", "\"__juce__invoke\"", "42", "{\"eventId\":", "{\"eventId\":\"x\",\"payload\":-}" })
        EXPECT_FALSE (decodePageMessage (text).has_value()) << text;
}

TEST (PageMessage, AnOverlongNumberReadsAsADoubleWhereverThePageSendsIt)
{
    const std::string digits (120, '6');
    // strtod gives the nearest double to the 120 digits, so each EXPECT_EQ below holds only if the
    // decoder rounds the same way.
    const double expected = std::strtod (digits.c_str(), nullptr);

    // The same digits go into three places: a member of a nested object, an array element and the
    // resultId member.
    const auto message = decodePageMessage (juce::String (R"({"eventId":"__juce__invoke","payload":{"name":"setRemoteParameter",)"
                                                          R"("params":[{"targetId":)") + juce::String (digits) + "},\"band1_gain\"," + juce::String (digits)
                                            + "],\"resultId\":" + juce::String (digits) + "}}");
    ASSERT_TRUE (message.has_value());
    const auto& params = message->payload["params"];
    EXPECT_EQ ((double) params[0]["targetId"], expected);
    EXPECT_EQ ((double) params[2], expected);
    // Too large for an int64, the id falls back to a double instead of failing.
    EXPECT_TRUE (message->payload["resultId"].isDouble());

    // A script's result may be a bare number, and a page may hand back text JSON.parse takes.
    EXPECT_EQ ((double) decodeScriptResult (juce::String ("-") + juce::String (digits)), -expected);
    EXPECT_EQ ((double) decodeScriptResult (R"({"targetId":)" + juce::String (digits) + "}")["targetId"], expected);
}

TEST (PageMessage, ScriptResultsAreAnyValueOrVoid)
{
    struct Case { const char* text; juce::var expected; };
    const Case cases[] = {
        { "42", 42 },
        { "1.5", 1.5 },
        { "\"text\"", "text" },
        { "true", true },
        { "\"a\\u0000b\"", juce::String ("a") + juce::String::charToString (0xfffd) + "b" },
        { "\"\\ud83c\\udfb8\"", juce::String::charToString (0x1f3b8) },
    };
    for (const auto& c : cases)
        EXPECT_EQ (decodeScriptResult (c.text), c.expected) << c.text;

    EXPECT_EQ ((int) decodeScriptResult ("{\"a\":[1,2]}")["a"][1], 2);
    // A literal null gives void, just like text that does not parse, so callers cannot tell the
    // two apart.
    for (const char* text : { "null", "", "-", "undefined", "{\"a\":", "[-]" })
        EXPECT_TRUE (decodeScriptResult (text).isVoid()) << text;
    // Nesting 100000 levels deep still returns void rather than a value.
    EXPECT_TRUE (decodeScriptResult (juce::String::repeatedString ("[", 100000)).isVoid());
}
