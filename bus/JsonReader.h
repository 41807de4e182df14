#pragma once

#include <juce_core/juce_core.h>

// The one way native code reads JSON that came from outside the process: bus frames from other
// processes, the page's bridge messages and script results, and the A/B state inside a saved
// project. JUCE 7's parser does the reading, but only after a scan has taken away what it
// mishandles:
//
//  - bytes that are not UTF-8: its decoder reads a stray continuation byte or an overlong form
//    as whatever ASCII character its low bits make, a digit or a quote as likely as not. Each
//    byte outside a well-formed sequence reads as U+FFFD, as in a browser;
//  - numbers: its digit loop overflows a 64-bit integer past 9223372036854775807, its exponent
//    loop overflows an int past nine digits, and it keeps only 18 digits (counting the zeros
//    after "0."). Such a number is read as the double a browser's JSON.parse gives (Infinity
//    beyond the double range); every other number reads exactly as JUCE reads it, integers
//    within 64 bits staying integers;
//  - a minus sign without a digit right after it: the parser takes whatever follows as a digit
//    (so "-x" and many digits overflow too), and at the end of the text reads past it;
//  - nesting deeper than maxDepth (the parser recurses once per level);
//  - strings: "\u0000" (JUCE ends the string there and refuses the document) and lone
//    surrogate escapes read as U+FFFD, a surrogate pair's two escapes as the one character
//    (JUCE's writer escapes characters beyond U+FFFF that way, and its parser would keep two
//    halves that are not UTF-8); a raw control character in a string is refused, as
//    JSON.parse refuses it. JUCE's own escapes ("\a" from its writer) still read.
//
// Everything else, including what JUCE tolerates beyond JSON (single-quoted strings, leading
// zeros, text after the document), reads as JUCE reads it.
namespace vornel::json
{
/** Deep enough for any state or message we exchange (the A/B state is six levels deep). */
constexpr int defaultMaxDepth = 64;

/** A document (an object or an array), as juce::JSON::parse reads one. On failure the result
    is void and the Result says why. */
juce::Result parse (const juce::String& text, juce::var& result, int maxDepth = defaultMaxDepth);

/** The document, or void when the text is not one. */
juce::var parse (const juce::String& text);

/** Any one value, as juce::JSON::fromString reads one; void when the text is not readable. */
juce::var parseValue (const juce::String& text, int maxDepth = defaultMaxDepth);
} // namespace vornel::json
