#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vornel::test
{
// The X server's picture of a screen area: what a user would see, foreign (embedded) windows
// included. Invalid when there is no display.
juce::Image grabScreen (juce::Rectangle<int> area);
} // namespace vornel::test
