#include "tests/editor/GraphPixels.h"

#include <algorithm>
#include <cmath>

namespace vornel::test::graph
{
bool isBrightCyan (juce::Colour c)
{
    const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
    return g >= 120 && b >= 140 && r * 2 < g && b + 12 >= g;
}

bool isAnalyserTint (juce::Colour c)
{
    const int r = c.getRed(), g = c.getGreen(), b = c.getBlue();
    return b >= r + 16 && g >= r;
}

double CurveTrace::frequencyAt (double x) const
{
    if (! found())
        return 0.0;
    const double t = juce::jlimit (0.0, 1.0, (x - left) / (double) (right - left));
    return 20.0 * std::pow (1000.0, t);
}

namespace
{
int brightness (juce::Colour c) { return c.getGreen() + c.getBlue(); }

// The longest run of bright cyan a column of the curve's line makes: its steepest drawn
// slopes, a few pixels per column, stay far below it. A taller run is a bar (the output
// meter's level, beside the stage), not the curve.
constexpr int longestCurveRun = 60;

// The row of the curve in one column: among the runs of bright cyan pixels within reach of
// the row expected, the one closest to it, represented by its brightest pixel. -1 if none.
int curveRowInColumn (const juce::Image& image, int x, int expected, int reach)
{
    const int top = std::max (0, expected - reach), bottom = std::min (image.getHeight() - 1, expected + reach);
    int best = -1, bestDistance = reach + 1;
    for (int y = top; y <= bottom;)
    {
        if (! isBrightCyan (image.getPixelAt (x, y)))
        {
            ++y;
            continue;
        }
        int runStart = y, runEnd = y;
        while (runStart > 0 && isBrightCyan (image.getPixelAt (x, runStart - 1)))
            --runStart;
        while (runEnd + 1 < image.getHeight() && isBrightCyan (image.getPixelAt (x, runEnd + 1)))
            ++runEnd;
        if (runEnd - runStart + 1 > longestCurveRun)
        {
            y = runEnd + 1;
            continue;
        }
        int brightest = y, level = brightness (image.getPixelAt (x, y));
        for (; y <= bottom && isBrightCyan (image.getPixelAt (x, y)); ++y)
            if (brightness (image.getPixelAt (x, y)) > level)
            {
                level = brightness (image.getPixelAt (x, y));
                brightest = y;
            }
        if (std::abs (brightest - expected) < bestDistance)
        {
            bestDistance = std::abs (brightest - expected);
            best = brightest;
        }
    }
    return best;
}

void follow (const juce::Image& image, CurveTrace& trace, int seedX, int seedY, int direction, int maxGap, int maxStep)
{
    int expected = seedY, gap = 0;
    for (int x = seedX + direction; x >= 0 && x < image.getWidth(); x += direction)
    {
        const int row = curveRowInColumn (image, x, expected, maxStep);
        if (row < 0)
        {
            if (++gap > maxGap)
                return;
            continue;
        }
        trace.rowAt[(size_t) x] = row;
        expected = row;
        gap = 0;
    }
}

// Ends, 0 dB line and bump of a trace whose rows are known.
void measure (CurveTrace& trace)
{
    std::vector<int> rows;
    for (int x = 0; x < (int) trace.rowAt.size(); ++x)
        if (trace.rowAt[(size_t) x] >= 0)
        {
            if (trace.left < 0)
                trace.left = x;
            trace.right = x;
            rows.push_back (trace.rowAt[(size_t) x]);
        }
    if (! trace.found())
        return;

    // Most of the curve is flat, so the median row is the 0 dB line.
    std::nth_element (rows.begin(), rows.begin() + (long) rows.size() / 2, rows.end());
    trace.flatY = rows[rows.size() / 2];

    int highestX = trace.left;
    for (int x = trace.left; x <= trace.right; ++x)
        if (trace.rowAt[(size_t) x] >= 0 && trace.rowAt[(size_t) x] < trace.rowAt[(size_t) highestX])
            highestX = x;
    trace.peakY = trace.rowAt[(size_t) highestX];

    // The bump's centre is the middle of its upper half: a handle drawn on its top hides the
    // very peak, but a bell is symmetric on the log axis, so the half-height edges are not.
    const int half = (trace.flatY - trace.peakY) / 2;
    const auto inUpperHalf = [&] (int x) { return trace.flatY - trace.rowAt[(size_t) x] >= half; };
    int lo = highestX, hi = highestX;
    for (int x = highestX - 1; x >= trace.left; --x)
        if (trace.rowAt[(size_t) x] >= 0)
        {
            if (! inUpperHalf (x))
                break;
            lo = x;
        }
    for (int x = highestX + 1; x <= trace.right; ++x)
        if (trace.rowAt[(size_t) x] >= 0)
        {
            if (! inUpperHalf (x))
                break;
            hi = x;
        }
    trace.peakX = (lo + hi) / 2;
}
} // namespace

CurveTrace traceCurve (const juce::Image& image, const TraceOptions& options)
{
    CurveTrace trace;
    if (! image.isValid())
        return trace;
    const int maxGap = options.maxGap, maxStep = options.maxStep;
    if (options.near != nullptr)
    {
        // The same curve in an earlier shot: each column is looked at only right beside it.
        trace.rowAt.assign ((size_t) image.getWidth(), -1);
        const auto& earlier = options.near->rowAt;
        for (int x = 0; x < image.getWidth() && x < (int) earlier.size(); ++x)
            if (earlier[(size_t) x] >= 0)
                trace.rowAt[(size_t) x] = curveRowInColumn (image, x, earlier[(size_t) x], options.nearReach);
        measure (trace);
        return trace;
    }
    const int w = image.getWidth(), h = image.getHeight();
    trace.rowAt.assign ((size_t) w, -1);

    // Seed: the row with the most bright cyan holds the flat parts of the curve, which span
    // the stage; other cyan on the page (accents, buttons) is short. Its longest run is on it.
    int seedY = -1, most = 0;
    for (int y = 0; y < h; ++y)
    {
        int count = 0;
        for (int x = 0; x < w; ++x)
            count += isBrightCyan (image.getPixelAt (x, y)) ? 1 : 0;
        if (count > most)
        {
            most = count;
            seedY = y;
        }
    }
    int seedX = -1, longest = 0;
    for (int x = 0; seedY >= 0 && x < w;)
    {
        int end = x;
        while (end < w && isBrightCyan (image.getPixelAt (end, seedY)))
            ++end;
        if (end - x > longest)
        {
            longest = end - x;
            seedX = (x + end) / 2;
        }
        x = end + 1;
    }
    if (longest < 8)
        return trace;

    seedY = curveRowInColumn (image, seedX, seedY, 2);
    trace.rowAt[(size_t) seedX] = seedY;
    follow (image, trace, seedX, seedY, -1, maxGap, maxStep);
    follow (image, trace, seedX, seedY, +1, maxGap, maxStep);
    measure (trace);
    return trace;
}

double AnalyserChange::meanTopRow (const CurveTrace& curve, double fromHz, double toHz) const
{
    if (! curve.found())
        return -1.0;
    const auto xOf = [&] (double hz) { return curve.left + curve.width() * std::log10 (hz / 20.0) / 3.0; };
    double sum = 0.0;
    int count = 0;
    for (int x = (int) std::ceil (xOf (fromHz)); x <= (int) std::floor (xOf (toHz)); ++x)
        if (x >= 0 && x < (int) topRowAt.size() && topRowAt[(size_t) x] >= 0)
        {
            sum += topRowAt[(size_t) x];
            ++count;
        }
    return count > 0 ? sum / count : -1.0;
}

bool isLightText (juce::Colour c)
{
    return std::max ({ c.getRed(), c.getGreen(), c.getBlue() }) >= 110;
}

AxisLabels findAxisLabels (const juce::Image& image, const CurveTrace& curve)
{
    AxisLabels best;
    if (! curve.found() || ! image.isValid())
        return best;
    const double labels[] = { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 };
    constexpr int reach = 14; // half the width of a label's text
    const auto xOf = [&] (double hz) { return curve.left + curve.width() * std::log10 (hz / 20.0) / 3.0; };

    // A few rows down, clear of the curve's own stroke on the flat line.
    for (int y = curve.flatY + 4; y < image.getHeight(); ++y)
    {
        AxisLabels candidate { y, 0, 0 };
        bool seen[8] = {};
        // "20" and "20k" sit against the ends; the ends are left out rather than modelled.
        for (int x = curve.left + 2 * reach; x <= curve.right - 2 * reach; ++x)
        {
            if (! isLightText (image.getPixelAt (x, y)))
                continue;
            bool nearLabel = false;
            for (size_t i = 0; i < 8; ++i)
                if (std::abs (x - xOf (labels[i])) <= reach)
                    nearLabel = seen[i] = true;
            candidate.strayPixels += nearLabel ? 0 : 1;
        }
        for (bool s : seen)
            candidate.labelsSeen += s ? 1 : 0;
        if (candidate.labelsSeen > best.labelsSeen || (candidate.labelsSeen == best.labelsSeen && candidate.strayPixels < best.strayPixels))
            best = candidate;
    }
    if (best.labelsSeen <= 4)
        best.row = -1;
    return best;
}

AnalyserChange compareShots (const juce::Image& before, const juce::Image& after, const CurveTrace& curve, int threshold, int minPerSlice)
{
    AnalyserChange result;
    if (! curve.found() || ! before.isValid() || ! after.isValid() || before.getBounds() != after.getBounds())
        return result;

    result.topRowAt.assign ((size_t) after.getWidth(), -1);
    int perSlice[10] = {};
    for (int x = curve.left; x <= curve.right; ++x)
        for (int y = 0; y < after.getHeight(); ++y)
        {
            const auto a = before.getPixelAt (x, y), b = after.getPixelAt (x, y);
            const int difference = std::max ({ std::abs (a.getRed() - b.getRed()), std::abs (a.getGreen() - b.getGreen()),
                                               std::abs (a.getBlue() - b.getBlue()) });
            if (difference <= threshold)
                continue;
            ++result.changed;
            if (! isAnalyserTint (b))
                continue;
            ++result.tinted;
            if (result.topRowAt[(size_t) x] < 0)
                result.topRowAt[(size_t) x] = y;
            result.belowFlat += y > curve.flatY ? 1 : 0;
            ++perSlice[std::min (9, (x - curve.left) * 10 / std::max (1, curve.width()))];
        }
    for (int count : perSlice)
        result.slicesCovered += count >= minPerSlice ? 1 : 0;
    return result;
}
} // namespace vornel::test::graph
