#pragma once

// The small card over a resting editor's frozen page that says the audio carries on and how to
// resume. Where it sits and what it paints, as plain functions of the surface it covers.
#include <juce_graphics/juce_graphics.h>

namespace vornel::editor::notice
{
constexpr int cardHeight = 58;
constexpr int minimumCardWidth = 260;
constexpr int maximumCardWidth = 344;
/** What the card leaves free of the surface's width, both sides together. */
constexpr int surfaceMargin = 48;

inline constexpr const char* titleText = "Vornel EQ stays active in the background";
inline constexpr const char* subtitleText = "Click anywhere to resume editing.";

/** The card's width for a surface this wide. */
int cardWidthFor (int surfaceWidth);

/** The card in the coordinates of a surface of this size: centred, each coordinate of its
    top-left corner rounded half away from zero (a clamped card may start left of or above
    the surface). */
juce::Rectangle<int> cardBounds (int surfaceWidth, int surfaceHeight);

/** Whether a point of the surface lies on the card (its left and top edges included, its right
    and bottom edges not; the rounded corners count as card). */
bool isOnCard (int surfaceWidth, int surfaceHeight, juce::Point<int> point);

/** The parts of a card of this width, relative to its top-left corner. */
struct CardLayout
{
    juce::Rectangle<int> dot, title, subtitle;
};

CardLayout cardLayout (int cardWidth);

/** The card with its shadow, at `card` (from cardBounds), faded to `opacity` (0 … 1). */
void paintCard (juce::Graphics& g, juce::Rectangle<int> card, float opacity);
} // namespace vornel::editor::notice
