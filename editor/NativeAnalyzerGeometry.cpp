#include "editor/NativeAnalyzerGeometry.h"

namespace vornel::editor::overlay
{
juce::Rectangle<int> boundsOverGraph (juce::Rectangle<int> editor)
{
    const int w = editor.getWidth(), h = editor.getHeight();
    const int topInset = juce::jmin (h / 3, 58);
    const int bottomInset = juce::jmin (h / 2, 158);
    return { editor.getX() + 14, editor.getY() + topInset, w > 28 ? w - 28 : 0, juce::jmax (0, h - topInset - bottomInset) };
}

SpectrumPlot::SpectrumPlot (juce::Rectangle<float> bounds)
    : left (bounds.getX() + 6.0f),
      top (bounds.getY() + 4.0f),
      width (juce::jmax (0.0f, bounds.getWidth() - 12.0f)),
      height (juce::jmax (0.0f, bounds.getHeight() - 8.0f))
{
}

juce::Point<float> SpectrumPlot::point (int index, float value) const
{
    // The floor sits a little above the bottom edge and full scale well below the top, so
    // that neither the fill's base nor a peak's glow is cut by the rounded frame.
    return { left + (float) index * width / (float) (numBins - 1),
             top + 0.92f * height - 0.78f * height * juce::jlimit (0.0f, 1.0f, value) };
}

bool hasVisibleLevel (const Bins& bins)
{
    for (float v : bins)
        if (v > silentLevel)
            return true;
    return false;
}

juce::Path spectrumLine (const SpectrumPlot& plot, const Bins& bins)
{
    juce::Path line;
    line.startNewSubPath (plot.point (0, bins[0]));
    for (int i = 1; i < numBins; ++i)
        line.lineTo (plot.point (i, bins[(size_t) i]));
    return line;
}

juce::Path spectrumFill (const SpectrumPlot& plot, const Bins& bins)
{
    juce::Path fill;
    fill.startNewSubPath (plot.left, plot.bottom());
    for (int i = 0; i < numBins; ++i)
        fill.lineTo (plot.point (i, bins[(size_t) i]));
    fill.lineTo (plot.right(), plot.bottom());
    fill.closeSubPath();
    return fill;
}
} // namespace vornel::editor::overlay
