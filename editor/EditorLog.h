#pragma once

#include <juce_core/juce_core.h>

class VornelEQAudioProcessor;

// Lines the editor writes to the desktop logs for the page and about its processor. Message
// thread.
namespace vornel::editor
{
/** The editor's line in the lifecycle log about its processor (only with diagnostics on). */
void appendLifecycleSnapshot (const juce::String& event, VornelEQAudioProcessor& processor);

/** One line of the bridge log (only with diagnostics on, unless forced). The lines quote ids
    the page sent, so the line is kept to one line of at most 4 KiB whatever the page sent. */
void appendBridgeLine (const juce::String& line, bool force);
} // namespace vornel::editor
