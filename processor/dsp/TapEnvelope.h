#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace vornel::dsp
{
/** The level an instance publishes for other instances' dynamic bands to key from: per
    channel, the signal's power followed with a 10 ms attack and a 200 ms release, reported as
    a linear amplitude. Audio thread only; holds no memory beyond its two states. */
class TapEnvelope
{
public:
    static constexpr double attackSeconds = 0.01, releaseSeconds = 0.2;
    static constexpr double silenceFloor = 1.0e-10; // squared level that counts as silence

    /** Coefficients for the host rate; the followed levels start from silence. */
    void prepare (double sampleRate) noexcept
    {
        const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
        attack = std::exp (-1.0 / (attackSeconds * rate));
        release = std::exp (-1.0 / (releaseSeconds * rate));
        squared = { 0.0, 0.0 };
    }

    /** Follows one block. right may be the same pointer as left (a mono buffer). */
    void follow (const float* left, const float* right, int numSamples) noexcept
    {
        double l = squared[0], r = squared[1];
        for (int i = 0; i < numSamples; ++i)
        {
            l = step (l, (double) left[i] * (double) left[i]);
            r = step (r, (double) right[i] * (double) right[i]);
        }
        squared = { l, r };
    }

    /** No one listens: the levels fall as the release would over numSamples (at least one)
        of silence, and settle at exactly 0. */
    void decay (int numSamples) noexcept
    {
        const double factor = std::pow (release, (double) std::max (1, numSamples));
        for (auto& s : squared)
        {
            s *= factor;
            if (s < silenceFloor)
                s = 0.0;
        }
    }

    bool isSilent() const noexcept { return squared[0] <= 0.0 && squared[1] <= 0.0; }
    float level (int channel) const noexcept { return (float) std::sqrt (squared[(size_t) (channel & 1)]); }
    double getAttack() const noexcept { return attack; }
    double getRelease() const noexcept { return release; }

private:
    double step (double state, double power) const noexcept
    {
        const double c = power > state ? attack : release;
        return power * (1.0 - c) + state * c;
    }

    double attack = 0.0, release = 0.0;
    std::array<double, 2> squared { 0.0, 0.0 };
};
} // namespace vornel::dsp
