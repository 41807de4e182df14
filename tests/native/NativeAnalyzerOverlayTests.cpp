// The native analyser overlay: where it sits and draws, when it runs, and what it paints, in
// pictures rendered off screen. No display needed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "editor/NativeAnalyzerGeometry.h"
#include "editor/NativeAnalyzerOverlay.h"
#include "editor/NativeAnalyzerSwitch.h"
#include "processor/PluginProcessor.h"
#include "tests/native/TestHelpers.h"

using namespace vornel::editor::overlay;
using namespace vornel::test;

class NativeAnalyzerOverlayTestAccess
{
public:
    static void setPaintEnabled (NativeAnalyzerOverlay& o, bool enabled) { o.setPaintEnabled (enabled); }

    static void setBins (NativeAnalyzerOverlay::AtomicBins& bins, const Bins& values)
    {
        for (size_t i = 0; i < bins.size(); ++i)
            bins[i].store (values[i]);
    }

    static NativeAnalyzerOverlay::AtomicBins& post (NativeAnalyzerOverlay& o) { return o.postBins; }
    static NativeAnalyzerOverlay::AtomicBins& pre (NativeAnalyzerOverlay& o) { return o.preBins; }
    static NativeAnalyzerOverlay::AtomicBins& routedPre (NativeAnalyzerOverlay& o) { return o.routedPreBins; }
};

namespace
{
using Access = NativeAnalyzerOverlayTestAccess;

Bins filled (float value)
{
    Bins b {};
    b.fill (value);
    return b;
}

// An overlay that paints: enabled and visually active, at the given size.
struct PaintingOverlay
{
    VornelEQAudioProcessor processor;
    NativeAnalyzerOverlay overlay { processor };

    explicit PaintingOverlay (juce::Rectangle<int> bounds)
    {
        overlay.setBounds (bounds);
        Access::setPaintEnabled (overlay, true);
        overlay.setVisualActive (true);
    }

    juce::Image render()
    {
        juce::Image image (juce::Image::ARGB, juce::jmax (1, overlay.getWidth()), juce::jmax (1, overlay.getHeight()), true);
        juce::Graphics g (image);
        overlay.paint (g);
        return image;
    }
};

void expectNear (juce::Rectangle<float> actual, juce::Rectangle<float> expected)
{
    EXPECT_NEAR (actual.getX(), expected.getX(), 1e-3f) << actual.toString();
    EXPECT_NEAR (actual.getY(), expected.getY(), 1e-3f) << actual.toString();
    EXPECT_NEAR (actual.getWidth(), expected.getWidth(), 1e-3f) << actual.toString();
    EXPECT_NEAR (actual.getHeight(), expected.getHeight(), 1e-3f) << actual.toString();
}

int countPaintedPixels (const juce::Image& image)
{
    int painted = 0;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            painted += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
    return painted;
}
} // namespace

TEST (NativeAnalyzerOverlay, SitsOverTheGraphInsideTheEditorsInsets)
{
    // 14 px either side; the top inset is a third of the height up to 58 px, the bottom one
    // half of it up to 158 px.
    struct Case { juce::Rectangle<int> editor, expected; };
    const Case cases[] = {
        { { 0, 0, 1078, 630 }, { 14, 58, 1050, 414 } },  // the default size: both insets at their caps
        { { 0, 0, 770, 450 }, { 14, 58, 742, 234 } },    // the smallest editor
        { { 0, 0, 2310, 1350 }, { 14, 58, 2282, 1134 } },
        { { 10, 20, 100, 90 }, { 24, 50, 72, 15 } },      // small: a third (30) and a half (45) of 90
        { { 0, 0, 29, 7 }, { 14, 2, 1, 2 } },             // integer thirds and halves
        { { 0, 0, 28, 7 }, { 14, 2, 0, 2 } },             // no width left at 28 px or less
        { { 0, 0, 10, 1 }, { 14, 0, 0, 1 } },
        { { 0, 0, 0, 0 }, { 14, 0, 0, 0 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.editor.toString());
        EXPECT_EQ (boundsOverGraph (c.editor), c.expected);
    }
}

TEST (NativeAnalyzerOverlay, PlacesEachBinAcrossThePlotAndItsLevelUpFromTheFloor)
{
    // Bounds 139 x 108 at (10, 20): the plot is 127 wide from x 16 and 100 high from y 24, so a
    // bin is one pixel, the floor (level 0) is at 24 + 92 and full scale (1) at 24 + 92 - 78.
    const SpectrumPlot plot ({ 10.0f, 20.0f, 139.0f, 108.0f });
    struct Case { int index; float value; float x, y; };
    const Case cases[] = {
        { 0, 0.5f, 16.0f, 77.0f },
        { 127, 0.5f, 143.0f, 77.0f },
        { 64, 1.0f, 80.0f, 38.0f },
        { 64, 0.0f, 80.0f, 116.0f },
        { 1, 0.25f, 17.0f, 96.5f },
        { 5, 1.5f, 21.0f, 38.0f },   // above full scale: held at the top
        { 5, -0.2f, 21.0f, 116.0f }, // below the floor: held at the floor
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE ("bin " + juce::String (c.index) + " at " + juce::String (c.value));
        const auto p = plot.point (c.index, c.value);
        EXPECT_NEAR (p.x, c.x, 1e-4f);
        EXPECT_NEAR (p.y, c.y, 1e-4f);
    }

    // Bounds smaller than the margins leave an empty plot at its corner, never a negative one.
    const SpectrumPlot tiny ({ 3.0f, 5.0f, 8.0f, 6.0f });
    EXPECT_EQ (tiny.width, 0.0f);
    EXPECT_EQ (tiny.height, 0.0f);
    EXPECT_EQ (tiny.point (127, 1.0f), juce::Point<float> (9.0f, 9.0f));
}

TEST (NativeAnalyzerOverlay, TheFillRunsUnderTheLineDownToThePlotsBottom)
{
    const SpectrumPlot plot ({ 10.0f, 20.0f, 139.0f, 108.0f }); // as above: bottom edge at y 124
    Bins ramp {};
    for (int i = 0; i < numBins; ++i)
        ramp[(size_t) i] = (float) i / 127.0f; // from the floor (116) at x 16 to full scale (38) at x 143

    const auto line = spectrumLine (plot, ramp);
    expectNear (line.getBounds(), { 16.0f, 38.0f, 127.0f, 78.0f });

    const auto fill = spectrumFill (plot, ramp);
    expectNear (fill.getBounds(), { 16.0f, 38.0f, 127.0f, 86.0f });
    struct Case { float x, y; bool inside; };
    const Case cases[] = {
        { 80.0f, 120.0f, true },   // between the floor and the bottom edge
        { 80.0f, 80.0f, true },    // just under the line (77 at x 80)
        { 80.0f, 74.0f, false },   // just over it
        { 140.0f, 42.0f, true },   // under the top end
        { 20.0f, 110.0f, false },  // over the line's low end (about 113.5 at x 20)
        { 12.0f, 120.0f, false },  // left of the plot
        { 80.0f, 126.0f, false },  // below the bottom edge
    };
    for (const auto& c : cases)
        EXPECT_EQ (fill.contains (c.x, c.y), c.inside) << c.x << ", " << c.y;
}

TEST (NativeAnalyzerOverlay, OnlyALevelAboveTheSilenceThresholdCounts)
{
    struct Case { const char* what; int index; float value; bool visible; };
    const Case cases[] = {
        { "all zero", 0, 0.0f, false },
        { "at the threshold", 64, 0.004f, false },
        { "just above it, in the last bin", 127, 0.0041f, true },
        { "a full-scale bin", 3, 1.0f, true },
        { "negative", 3, -1.0f, false },
    };
    for (const auto& c : cases)
    {
        Bins b {};
        b[(size_t) c.index] = c.value;
        EXPECT_EQ (hasVisibleLevel (b), c.visible) << c.what;
    }
}

TEST (NativeAnalyzerOverlay, StaysHiddenWithItsTimerStoppedUnlessPaintingIsEnabled)
{
    VornelEQAudioProcessor processor;
    NativeAnalyzerOverlay overlay (processor);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isPaintEnabled());
    EXPECT_FALSE (overlay.isOpenGLAttached());
    // It never takes the page's clicks.
    bool clicksSelf = true, clicksChildren = true;
    overlay.getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf);
    EXPECT_FALSE (clicksChildren);
    EXPECT_FALSE (overlay.isOpaque());

    overlay.setVisualActive (true);
    EXPECT_FALSE (overlay.isVisualActive());
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_FALSE (overlay.isTimerRunning());

    Access::setPaintEnabled (overlay, true);
    struct Step { bool active; bool paint; bool running; };
    const Step steps[] = {
        { true, true, true },
        { true, true, true }, // again: nothing changes
        { false, true, false },
        { true, true, true },
        { true, false, false }, // painting switched off while active stops it
        { true, false, false },
    };
    int n = 0;
    for (const auto& s : steps)
    {
        SCOPED_TRACE ("step " + juce::String (n++));
        if (! s.paint)
            Access::setPaintEnabled (overlay, false);
        overlay.setVisualActive (s.active);
        EXPECT_EQ (overlay.isVisualActive(), s.running);
        EXPECT_EQ (overlay.isVisible(), s.running);
        EXPECT_EQ (overlay.isTimerRunning(), s.running);
        if (s.running)
        {
            EXPECT_EQ (overlay.getTimerInterval(), 33); // 30 Hz
        }
    }
}

TEST (NativeAnalyzerOverlay, TheEnvironmentEnablesPaintingOnlyInABuildWithTheExperiment)
{
    const char* saved = std::getenv ("VORNELEQ_NATIVE_OVERLAY_PAINT");
    const std::string savedValue = saved != nullptr ? saved : "";
    VornelEQAudioProcessor processor;

    setenv ("VORNELEQ_NATIVE_OVERLAY_PAINT", "1", 1);
    EXPECT_EQ (NativeAnalyzerOverlay (processor).isPaintEnabled(), vornel::editor::nativeAnalyzerExperimentEnabled);
    setenv ("VORNELEQ_NATIVE_OVERLAY_PAINT", "0", 1);
    EXPECT_FALSE (NativeAnalyzerOverlay (processor).isPaintEnabled());

    if (saved != nullptr)
        setenv ("VORNELEQ_NATIVE_OVERLAY_PAINT", savedValue.c_str(), 1);
    else
        unsetenv ("VORNELEQ_NATIVE_OVERLAY_PAINT");
}

TEST (NativeAnalyzerOverlay, PaintsATintAndEachCurveWithLevelInItsOwnColour)
{
    // 200 x 128 px: the plot is 188 x 120 from (6, 4), so level 0.5 puts the line (2 px wide)
    // at y 4 + 110.4 - 46.8 = 67.6, across row 67; the background tint (cyan at alpha 10/255)
    // fills the rounded rectangle 1 px inside the bounds.
    constexpr int lineRow = 67, middle = 100;
    struct Case { const char* curve; NativeAnalyzerOverlay::AtomicBins& (*bins) (NativeAnalyzerOverlay&); juce::Colour colour; float lineAlpha; };
    const Case cases[] = {
        { "pre-EQ", Access::pre, juce::Colour (203, 213, 225), 0.34f },
        { "routed pre-EQ", Access::routedPre, juce::Colour (248, 250, 252), 0.28f },
        { "post-EQ", Access::post, juce::Colour (0, 200, 232), 0.58f },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.curve);
        PaintingOverlay o ({ 0, 0, 200, 128 });

        // Silent (every bin at or under 0.004): only the tint.
        Access::setBins (c.bins (o.overlay), filled (0.004f));
        auto image = o.render();
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);      // outside the rounded corner
        EXPECT_EQ (image.getPixelAt (middle, 0).getAlpha(), 0); // the 1 px margin
        for (int y : { 1, 30, lineRow, 100, 126 })
        {
            const auto tint = image.getPixelAt (middle, y);
            EXPECT_NEAR (tint.getAlpha(), 10, 1) << "row " << y;
            EXPECT_LE (tint.getRed(), 2) << "row " << y; // premultiplied cyan at alpha 10: (0, 8, 9)
        }

        // At level 0.5 the line crosses the middle at its row, in the curve's colour: the line
        // and its glow over the gradient fill, well above the tint.
        Access::setBins (c.bins (o.overlay), filled (0.5f));
        image = o.render();
        const auto line = image.getPixelAt (middle, lineRow); // unpremultiplied
        EXPECT_GT (line.getAlpha(), (int) (c.lineAlpha * 255 * 0.9f)) << line.toString();
        EXPECT_NEAR (line.getRed(), c.colour.getRed(), 20) << line.toString();
        EXPECT_NEAR (line.getGreen(), c.colour.getGreen(), 20) << line.toString();
        EXPECT_NEAR (line.getBlue(), c.colour.getBlue(), 20) << line.toString();
        // Well above the line only the tint is left; below it the fill adds to it.
        EXPECT_NEAR (image.getPixelAt (middle, lineRow - 12).getAlpha(), 10, 1);
        EXPECT_GT (image.getPixelAt (middle, lineRow + 12).getAlpha(), 12);
    }
}

TEST (NativeAnalyzerOverlay, PaintsNothingWhenInactiveOrSmallerThan16Pixels)
{
    struct Case { const char* what; juce::Rectangle<int> bounds; bool active; bool paints; };
    const Case cases[] = {
        { "15 px high", { 0, 0, 200, 15 }, true, false },
        { "15 px wide", { 0, 0, 15, 200 }, true, false },
        { "16 x 16", { 0, 0, 16, 16 }, true, true },
        { "inactive", { 0, 0, 200, 128 }, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        PaintingOverlay o (c.bounds);
        Access::setBins (Access::post (o.overlay), filled (0.5f));
        Access::setBins (Access::pre (o.overlay), filled (0.5f));
        o.overlay.setVisualActive (c.active);
        const int painted = countPaintedPixels (o.render());
        if (c.paints)
            EXPECT_GT (painted, 0);
        else
            EXPECT_EQ (painted, 0);
    }
}

TEST (NativeAnalyzerOverlay, ItsTimerAnalysesTheProcessorsAudioAndPaintsIt)
{
    PaintingOverlay o ({ 0, 0, 400, 200 });
    o.processor.prepareToPlay (48000.0, 512);

    // The first tick asks the processor to capture; the audio that follows is captured.
    o.overlay.timerCallback();
    auto tone = makeSine (48000.0, 48000, 1000.0, { 0.5, 0.5 });
    processInBlocks (o.processor, tone, 512);
    std::this_thread::sleep_for (std::chrono::milliseconds (30)); // past the analysis interval
    o.overlay.timerCallback();

    // The post-EQ bins now hold the tone, and the image shows the cyan curve rising to it.
    int loudest = 0;
    float level = 0.0f;
    auto& post = Access::post (o.overlay);
    for (int i = 0; i < numBins; ++i)
        if (post[(size_t) i].load() > level)
            level = post[(size_t) (loudest = i)].load();
    EXPECT_GT (level, 0.5f);
    const double hz = vornel::analysis::getDisplayBinTables().centre[(size_t) loudest];
    EXPECT_NEAR (std::log2 (hz / 1000.0), 0.0, 0.1) << hz << " Hz";

    const auto image = o.render();
    const auto peak = SpectrumPlot (o.overlay.getLocalBounds().toFloat()).point (loudest, level);
    const auto atPeak = image.getPixelAt (juce::roundToInt (peak.x), juce::roundToInt (peak.y));
    EXPECT_GT (atPeak.getAlpha(), 128) << atPeak.toString();
    EXPECT_GT (atPeak.getBlue(), atPeak.getRed() + 64) << atPeak.toString();
}
