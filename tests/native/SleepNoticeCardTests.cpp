// The notice card over a resting editor: its size and place in surfaces of many sizes, what
// counts as a press on it, and what it paints, in pictures rendered off screen.
#include <gtest/gtest.h>

#include "editor/SleepNoticeCard.h"
#include "tests/native/ColourNear.h"

using namespace vornel::editor::notice;

namespace
{
juce::Image render (int w, int h, juce::Colour background, juce::Rectangle<int> card, float opacity, float scale = 1.0f)
{
    juce::Image image (juce::Image::ARGB, juce::roundToInt ((float) w * scale), juce::roundToInt ((float) h * scale), false);
    image.clear (image.getBounds(), background);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    paintCard (g, card, opacity);
    return image;
}

} // namespace

TEST (SleepNoticeCard, PlaceInSurfacesOfManySizes)
{
    // Width = surface − 48, held to 260 … 344; each corner coordinate (surface − card) / 2
    // rounded half away from zero.
    struct Case
    {
        int surfaceW, surfaceH;
        juce::Rectangle<int> card;
    };
    const Case cases[] {
        { 200, 420, { -30, 181, 260, 58 } }, // too narrow: still 260, hanging over both sides
        { 330, 450, { 24, 196, 282, 58 } },  // in range: 24 either side
        { 308, 58, { 24, 0, 260, 58 } },     // just in range
        { 309, 100, { 24, 21, 261, 58 } },
        { 392, 100, { 24, 21, 344, 58 } },
        { 400, 300, { 28, 121, 344, 58 } }, // wide: 344
        { 1078, 630, { 367, 286, 344, 58 } },
        { 401, 451, { 29, 197, 344, 58 } }, // 28.5 → 29, 196.5 → 197
        { 265, 57, { 3, -1, 260, 58 } },    // 2.5 → 3, −0.5 → −1
        { 255, 59, { -3, 1, 260, 58 } },    // −2.5 → −3, 0.5 → 1
        { 201, 0, { -30, -29, 260, 58 } },  // −29.5 → −30, −29 stays
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (cardWidthFor (c.surfaceW), c.card.getWidth()) << c.surfaceW;
        EXPECT_EQ (cardBounds (c.surfaceW, c.surfaceH), c.card) << c.surfaceW << "x" << c.surfaceH;
    }
}

TEST (SleepNoticeCard, PartsTopDown)
{
    // Laid out bottom-up in a 58-high card: dot at y 26 (6 high), title at y 29 (16 high),
    // subtitle at y 12 (14 high). Top-down, each top is 58 − y − height: 26, 13, 32.
    const auto parts = cardLayout (282);
    EXPECT_EQ (parts.dot, juce::Rectangle<int> (17, 26, 6, 6));
    EXPECT_EQ (parts.title, juce::Rectangle<int> (34, 13, 234, 16));
    EXPECT_EQ (parts.subtitle, juce::Rectangle<int> (34, 32, 234, 14));
    // The dot sits on the card's vertical middle, the title above the subtitle.
    EXPECT_EQ (parts.dot.getCentreY(), cardHeight / 2);
    EXPECT_LE (parts.title.getBottom(), parts.subtitle.getY());
}

TEST (SleepNoticeCard, PressesOnAndOffTheCard)
{
    // Surface 330 × 450: card from (24, 196) to (306, 254), right and bottom edges excluded.
    struct Case
    {
        juce::Point<int> p;
        bool onCard;
    };
    const Case cases[] {
        { { 165, 225 }, true }, { { 24, 196 }, true },  { { 305, 253 }, true }, { { 24, 253 }, true },
        { { 23, 200 }, false }, { { 306, 200 }, false }, { { 100, 195 }, false }, { { 100, 254 }, false },
        { { 0, 0 }, false },    { { -5, 225 }, false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isOnCard (330, 450, c.p), c.onCard) << c.p.toString();

    // A card wider than its surface: its part beyond the surface is no hit inside the surface
    // but the surface's whole middle is.
    EXPECT_TRUE (isOnCard (200, 420, { 0, 200 }));
    EXPECT_TRUE (isOnCard (200, 420, { 199, 200 }));
    EXPECT_FALSE (isOnCard (200, 420, { 100, 100 }));
}

TEST (SleepNoticeCard, PaintsItsColours)
{
    const auto card = cardBounds (400, 200); // (28, 71, 344, 58)
    const juce::Point<int> plain = card.getPosition() + juce::Point<int> (28, 29); // between dot and text
    const juce::Point<int> dot = card.getPosition() + juce::Point<int> (20, 29);

    // Over black: card 0.92 · (0.043, 0.067, 0.098) = (10.1, 15.7, 22.9). The dot, 0.95 · (0, 0.78,
    // 0.91) over that: (0.5, 189.7, 221.6). The hairline, 0.28 · (0.44, 0.54, 0.66) over the card:
    // (38.7, 49.9, 63.7).
    const auto onBlack = render (400, 200, juce::Colours::black, card, 1.0f);
    EXPECT_TRUE (vornel::test::colourNear (onBlack.getPixelAt (plain.x, plain.y), 10, 16, 23));
    EXPECT_TRUE (vornel::test::colourNear (onBlack.getPixelAt (dot.x, dot.y), 1, 190, 222));
    EXPECT_TRUE (vornel::test::colourNear (onBlack.getPixelAt (card.getCentreX(), card.getY()), 39, 50, 64));
    EXPECT_TRUE (vornel::test::colourNear (onBlack.getPixelAt (card.getCentreX(), card.getY() + 1), 10, 16, 23));

    // Over white the shadow shows through: 0.2 black under the card leaves 0.8, and the card
    // lets 0.08 of that through: 0.92 · (0.043, 0.067, 0.098) + 0.064 = (26.4, 32.0, 39.3). The
    // shadow falls below the card (2 down), fading out: just under the card's bottom edge it
    // is darker than just above its top edge, and well away it is gone.
    const auto onWhite = render (400, 200, juce::Colours::white, card, 1.0f);
    EXPECT_TRUE (vornel::test::colourNear (onWhite.getPixelAt (plain.x, plain.y), 26, 32, 39));
    const int below = onWhite.getPixelAt (card.getCentreX(), card.getBottom() + 1).getRed();
    const int above = onWhite.getPixelAt (card.getCentreX(), card.getY() - 2).getRed();
    EXPECT_LT (below, 250);
    EXPECT_LT (below, above);
    EXPECT_TRUE (vornel::test::colourNear (onWhite.getPixelAt (card.getCentreX(), card.getBottom() + 20), 255, 255, 255, 0));

    // Faded: half the card over black; nothing at all at 0.
    const auto half = render (400, 200, juce::Colours::black, card, 0.5f);
    EXPECT_TRUE (vornel::test::colourNear (half.getPixelAt (plain.x, plain.y), 5, 8, 11));
    const auto none = render (400, 200, juce::Colours::white, card, 0.0f);
    for (auto p : { plain, dot, juce::Point<int> (card.getCentreX(), card.getBottom() + 1) })
        EXPECT_TRUE (vornel::test::colourNear (none.getPixelAt (p.x, p.y), 255, 255, 255, 0));
}

TEST (SleepNoticeCard, HairlineIsOneDevicePixel)
{
    // At twice the resolution the border covers the first device row only.
    const auto card = cardBounds (400, 200);
    const auto image = render (400, 200, juce::Colours::black, card, 1.0f, 2.0f);
    const int x = card.getCentreX() * 2;
    EXPECT_TRUE (vornel::test::colourNear (image.getPixelAt (x, card.getY() * 2), 39, 50, 64));
    EXPECT_TRUE (vornel::test::colourNear (image.getPixelAt (x, card.getY() * 2 + 1), 10, 16, 23));
}

TEST (SleepNoticeCard, TextStaysInItsBoxes)
{
    // The title is longer than the narrowest card's text box: it is cut short there, never
    // spilling past the box. Title pixels are light (0.85, 0.89, 0.93); the card is dark.
    for (int width : { minimumCardWidth, maximumCardWidth })
    {
        const juce::Rectangle<int> card (10, 10, width, cardHeight);
        const auto image = render (width + 20, cardHeight + 20, juce::Colours::black, card, 1.0f);
        const auto parts = cardLayout (width);
        auto lightPixels = [&] (juce::Rectangle<int> area) {
            int count = 0;
            for (int y = area.getY(); y < area.getBottom(); ++y)
                for (int x = area.getX(); x < area.getRight(); ++x)
                    if (image.getPixelAt (x, y).getBrightness() > 0.5f)
                        ++count;
            return count;
        };
        const auto title = parts.title + card.getPosition();
        const auto subtitle = parts.subtitle + card.getPosition();
        EXPECT_GT (lightPixels (title), 40) << width;
        EXPECT_GT (lightPixels (subtitle), 20) << width;
        // From the text boxes' right edge to just inside the card's border.
        const auto rightOfText = juce::Rectangle<int>::leftTopRightBottom (title.getRight(), title.getY(), card.getRight() - 1, subtitle.getBottom());
        EXPECT_EQ (lightPixels (rightOfText), 0) << width;
    }
}
