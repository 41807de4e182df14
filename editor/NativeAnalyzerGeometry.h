#pragma once

// Where the native analyser overlay sits and where its curves run: plain arithmetic on
// rectangles, kept apart from the component so that it can be checked without a processor.
#include <array>

#include <juce_graphics/juce_graphics.h>

namespace vornel::editor::overlay
{
constexpr int numBins = 128;
using Bins = std::array<float, numBins>;

/** A curve is drawn only when some bin stands above this level: silence leaves no trace. */
constexpr float silentLevel = 0.004f;

/** The overlay's place in an editor of these bounds: over the page's graph, clear of its
    header and of the band dock below it. */
juce::Rectangle<int> boundsOverGraph (juce::Rectangle<int> editorBounds);

/** The plot inside the overlay's bounds, with its baseline and its full-scale height. */
struct SpectrumPlot
{
    float left = 0.0f, top = 0.0f, width = 0.0f, height = 0.0f;

    explicit SpectrumPlot (juce::Rectangle<float> bounds);

    float bottom() const { return top + height; }
    float right() const { return left + width; }
    /** Bin `index` (0 … 127) at level `value` (clamped to 0 … 1). */
    juce::Point<float> point (int index, float value) const;
};

bool hasVisibleLevel (const Bins& bins);

/** The line through the 128 points. */
juce::Path spectrumLine (const SpectrumPlot& plot, const Bins& bins);

/** The area under the line, closed along the plot's bottom edge. */
juce::Path spectrumFill (const SpectrumPlot& plot, const Bins& bins);
} // namespace vornel::editor::overlay
