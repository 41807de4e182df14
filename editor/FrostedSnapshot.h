#pragma once

// The frosted picture of a resting editor's page: the snapshot blurred, toned down a touch,
// tinted towards the product's blue and darkened at the corners, so that it reads as "still
// here, but asleep". Plain arithmetic on pixels: no component, safe on any thread.
#include <vector>

#include <juce_graphics/juce_graphics.h>

namespace vornel::editor::frost
{
/** The blur's standard deviation in pixels. Core Image's Gaussian blur names its standard
    deviation "radius"; the look was tuned there with 3. */
constexpr double blurRadius = 3.0;

constexpr double saturation = 0.92;
constexpr double brightness = -0.01;
constexpr double contrast = 0.995;

constexpr double vignetteIntensity = 0.06;
constexpr double vignetteRadius = 1.5;

/** A colour with its channels 0 … 1 as the page stores them (sRGB encoded, not linearised):
    the tones below were chosen against those numbers. Channels may stray outside 0 … 1
    between steps; only the final picture is clamped. */
struct Rgb
{
    double r = 0.0, g = 0.0, b = 0.0;
};

/** A colour with premultiplied channels and its alpha. */
struct Rgba
{
    double r = 0.0, g = 0.0, b = 0.0, a = 0.0;
};

/** One channel of a picture, row after row. */
struct Plane
{
    int width = 0, height = 0;
    std::vector<float> values;

    Plane() = default;
    Plane (int w, int h, float fill = 0.0f) : width (w), height (h), values ((size_t) (w * h), fill) {}

    float& at (int x, int y) { return values[(size_t) (y * width + x)]; }
    float at (int x, int y) const { return values[(size_t) (y * width + x)]; }
};

/** Gaussian blur of standard deviation `sigma` pixels, where the picture continues beyond its
    edges with its edge pixels (so edges neither darken nor fade out). */
void blurClampedToExtent (Plane& plane, double sigma);

/** Saturation, brightness and contrast, in that order. */
Rgb applyColourControls (Rgb colour);

/** The two faint tints laid over the picture (source over, each with its own alpha). */
Rgba overTints (Rgba premultiplied);

/** How much of its colour the pixel whose centre is at (x, y) keeps, in a picture of this
    size: 1 at the centre, a few percent less towards the corners. */
double vignetteGain (double x, double y, double width, double height);

/** The whole recipe: an ARGB picture of the snapshot's size, or a null image when the
    snapshot is null or empty (nothing to frost). */
juce::Image createFrostedSnapshotImage (const juce::Image& snapshot);
} // namespace vornel::editor::frost
