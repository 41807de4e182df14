// The level an instance publishes for other instances' dynamic bands: power followed with a
// 10 ms attack and a 200 ms release, checked against the exponential's own values.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "processor/dsp/TapEnvelope.h"

namespace
{
constexpr double rate = 48000.0;
} // namespace

TEST (TapEnvelope, FollowsPowerWithATenMillisecondAttackAndATwoHundredMillisecondRelease)
{
    // Each case feeds constant levels (value, samples) per channel and names the squared level
    // it must reach: 1 - e^-1 of a step after one time constant, e^-1 of it after release.
    struct Phase { float left, right; int samples; };
    struct Case
    {
        const char* what;
        std::vector<Phase> phases;
        double left, right;
    };
    const double a = 0.25; // 0.5 squared
    const Case cases[] = {
        { "one attack time", { { 0.5f, 0.0f, 480 } }, a * (1.0 - std::exp (-1.0)), 0.0 },
        { "five attack times", { { 0.5f, 0.0f, 2400 } }, a * (1.0 - std::exp (-5.0)), 0.0 },
        { "channels apart", { { 0.0f, 0.5f, 480 } }, 0.0, a * (1.0 - std::exp (-1.0)) },
        { "one release time", { { 0.5f, 0.5f, 48000 }, { 0.0f, 0.0f, 9600 } }, a * std::exp (-1.0), a * std::exp (-1.0) },
        { "negative samples count as power", { { -0.5f, 0.5f, 480 } }, a * (1.0 - std::exp (-1.0)), a * (1.0 - std::exp (-1.0)) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        vornel::dsp::TapEnvelope e;
        e.prepare (rate);
        for (const auto& phase : c.phases)
        {
            const std::vector<float> l ((size_t) phase.samples, phase.left), r ((size_t) phase.samples, phase.right);
            e.follow (l.data(), r.data(), phase.samples);
        }
        EXPECT_NEAR (e.level (0), std::sqrt (c.left), 2e-5);
        EXPECT_NEAR (e.level (1), std::sqrt (c.right), 2e-5);
    }
}

TEST (TapEnvelope, UnheardDecayFallsAsTheReleaseAndSettlesAtZero)
{
    vornel::dsp::TapEnvelope e;
    e.prepare (rate);
    const std::vector<float> loud (48000, 0.5f);
    e.follow (loud.data(), loud.data(), 48000); // mono: one pointer for both channels
    ASSERT_NEAR (e.level (0), 0.5, 1e-6);
    ASSERT_EQ (e.level (0), e.level (1));

    struct Case { int samples; double squaredFactor; };
    const Case cases[] = {
        { 9600, std::exp (-1.0) },          // one release time
        { 0, std::exp (-1.0 / 9600.0) },     // an empty block still counts as one sample
        { 1, std::exp (-1.0 / 9600.0) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.samples);
        const double before = (double) e.level (0) * e.level (0);
        e.decay (c.samples);
        EXPECT_NEAR ((double) e.level (0) * e.level (0), before * c.squaredFactor, before * 1e-5);
    }

    // Below 1e-10 of power it is silence, exactly.
    e.decay (48000 * 4); // e^-20 of about 0.09: 2e-10
    EXPECT_FALSE (e.isSilent());
    e.decay (9600);
    EXPECT_TRUE (e.isSilent());
    EXPECT_EQ (e.level (0), 0.0f);
}
