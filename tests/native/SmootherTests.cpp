/*
 * Checks the linear and multiplicative smoothers used for parameter ramps. Each test sets the ramp
 * length, snaps to a start value and then sets a target before stepping, skipping or reading
 * state. The tests cover even or geometric progress, landing exactly on the target, restarting or
 * keeping a ramp, and bad multiplicative targets.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "processor/dsp/Smoothers.h"

using vornel::dsp::LinearSmoother;
using vornel::dsp::MultiplicativeSmoother;

TEST (LinearSmoother, RampsEvenlyAndLandsExactlyOnTheTarget)
{
    LinearSmoother s;
    s.setRampLength (100);
    s.snapTo (0.0);
    s.setTarget (1.0);

    // Each step adds 1/100, so after 99 steps the value is 0.99 and the 100th step must land on
    // 1.0 exactly.
    for (int i = 1; i <= 99; ++i)
        EXPECT_NEAR (s.getNextValue(), i / 100.0, 1e-12);

    EXPECT_TRUE (s.isMoving());
    EXPECT_EQ (s.getNextValue(), 1.0); // exact, not 0.9999999
    EXPECT_FALSE (s.isMoving());
    EXPECT_EQ (s.getNextValue(), 1.0);
}

TEST (LinearSmoother, ReaimingToTheSameTargetKeepsTheRunningRamp)
{
    LinearSmoother s;
    s.setRampLength (10);
    s.snapTo (0.0);
    s.setTarget (2.0);
    s.skip (4);
    // After 4 of 10 steps toward 2.0 the value is 2 × 4/10 = 0.8. A target only 1e-9 away keeps
    // the running ramp with 6 steps left.
    s.setTarget (2.0 + 1e-9);
    EXPECT_EQ (s.getSamplesRemaining(), 6);
    EXPECT_NEAR (s.getCurrentValue(), 0.8, 1e-12);

    // A new target restarts a full-length ramp from where the value is now.
    s.setTarget (0.8 + 10.0);
    EXPECT_EQ (s.getSamplesRemaining(), 10);
    s.skip (5);
    // The new ramp goes from 0.8 to 10.8 over 10 samples, so 5 samples cover half of it: 0.8 + 5 =
    // 5.8.
    EXPECT_NEAR (s.getCurrentValue(), 5.8, 1e-12);
}

TEST (LinearSmoother, SkipAndZeroLengthRampsJump)
{
    struct Case { int ramp; int skip; double expected; bool moving; };
    const Case cases[] = {
        { 0, 0, 4.0, false },  // no ramp: the target is reached at once
        { 8, 8, 4.0, false },  // skipping the whole ramp lands on the target
        { 8, 50, 4.0, false }, // skipping past it does too
        { 8, 2, 1.0, true },
    };

    for (const auto& c : cases)
    {
        LinearSmoother s;
        s.setRampLength (c.ramp);
        s.snapTo (0.0);
        s.setTarget (4.0);
        s.skip (c.skip);
        EXPECT_DOUBLE_EQ (s.getCurrentValue(), c.expected) << "ramp " << c.ramp << " skip " << c.skip;
        EXPECT_EQ (s.isMoving(), c.moving);
    }
}

TEST (MultiplicativeSmoother, SweepsGeometricallyAndLandsExactly)
{
    MultiplicativeSmoother s;
    s.setRampLength (1000);
    s.snapTo (100.0);
    s.setTarget (10000.0);

    s.skip (500);
    EXPECT_NEAR (s.getCurrentValue(), 1000.0, 1e-6); // halfway in time is the geometric mean
    s.skip (250);
    // Three quarters of the way in time gives 100 × 100^0.75.
    EXPECT_NEAR (s.getCurrentValue(), 100.0 * std::pow (100.0, 0.75), 1e-5);

    // With 750 samples skipped, 249 more steps make 999, so the next value is the 1000th step.
    for (int i = 0; i < 249; ++i)
        s.getNextValue();
    EXPECT_TRUE (s.isMoving());
    EXPECT_EQ (s.getNextValue(), 10000.0);
    EXPECT_FALSE (s.isMoving());
}

TEST (MultiplicativeSmoother, NonPositiveAndNonFiniteTargetsStayUsable)
{
    MultiplicativeSmoother s;
    s.setRampLength (16);
    s.snapTo (1000.0);

    // Every bad target must still give finite, positive values. Snapping back to 1000 gives the
    // next case a valid start.
    for (double bad : { 0.0, -5.0, std::nan (""), std::numeric_limits<double>::infinity() })
    {
        s.setTarget (bad);
        for (int i = 0; i < 16; ++i)
        {
            const double v = s.getNextValue();
            ASSERT_TRUE (std::isfinite (v));
            ASSERT_GT (v, 0.0);
        }
        s.snapTo (1000.0);
    }
}
