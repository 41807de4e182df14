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

/** Finds the curve: the row with the most bright cyan pixels seeds it, and it is followed
    column by column to both sides, across gaps (handles drawn over it) of up to maxGap
    columns, never jumping more than maxStep rows between neighbouring columns. */
CurveTrace traceCurve (const juce::Image& image, int maxGap = 40, int maxStep = 10);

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
