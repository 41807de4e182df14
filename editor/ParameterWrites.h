#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vornel::editor
{
// The page's plain value on the parameter's grid and range, as 0-1 for the host.
float snapAndNormalise (const juce::RangedAudioParameter& parameter, float value);

// A page write: inside the page's open gesture, or as a one-shot gesture so hosts record one
// automation point.
void writeParameterFromPage (juce::RangedAudioParameter& parameter, float value, bool gestureOpen);
} // namespace vornel::editor
