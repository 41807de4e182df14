#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include <juce_graphics/juce_graphics.h>

namespace vornel::test
{
// Whether a pixel is a colour, channel by channel within a tolerance; says what it saw.
inline ::testing::AssertionResult colourNear (juce::Colour seen, int r, int g, int b, int tolerance = 2)
{
    if (std::abs (seen.getRed() - r) <= tolerance && std::abs (seen.getGreen() - g) <= tolerance && std::abs (seen.getBlue() - b) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "saw (" << (int) seen.getRed() << ", " << (int) seen.getGreen() << ", " << (int) seen.getBlue()
                                         << "), wanted (" << r << ", " << g << ", " << b << ")";
}
} // namespace vornel::test
