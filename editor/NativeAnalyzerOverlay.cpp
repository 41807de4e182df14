/*
 * Paints three spectra natively over the page's graph. While the overlay is active, a 30 Hz timer
 * asks the processor for fresh spectra, copies its post, pre and routed-pre bins into the
 * overlay's own atomic arrays and repaints. Paint then reads those copies and draws each one as a
 * filled curve. The overlay is active only while both the paint switch and the caller's active
 * flag are set; clearing either one hides the component and stops the timer.
 */
#include "editor/NativeAnalyzerOverlay.h"

#include <cstdlib>

#include "editor/NativeAnalyzerSwitch.h"
#include "processor/PluginProcessor.h"

using namespace vornel::editor::overlay;

namespace
{
const juce::Colour cyan (0, 200, 232);
const juce::Colour slate (203, 213, 225);
const juce::Colour mist (248, 250, 252);

Bins load (const NativeAnalyzerOverlay::AtomicBins& bins)
{
    Bins values {};
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = bins[i].load (std::memory_order_relaxed);
    return values;
}

// Each bin is loaded on its own with relaxed order, so the copied bins are not guaranteed to come
// from a single analysis.
void copy (const VornelEQAudioProcessor::SpectrumBins& from, NativeAnalyzerOverlay::AtomicBins& to)
{
    for (size_t i = 0; i < to.size(); ++i)
        to[i].store (from[i].load (std::memory_order_relaxed), std::memory_order_relaxed);
}
} // namespace

NativeAnalyzerOverlay::NativeAnalyzerOverlay (VornelEQAudioProcessor& owner) : processor (owner)
{
    // It only shows; the page under it keeps every click.
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
    // This is allowed because paint clips itself to its bounds with reduceClipRegion.
    setPaintingIsUnclipped (true);
    setVisible (false);

    // Nothing in a shipped build paints it. A build with the experiment switched on lets a
    // tester, or a test, turn painting on for the process.
    if constexpr (vornel::editor::nativeAnalyzerExperimentEnabled)
        if (const char* paint = std::getenv ("VORNELEQ_NATIVE_OVERLAY_PAINT"); paint != nullptr && juce::String (paint) == "1")
            paintEnabled = true;
}

NativeAnalyzerOverlay::~NativeAnalyzerOverlay()
{
    // Stops the ticks before the members that the callback reads are destroyed.
    stopTimer();
}

void NativeAnalyzerOverlay::setPaintEnabled (bool enabled)
{
    paintEnabled = enabled;
    // Switching painting off also deactivates the overlay, which hides it and stops its timer.
    if (! enabled)
        setVisualActive (false);
}

void NativeAnalyzerOverlay::setVisualActive (bool active)
{
    active = active && paintEnabled;
    // After the paint switch is applied, an unchanged state returns early, so repeated calls do
    // not restart the timer.
    if (active == visualActive)
        return;
    visualActive = active;
    setVisible (active);
    if (active)
    {
        startTimerHz (30);
    }
    else
    {
        stopTimer();
        repaint();
    }
}

void NativeAnalyzerOverlay::timerCallback()
{
    if (! visualActive || ! paintEnabled)
        return;
    processor.requestSpectrumCapture (256);
    processor.runSpectrumAnalysisIfStale (25);
    copyBins();
    repaint();
}

void NativeAnalyzerOverlay::copyBins()
{
    copy (processor.getPostBins(), postBins);
    copy (processor.getPreBins(), preBins);
    copy (processor.getRoutedPreBins(), routedPreBins);
}

void NativeAnalyzerOverlay::paint (juce::Graphics& g)
{
    if (! visualActive || ! paintEnabled)
        return;
    const auto bounds = getLocalBounds();
    if (bounds.getWidth() < 16 || bounds.getHeight() < 16)
        return;

    juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (bounds);
    // An alpha of 10 out of 255, about 4%, gives the plot area a faint tint.
    g.setColour (cyan.withAlpha ((juce::uint8) 10));
    g.fillRoundedRectangle (bounds.toFloat().reduced (1.0f), 10.0f);

    // Back to front: the input, the selected band's share of it, then what leaves the EQ.
    drawSpectrumPath (g, preBins, slate, slate, 0.34f, 0.18f);
    drawSpectrumPath (g, routedPreBins, mist, mist, 0.28f, 0.12f);
    drawSpectrumPath (g, postBins, cyan, cyan, 0.58f, 0.24f);
}

void NativeAnalyzerOverlay::drawSpectrumPath (juce::Graphics& g, const AtomicBins& atomicBins, juce::Colour lineColour,
                                              juce::Colour fillColour, float lineAlpha, float fillAlpha) const
{
    const auto bins = load (atomicBins);
    if (! hasVisibleLevel (bins))
        return;

    const SpectrumPlot plot (getLocalBounds().toFloat());
    const float middle = plot.left + plot.width / 2.0f;
    // A vertical gradient: the full fill alpha at the plot's top fades to nothing at its bottom,
    // whatever the curve's height.
    g.setGradientFill (juce::ColourGradient (fillColour.withAlpha (fillAlpha), middle, plot.top, fillColour.withAlpha (0.0f), middle,
                                             plot.bottom(), false));
    g.fillPath (spectrumFill (plot, bins));

    const auto line = spectrumLine (plot, bins);
    g.setColour (lineColour.withAlpha (lineAlpha));
    g.strokePath (line, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    // A wider, fainter stroke drawn over the line as a glow: for the output curve the alpha is
    // 0.26 × 0.58 ≈ 0.15.
    g.setColour (lineColour.withAlpha (0.26f * lineAlpha));
    g.strokePath (line, juce::PathStrokeType (5.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
}
