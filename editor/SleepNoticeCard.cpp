#include "editor/SleepNoticeCard.h"

#include <cmath>
#include <initializer_list>

namespace vornel::editor::notice
{
namespace
{
constexpr float cornerRadius = 12.0f;

juce::Colour srgb (float r, float g, float b, float a = 1.0f)
{
    return juce::Colour::fromFloatRGBA (r, g, b, a);
}

int roundHalfAwayFromZero (double v)
{
    return (int) std::round (v);
}

// The platform's sans-serif family (the one the page falls back to as well) in the first of
// the wanted weights that the family has; its regular face when it has none of them.
juce::Font uiFont (float points, std::initializer_list<const char*> wantedStyles)
{
    const juce::Font base;
    const auto family = base.getTypefacePtr() != nullptr ? base.getTypefacePtr()->getName() : base.getTypefaceName();
    const auto styles = juce::Font::findAllTypefaceStyles (family);
    for (const char* style : wantedStyles)
        if (styles.contains (style, true))
            return juce::Font (family, style, 10.0f).withPointHeight (points);
    return juce::Font (family, 10.0f, juce::Font::plain).withPointHeight (points);
}

juce::Font titleFont()
{
    // Semibold, or bold where the family stops short of it: a regular title would not lead.
    return uiFont (11.0f, { "SemiBold", "Semibold", "Semi Bold", "DemiBold", "Demi Bold", "Demi", "Bold" });
}

juce::Font subtitleFont()
{
    return uiFont (9.5f, { "Medium" });
}
} // namespace

int cardWidthFor (int surfaceWidth)
{
    return juce::jlimit (minimumCardWidth, maximumCardWidth, surfaceWidth - surfaceMargin);
}

juce::Rectangle<int> cardBounds (int surfaceWidth, int surfaceHeight)
{
    const int width = cardWidthFor (surfaceWidth);
    return { roundHalfAwayFromZero ((surfaceWidth - width) / 2.0), roundHalfAwayFromZero ((surfaceHeight - cardHeight) / 2.0), width,
             cardHeight };
}

bool isOnCard (int surfaceWidth, int surfaceHeight, juce::Point<int> point)
{
    return cardBounds (surfaceWidth, surfaceHeight).contains (point);
}

CardLayout cardLayout (int cardWidth)
{
    // Top-down: the dot sits on the card's vertical middle, the title above the subtitle.
    const int textWidth = cardWidth - 48;
    return { { 17, 26, 6, 6 }, { 34, 13, textWidth, 16 }, { 34, 32, textWidth, 14 } };
}

void paintCard (juce::Graphics& g, juce::Rectangle<int> card, float opacity)
{
    if (opacity <= 0.0f || card.isEmpty())
        return;

    const juce::Graphics::ScopedSaveState saved (g);
    const bool fading = opacity < 1.0f;
    if (fading)
        g.beginTransparencyLayer (opacity);

    const auto area = card.toFloat();
    juce::Path shape;
    shape.addRoundedRectangle (area, cornerRadius);

    juce::DropShadow (juce::Colours::black.withAlpha (0.2f), 8, { 0, 2 }).drawForPath (g, shape);
    g.setColour (srgb (0.043f, 0.067f, 0.098f, 0.92f));
    g.fillPath (shape);

    // A hairline of one device pixel, inside the card's edge.
    const float hairline = 1.0f / juce::jmax (1.0f, g.getInternalContext().getPhysicalPixelScaleFactor());
    g.setColour (srgb (0.44f, 0.54f, 0.66f, 0.28f));
    g.drawRoundedRectangle (area.reduced (hairline * 0.5f), cornerRadius - hairline * 0.5f, hairline);

    const auto parts = cardLayout (card.getWidth());
    const auto origin = card.getPosition();

    g.setColour (srgb (0.0f, 0.78f, 0.91f, 0.95f));
    g.fillEllipse ((parts.dot + origin).toFloat());

    g.setColour (srgb (0.85f, 0.89f, 0.93f));
    g.setFont (titleFont());
    g.drawText (titleText, parts.title + origin, juce::Justification::topLeft, true);

    g.setColour (srgb (0.53f, 0.59f, 0.66f));
    g.setFont (subtitleFont());
    g.drawText (subtitleText, parts.subtitle + origin, juce::Justification::topLeft, true);

    if (fading)
        g.endTransparencyLayer();
}
} // namespace vornel::editor::notice
