#pragma once

// Reads the EQ graph back from a screenshot without knowing the page's layout: the response
// curve is found by its colour and shape, and everything else is measured against it.
#include <juce_graphics/juce_graphics.h>

#include <vector>

namespace vornel::test::graph
{
/** The stroke of the response curve (and of the live analyser trace): a bright, strongly
    cyan pixel. The curve's own gradient fill is cyan too, but far darker. */
bool isBrightCyan (juce::Colour c);

/** A pixel an analyser trace or its fill can leave: bluish (the cyan trace) or slate (the
    pre-EQ ghost), never neutral grey, white text or a warm colour. */
bool isAnalyserTint (juce::Colour c);

struct CurveTrace
{
    int left = -1, right = -1; // first and last column the curve reaches (20 Hz and 20 kHz)
    int flatY = -1;            // its row where it is flat: the 0 dB line
    std::vector<int> rowAt;    // per image column, the curve's row; -1 where it is hidden or absent
    int peakX = -1;            // centre of the highest bump (midpoint of its upper half)
    int peakY = -1;            // highest row the curve was seen at

    bool found() const { return left >= 0 && right > left; }
    int width() const { return right - left; }
    int bumpHeight() const { return found() ? flatY - peakY : 0; }

    /** The frequency at a column on the 20 Hz … 20 kHz logarithmic axis the curve spans. */
    double frequencyAt (double x) const;
};

struct TraceOptions
{
    const CurveTrace* near = nullptr; // the same curve in an earlier shot: each column is then
                                      // searched only within nearReach rows of it (a live
                                      // analyser trace in the same cyan crosses the curve)
    int nearReach = 3;
    int maxGap = 40;          // columns the curve may stay hidden (handles drawn over it)
    int maxStep = 10;         // rows it may move between neighbouring columns
};

/** Finds the curve: the row with the most bright cyan pixels (the flat parts of the curve,
    spanning the stage) seeds it, and it is followed column by column to both sides, always to
    the run of bright cyan nearest to where it was. */
CurveTrace traceCurve (const juce::Image& image, const TraceOptions& options = {});

/** Light text: a pixel much brighter than the graph's dark surfaces, of any hue. */
bool isLightText (juce::Colour c);

struct AxisLabels
{
    int row = -1;      // a row through the labels of the frequency axis, below the curve
    int labelsSeen = 0; // of 50, 100, 200, 500, 1k, 2k, 5k and 10k Hz, those with text at their x
    int strayPixels = 0; // light pixels of that row away from every label

    /** Every label in its place, and next to nothing else on the row. */
    bool complete() const { return row >= 0 && labelsSeen == 8 && strayPixels <= 4; }
};

/** The row, below the 0 dB line, where light text stands at the x of each of 50 Hz … 10 kHz
    on the curve's axis and hardly anywhere else: the frequency axis strip. The row with most
    labels (then fewest stray pixels) wins; row -1 when no row shows more than half of them. */
AxisLabels findAxisLabels (const juce::Image& image, const CurveTrace& curve);

struct AnalyserChange
{
    int changed = 0;       // pixels of the curve's columns that differ from the earlier shot
    int tinted = 0;        // of those, the ones that now carry an analyser tint
    int belowFlat = 0;     // of the tinted ones, those below the 0 dB line
    int slicesCovered = 0; // tenths of the curve's width holding at least minPerSlice tinted pixels
    std::vector<int> topRowAt; // per image column, the highest tinted change (the top of the
                               // trace's glow, as nothing is drawn above it); -1 where none

    /** Mean of topRowAt over the columns between two frequencies of the curve's axis; -1 when
        no column there has a trace. */
    double meanTopRow (const CurveTrace& curve, double fromHz, double toHz) const;
};

/** Compares two shots of the same graph inside the columns the curve spans; a pixel has
    changed when one of its channels moved by more than threshold. */
AnalyserChange compareShots (const juce::Image& before, const juce::Image& after, const CurveTrace& curve, int threshold = 24,
                             int minPerSlice = 20);
} // namespace vornel::test::graph
