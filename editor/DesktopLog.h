#pragma once

#include <juce_core/juce_core.h>

namespace vornel
{
/** True when VORNELEQ_DIAGNOSTICS is set to a non-empty value other than "0". Read on every
    call, so a running host picks up a change of its environment. */
bool diagnosticsEnvironmentEnabled();

/** The user's desktop folder (created when missing) joined with the log's file name. */
juce::File getDesktopLogPath (const juce::String& fileName);

/** Appends text with CR LF line ends, first moving a log of 2 MiB or more to its "_previous"
    sibling. Without force nothing is written while diagnostics are off. */
void appendBoundedDesktopLog (const juce::String& fileName, const juce::String& text, bool force);

/** The last max(20, min(maxLines, 200)) lines of a desktop log, joined with "\n", read from at
    most its last 32 KiB. A line cut by that window is left out. Empty when the log does not
    exist; "<unable to read NAME>" when it cannot be opened. */
juce::String readDesktopLogTail (const juce::String& fileName, int maxLines);
} // namespace vornel
