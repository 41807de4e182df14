#include "bus/JsonReader.h"
#include "platform/Utf8Sequence.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

namespace vornel::json
{
namespace
{
bool isDigit (char c)
{
    return c >= '0' && c <= '9';
}

std::string_view withoutLeadingZeros (std::string_view digits)
{
    const auto first = digits.find_first_not_of ('0');
    return first == std::string_view::npos ? std::string_view() : digits.substr (first);
}

// A number as JUCE's parser takes it in, from its first digit (the parser reads a minus sign
// apart): digits, and on its double path a fraction and an exponent with at least one digit.
struct NumberToken
{
    std::string_view integer, fraction, exponent; // digits only
    bool negativeExponent = false;
    bool doublePath = false; // a '.', 'e' or 'E' follows the integer digits
    size_t length = 0;
};

NumberToken readNumberToken (std::string_view text)
{
    NumberToken token;
    size_t i = 0;
    while (i < text.size() && isDigit (text[i]))
        ++i;
    token.integer = text.substr (0, i);
    token.doublePath = i < text.size() && (text[i] == '.' || text[i] == 'e' || text[i] == 'E');

    if (i < text.size() && text[i] == '.')
    {
        const auto start = ++i;
        while (i < text.size() && isDigit (text[i]))
            ++i;
        token.fraction = text.substr (start, i - start);
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E'))
    {
        auto j = i + 1;
        bool negative = false;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            negative = text[j++] == '-';
        const auto start = j;
        while (j < text.size() && isDigit (text[j]))
            ++j;
        // Without digits the 'e' is not part of the number (the parser then stops at it).
        if (j > start)
        {
            token.exponent = text.substr (start, j - start);
            token.negativeExponent = negative;
            i = j;
        }
    }
    token.length = i;
    return token;
}

// JUCE accumulates the integer digits in an int64 before it looks for a fraction, the exponent
// in an int, and hands its double conversion only the first 18 digits (a fraction's leading
// zeros among them).
bool juceReadsExactly (const NumberToken& token)
{
    constexpr std::string_view int64Max = "9223372036854775807";
    constexpr size_t keptDigits = 18, safeExponentDigits = 4;

    const auto integer = withoutLeadingZeros (token.integer);
    if (integer.size() > int64Max.size() || (integer.size() == int64Max.size() && integer > int64Max))
        return false;
    if (! token.doublePath)
        return true;
    return withoutLeadingZeros (token.exponent).size() <= safeExponentDigits
        && integer.size() + token.fraction.size() <= keptDigits;
}

// Every rewritten number ends in an exponent, as the token it stands for may have: JUCE reads
// one exponent, and an "e" that followed the token must stay outside the number.
constexpr const char* infinityText = "1e999"; // beyond the double range: JUCE reads Infinity
constexpr const char* zeroText = "0.0e0";

// The token's value, correctly rounded, written so that JUCE takes its double path and reads
// it back exactly: one integer digit, at most 16 more and a three-digit exponent at most.
std::string asReadableDouble (const NumberToken& token)
{
    // value = digits × 10^scale, with no leading or trailing zeros in digits.
    std::string digits;
    digits.reserve (token.integer.size() + token.fraction.size());
    digits.append (token.integer).append (token.fraction);
    const auto first = digits.find_first_not_of ('0');
    if (first == std::string::npos)
        return zeroText;
    const auto last = digits.find_last_not_of ('0');

    constexpr long long exponentCeiling = 1'000'000'000'000'000LL; // far past any double, no overflow
    long long exponent = 0;
    for (const char c : token.exponent)
        exponent = std::min (exponent * 10 + (c - '0'), exponentCeiling);
    long long scale = (token.negativeExponent ? -exponent : exponent) - (long long) token.fraction.size()
                    + (long long) (digits.size() - 1 - last);
    digits = digits.substr (first, last + 1 - first);

    // The value lies in [10^(magnitude - 1), 10^magnitude).
    const long long magnitude = (long long) digits.size() + scale;
    if (magnitude > 310)
        return infinityText;
    if (magnitude < -330)
        return zeroText;

    // Rounding to a double never depends on more than 767 significant digits; past those only
    // whether anything non-zero follows counts, which a final 1 keeps.
    constexpr size_t keptSignificantDigits = 800;
    if (digits.size() > keptSignificantDigits)
    {
        scale += (long long) (digits.size() - keptSignificantDigits);
        digits.resize (keptSignificantDigits);
        digits.back() = '1';
    }
    digits += 'e' + std::to_string (scale);

    double value = 0.0;
    const auto [end, error] = std::from_chars (digits.data(), digits.data() + digits.size(), value);
    if (error == std::errc::result_out_of_range || ! std::isfinite (value))
        return magnitude > 0 ? infinityText : zeroText;
    if (error != std::errc() || end != digits.data() + digits.size())
        return zeroText; // cannot happen: digits and an exponent

    char text[32];
    const auto written = std::to_chars (text, text + sizeof (text), value, std::chars_format::scientific);
    return std::string (text, written.ptr);
}

// The UTF-16 unit of the "\uXXXX" escape at text[at] (its backslash), or -1 when there is none.
int unicodeEscapeAt (std::string_view text, size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return -1;
    int unit = 0;
    for (size_t i = at + 2; i < at + 6; ++i)
    {
        const int digit = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) text[i]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

bool isHighSurrogate (int unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool isLowSurrogate (int unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

std::string utf8Of (juce::juce_wchar character)
{
    char bytes[8] = {};
    juce::CharPointer_UTF8 (bytes).write (character);
    return bytes;
}

// JUCE's decoder reads what is not UTF-8 as it comes: a stray continuation byte or an overlong
// form may decode to a digit, a quote or a bracket that a scan of the bytes never sees. So each
// byte outside a well-formed sequence becomes U+FFFD first, as a browser's decoder does, and
// from then on every ASCII character the parser reads is an ASCII byte the scan reads.
std::string_view asWellFormedUtf8 (std::string_view text, std::string& storage)
{
    size_t i = 0;
    while (i < text.size())
    {
        const auto n = vornel::wellFormedUtf8SequenceAt (text, i);
        if (n == 0)
            break;
        i += n;
    }
    if (i == text.size())
        return text;

    storage.reserve (text.size() + 64);
    storage.append (text.substr (0, i));
    while (i < text.size())
    {
        const auto n = vornel::wellFormedUtf8SequenceAt (text, i);
        if (n == 0)
        {
            storage += "\xef\xbf\xbd";
            ++i;
        }
        else
        {
            storage.append (text.substr (i, n));
            i += n;
        }
    }
    return storage;
}

// The text as JUCE's parser may safely be given it, in `readable`: the same string unless
// something had to change. The scan reads each character the way the parser does up to the
// parser's first error, and the parser reads nothing past that, so what the scan rewrites or
// refuses is exactly what the parser would have reached.
juce::Result prepare (const juce::String& input, int maxDepth, juce::String& readable)
{
    std::string wellFormed;
    const auto text = asWellFormedUtf8 (std::string_view (input.toRawUTF8(), input.getNumBytesAsUTF8()), wellFormed);
    std::string rewritten;
    size_t copiedUpTo = 0;
    bool changed = ! wellFormed.empty();
    const auto replace = [&] (size_t from, size_t to, std::string_view with)
    {
        if (! std::exchange (changed, true))
            rewritten.reserve (text.size() + 16);
        rewritten.append (text.substr (copiedUpTo, from - copiedUpTo)).append (with);
        copiedUpTo = to;
    };

    int depth = 0;
    char quote = 0; // the open string's quote (JUCE takes single quotes too)
    for (size_t i = 0; i < text.size();)
    {
        const char c = text[i];
        if (quote != 0)
        {
            if ((unsigned char) c < 0x20)
                return juce::Result::fail ("a control character in a string");
            if (c == quote)
                quote = 0;
            if (c != '\\')
            {
                ++i;
                continue;
            }
            if (i + 1 < text.size() && (unsigned char) text[i + 1] < 0x20)
                return juce::Result::fail ("a control character in a string");
            if (i + 1 >= text.size() || text[i + 1] != 'u')
            {
                i += 2; // a lead byte's continuation bytes then pass as text
                continue;
            }

            const int unit = unicodeEscapeAt (text, i);
            if (unit < 0)
                return juce::Result::fail ("a \\u escape without four hex digits");
            if (isHighSurrogate (unit) && isLowSurrogate (unicodeEscapeAt (text, i + 6)))
            {
                const int low = unicodeEscapeAt (text, i + 6);
                replace (i, i + 12, utf8Of ((juce::juce_wchar) (0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00))));
                i += 12;
                continue;
            }
            // JUCE strings end at U+0000 and hold no surrogates.
            if (unit == 0 || isHighSurrogate (unit) || isLowSurrogate (unit))
                replace (i, i + 6, "\\ufffd");
            i += 6;
            continue;
        }

        if (c == '"' || c == '\'')
            quote = c;
        else if (c == '[' || c == '{')
        {
            if (++depth > maxDepth)
                return juce::Result::fail ("nested deeper than " + juce::String (maxDepth) + " levels");
        }
        else if (c == ']' || c == '}')
            --depth;
        else if (c == '-' && (i + 1 >= text.size() || ! isDigit (text[i + 1])))
            return juce::Result::fail ("a minus sign without a digit after it");
        else if (isDigit (c))
        {
            const auto token = readNumberToken (text.substr (i));
            if (! juceReadsExactly (token))
                replace (i, i + token.length, asReadableDouble (token));
            i += token.length;
            continue;
        }
        ++i;
    }

    if (! changed)
    {
        readable = input;
        return juce::Result::ok();
    }
    rewritten.append (text.substr (copiedUpTo));
    readable = juce::String::fromUTF8 (rewritten.data(), (int) rewritten.size());
    return juce::Result::ok();
}
} // namespace

juce::Result parse (const juce::String& text, juce::var& result, int maxDepth)
{
    result = juce::var();
    juce::String readable;
    if (auto prepared = prepare (text, maxDepth, readable); prepared.failed())
        return prepared;
    return juce::JSON::parse (readable, result);
}

juce::var parse (const juce::String& text)
{
    juce::var result;
    parse (text, result);
    return result;
}

juce::var parseValue (const juce::String& text, int maxDepth)
{
    juce::String readable;
    if (prepare (text, maxDepth, readable).failed())
        return {};
    return juce::JSON::fromString (readable);
}
} // namespace vornel::json
