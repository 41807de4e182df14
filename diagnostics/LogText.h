#pragma once

#include <cstddef>

#include <juce_core/juce_core.h>

// Text from outside the plug-in (the page, a log file another process wrote) made safe to show
// and to write into a line-based log.
namespace vornel::logtext
{
/** The bytes as text, each byte outside a well-formed UTF-8 sequence read as U+FFFD, as a
    browser's decoder reads it. A log's last 32 KiB may well start inside a character. */
juce::String fromUtf8 (const char* bytes, size_t size);

/** The text as one bounded piece of a log line: every control character but tab shown
    escaped ("\n", "\r", "\x1b", "\u0085", and the line and paragraph separators as "\u2028",
    "\u2029"), whatever is not well-formed UTF-8 as U+FFFD, and at most maxBytes of UTF-8,
    a longer text ending in "… [N more bytes]" (N counts the input's bytes left out). */
juce::String singleLine (const juce::String& text, size_t maxBytes);
} // namespace vornel::logtext
