#pragma once

// What the editor's frame must look like at any window size, read from the page's layout
// probe: the design canvas scaled into the window, the graph filling the stage between the
// header and the rail, every header control whole and apart, the lower panels inside the stage.
#include "tests/editor/PageLayout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace vornel::test
{
// The page's design canvas and the sizes of its fixed parts, in design pixels.
inline constexpr double designWidth = 1540, designHeight = 900, headerHeight = 56, railHeight = 40;

// No text of the page shows smaller than this, in pixels of the window.
inline constexpr double minTextScreenPx = 8;

// The page's text floor at scale `s`, design pixels: 8 screen pixels, rounded up to 1/100
// (web/src/frame/scale.ts, minTextPx). The parts that hold text widen with it in a small window.
inline double minTextAt (double s)
{
    return std::ceil (minTextScreenPx / s * 100 - 1e-9) / 100;
}

// The meter's column (app.css: the 54 px meter, wider for its marks at the floor, and 4 px, to the
// whole pixel) and the Global Out module (frame.css), design pixels.
inline double meterColumnAt (double s)
{
    return std::ceil (std::max (54.0, minTextAt (s) * 4.7) + 4 - 1e-9);
}

inline double moduleWidthAt (double s)
{
    return std::max (108.0, minTextAt (s) * 9);
}

// The controls of the header, left to right.
inline const char* const headerControls[] = { "title",         "global-bypass", "undo",     "history-menu", "redo",             "active-slot",    "preset-previous",
                                              "preset-name",   "preset-next",   "gain-scale", "phase",       "reset-eq", "workspace-button", "settings-button" };

inline double fitScale (double width, double height)
{
    return std::max (0.45, std::min (width / designWidth, height / designHeight));
}

inline juce::String rectText (const PageElement& e)
{
    return e.id + " at " + juce::String (e.rect.getX(), 1) + "," + juce::String (e.rect.getY(), 1) + " " + juce::String (e.rect.getWidth(), 1) + "x"
           + juce::String (e.rect.getHeight(), 1);
}

// The layout of a page shown in a `width` x `height` window (CSS pixels of a 1x screen).
inline ::testing::AssertionResult frameFits (const PageLayout& layout, int width, int height)
{
    const auto fail = [&] { return ::testing::AssertionFailure() << "in " << width << "x" << height << ": "; };
    if (std::abs (layout.viewWidth - width) > 1 || std::abs (layout.viewHeight - height) > 1)
        return fail() << "the page's window is " << layout.viewWidth << "x" << layout.viewHeight;

    const double s = fitScale (width, height);
    const auto near = [] (double a, double b, double tolerance = 2.0) { return std::abs (a - b) <= tolerance; };
    const auto* canvas = layout.find ("design-canvas");
    if (canvas == nullptr)
        return fail() << "no design canvas";
    if (! near (canvas->rect.getWidth(), designWidth * s) || ! near (canvas->rect.getHeight(), designHeight * s))
        return fail() << rectText (*canvas) << ", wanted " << designWidth * s << "x" << designHeight * s;
    // Centred, to the whole pixel.
    if (! near (canvas->rect.getX(), std::round ((width - designWidth * s) / 2), 1) || ! near (canvas->rect.getY(), std::round ((height - designHeight * s) / 2), 1))
        return fail() << rectText (*canvas) << " is not centred";

    // The graph fills the stage: under the header, down to the rail, all but the meter's width.
    const auto* graph = layout.find ("eq-canvas");
    const auto* rail = layout.find ("bottom-rail");
    if (graph == nullptr || rail == nullptr)
        return fail() << "no graph or no rail";
    if (! near (graph->rect.getWidth(), (designWidth - meterColumnAt (s)) * s) || ! near (graph->rect.getHeight(), (designHeight - headerHeight - railHeight) * s))
        return fail() << rectText (*graph) << " does not fill the stage";
    if (! near (graph->rect.getY(), canvas->rect.getY() + headerHeight * s) || ! near (graph->rect.getBottom(), rail->rect.getY()))
        return fail() << rectText (*graph) << " and " << rectText (*rail);

    // Each header control is whole inside the window and the header, and clear of the next.
    const PageElement* previous = nullptr;
    for (const auto* id : headerControls)
    {
        const auto* e = layout.find (id);
        if (e == nullptr)
            return fail() << "no " << id << " in the header";
        if (e->rect.getX() < 0 || e->rect.getRight() > width + 0.5 || e->rect.getY() < canvas->rect.getY() - 0.5
            || e->rect.getBottom() > canvas->rect.getY() + headerHeight * s + 0.5)
            return fail() << rectText (*e) << " is cut by the window or the header";
        if (previous != nullptr && e->rect.getX() < previous->rect.getRight() - 0.5)
            return fail() << rectText (*e) << " overlaps " << rectText (*previous);
        previous = e;
    }
    for (const auto& [id, text] : { std::pair { "title", "Vornel EQ" }, { "undo", "Undo" }, { "redo", "Redo" } })
        if (layout.find (id)->text != text)
            return fail() << id << " reads \"" << layout.find (id)->text << "\"";

    // The selected band's dock and the Global Out module sit inside the stage, apart.
    const auto* stage = layout.find ("eq-stage");
    const auto* dock = layout.find ("band-dock");
    const auto* out = layout.find ("global-out");
    if (stage == nullptr || dock == nullptr || out == nullptr)
        return fail() << "no stage, dock or Global Out";
    const auto inside = stage->rect.expanded (0.5f);
    if (! inside.contains (dock->rect) || ! inside.contains (out->rect) || dock->rect.intersects (out->rect))
        return fail() << rectText (*dock) << ", " << rectText (*out) << " in " << rectText (*stage);
    if (! near (out->rect.getWidth(), moduleWidthAt (s) * s) || ! near (out->rect.getHeight(), 140 * s))
        return fail() << rectText (*out) << " is not " << moduleWidthAt (s) << " x 140 design pixels";
    return ::testing::AssertionSuccess();
}

// Every visible text of the page at least minTextScreenPx high as shown: the elements whose
// smallest text is smaller, as "id (px)", empty when none.
inline juce::StringArray textsBelowFloor (const PageLayout& layout)
{
    juce::StringArray small;
    for (const auto& e : layout.elements)
        if (e.minTextPx > 0 && e.minTextPx < minTextScreenPx - 0.01)
            small.addIfNotAlreadyThere (e.id + " (" + juce::String (e.minTextPx, 2) + " px)");
    return small;
}
} // namespace vornel::test
