// The frost recipe, step by step and whole, against values worked out by hand from its rules:
// blur of standard deviation 3 with the picture's edges continued, colour controls, the two
// tints, the cos⁴ vignette.
#include <gtest/gtest.h>

#include <cmath>

#include "editor/FrostedSnapshot.h"

using namespace vornel::editor::frost;

namespace
{
juce::Image uniformImage (juce::Image::PixelFormat format, int w, int h, juce::Colour colour)
{
    juce::Image image (format, w, h, false);
    image.clear (image.getBounds(), colour);
    return image;
}

// The byte the recipe writes for a channel value: 0 … 1 scaled to 0 … 255, rounded.
int byteOf (double v)
{
    return (int) std::lround (std::clamp (v, 0.0, 1.0) * 255.0);
}
} // namespace

TEST (FrostBlur, FlatPlaneStaysFlatUpToEveryEdge)
{
    // Smaller than the kernel's reach on purpose: every tap past the edges reads an edge pixel.
    for (auto [w, h] : { std::pair { 7, 5 }, std::pair { 1, 1 }, std::pair { 40, 3 } })
    {
        Plane plane (w, h, 0.37f);
        blurClampedToExtent (plane, blurRadius);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_NEAR (plane.at (x, y), 0.37f, 1e-6f) << w << "x" << h << " at " << x << "," << y;
    }
}

TEST (FrostBlur, RadiusIsTheStandardDeviationInPixels)
{
    // A unit impulse becomes the 2-D Gaussian of σ = 3: e^(−r²/2σ²) / (2πσ²). Peak 1/(18π) =
    // 0.017684; three pixels off along an axis e^(−½) of that (0.010726), diagonally e^(−1)
    // (0.006506). Whole-pixel sampling shifts these by well under 1 %.
    Plane plane (41, 41);
    plane.at (20, 20) = 1.0f;
    blurClampedToExtent (plane, 3.0);

    const double peak = 1.0 / (18.0 * juce::MathConstants<double>::pi);
    EXPECT_NEAR (plane.at (20, 20), peak, 0.01 * peak);
    for (auto [x, y] : { std::pair { 23, 20 }, std::pair { 17, 20 }, std::pair { 20, 23 }, std::pair { 20, 17 } })
        EXPECT_NEAR (plane.at (x, y), peak * std::exp (-0.5), 0.01 * peak) << x << "," << y;
    EXPECT_NEAR (plane.at (23, 23), peak * std::exp (-1.0), 0.01 * peak);

    double total = 0.0;
    for (float v : plane.values)
        total += v;
    EXPECT_NEAR (total, 1.0, 1e-4); // nothing leaks away or is made up
}

TEST (FrostBlur, EdgesContinueWithTheirOwnPixels)
{
    // Only column 0 is lit. Clamped, column 0 gathers the centre tap and the nine taps beyond
    // the edge: (1 + Σₖ₌₁…₉ e^(−k²/18)) / (1 + 2 Σₖ₌₁…₉ e^(−k²/18)) = 4.25443 / 7.50886 = 0.56659;
    // column 1 the nine taps at and beyond column 0 but not its own: 3.25443 / 7.50886 = 0.43341.
    // (Padding with black would leave column 0 only its centre tap, 0.133; wrapping would light
    // the far edge.)
    Plane plane (30, 3);
    for (int y = 0; y < 3; ++y)
        plane.at (0, y) = 1.0f;
    blurClampedToExtent (plane, blurRadius);

    for (int y = 0; y < 3; ++y)
    {
        EXPECT_NEAR (plane.at (0, y), 0.56659f, 1e-4f);
        EXPECT_NEAR (plane.at (1, y), 0.43341f, 1e-4f);
        EXPECT_NEAR (plane.at (29, y), 0.0f, 1e-6f);
    }
}

TEST (FrostColour, ColourControlsTable)
{
    // luma = 0.2126 r + 0.7152 g + 0.0722 b; c → luma + 0.92 (c − luma) → c − 0.01 →
    // (c − 0.5) · 0.995 + 0.5. For (0.6, 0.4, 0.2): luma 0.42808; saturated (0.586246, 0.402246,
    // 0.218246); darker (0.576246, 0.392246, 0.208246); contrast (0.575865, 0.392785, 0.209705).
    // A grey has nothing to desaturate: 0.5 → 0.49 → 0.49005. Black and white land just inside
    // 0 … 1 or outside it; nothing is clamped until the picture is written.
    struct Case
    {
        Rgb in, out;
    };
    const Case cases[] {
        { { 0.6, 0.4, 0.2 }, { 0.575865, 0.392785, 0.209705 } },
        { { 0.5, 0.5, 0.5 }, { 0.49005, 0.49005, 0.49005 } },
        { { 0.0, 0.0, 0.0 }, { -0.00745, -0.00745, -0.00745 } },
        { { 1.0, 1.0, 1.0 }, { 0.98755, 0.98755, 0.98755 } },
    };
    for (const auto& c : cases)
    {
        const auto out = applyColourControls (c.in);
        EXPECT_NEAR (out.r, c.out.r, 1e-6) << c.in.r << "," << c.in.g << "," << c.in.b;
        EXPECT_NEAR (out.g, c.out.g, 1e-6) << c.in.r << "," << c.in.g << "," << c.in.b;
        EXPECT_NEAR (out.b, c.out.b, 1e-6) << c.in.r << "," << c.in.g << "," << c.in.b;
    }
}

TEST (FrostColour, TintsLaidOverInOrder)
{
    // First (0.015, 0.035, 0.065) at 0.08: c · 0.92 + tint · 0.08; then (0, 0.68, 0.82) at 0.01:
    // c · 0.99 + tint · 0.01. Over opaque black: (0.0012, 0.0028, 0.0052) then (0.001188,
    // 0.009572, 0.013348). Over nothing, the alpha builds up too: 0.08, then 0.01 + 0.08 · 0.99 =
    // 0.0892. Over (0.575865, 0.392785, 0.209705): (0.530996, 0.364162, 0.198129) then
    // (0.525686, 0.367321, 0.204347).
    struct Case
    {
        Rgba in, out;
    };
    const Case cases[] {
        { { 0.0, 0.0, 0.0, 1.0 }, { 0.001188, 0.009572, 0.013348, 1.0 } },
        { { 0.0, 0.0, 0.0, 0.0 }, { 0.001188, 0.009572, 0.013348, 0.0892 } },
        { { 0.575865, 0.392785, 0.209705, 1.0 }, { 0.525686, 0.367321, 0.204347, 1.0 } },
    };
    for (const auto& c : cases)
    {
        const auto out = overTints (c.in);
        EXPECT_NEAR (out.r, c.out.r, 1e-6);
        EXPECT_NEAR (out.g, c.out.g, 1e-6);
        EXPECT_NEAR (out.b, c.out.b, 1e-6);
        EXPECT_NEAR (out.a, c.out.a, 1e-9);
    }
}

TEST (FrostVignette, FullAtTheCentreAndFallingTowardsTheCorners)
{
    // gain = 1 − 0.06 (1 − 1 / (1 + (d / 1.5)²)²), d in half-diagonals. In 100 × 60 the half
    // diagonal is √3400 / 1 = 58.31. Corner: d = 1, 1 / (1 + 1/2.25)² = 0.479290, gain 0.968757.
    // Middle of the top edge: d² = 900 / 3400 = 0.264706, 1 / (1 + 0.117647)² = 0.800554, gain
    // 0.988033.
    EXPECT_DOUBLE_EQ (vignetteGain (50.0, 30.0, 100.0, 60.0), 1.0);
    for (auto [x, y] : { std::pair { 0.0, 0.0 }, std::pair { 100.0, 0.0 }, std::pair { 0.0, 60.0 }, std::pair { 100.0, 60.0 } })
        EXPECT_NEAR (vignetteGain (x, y, 100.0, 60.0), 0.968757, 1e-6) << x << "," << y;
    EXPECT_NEAR (vignetteGain (50.0, 0.0, 100.0, 60.0), 0.988033, 1e-6);

    double previous = 1.0;
    for (int step = 1; step <= 50; ++step)
    {
        const double gain = vignetteGain (50.0 + step, 30.0 + 0.6 * step, 100.0, 60.0);
        EXPECT_LT (gain, previous) << "step " << step;
        previous = gain;
    }
}

TEST (FrostImage, NothingInGivesNothingOut)
{
    EXPECT_FALSE (createFrostedSnapshotImage (juce::Image()).isValid());
}

TEST (FrostImage, KeepsTheSizeWhateverTheFormat)
{
    for (auto format : { juce::Image::ARGB, juce::Image::RGB })
        for (auto [w, h] : { std::pair { 720, 420 }, std::pair { 33, 21 }, std::pair { 1, 1 } })
        {
            const auto frosted = createFrostedSnapshotImage (uniformImage (format, w, h, juce::Colours::grey));
            ASSERT_TRUE (frosted.isValid());
            EXPECT_EQ (frosted.getWidth(), w);
            EXPECT_EQ (frosted.getHeight(), h);
        }
}

TEST (FrostImage, FlatPageThroughTheWholeRecipe)
{
    // (153, 102, 51) = (0.6, 0.4, 0.2): after the controls and both tints (0.525686, 0.367321,
    // 0.204347), i.e. (134.05, 93.67, 52.11) → (134, 94, 52) where the vignette leaves it whole,
    // at the centre pixel of an odd-sized picture. The corner pixel's centre (0.5, 0.5) of 31 × 21
    // lies √(15² + 10²) / (½ √(31² + 21²)) = 0.962940 half-diagonals out: gain 0.970089, so
    // (130.04, 90.87, 50.55) → (130, 91, 51). A blur that let black in past the edges would pull
    // the border far lower.
    const auto frosted = createFrostedSnapshotImage (uniformImage (juce::Image::RGB, 31, 21, juce::Colour (153, 102, 51)));
    ASSERT_TRUE (frosted.isValid());

    auto expectPixel = [&] (int x, int y, int r, int g, int b) {
        const auto c = frosted.getPixelAt (x, y);
        EXPECT_EQ (c.getAlpha(), 255) << x << "," << y;
        EXPECT_EQ (c.getRed(), r) << x << "," << y;
        EXPECT_EQ (c.getGreen(), g) << x << "," << y;
        EXPECT_EQ (c.getBlue(), b) << x << "," << y;
    };
    expectPixel (15, 10, 134, 94, 52);
    expectPixel (0, 0, 130, 91, 51);
    expectPixel (30, 0, 130, 91, 51);
    expectPixel (0, 20, 130, 91, 51);
    expectPixel (30, 20, 130, 91, 51);

    // Everywhere else, flat colour times the vignette at that pixel.
    const Rgb tinted { 0.525686, 0.367321, 0.204347 };
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 31; ++x)
        {
            const double gain = vignetteGain (x + 0.5, y + 0.5, 31.0, 21.0);
            const auto c = frosted.getPixelAt (x, y);
            ASSERT_NEAR (c.getRed(), byteOf (tinted.r * gain), 1) << x << "," << y;
            ASSERT_NEAR (c.getGreen(), byteOf (tinted.g * gain), 1) << x << "," << y;
            ASSERT_NEAR (c.getBlue(), byteOf (tinted.b * gain), 1) << x << "," << y;
        }
}

TEST (FrostImage, TransparentPageGainsOnlyTheTints)
{
    // Nothing under the tints: alpha 0.0892 → 23, and the colour stays the tints' own.
    const auto frosted = createFrostedSnapshotImage (uniformImage (juce::Image::ARGB, 21, 11, juce::Colours::transparentBlack));
    ASSERT_TRUE (frosted.isValid());
    const auto centre = frosted.getPixelAt (10, 5);
    EXPECT_EQ (centre.getAlpha(), 23);
    EXPECT_NEAR (centre.getFloatGreen(), 0.009572 / 0.0892, 0.03);
    EXPECT_NEAR (centre.getFloatBlue(), 0.013348 / 0.0892, 0.03);
}
