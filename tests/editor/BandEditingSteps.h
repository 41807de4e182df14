#pragma once

// What a user does to bands in the real editor, with real X input at the places the page's
// layout probe reports, and the graph's axes read back from a screenshot: the same steps for
// the hosted VST3 and the Standalone app.
#include "tests/editor/GraphChecks.h"
#include "tests/editor/PageLayout.h"

#include <cmath>

namespace vornel::test
{
// While it lives, web view helpers started by this process (and programs given this
// environment) write their page's layout to a file of their own.
class ScopedLayoutProbe
{
public:
    ScopedLayoutProbe() : file (juce::File::createTempFile ("vorneleq-layout.json"))
    {
        setenv (variable, file.getFullPathName().toRawUTF8(), 1);
    }
    ~ScopedLayoutProbe()
    {
        unsetenv (variable);
        file.deleteFile();
    }

    static constexpr const char* variable = "VORNELEQ_WEBHELPER_TEST_LAYOUT_FILE";
    const juce::File file;
};

// The graph's axes on the screen, measured from a picture of a Stereo bell of known gain:
// the curve spans 20 Hz … 20 kHz, its flat line is 0 dB and its bump is the bell's gain.
struct ScreenAxes
{
    graph::CurveTrace curve;
    juce::Point<int> origin; // the picture's top-left on the screen
    double pxPerDb = 0;

    static std::optional<ScreenAxes> fromBell (const juce::Image& shot, juce::Point<int> origin, double bellDb)
    {
        ScreenAxes axes;
        axes.curve = graph::traceCurve (shot);
        axes.origin = origin;
        if (! axes.curve.found() || axes.curve.bumpHeight() < 15)
            return {};
        axes.pxPerDb = axes.curve.bumpHeight() / bellDb;
        return axes;
    }

    double pxPerOctave() const { return curve.width() / std::log2 (1000.0); }
    double hzAt (int screenX) const { return curve.frequencyAt (screenX - origin.x); }
    int xAt (double hz) const { return origin.x + curve.left + (int) std::lround (std::log2 (hz / 20.0) * pxPerOctave()); }
    double dbAt (int screenY) const { return (origin.y + curve.flatY - screenY) / pxPerDb; }
    int yAt (double db) const { return origin.y + curve.flatY - (int) std::lround (db * pxPerDb); }
};

// The picture's axes refined by the page's own layout: the curve ends at the graph's right edge
// (the meter column beside it may carry a cyan level bar at the curve's height, which the trace
// can run on into), and the bell's top is where its handle sits rather than the highest curve
// row the handle leaves visible around it. False when the probe shows no graph or no handle.
inline bool refineAxes (ScreenAxes& axes, PageProbe& probe, const juce::String& bellHandle, double bellDb)
{
    if (! probe.await ([&] (const PageLayout& l) { return l.find ("eq-canvas") != nullptr && l.find (bellHandle) != nullptr; }, 10000))
        return false;
    const auto& layout = probe.layout();
    const auto graph = layout.onScreen (*layout.find ("eq-canvas"), probe.origin());
    axes.curve.right = std::min (axes.curve.right, graph.getRight() - axes.origin.x - 1);
    const auto top = layout.onScreen (*layout.find (bellHandle), probe.origin()).getCentre();
    axes.pxPerDb = (axes.origin.y + axes.curve.flatY - top.y) / bellDb;
    return axes.pxPerDb > 0;
}

// A point of the graph no control covers: only elements as large as the stage itself (the
// stage, its canvases and what holds them) may lie under it.
inline bool onlyGraphUnder (const PageProbe& probe, juce::Point<int> point)
{
    const auto& layout = probe.layout();
    const auto* stage = layout.find ("eq-stage");
    if (stage == nullptr || ! layout.onScreen (*stage, probe.origin()).contains (point))
        return false;
    const auto stageRect = layout.onScreen (*stage, probe.origin());
    for (const auto& e : layout.elements)
    {
        const auto r = layout.onScreen (e, probe.origin());
        if (r.contains (point) && ! r.expanded (2).contains (stageRect) && e.id != "eq-canvas" && e.id != "analyser-canvas")
            return false;
    }
    return true;
}

// The first of the frequencies at which a point `db` high on the graph is free of controls.
inline std::optional<juce::Point<int>> freeSpotOnGraph (PageProbe& probe, const ScreenAxes& axes, std::initializer_list<double> hzChoices, double db)
{
    if (! probe.refresh())
        return {};
    for (double hz : hzChoices)
        if (const juce::Point<int> p (axes.xAt (hz), axes.yAt (db)); onlyGraphUnder (probe, p))
            return p;
    return {};
}

inline ::testing::AssertionResult clickElement (PageProbe& probe, const juce::String& id, int button = 1)
{
    const auto centre = probe.centreOf (id);
    if (! centre)
        return ::testing::AssertionFailure() << "no " << id << " on the page; " << probe.describe();
    if (! clickScreenWith (*centre, button))
        return ::testing::AssertionFailure() << "no XTest to click " << id;
    return ::testing::AssertionSuccess();
}

// Waits for an element to show, or to be gone.
inline ::testing::AssertionResult awaitElement (PageProbe& probe, const juce::String& id, bool present = true, int timeoutMs = 5000)
{
    if (probe.await ([&] (const PageLayout& l) { return (l.find (id) != nullptr) == present; }, timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << id << (present ? " never showed; " : " never went; ") << probe.describe();
}

// A path from `from` by `by` in `steps` equal moves, as a hand drags.
inline std::vector<juce::Point<int>> dragPath (juce::Point<int> from, juce::Point<int> by, int steps)
{
    std::vector<juce::Point<int>> path { from };
    for (int i = 1; i <= steps; ++i)
        path.push_back (from + juce::Point<int> (by.x * i / steps, by.y * i / steps));
    return path;
}

// Clicks a numeric field, types into the text input it becomes, and commits with Enter.
inline ::testing::AssertionResult typeIntoField (PageProbe& probe, const juce::String& id, const juce::String& text)
{
    if (auto clicked = clickElement (probe, id); ! clicked)
        return clicked;
    if (! probe.await ([&] (const PageLayout& l) { return l.active == id && l.activeTag == "input"; }, 5000))
        return ::testing::AssertionFailure() << id << " did not become a focused text input; " << probe.describe();
    if (! typeOnKeyboard (text) || ! pressKey ("Return"))
        return ::testing::AssertionFailure() << "could not type on the keyboard";
    if (! probe.await ([&] (const PageLayout& l) { return l.activeTag != "input"; }, 5000))
        return ::testing::AssertionFailure() << id << " still takes text after Enter; " << probe.describe();
    return ::testing::AssertionSuccess();
}

// Right-click on a handle, then the menu's rows in turn; the menu closes after a choice.
inline ::testing::AssertionResult chooseFromBandMenu (PageProbe& probe, int band, std::initializer_list<const char*> rows)
{
    if (auto opened = clickElement (probe, "band-handle-" + juce::String (band), 3); ! opened)
        return opened;
    if (auto shown = awaitElement (probe, "band-context-menu"); ! shown)
        return shown;
    for (const auto* row : rows)
    {
        if (auto clicked = clickElement (probe, row); ! clicked)
            return clicked;
        pump (150);
    }
    return ::testing::AssertionSuccess();
}
} // namespace vornel::test
