// The frozen view as a person sees it: a synthetic page (header, graph with grid, curve and
// band handles, band dock) taken at most 720 px wide, frosted, shown in editors of two sizes
// with the card. The pictures are left in test-results/frost (or $VORNELEQ_TEST_ARTEFACTS)
// for a reviewer; the checks here hold what a glance at them must show.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "editor/FrostedSnapshot.h"
#include "editor/FrozenSnapshotView.h"
#include "editor/SleepNoticeCard.h"

using namespace vornel::editor;

namespace
{
// Chooses where the pictures go: VORNELEQ_TEST_ARTEFACTS when it holds an absolute path, else
// test-results/frost under the working directory, creating the folder each time.
juce::File artefacts()
{
    const char* configured = std::getenv ("VORNELEQ_TEST_ARTEFACTS");
    // A value that does not begin with '/' is ignored, so a relative setting cannot place the
    // pictures somewhere that depends on where the test runs from.
    auto dir = configured != nullptr && *configured == '/' ? juce::File (configured)
                                                           : juce::File::getCurrentWorkingDirectory().getChildFile ("test-results").getChildFile ("frost");
    dir.createDirectory();
    return dir;
}

void savePng (const juce::Image& image, const juce::String& name)
{
    const auto file = artefacts().getChildFile (name);
    // juce::FileOutputStream writes after the end of an existing file, so the earlier run's
    // picture is removed first or the new PNG would be appended to it.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failed ASSERT here returns from this helper only; the calling test goes on and still runs
    // its checks.
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

// Something like the editor's page at the snapshot's resolution.
juce::Image syntheticPage (int w, int h)
{
    // Cleared to transparent, then fully covered by the vertical gradient, so no transparent pixel
    // is left.
    juce::Image page (juce::Image::ARGB, w, h, true);
    juce::Graphics g (page);
    const auto area = page.getBounds().toFloat();
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff0d1520), 0.0f, 0.0f, juce::Colour (0xff080c13), 0.0f, (float) h, false));
    g.fillAll();

    // Header.
    g.setColour (juce::Colour (0xff111c29));
    g.fillRect (area.withHeight (34.0f));
    g.setColour (juce::Colour (0xffd9e2ec));
    g.setFont (15.0f);
    g.drawText ("Vornel EQ", 14, 0, 120, 34, juce::Justification::centredLeft);
    for (int i = 0; i < 4; ++i)
    {
        g.setColour (juce::Colour (0xff1c2a3a));
        // Four header buttons laid out leftwards from the right edge in 70 px steps: the first at
        // w − 70, the fourth at w − 280.
        g.fillRoundedRectangle ((float) w - 70.0f * (float) (i + 1), 7.0f, 60.0f, 20.0f, 6.0f);
    }

    // Graph: grid, a spectrum, the response curve, band handles.
    const auto graph = juce::Rectangle<float> (10.0f, 44.0f, (float) w - 20.0f, (float) h - 130.0f);
    g.setColour (juce::Colour (0xff0a1019));
    g.fillRoundedRectangle (graph, 8.0f);
    g.setColour (juce::Colour (0x30a0b4c8));
    for (double hz : { 50.0, 100.0, 200.0, 500.0, 1000.0, 2000.0, 5000.0, 10000.0 })
    {
        // Log-frequency position over 20 Hz … 20 kHz: 1000 Hz lands at log 50 / log 1000 = 0.566
        // of the width.
        const float x = graph.getX() + graph.getWidth() * (float) (std::log (hz / 20.0) / std::log (1000.0));
        g.drawVerticalLine ((int) x, graph.getY(), graph.getBottom());
    }
    for (int i = 1; i < 6; ++i)
        g.drawHorizontalLine ((int) (graph.getY() + graph.getHeight() * (float) i / 6.0f), graph.getX(), graph.getRight());

    juce::Path spectrum, curve;
    spectrum.startNewSubPath (graph.getBottomLeft());
    for (int i = 0; i <= 200; ++i)
    {
        const float t = (float) i / 200.0f;
        const float x = graph.getX() + graph.getWidth() * t;
        // Level as a share of the graph's height, falling from 0.55 to 0.20 across the width with
        // a ripple of at most 0.06.
        const float level = 0.55f - 0.35f * t + 0.06f * std::sin (t * 40.0f) * std::sin (t * 7.0f);
        spectrum.lineTo (x, graph.getBottom() - graph.getHeight() * level);
        // A boost of 0.22 at t 0.28, a cut of 0.18 at 0.62 and a shelf rising by 0.12 past 0.85;
        // positive gain draws above the centre line.
        const float gain = 0.22f * std::exp (-std::pow ((t - 0.28f) / 0.08f, 2.0f)) - 0.18f * std::exp (-std::pow ((t - 0.62f) / 0.06f, 2.0f))
                           + 0.12f / (1.0f + std::exp (-(t - 0.85f) * 30.0f));
        const float y = graph.getCentreY() - graph.getHeight() * gain;
        // The first point opens the curve; every later one extends it.
        if (i == 0)
            curve.startNewSubPath (x, y);
        else
            curve.lineTo (x, y);
    }
    // Closing along the bottom edge turns the spectrum line into a filled area.
    spectrum.lineTo (graph.getBottomRight());
    spectrum.closeSubPath();
    g.setColour (juce::Colour (0x336f8aa6));
    g.fillPath (spectrum);
    g.setColour (juce::Colour (0xff00c7e8));
    g.strokePath (curve, juce::PathStrokeType (2.0f));

    const juce::Colour bandColours[] { juce::Colour (0xffff7a59), juce::Colour (0xffffc857), juce::Colour (0xff6ee7a8), juce::Colour (0xff7aa2ff) };
    // Handles sit at the same t as the curve's boost, cut and shelf, plus one at 0.45.
    const float bandXs[] { 0.28f, 0.45f, 0.62f, 0.85f };
    for (int i = 0; i < 4; ++i)
    {
        const float x = graph.getX() + graph.getWidth() * bandXs[i];
        g.setColour (bandColours[i]);
        // Even handles sit 30 px above the centre line, odd ones 25 px below it.
        g.fillEllipse (x - 7.0f, graph.getCentreY() - 7.0f - (float) (i % 2 == 0 ? 30 : -25), 14.0f, 14.0f);
    }

    // Band dock.
    for (int i = 0; i < 6; ++i)
    {
        // Six equal cells across w − 20, each 8 px narrower than its share to leave a gap.
        const auto cell = juce::Rectangle<float> (10.0f + (float) i * ((float) w - 20.0f) / 6.0f, (float) h - 78.0f, ((float) w - 20.0f) / 6.0f - 8.0f, 68.0f);
        g.setColour (juce::Colour (0xff121d2b));
        g.fillRoundedRectangle (cell, 6.0f);
        // The first four cells carry their band's handle colour, the last two grey.
        g.setColour (i < 4 ? bandColours[i] : juce::Colour (0xff4a5a6c));
        g.fillRect (cell.withHeight (3.0f).reduced (8.0f, 0.0f));
        g.setColour (juce::Colour (0xffaab6c4));
        g.setFont (12.0f);
        g.drawText ("Band " + juce::String (i + 1), cell.reduced (8.0f, 10.0f), juce::Justification::topLeft);
        g.drawText (juce::String (120 * (i + 1)) + " Hz", cell.reduced (8.0f, 10.0f), juce::Justification::bottomLeft);
    }
    return page;
}

float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();
    // The mean of perceived brightness, 0 … 1, over the area.
    return (float) (sum / (area.getWidth() * area.getHeight()));
}

// How much neighbouring pixels differ: high for crisp lines and text, low once blurred.
double roughness (const juce::Image& image, juce::Rectangle<int> area)
{
    // Only horizontal neighbours are compared, and the first column has none.
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX() + 1; x < area.getRight(); ++x)
            sum += std::abs (image.getPixelAt (x, y).getPerceivedBrightness() - image.getPixelAt (x - 1, y).getPerceivedBrightness());
    return sum / (area.getWidth() * area.getHeight());
}
} // namespace

TEST (FrozenSnapshotPicture, EditorSizesForReview)
{
    struct Case
    {
        int viewW, viewH;
    };
    // Both sizes yield the same snapshot: 1078 × 630 → 720 × round (630 · 720 / 1078) = 720 × 421,
    // and 770 × 450 → 720 × 421.
    for (const auto& c : { Case { 1078, 630 }, Case { 770, 450 } })
    {
        // The snapshot is taken at most 720 px wide, in the view's proportions.
        const int snapW = juce::jmin (720, c.viewW);
        const int snapH = juce::roundToInt ((double) c.viewH * snapW / c.viewW);
        const auto page = syntheticPage (snapW, snapH);
        const auto frost = frost::createFrostedSnapshotImage (page);
        ASSERT_TRUE (frost.isValid());

        // The clock is read through a reference: the frost is installed at 0 s, then at 1 s both
        // fades, 0.26 s each, have ended.
        double seconds = 0.0;
        FrozenSnapshotView view (page, false, [&seconds] { return seconds; });
        view.setBounds (0, 0, c.viewW, c.viewH);
        view.installFrostedImage (frost);
        seconds = 1.0;
        const auto frozen = view.createComponentSnapshot (view.getLocalBounds());

        // With its clock held at 0 and no frost installed, this view paints the page with the card
        // not yet faded in.
        FrozenSnapshotView plain (page, false, [] { return 0.0; }); // the page alone, for comparison
        plain.setBounds (0, 0, c.viewW, c.viewH);
        const auto before = plain.createComponentSnapshot (plain.getLocalBounds());

        const juce::String size = juce::String (c.viewW) + "x" + juce::String (c.viewH);
        savePng (frozen, "frozen-" + size + ".png");
        savePng (before, "page-" + size + ".png");

        // Calm: the graph's crisp lines soften, and the page dims only a little.
        const auto graph = juce::Rectangle<int> (c.viewW / 10, c.viewH / 8, c.viewW / 5, c.viewH / 4);
        EXPECT_LT (roughness (frozen, graph), 0.7 * roughness (before, graph)) << size;
        // Brightness over the whole view, card included, must fall but by less than 15 %.
        const float dimming = meanBrightness (frozen, frozen.getBounds()) / meanBrightness (before, before.getBounds());
        EXPECT_GT (dimming, 0.85f) << size;
        EXPECT_LT (dimming, 1.0f) << size;

        // The card stays crisp: its text has as sharp edges as text drawn anywhere.
        const auto card = notice::cardBounds (c.viewW, c.viewH);
        // Card layout is relative to the card, so the card's position moves the title into view
        // coordinates.
        const auto title = notice::cardLayout (card.getWidth()).title + card.getPosition();
        EXPECT_GT (roughness (frozen, title), 2.0 * roughness (frozen, graph)) << size;
    }
}
