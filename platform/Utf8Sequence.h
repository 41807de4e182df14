#pragma once

#include <cstddef>
#include <string_view>

namespace vornel
{
// The length of the well-formed UTF-8 sequence at text[at], or 0 when none starts there:
// Unicode's table of well-formed sequences, without overlong forms, surrogates or values past
// U+10FFFF. Text from a page or a peer is checked with this before JUCE decodes it, because
// JUCE reads malformed bytes as they come.
inline size_t wellFormedUtf8SequenceAt (std::string_view text, size_t at)
{
    const auto byte = [&] (size_t k) -> int { return at + k < text.size() ? (unsigned char) text[at + k] : 0; };
    const auto within = [] (int b, int lo, int hi) { return b >= lo && b <= hi; };
    const auto lead = byte (0);
    if (lead < 0x80)
        return 1;
    if (within (lead, 0xc2, 0xdf))
        return within (byte (1), 0x80, 0xbf) ? 2 : 0;
    if (within (lead, 0xe0, 0xef))
        return within (byte (1), lead == 0xe0 ? 0xa0 : 0x80, lead == 0xed ? 0x9f : 0xbf) && within (byte (2), 0x80, 0xbf) ? 3 : 0;
    if (within (lead, 0xf0, 0xf4))
        return within (byte (1), lead == 0xf0 ? 0x90 : 0x80, lead == 0xf4 ? 0x8f : 0xbf) && within (byte (2), 0x80, 0xbf)
                && within (byte (3), 0x80, 0xbf) ? 4 : 0;
    return 0;
}
} // namespace vornel
