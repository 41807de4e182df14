#pragma once

#include "tools/host/PluginHost.h"

// What the graph tests on screen share: their audio, waiting for a painted graph, and what a
// picture of the EQ graph must show.
#include "tests/editor/EditorTestHelpers.h"
#include "tests/editor/GraphPixels.h"
#include "tests/editor/ScreenGrab.h"
#include "tools/host/TestSignals.h"

#include <cmath>

namespace vornel::test
{
inline constexpr double hostRate = 48000.0;
inline constexpr int hostBlock = 512;

inline juce::AudioBuffer<float> pinkNoise()
{
    vornel::host::SignalSpec noise;
    noise.kind = vornel::host::SignalKind::pinkNoise;
    noise.sampleRate = hostRate;
    noise.seconds = 4.0;
    noise.levelDb = -18.0; // RMS, a realistic mix level
    noise.seed = 7;
    return vornel::host::generateSignal (noise);
}

// Band 5 of a hosted plug-in becomes a Stereo +9 dB bell of q 1.5; every other band stays
// parked, as a new instance has them. The empty text on success, else the failure.
inline juce::String setHostedBell (juce::AudioPluginInstance& plugin, const char* hz)
{
    const std::pair<const char*, const char*> bell[] = { { "band5_type", "2" }, { "band5_routing", "0" }, { "band5_freq", hz },
                                                          { "band5_gain", "9" }, { "band5_q", "1.5" },   { "band5_bypass", "0" } };
    juce::String error;
    for (const auto& [id, value] : bell)
        if (! vornel::host::setParameterFromText (plugin, id, value, error))
            return error.isEmpty() ? juce::String ("could not set ") + id : error;
    return {};
}

// The built VST3 loaded as a host loads it, with setHostedBell's bell at `hz`; null, with the
// reason in `error`, when either step fails.
inline std::unique_ptr<juce::AudioPluginInstance> loadVst3WithBell (vornel::host::PluginHost& host, const char* hz, juce::String& error)
{
    auto plugin = host.load (juce::File (VORNELEQ_TEST_VST3), hostRate, hostBlock, error);
    if (plugin != nullptr)
        if (error = setHostedBell (*plugin, hz); error.isNotEmpty())
            plugin.reset();
    return plugin;
}

inline juce::String describe (const graph::CurveTrace& c)
{
    if (! c.found())
        return "no curve";
    return "curve x " + juce::String (c.left) + ".." + juce::String (c.right) + ", flat row " + juce::String (c.flatY) + ", peak at x "
           + juce::String (c.peakX) + " (" + juce::String (c.frequencyAt (c.peakX), 0) + " Hz), " + juce::String (c.bumpHeight()) + " px above the flat line";
}

inline juce::String describe (const graph::AnalyserChange& a)
{
    return juce::String (a.changed) + " pixels changed, " + juce::String (a.tinted) + " analyser-tinted, " + juce::String (a.belowFlat)
           + " of those below the 0 dB line, " + juce::String (a.slicesCovered) + "/10 of the width covered";
}

// Grabs the area every quarter second, running the message loop in between, until the shot
// is accepted or the time is up; `shot` keeps the last one either way.
inline bool pollScreen (const std::function<juce::Rectangle<int>()>& area, const std::function<bool (const juce::Image&)>& accept,
                 juce::Image& shot, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        const auto bounds = area();
        if (! bounds.isEmpty())
        {
            shot = grabScreen (bounds);
            if (accept (shot))
                return true;
        }
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        pump (250);
    }
}

// The page has painted its graph, and at its full size: a web view that is still coming up
// shows a part of it in a corner (or, stuck, keeps showing it).
inline bool showsWholeGraph (const juce::Image& shot, graph::CurveTrace& curve)
{
    curve = graph::traceCurve (shot);
    return curve.found() && curve.bumpHeight() >= 15 && curve.width() > shot.getWidth() / 2 && graph::findAxisLabels (shot, curve).complete();
}

// A Stereo bell of +9 dB at `hz` with Q 1.5 on a flat line; parked bands stay out of it.
inline void expectBellCurve (const graph::CurveTrace& curve, double hz, int shotWidth)
{
    ASSERT_TRUE (curve.found());
    // 20 Hz to 20 kHz is the stage's width, which is most of the editor's.
    EXPECT_GT (curve.width(), shotWidth / 2) << describe (curve);
    EXPECT_GE (curve.bumpHeight(), 15) << describe (curve);
    const double octaves = std::log2 (curve.frequencyAt (curve.peakX) / hz);
    EXPECT_LT (std::abs (octaves), 1.0 / 6.0) << describe (curve);
}

// The frequency axis strip under the stage carries its labels where the curve's axis puts
// 50 Hz … 10 kHz: the strip is whole and the curve spans exactly 20 Hz to 20 kHz. On the gain
// axis, +30 … -30 dB across the stage, the bell's 9 dB put the -30 dB line 30/9 of its height
// under the 0 dB line, at the stage's bottom, where the strip is.
inline void expectAxisStrip (const juce::Image& shot, const graph::CurveTrace& curve)
{
    const auto labels = graph::findAxisLabels (shot, curve);
    EXPECT_TRUE (labels.complete()) << "row " << labels.row << ": " << labels.labelsSeen << " of 8 labels, " << labels.strayPixels
                                    << " stray pixels; " << describe (curve);
    const double minus30 = curve.flatY + curve.bumpHeight() * 30.0 / 9.0;
    EXPECT_GT (labels.row, minus30 - 4.0) << describe (curve);
    EXPECT_LT (labels.row, minus30 + 30.0) << describe (curve);
    ::testing::Test::RecordProperty ("axisLabelsRow", labels.row);
}

inline void expectAnalyserDrawn (const graph::AnalyserChange& a, const graph::CurveTrace& curve)
{
    // The trace and its fill cover a good part of the stage, across its whole width, and
    // little else changed. Pink noise at this level runs near the 0 dB line on the analyser's
    // scale, and its fill goes down to the floor: most of it lies under the line.
    EXPECT_GE (a.tinted, 10 * curve.width()) << describe (a);
    EXPECT_GE (a.tinted, a.changed * 9 / 10) << describe (a);
    EXPECT_GT (a.belowFlat, a.tinted / 2) << describe (a);
    EXPECT_GE (a.slicesCovered, 8) << describe (a);
}

inline bool analyserShows (const graph::AnalyserChange& a, const graph::CurveTrace& curve)
{
    return a.tinted >= 10 * curve.width() && a.slicesCovered >= 8;
}

// Screenshots until the live trace has spread over the graph (or the time is up): the last shot
// and what changed in it against the silent one.
inline juce::Image awaitAnalyser (const std::function<juce::Rectangle<int>()>& area, const juce::Image& silent,
                                  const graph::CurveTrace& curve, graph::AnalyserChange& change)
{
    juce::Image shot;
    pollScreen (area, [&] (const juce::Image& candidate)
    {
        change = graph::compareShots (silent, candidate, curve);
        return analyserShows (change, curve);
    }, shot, 15000);
    return shot;
}

// The notice's card colour; nothing on the page uses it.
inline const juce::Colour noticeCard (20, 28, 38);

// The notice is on screen: its card fills the middle of the area, and there is no graph.
inline bool showsNotice (const juce::Image& shot)
{
    if (! shot.isValid())
        return false;
    const auto middle = shot.getBounds().withSizeKeepingCentre (400, 110);
    int card = 0;
    for (int y = middle.getY(); y < middle.getBottom(); ++y)
        for (int x = middle.getX(); x < middle.getRight(); ++x)
            card += shot.getPixelAt (x, y).getARGB() == noticeCard.getARGB() ? 1 : 0;
    // Text covers part of the card; the card covers the rest.
    return card > middle.getWidth() * middle.getHeight() / 2 && ! graph::traceCurve (shot).found();
}
} // namespace vornel::test
