/*
 * Turns untrusted bytes into text that is fit for a log. Both public functions walk their input
 * through forEachCharacter, which asks wellFormedUtf8SequenceAt how long a valid sequence at each
 * offset is and turns any byte that starts none into one U+FFFD. fromUtf8 re-encodes every
 * character it is given; singleLine also escapes control characters through shown and stops at a
 * byte budget, counting the input bytes it left out.
 */
#include "diagnostics/LogText.h"
#include "platform/Utf8Sequence.h"

#include <string>
#include <string_view>

namespace vornel::logtext
{
namespace
{
constexpr juce::juce_wchar replacementCharacter = 0xfffd;

// Calls visit (character, bytesOfInput) for each character; a byte outside a well-formed
// sequence is one U+FFFD. Stops when visit returns false.
template <typename Visit>
void forEachCharacter (std::string_view text, Visit&& visit)
{
    for (size_t i = 0; i < text.size();)
    {
        const auto n = vornel::wellFormedUtf8SequenceAt (text, i);
        // The character is decoded only where a whole well-formed sequence was found, so
        // getAndAdvance never reads past a cut-off one.
        const auto character = n == 0 ? replacementCharacter : juce::CharPointer_UTF8 (text.data() + i).getAndAdvance();
        // A bad byte advances exactly one byte: a window that starts on two continuation bytes
        // yields two U+FFFD, then the first whole character.
        const auto length = n == 0 ? (size_t) 1 : n;
        if (! visit (character, length))
            return;
        i += length;
    }
}

std::string utf8Of (juce::juce_wchar character)
{
    // A code point takes at most four bytes, and the zeroed rest ends the array where std::string
    // stops copying it.
    char bytes[8] = {};
    juce::CharPointer_UTF8 (bytes).write (character);
    return bytes;
}

std::string hex (juce::juce_wchar value, int digits)
{
    // Padding gives fixed widths: 0x1b with two digits becomes "1b", and 0x85 with four becomes
    // "0085".
    return juce::String::toHexString ((int) value).paddedLeft ('0', digits).toStdString();
}

std::string shown (juce::juce_wchar c)
{
    if (c == '\n')
        return "\\n";
    if (c == '\r')
        return "\\r";
    if ((c < 0x20 && c != '\t') || c == 0x7f)
        return "\\x" + hex (c, 2);
    // This catches the C1 controls such as 0x85, which some readers treat as a line break.
    if ((c >= 0x80 && c <= 0x9f) || c == 0x2028 || c == 0x2029)
        return "\\u" + hex (c, 4);
    return utf8Of (c);
}
} // namespace

juce::String fromUtf8 (const char* bytes, size_t size)
{
    std::string wellFormed;
    wellFormed.reserve (size);
    forEachCharacter (std::string_view (bytes, size), [&] (juce::juce_wchar c, size_t)
    {
        wellFormed += utf8Of (c);
        return true;
    });
    return juce::String::fromUTF8 (wellFormed.data(), (int) wellFormed.size());
}

juce::String singleLine (const juce::String& text, size_t maxBytes)
{
    const std::string_view input (text.toRawUTF8(), text.getNumBytesAsUTF8());
    std::string out;
    size_t consumed = 0;
    forEachCharacter (input, [&] (juce::juce_wchar c, size_t length)
    {
        const auto piece = shown (c);
        // Stopping before a piece that would overflow keeps every escape whole. For "abc\nd" with
        // maxBytes 4, the escaped newline needs 2 bytes after 3, so the scan stops there.
        if (out.size() + piece.size() > maxBytes)
            return false;
        out += piece;
        // This counts input bytes, not output bytes; in that example 3 of 5 are consumed, so the
        // suffix reports 2 more bytes.
        consumed += length;
        return true;
    });

    if (consumed < input.size())
        out += "\xe2\x80\xa6 [" + std::to_string (input.size() - consumed) + " more bytes]";
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}
} // namespace vornel::logtext
