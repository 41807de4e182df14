// The screenshot reader on drawn pictures whose curve is known exactly: a log-frequency stage
// with a bell, parked handles on the flat line, a handle on the bell's top and cyan accents
// elsewhere, as the real page has them.
#include <gtest/gtest.h>

#include "tests/editor/GraphPixels.h"

#include <cmath>

using namespace vornel::test::graph;

namespace
{
const juce::Colour background (0xff0b0f16), curveColour (0xff00c8e8), parked (0xffcbd5e1);
constexpr int stageLeft = 60, stageRight = 860, flatRow = 200;

double xOf (double hz) { return stageLeft + (stageRight - stageLeft) * std::log10 (hz / 20.0) / 3.0; }

// A bell on the log axis, height px at its centre, half a octave of standard deviation.
double bellRow (double x, double centreHz, double height)
{
    const double hz = 20.0 * std::pow (1000.0, (x - stageLeft) / (stageRight - stageLeft));
    const double octaves = std::log2 (hz / centreHz);
    return flatRow - height * std::exp (-octaves * octaves / (2.0 * 0.25));
}

struct Picture
{
    double centreHz = 1000.0;
    double height = 60.0;
    bool handleOnTop = true;
};

juce::Image draw (const Picture& p)
{
    juce::Image image (juce::Image::RGB, 960, 420, true);
    juce::Graphics g (image);
    g.fillAll (background);

    // Page furniture in the accent colour: a short underline and a filled button.
    g.setColour (curveColour);
    g.fillRect (20, 20, 120, 2);
    g.fillRect (880, 300, 40, 24);

    juce::Path curve, fill;
    for (int x = stageLeft; x <= stageRight; ++x)
    {
        const auto y = (float) bellRow (x, p.centreHz, p.height);
        x == stageLeft ? curve.startNewSubPath ((float) x, y) : curve.lineTo ((float) x, y);
    }
    fill = curve;
    fill.lineTo ((float) stageRight, (float) flatRow);
    fill.lineTo ((float) stageLeft, (float) flatRow);
    fill.closeSubPath();
    g.setGradientFill (juce::ColourGradient (curveColour.withAlpha (0.3f), 0.0f, flatRow - (float) p.height, curveColour.withAlpha (0.0f), 0.0f,
                                             (float) flatRow, false));
    g.fillPath (fill);
    g.setColour (curveColour.withAlpha (0.85f));
    g.strokePath (curve, juce::PathStrokeType (2.55f));

    // Parked handles sit on the flat line, two of them half off the stage at its ends.
    g.setColour (parked);
    for (double hz : { 20.0, 63.0, 200.0, 6300.0, 20000.0 })
        g.fillEllipse ((float) xOf (hz) - 7.0f, flatRow - 7.0f, 14.0f, 14.0f);
    if (p.handleOnTop)
    {
        g.setColour (juce::Colour (0xfff87171));
        const double x = xOf (p.centreHz);
        g.fillEllipse ((float) x - 8.0f, (float) bellRow (x, p.centreHz, p.height) - 8.0f, 16.0f, 16.0f);
    }
    return image;
}

double octavesBetween (double a, double b) { return std::abs (std::log2 (a / b)); }
} // namespace

TEST (GraphPixels, FindsTheCurvesEndsFlatLineAndBellCentreOnALogAxis)
{
    struct Case { const char* name; Picture picture; };
    const Case cases[] = {
        { "a bell at 1 kHz under its handle", { 1000.0, 60.0, true } },
        { "a bell at 1 kHz, nothing on it", { 1000.0, 60.0, false } },
        { "a low bell at 80 Hz", { 80.0, 40.0, true } },
        { "a high bell at 8 kHz", { 8000.0, 90.0, true } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto trace = traceCurve (draw (c.picture));
        ASSERT_TRUE (trace.found());
        // The handles at 20 Hz and 20 kHz hide the last few columns at each end.
        EXPECT_NEAR (trace.left, stageLeft, 8);
        EXPECT_NEAR (trace.right, stageRight, 8);
        EXPECT_NEAR (trace.flatY, flatRow, 1);
        EXPECT_LT (octavesBetween (trace.frequencyAt (trace.peakX), c.picture.centreHz), 1.0 / 12.0)
            << trace.frequencyAt (trace.peakX) << " Hz at x " << trace.peakX;
        // The handle hides the top, so the highest row seen may be a few px short of it.
        EXPECT_NEAR (trace.bumpHeight(), c.picture.height, c.picture.handleOnTop ? 9.0 : 1.5);

        // One octave either side of the centre the bell has fallen to e^-2 of its height.
        for (double side : { 0.5, 2.0 })
        {
            const int x = (int) std::lround (xOf (c.picture.centreHz * side));
            if (x > stageLeft + 8 && x < stageRight - 8)
            {
                EXPECT_NEAR (trace.rowAt[(size_t) x], flatRow - c.picture.height * std::exp (-2.0), 1.5) << "at x " << x;
            }
        }
    }
}

TEST (GraphPixels, ALiveTraceAndALitMeterDoNotPassForTheCurveWhenItsPlaceIsKnown)
{
    const auto quiet = draw ({ 1000.0, 60.0, true });
    const auto earlier = traceCurve (quiet);
    ASSERT_TRUE (earlier.found());

    auto busy = quiet.createCopy();
    {
        juce::Graphics g (busy);
        g.setColour (curveColour);
        g.fillRect (stageLeft, 260, stageRight - stageLeft, 2); // a trace, unbroken by handles
        g.fillRect (stageRight + 12, 100, 10, 300);             // a meter bar beside the stage
        // A trace that crosses the bell's flank and then runs level above the flat line.
        g.fillRect ((int) xOf (1000.0), flatRow - 22, stageRight - (int) xOf (1000.0), 2);
    }
    // Left to itself the reader takes the longest cyan line for the curve; the meter's bar, a
    // run far taller than any column of a curve, it does not run on into.
    const auto unguided = traceCurve (busy);
    EXPECT_EQ (unguided.flatY, 260);
    EXPECT_LE (unguided.right, stageRight + 1);

    TraceOptions options;
    options.near = &earlier;
    const auto trace = traceCurve (busy, options);
    ASSERT_TRUE (trace.found());
    EXPECT_NEAR (trace.flatY, flatRow, 1);
    EXPECT_NEAR (trace.left, stageLeft, 8);
    EXPECT_NEAR (trace.right, stageRight, 8);
    EXPECT_LT (octavesBetween (trace.frequencyAt (trace.peakX), 1000.0), 1.0 / 12.0) << trace.peakX;
    EXPECT_NEAR (trace.bumpHeight(), earlier.bumpHeight(), 1);
    for (double hz : { 3000.0, 5000.0, 10000.0 })
        EXPECT_NEAR (trace.rowAt[(size_t) xOf (hz)], flatRow, 1) << hz << " Hz";

    // A curve that has gone is not found beside its old place.
    juce::Image empty (juce::Image::RGB, quiet.getWidth(), quiet.getHeight(), true);
    juce::Graphics (empty).fillAll (background);
    EXPECT_FALSE (traceCurve (empty, options).found());
}

TEST (GraphPixels, AFlatCurveHasNoBumpAndAPictureWithoutOneHasNoCurve)
{
    const auto flat = traceCurve (draw ({ 1000.0, 0.0, false }));
    ASSERT_TRUE (flat.found());
    EXPECT_NEAR (flat.left, stageLeft, 8);
    EXPECT_NEAR (flat.right, stageRight, 8);
    EXPECT_NEAR (flat.flatY, flatRow, 1);
    EXPECT_LE (flat.bumpHeight(), 1);

    juce::Image empty (juce::Image::RGB, 300, 200, true);
    juce::Graphics g (empty);
    g.fillAll (background);
    g.setColour (curveColour.darker (0.9f)); // only the dim fill colour, no stroke
    g.fillRect (10, 100, 280, 40);
    EXPECT_FALSE (traceCurve (empty).found());
}

TEST (GraphPixels, CountsAnalyserPixelsApartFromOtherChanges)
{
    const auto before = draw ({ 1000.0, 60.0, true });
    const auto curve = traceCurve (before);
    ASSERT_TRUE (curve.found());

    struct Change { const char* name; juce::Rectangle<int> area; juce::Colour colour; bool tinted; };
    const Change changes[] = {
        { "a faint cyan fill below the flat line", { 0, 260, 960, 50 }, curveColour.withAlpha (0.2f), true },
        { "a slate ghost line above it", { 0, 150, 960, 2 }, parked.withAlpha (0.5f), true },
        { "white text changing", { 300, 380, 40, 12 }, juce::Colours::white, false },
        { "an amber readout", { 500, 30, 30, 10 }, juce::Colour (0xfff59e0b), false },
    };
    auto after = before.createCopy();
    {
        juce::Graphics g (after);
        for (const auto& change : changes)
        {
            g.setColour (change.colour);
            g.fillRect (change.area);
        }
    }
    // Only the curve's columns count; a hand count of each rectangle inside them.
    int changed = 0, tinted = 0, below = 0;
    for (const auto& change : changes)
    {
        const auto inside = change.area.getIntersection ({ curve.left, 0, curve.width() + 1, 420 });
        changed += inside.getWidth() * inside.getHeight();
        tinted += change.tinted ? inside.getWidth() * inside.getHeight() : 0;
        below += change.tinted && inside.getY() > curve.flatY ? inside.getWidth() * inside.getHeight() : 0;
    }
    const auto counted = compareShots (before, after, curve);
    // The ghost line crosses the bell's fill, where it may differ too little to count.
    EXPECT_NEAR (counted.changed, changed, 2 * 40);
    EXPECT_NEAR (counted.tinted, tinted, 2 * 40);
    EXPECT_EQ (counted.belowFlat, below);
    EXPECT_EQ (counted.slicesCovered, 10);

    // The same shot twice: nothing changed.
    const auto same = compareShots (before, before, curve);
    EXPECT_EQ (same.changed, 0);
    EXPECT_EQ (same.slicesCovered, 0);
}

TEST (GraphPixels, FollowsTheTopOfAnAnalyserTraceAlongTheAxis)
{
    const auto before = draw ({ 1000.0, 60.0, true });
    const auto curve = traceCurve (before);
    ASSERT_TRUE (curve.found());

    // A trace at row 300 with a 40 px bump at 2 kHz, filled down to the bottom.
    constexpr double floorRow = 300.0, bump = 40.0, bumpHz = 2000.0;
    juce::Path trace;
    for (int x = stageLeft; x <= stageRight; ++x)
    {
        const double hz = 20.0 * std::pow (1000.0, (x - stageLeft) / (double) (stageRight - stageLeft));
        const double octaves = std::log2 (hz / bumpHz);
        const auto y = (float) (floorRow - bump * std::exp (-2.0 * octaves * octaves));
        x == stageLeft ? trace.startNewSubPath ((float) x, y) : trace.lineTo ((float) x, y);
    }
    auto fill = trace;
    fill.lineTo ((float) stageRight, 420.0f);
    fill.lineTo ((float) stageLeft, 420.0f);
    fill.closeSubPath();
    auto after = before.createCopy();
    {
        juce::Graphics g (after);
        g.setColour (curveColour.withAlpha (0.2f));
        g.fillPath (fill);
        g.setColour (curveColour);
        g.strokePath (trace, juce::PathStrokeType (2.0f));
    }
    const auto change = compareShots (before, after, curve);

    struct Case { const char* name; double fromHz, toHz, expectedRow; };
    const Case cases[] = {
        // exp(-2u^2) averaged over u = ±log2(1.25) is 0.932; the stroke reaches 1 px higher.
        { "the bump, a third of an octave either side", bumpHz / 1.25, bumpHz * 1.25, floorRow - bump * 0.932 - 1.0 },
        { "far below it", 40.0, 80.0, floorRow - 1.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_NEAR (change.meanTopRow (curve, c.fromHz, c.toHz), c.expectedRow, 1.5);
    }
    EXPECT_EQ (compareShots (before, before, curve).meanTopRow (curve, 40.0, 80.0), -1.0);
}

TEST (GraphPixels, FindsTheFrequencyAxisLabelsUnderTheCurve)
{
    const auto withStrip = [] (bool labelsInPlace)
    {
        auto image = draw ({ 1000.0, 60.0, true });
        juce::Graphics g (image);
        g.setColour (juce::Colour (0xff111722));
        g.fillRect (stageLeft, 360, stageRight - stageLeft, 17);
        g.setColour (juce::Colour (0xff94a3b8));
        g.setFont (11.0f);
        const std::pair<double, const char*> labels[] = { { 50, "50" },   { 100, "100" }, { 200, "200" }, { 500, "500" },
                                                          { 1000, "1k" }, { 2000, "2k" }, { 5000, "5k" }, { 10000, "10k" } };
        // Misplaced labels stand a quarter of a decade off, as on a wrongly scaled axis.
        for (const auto& [hz, text] : labels)
            g.drawText (text, juce::Rectangle<float> ((float) xOf (labelsInPlace ? hz : hz * 1.8) - 15.0f, 362.0f, 30.0f, 13.0f),
                        juce::Justification::centred);
        // A line of ordinary text further down the page.
        g.drawText ("5 Peak 1.00 kHz +9.0 dB   Q 1.50   Stereo   On   Dynamic off   Threshold -24.0 dB",
                    juce::Rectangle<float> (60.0f, 395.0f, 800.0f, 14.0f), juce::Justification::centredLeft);
        return image;
    };

    const auto inPlace = withStrip (true);
    const auto curve = traceCurve (inPlace);
    ASSERT_TRUE (curve.found());
    const auto found = findAxisLabels (inPlace, curve);
    EXPECT_GE (found.row, 362);
    EXPECT_LE (found.row, 375);
    EXPECT_EQ (found.labelsSeen, 8);
    EXPECT_EQ (found.strayPixels, 0);
    EXPECT_TRUE (found.complete());

    const auto misplaced = findAxisLabels (withStrip (false), curve);
    EXPECT_FALSE (misplaced.complete()) << misplaced.row << ": " << misplaced.labelsSeen << " labels, " << misplaced.strayPixels << " stray";
}

TEST (GraphPixels, ColourClassesOfThePagesPixels)
{
    struct Case { const char* name; juce::uint32 argb; bool brightCyan, analyserTint; };
    const Case cases[] = {
        { "curve stroke", 0xff00c8e8, true, true },
        { "curve stroke at 0.85 over the background", 0xff02acc8, true, true },
        { "curve fill, dark", 0xff0b3a46, false, true },
        { "slate ghost", 0xffcbd5e1, false, true },
        { "background", 0xff0b0f16, false, false },
        { "white text", 0xffffffff, false, false },
        { "light grey text", 0xffe2e8f0, false, false },
        { "blue band handle", 0xff60a5fa, false, true },
        { "red band handle", 0xfff87171, false, false },
        { "green band handle", 0xff7dd957, false, false },
        { "violet band", 0xffc084fc, false, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (isBrightCyan (juce::Colour (c.argb)), c.brightCyan);
        EXPECT_EQ (isAnalyserTint (juce::Colour (c.argb)), c.analyserTint);
    }
}
