#pragma once

#include <cmath>
#include <limits>

namespace vornel::dsp
{
namespace detail
{
    inline bool targetsDiffer (double a, double b)
    {
        const double scale = std::fmax (1.0, std::fmax (std::fabs (a), std::fabs (b)));
        return std::fabs (a - b) > (double) std::numeric_limits<float>::epsilon() * scale;
    }
} // namespace detail

/** A value that ramps linearly to its target over a fixed number of samples. The last step
    lands exactly on the target, so a ramp never leaves a residue that keeps work running. */
class LinearSmoother
{
public:
    void setRampLength (int samples) { rampLength = samples; }
    int getRampLength() const { return rampLength; }

    /** Jumps to value and stops any ramp. */
    void snapTo (double value)
    {
        current = target = value;
        remaining = 0;
        step = 0.0;
    }

    /** Re-aims the ramp; a target equal to the present one (within float tolerance) keeps the
        ramp that is already running. */
    void setTarget (double newTarget)
    {
        if (! detail::targetsDiffer (newTarget, target))
            return;

        target = newTarget;

        if (rampLength < 1)
        {
            snapTo (newTarget);
            return;
        }

        remaining = rampLength;
        step = (target - current) / (double) rampLength;
    }

    double getNextValue()
    {
        if (remaining > 0)
        {
            if (--remaining == 0)
                current = target;
            else
                current += step;
        }
        return current;
    }

    void skip (int numSamples)
    {
        if (numSamples <= 0 || remaining <= 0)
            return;

        if (numSamples >= remaining)
        {
            current = target;
            remaining = 0;
        }
        else
        {
            current += step * numSamples;
            remaining -= numSamples;
        }
    }

    bool isMoving() const { return remaining > 0; }
    double getCurrentValue() const { return current; }
    double getTargetValue() const { return target; }
    int getSamplesRemaining() const { return remaining; }

private:
    double current = 0.0, target = 0.0, step = 0.0;
    int remaining = 0, rampLength = 0;
};

/** A strictly positive value that ramps by a constant factor per sample, so frequency and Q
    sweep evenly on a logarithmic scale. */
class MultiplicativeSmoother
{
public:
    void setRampLength (int samples) { rampLength = samples; }
    int getRampLength() const { return rampLength; }

    void snapTo (double value)
    {
        current = target = sanitise (value);
        remaining = 0;
        factor = 1.0;
    }

    void setTarget (double newTarget)
    {
        newTarget = sanitise (newTarget);

        if (! detail::targetsDiffer (newTarget, target))
            return;

        target = newTarget;

        if (rampLength < 1)
        {
            snapTo (newTarget);
            return;
        }

        remaining = rampLength;
        factor = std::pow (target / current, 1.0 / (double) rampLength);
    }

    double getNextValue()
    {
        if (remaining > 0)
        {
            if (--remaining == 0)
                current = target;
            else
                current *= factor;
        }
        return current;
    }

    void skip (int numSamples)
    {
        if (numSamples <= 0 || remaining <= 0)
            return;

        if (numSamples >= remaining)
        {
            current = target;
            remaining = 0;
        }
        else
        {
            current *= std::pow (factor, (double) numSamples);
            remaining -= numSamples;
        }
    }

    bool isMoving() const { return remaining > 0; }
    double getCurrentValue() const { return current; }
    double getTargetValue() const { return target; }
    int getSamplesRemaining() const { return remaining; }

private:
    // A factor ramp cannot pass through or start at zero; the parameters it serves never go there.
    static double sanitise (double v)
    {
        constexpr double smallest = 1.0e-9;
        return (std::isfinite (v) && v > smallest) ? v : smallest;
    }

    double current = 1.0, target = 1.0, factor = 1.0;
    int remaining = 0, rampLength = 0;
};
} // namespace vornel::dsp
