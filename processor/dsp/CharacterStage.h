#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace vornel::dsp
{
/** Mix, drive and colour of the three character modes. */
struct CharacterSettings
{
    double mix, drive, colour;
};

inline CharacterSettings characterSettingsForMode (float mode)
{
    // Values below 1 count as clean, above 2 as the strongest setting.
    const int m = std::isfinite (mode) ? std::clamp ((int) std::lround (mode), 0, 2) : 0;
    static constexpr CharacterSettings table[] = { { 0.0, 1.0, 0.0 }, { 0.18, 1.18, 0.32 }, { 0.36, 1.58, 0.88 } };
    return table[m];
}

/** The "character" saturation after the bands: a low-frequency push from a 280 Hz one-pole,
    a soft clip, an even-order term that grows with colour, and a 5 Hz DC blocker, mixed in
    parallel with the clean signal. Runs at the processing rate, one state per channel. */
class CharacterStage
{
public:
    void prepare (double processingRate)
    {
        lowpassCoefficient = 1.0 - std::exp (-1759.292 / processingRate);
        dcCoefficient = std::exp (-31.415928 / processingRate);
        reset();
    }

    void reset() { state = {}; }

    double processSample (int channel, double x, double mix, double drive, double colour) noexcept
    {
        auto& s = state[(size_t) channel];

        const double w = std::clamp (mix, 0.0, 1.0);
        const double a = drive < 1.0 ? 1.0 : std::min (2.35, drive);
        const double u = colour < 0.0 ? 0.0 : std::clamp ((std::min (1.0, colour) - 0.32) / 0.56, 0.0, 1.0);
        const double b = 0.025 + 0.035 * u;
        const double h = 0.65 * u;

        s.lowpass += (x - s.lowpass) * lowpassCoefficient;
        double e = (x + b * s.lowpass) * a;
        e = e / (std::abs (e) + 1.0);
        const double k = (e + h * e * e) / a;
        const double y = dcCoefficient * s.previousOutput + (k - s.previousInput);
        s.previousInput = k;
        s.previousOutput = y;

        return x + (y - x) * w;
    }

    double getLowpassCoefficient() const { return lowpassCoefficient; }
    double getDcCoefficient() const { return dcCoefficient; }
    bool isClear() const
    {
        for (const auto& s : state)
            if (s.lowpass != 0.0 || s.previousInput != 0.0 || s.previousOutput != 0.0)
                return false;
        return true;
    }

private:
    struct ChannelState
    {
        double lowpass = 0.0, previousInput = 0.0, previousOutput = 0.0;
    };

    std::array<ChannelState, 2> state {};
    double lowpassCoefficient = 0.0, dcCoefficient = 1.0;
};
} // namespace vornel::dsp
