// The hardened JSON reader: numbers JUCE's parser would overflow or cut short, string escapes
// it mishandles, minus signs and nesting that would run it off the text or the stack, and
// everything else read exactly as JUCE reads it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "bus/JsonReader.h"

namespace
{
// The value with its types, so that an int read as a double or a reordered object shows.
std::string describe (const juce::var& v)
{
    if (v.isVoid())
        return "void";
    if (v.isBool())
        return (bool) v ? "true" : "false";
    if (v.isInt())
        return "int:" + std::to_string ((int) v);
    if (v.isInt64())
        return "int64:" + std::to_string ((juce::int64) v);
    if (v.isDouble())
    {
        char text[40];
        std::snprintf (text, sizeof (text), "double:%.17g", (double) v);
        return text;
    }
    if (v.isString())
        return "string:" + v.toString().toStdString();
    if (const auto* array = v.getArray())
    {
        std::string text = "[";
        for (const auto& item : *array)
            text += describe (item) + ",";
        return text + "]";
    }
    if (auto* object = v.getDynamicObject())
    {
        std::string text = "{";
        for (const auto& property : object->getProperties())
            text += property.name.toString().toStdString() + "=" + describe (property.value) + ",";
        return text + "}";
    }
    return "other";
}

juce::var firstOf (const juce::String& document)
{
    juce::var parsed;
    const auto result = vornel::json::parse (document, parsed);
    EXPECT_TRUE (result.wasOk()) << document.substring (0, 200) << ": " << result.getErrorMessage();
    return parsed[0];
}

bool refused (const juce::String& document, int maxDepth = vornel::json::defaultMaxDepth)
{
    juce::var parsed;
    const bool failed = vornel::json::parse (document, parsed, maxDepth).failed();
    return failed && parsed.isVoid();
}

std::string repeated (char c, size_t n)
{
    return std::string (n, c);
}
} // namespace

TEST (JsonReader, NumbersBeyondWhatJuceReadsSafelyReadAsTheCorrectlyRoundedDouble)
{
    // glibc's strtod is the yardstick: an independent, correctly rounding conversion.
    struct Case { const char* what; std::string number; };
    const Case cases[] = {
        { "int64 maximum plus one", "9223372036854775808" },
        { "int64 minimum, which JUCE reads as a magnitude first", "-9223372036854775808" },
        { "twenty digits", "12345678901234567890" },
        { "the fuzzer's 120 digits", repeated ('6', 120) },
        { "120 digits, negative", "-" + repeated ('9', 120) },
        { "an overflowing integer part before a fraction", "123456789012345678901234.5" },
        { "an overflowing integer part before an exponent", repeated ('7', 40) + "e-30" },
        { "leading zeros do not count, the rest still overflows", "000" + repeated ('5', 25) },
        { "a long fraction", "0." + repeated ('3', 400) },
        { "zeros after the point that JUCE counts among its 18 digits", "0.000000000000000000000012345" },
        { "nineteen significant digits with a fraction", "1234567890123456789.5" },
        // Halfway between 1 and the next double, then a 1 past 900 zeros: only that 1 rounds it up.
        { "digits past the 767 that can decide rounding",
          "1.00000000000000011102230246251565404236316680908203125" + repeated ('0', 900) + "1" },
        { "an exponent that overflows an int", "1e99999999999" },
        { "a negative exponent that overflows an int", "1e-99999999999" },
        { "a five-digit exponent", "2.5E+10000" },
        { "an integer far beyond the double range", repeated ('8', 400) },
        { "a mantissa of zeros with a huge exponent", "0.000e999999999999" },
        { "ten thousand digits with an exponent bringing them back", "1" + repeated ('0', 10000) + "e-9990" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto value = firstOf ("[" + juce::String (c.number) + "]");
        ASSERT_TRUE (value.isDouble()) << describe (value);
        const double expected = std::strtod (c.number.c_str(), nullptr);
        if (std::isinf (expected))
            EXPECT_EQ ((double) value, expected);
        else if (expected == 0.0 || std::fpclassify (expected) == FP_SUBNORMAL)
            EXPECT_EQ ((double) value, 0.0);
        else
            EXPECT_EQ ((double) value, expected) << c.number.substr (0, 60);
    }

    // The same numbers as a whole document's value, through the scalar entry point.
    EXPECT_EQ ((double) vornel::json::parseValue (juce::String (repeated ('6', 120))), std::strtod (repeated ('6', 120).c_str(), nullptr));
    EXPECT_EQ ((double) vornel::json::parseValue ("-1e99999999999"), -std::numeric_limits<double>::infinity());
}

TEST (JsonReader, IntegersWithinSixtyFourBitsStayExactIntegers)
{
    struct Case { const char* text; const char* expected; };
    const Case cases[] = {
        { "[9223372036854775807]", "int64:9223372036854775807" },
        { "[-9223372036854775807]", "int64:-9223372036854775807" },
        { "[1234567890123456789]", "int64:1234567890123456789" }, // nineteen digits that fit
        { "[0009223372036854775807]", "int64:9223372036854775807" }, // leading zeros, as JUCE allows
        { "[2147483648]", "int64:2147483648" },
        { "[2147483647]", "int:2147483647" },
        { "[-0]", "int:0" },
        { "[12345678901234567.5]", "double:12345678901234568" }, // 18 digits: JUCE's own path
        { "[1.5e0001]", "double:15" },                            // four exponent digits
    };
    for (const auto& c : cases)
        EXPECT_EQ (describe (firstOf (c.text)), c.expected) << c.text;
}

TEST (JsonReader, StringsAreTextWhateverTheyHold)
{
    const auto digits = repeated ('6', 120);
    const juce::String document = "{\"id\":\"" + juce::String (digits) + "\",\"q\":'\"" + juce::String (digits)
                                + "',\"esc\":\"a\\\"" + juce::String (digits) + "[{\",\"n\":" + juce::String (digits) + "}";
    juce::var parsed;
    ASSERT_TRUE (vornel::json::parse (document, parsed).wasOk());
    EXPECT_EQ (parsed["id"].toString(), juce::String (digits));
    EXPECT_EQ (parsed["q"].toString(), "\"" + juce::String (digits)); // JUCE's single-quoted strings
    EXPECT_EQ (parsed["esc"].toString(), "a\"" + juce::String (digits) + "[{");
    EXPECT_TRUE (parsed["n"].isDouble());
}

TEST (JsonReader, EscapesReadAsJsonParseReadsThem)
{
    const auto ch = [] (juce::juce_wchar c) { return juce::String::charToString (c); };
    struct Case { const char* text; juce::String expected; };
    const Case cases[] = {
        { R"(["a\u0000b"])", "a" + ch (0xfffd) + "b" },       // JUCE ends a string at U+0000
        { R"(["\ud83c\udfb8"])", ch (0x1f3b8) },              // a pair is one character
        { R"(["\uD83C\uDFB8!"])", ch (0x1f3b8) + "!" },
        { R"(["x\ud83c"])", "x" + ch (0xfffd) },              // lone halves cannot be UTF-8
        { R"(["\udfb8x"])", ch (0xfffd) + "x" },
        { R"(["\ud83c\u0041"])", ch (0xfffd) + "A" },
        { R"(["\ud83c\ud83c\udfb8"])", ch (0xfffd) + ch (0x1f3b8) },
        { R"(["\\u0000"])", "\\u0000" },                      // an escaped backslash, then text
        { R"(["\\\u0000"])", "\\" + ch (0xfffd) },
        { R"(["\a"])", ch (7) },                              // JUCE's writer escapes U+0007 so
        { R"(["\u0007\u001f\t\/"])", ch (7) + ch (0x1f) + "\t/" },
        { R"(['it\'s'])", "it's" },
    };
    for (const auto& c : cases)
    {
        const auto value = firstOf (c.text);
        EXPECT_TRUE (value.isString()) << c.text;
        EXPECT_EQ (value.toString(), c.expected) << c.text;
    }

    // Whatever JUCE's writer writes reads back the same, beyond U+FFFF too (JUCE's own reader
    // splits those into halves).
    const auto text = juce::String::fromUTF8 ("bell\a q\" b\\ \xf0\x9f\x8e\x9b caf\xc3\xa9 \x01\x7f");
    auto* object = new juce::DynamicObject();
    object->setProperty ("t", text);
    const auto written = juce::JSON::toString (juce::var (object), true);
    juce::var back;
    ASSERT_TRUE (vornel::json::parse (written, back).wasOk());
    EXPECT_EQ (back["t"].toString(), text);
}

TEST (JsonReader, RefusesStrayMinusSignsRawControlsBadEscapesAndDeepNesting)
{
    struct Case { const char* what; juce::String text; };
    const Case cases[] = {
        { "a minus sign at the end", "{\"a\":-" },
        { "a minus sign before the closing bracket", "[-]" },
        { "a minus sign before a letter and long digits", "[-x" + juce::String (repeated ('9', 30)) + "]" },
        { "a minus sign before another one", "[--" + juce::String (repeated ('9', 30)) + "]" },
        { "a minus sign before a space", "[- 1]" },
        { "a raw line break in a string", "[\"a\nb\"]" },
        { "a raw tab in a string", "[\"a\tb\"]" },
        { "an escaped raw control character", "[\"a\\\x01\"]" },
        { "a \\u escape without four hex digits", "[\"\\u12\"]" },
        { "a second exponent after one that overflowed", "[1e-99999e-9223372036854775807]" },
        { "a second exponent after a long integer", "[" + juce::String (repeated ('6', 30)) + "e5e99999999999]" },
        { "65 levels", juce::String (repeated ('[', 65)) + juce::String (repeated (']', 65)) },
        { "100000 open brackets", juce::String (repeated ('[', 100000)) },
        { "deep objects", juce::String::repeatedString ("{\"a\":", 70) + "1" + juce::String (repeated ('}', 70)) },
    };
    for (const auto& c : cases)
    {
        EXPECT_TRUE (refused (c.text)) << c.what;
        EXPECT_TRUE (vornel::json::parseValue (c.text).isVoid()) << c.what;
    }
    EXPECT_TRUE (vornel::json::parseValue ("-").isVoid());

    // Bytes that are not UTF-8 are no characters, though JUCE's decoder makes ASCII of some:
    // 0xb5 alone is "5" to it, 0xc0 0xa2 a double quote.
    const auto raw = [] (const std::string& bytes) { return juce::String::fromUTF8 (bytes.data(), (int) bytes.size()); };
    const std::string strayFives (30, '\xb5');
    EXPECT_TRUE (vornel::json::parseValue (raw (strayFives)).isVoid());
    EXPECT_TRUE (refused (raw ("[" + strayFives + "]")));
    EXPECT_TRUE (refused (raw ("[\"\xc0\xa2," + repeated ('6', 120) + "]"))); // not a string, then a number
    std::string overlongBrackets;
    for (int i = 0; i < 100000; ++i)
        overlongBrackets += "\xc1\x9b"; // "[" to JUCE
    EXPECT_TRUE (refused (raw (overlongBrackets)));

    // In strings such bytes read as U+FFFD, one each: Latin-1, a surrogate in UTF-8's form,
    // and a value past U+10FFFF.
    juce::var strings;
    ASSERT_TRUE (vornel::json::parse (raw ("[\"caf\xe9\", \"\xed\xa0\xbd\xf4\x90\x80\x80ok\"]"), strings).wasOk());
    const auto replacement = juce::String::charToString (0xfffd);
    EXPECT_EQ (strings[0].toString(), "caf" + replacement);
    EXPECT_EQ (strings[1].toString(), juce::String::repeatedString (replacement, 7) + "ok");

    // The limit is inclusive, brackets in strings do not count, and callers may lower it.
    const auto nested = [] (int levels) { return juce::String (repeated ('[', (size_t) levels)) + juce::String (repeated (']', (size_t) levels)); };
    EXPECT_FALSE (refused (nested (64)));
    EXPECT_FALSE (refused ("[\"" + juce::String (repeated ('[', 1000)) + "\"]"));
    EXPECT_FALSE (refused (nested (32), 32));
    EXPECT_TRUE (refused (nested (33), 32));
}

TEST (JsonReader, ReadsEverythingElseExactlyAsJuceReadsIt)
{
    const char* const documents[] = {
        // the A/B state as the page writes it
        R"({"version":1,"activeSlot":"A","currentInstanceId":"vornelEQ_0001","instancesA":[{"id":"vornelEQ_0001","name":"Kick",)"
        R"("outputGain":-3.25,"bypassed":false,"characterMode":1,"bands":[{"id":4,"type":"Hi Cut","freq":8000,"gain":0,"q":0.707,)"
        R"("slope":"Wall","bypass":false,"solo":false,"routing":"Side","isActive":true,"dynamic":{"enabled":true,"auto":false,)"
        R"("threshold":-24.5,"range":-6,"attack":5,"release":100,"sidechainSource":"remote_vornelEQ_0002"}}]}],"instancesB":[]})",
        // a page message and a bus frame
        R"({"eventId":"__juce__invoke","payload":{"name":"setRemoteParameter","params":["vornelEQ_0002","band3_gain",-4.5],"resultId":1765650000123}})",
        R"({"v":1,"kind":"command","epoch":"e-17","targetId":"vornelEQ_0003","type":"set","payload":{"id":"band1_freq","value":1.0e3},"requestId":""})",
        // numbers JUCE reads without help: the largest int, 18 kept digits, four exponent digits
        R"([0, -0, 1, -1, 2147483647, -2147483648, 9223372036854775807, 123456789012345678, 0.1, -2.5E-300, 1e+0300, 1.7976931348623157e308,)"
        R"( 4.9e-324, 0.00000000000000001, 12345678.123456789, 1., 00012, 1e0009])",
        // strings, escapes and what JUCE tolerates beyond JSON
        "[\"caf\xc3\xa9\", \"\\u00e9\\u2028\\n\\r\\t\\b\\f\\\"\\\\\\/\", 'single \"quoted\"', \"\\x\", true, false, null]",
        "  {\"a\" : [ ] , \"b\" : { } }  ",
        "{\"a\":1} trailing text JUCE never reads",
        "[]",
        "",
        // text JUCE bends or refuses, safely
        "{not json", "[1,]", "{\"a\":1,}", "[1 2]", "42", "\"text\"", "{'key':1}", "[\"unterminated",
    };
    for (const char* document : documents)
    {
        const juce::String text = juce::String::fromUTF8 (document);
        juce::var ours, juces;
        const auto ourResult = vornel::json::parse (text, ours);
        const auto juceResult = juce::JSON::parse (text, juces);
        EXPECT_EQ (ourResult.wasOk(), juceResult.wasOk()) << document;
        if (juceResult.wasOk())
            EXPECT_EQ (describe (ours), describe (juces)) << document;
    }

    for (const char* value : { "42", "-1.5e3", "\"text\"", "'single'", "true", "null", "[1,{\"a\":2}]", "9223372036854775807", "nonsense" })
        EXPECT_EQ (describe (vornel::json::parseValue (value)), describe (juce::JSON::fromString (value))) << value;
}
