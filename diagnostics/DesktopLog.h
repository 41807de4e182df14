#pragma once

#include <juce_core/juce_core.h>

// The plain-text logs on the user's desktop. Every log of the plug-in is written here, by the
// processor and the editor alike, whatever thread they write from.
namespace vornel
{
namespace logs
{
inline constexpr const char* bridge = "vorneleq_bridge.log";
inline constexpr const char* lifecycle = "vorneleq_lifecycle.log";
inline constexpr const char* crash = "vorneleq_crash.log";
inline constexpr const char* clicks = "vorneleq_clicks.log";

/** A log moves aside to its "_previous" sibling before it would grow past this. */
inline constexpr juce::int64 rotationBytes = 2 * 1024 * 1024;
/** How much of a log's end the tail reader looks at. */
inline constexpr juce::int64 tailWindowBytes = 32768;
} // namespace logs

/** True when VORNELEQ_DIAGNOSTICS is set to a non-empty value other than "0". Read on every
    call, so a running host picks up a change of its environment. */
bool diagnosticsEnabled();

/** The user's desktop folder (created when missing) joined with the log's file name. */
juce::File getDesktopLogPath (const juce::String& fileName);

/** Appends text with CR LF line ends, first moving a log of 2 MiB or more to its "_previous"
    sibling (replacing an older one). Without force nothing is written while diagnostics are
    off. Best effort: a failed move or write is ignored. */
void appendBoundedDesktopLog (const juce::String& fileName, const juce::String& text, bool force);

/** Appends text with CR LF line ends and never moves the log aside (the clicks log, which is
    only written while someone hunts a click). Best effort. */
void appendUnboundedDesktopLog (const juce::String& fileName, const juce::String& text);

/** The last max(20, min(maxLines, 200)) lines of a desktop log's last 32 KiB, joined with
    "\n"; every CR LF and every lone CR counts as a line break, and a line the window cuts
    shows from where the window starts. Empty when the log does not exist; "<unable to read
    NAME>" when it cannot be read. */
juce::String readDesktopLogTail (const juce::String& fileName, int maxLines);
} // namespace vornel
