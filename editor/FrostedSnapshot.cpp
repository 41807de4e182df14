#include "editor/FrostedSnapshot.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace vornel::editor::frost
{
namespace
{
// Rec. 709 luma weights: what saturation mixes towards.
constexpr double lumaRed = 0.2126, lumaGreen = 0.7152, lumaBlue = 0.0722;

struct Tint
{
    double r, g, b, a;
};

// A deep blue-black that quiets the page, then a trace of the accent cyan so that the rest
// state still feels like the product.
constexpr std::array<Tint, 2> tints { { { 0.015, 0.035, 0.065, 0.08 }, { 0.0, 0.68, 0.82, 0.01 } } };

std::vector<float> gaussianKernel (double sigma)
{
    // Sampled at whole-pixel offsets out to 3 sigma (beyond that a tap weighs under 1.2 % of
    // the centre tap), then normalised so that a flat picture stays exactly flat.
    const int reach = std::max (1, (int) std::ceil (3.0 * sigma));
    std::vector<float> kernel ((size_t) (2 * reach + 1));
    double sum = 0.0;
    for (int k = -reach; k <= reach; ++k)
    {
        const double w = std::exp (-(double) (k * k) / (2.0 * sigma * sigma));
        kernel[(size_t) (k + reach)] = (float) w;
        sum += w;
    }
    for (auto& w : kernel)
        w = (float) (w / sum);
    return kernel;
}

void blurRows (Plane& plane, const std::vector<float>& kernel)
{
    const int reach = (int) kernel.size() / 2;
    const int w = plane.width;
    std::vector<float> padded ((size_t) (w + 2 * reach));
    for (int y = 0; y < plane.height; ++y)
    {
        float* row = plane.values.data() + (size_t) y * (size_t) w;
        for (int i = 0; i < (int) padded.size(); ++i)
            padded[(size_t) i] = row[std::clamp (i - reach, 0, w - 1)];
        for (int x = 0; x < w; ++x)
        {
            float sum = 0.0f;
            for (size_t k = 0; k < kernel.size(); ++k)
                sum += kernel[k] * padded[(size_t) x + k];
            row[x] = sum;
        }
    }
}

void blurColumns (Plane& plane, const std::vector<float>& kernel)
{
    // Row by row, adding whole source rows, so that the inner loop runs along memory.
    const int reach = (int) kernel.size() / 2;
    const int w = plane.width, h = plane.height;
    const std::vector<float> source = plane.values;
    for (int y = 0; y < h; ++y)
    {
        float* out = plane.values.data() + (size_t) y * (size_t) w;
        std::fill (out, out + w, 0.0f);
        for (int k = -reach; k <= reach; ++k)
        {
            const float weight = kernel[(size_t) (k + reach)];
            const float* in = source.data() + (size_t) std::clamp (y + k, 0, h - 1) * (size_t) w;
            for (int x = 0; x < w; ++x)
                out[x] += weight * in[x];
        }
    }
}

juce::uint8 toByte (double v)
{
    return (juce::uint8) std::lround (std::clamp (v, 0.0, 1.0) * 255.0);
}
} // namespace

void blurClampedToExtent (Plane& plane, double sigma)
{
    if (plane.width <= 0 || plane.height <= 0 || sigma <= 0.0)
        return;
    const auto kernel = gaussianKernel (sigma);
    blurRows (plane, kernel);
    blurColumns (plane, kernel);
}

Rgb applyColourControls (Rgb c)
{
    // luma = 0.2126 r + 0.7152 g + 0.0722 b
    // saturation:  c = luma + saturation · (c − luma)
    // brightness:  c = c + brightness
    // contrast:    c = (c − 0.5) · contrast + 0.5
    const double luma = lumaRed * c.r + lumaGreen * c.g + lumaBlue * c.b;
    auto adjust = [luma] (double v) { return ((luma + saturation * (v - luma)) + brightness - 0.5) * contrast + 0.5; };
    return { adjust (c.r), adjust (c.g), adjust (c.b) };
}

Rgba overTints (Rgba p)
{
    // Source over, premultiplied: out = tint · a + below · (1 − a), alpha likewise.
    for (const auto& t : tints)
    {
        const double keep = 1.0 - t.a;
        p = { t.r * t.a + p.r * keep, t.g * t.a + p.g * keep, t.b * t.a + p.b * keep, t.a + p.a * keep };
    }
    return p;
}

double vignetteGain (double x, double y, double width, double height)
{
    // Natural (cos⁴) light falloff: d is the distance from the centre in half-diagonals (1 at
    // a corner), radius works like a focal length in those units, tan θ = d / radius, so
    //   cos⁴ θ = 1 / (1 + (d / radius)²)²
    //   gain   = 1 − intensity · (1 − cos⁴ θ)
    // With intensity 0.06 and radius 1.5 a corner keeps about 96.9 % of its light.
    const double halfDiagonal = 0.5 * std::hypot (width, height);
    if (halfDiagonal <= 0.0)
        return 1.0;
    const double d = std::hypot (x - 0.5 * width, y - 0.5 * height) / halfDiagonal;
    const double q = 1.0 + (d / vignetteRadius) * (d / vignetteRadius);
    return 1.0 - vignetteIntensity * (1.0 - 1.0 / (q * q));
}

juce::Image createFrostedSnapshotImage (const juce::Image& snapshot)
{
    if (! snapshot.isValid() || snapshot.getWidth() <= 0 || snapshot.getHeight() <= 0)
        return {};

    const int w = snapshot.getWidth(), h = snapshot.getHeight();
    const juce::Image source = snapshot.getFormat() == juce::Image::ARGB ? snapshot : snapshot.convertedToFormat (juce::Image::ARGB);

    // Premultiplied planes: blurring premultiplied colour keeps transparent pixels from
    // bleeding their (meaningless) colour into their neighbours.
    std::array<Plane, 4> planes { Plane (w, h), Plane (w, h), Plane (w, h), Plane (w, h) };
    {
        const juce::Image::BitmapData in (source, juce::Image::BitmapData::readOnly);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
            {
                const auto* px = reinterpret_cast<const juce::PixelARGB*> (in.getPixelPointer (x, y));
                planes[0].at (x, y) = px->getRed() / 255.0f;
                planes[1].at (x, y) = px->getGreen() / 255.0f;
                planes[2].at (x, y) = px->getBlue() / 255.0f;
                planes[3].at (x, y) = px->getAlpha() / 255.0f;
            }
    }

    for (auto& plane : planes)
        blurClampedToExtent (plane, blurRadius);

    juce::Image frosted (juce::Image::ARGB, w, h, false);
    const juce::Image::BitmapData out (frosted, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
        {
            Rgba p { planes[0].at (x, y), planes[1].at (x, y), planes[2].at (x, y), planes[3].at (x, y) };

            // The colour controls act on the colour itself, not on how much of it is there.
            if (p.a > 0.0)
            {
                const Rgb c = applyColourControls ({ p.r / p.a, p.g / p.a, p.b / p.a });
                p = { c.r * p.a, c.g * p.a, c.b * p.a, p.a };
            }

            p = overTints (p);

            const double gain = vignetteGain (x + 0.5, y + 0.5, w, h);
            const double a = std::clamp (p.a, 0.0, 1.0);
            auto* px = reinterpret_cast<juce::PixelARGB*> (out.getPixelPointer (x, y));
            px->setARGB (toByte (a), toByte (std::min (p.r * gain, a)), toByte (std::min (p.g * gain, a)), toByte (std::min (p.b * gain, a)));
        }
    return frosted;
}
} // namespace vornel::editor::frost
