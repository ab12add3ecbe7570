#pragma once

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace dravo
{
/** A linearly smoothed float, used for every lens parameter.

    Reaching the target takes exactly the ramp length in samples; the last step lands on
    the target itself. A new target that equals the old one within float precision does
    not restart the ramp, so a value re-sent every block does not keep it moving.
*/
class LinearRamp
{
public:
    /** Sets how many samples a change takes. Does not touch the current value. */
    void setRampLength (int numSamples) noexcept;

    /** Jumps to a value and stops any ramp. */
    void setCurrentAndTarget (float value) noexcept
    {
        current = target = value;
        step = 0.0f;
        stepsLeft = 0;
    }

    /** Starts a ramp towards a new target (or jumps, when the ramp length is 0). Inline, as
        the level matches set a target every sample. */
    void setTarget (float newTarget) noexcept
    {
        if (nearlyEqual (newTarget, target))
            return;

        target = newTarget;

        if (rampLength > 0)
        {
            stepsLeft = rampLength;
            step = (target - current) / (float) rampLength;
        }
        else
        {
            current = target;
            stepsLeft = 0;
        }
    }

    /** Advances by one sample and gives the new current value. */
    float next() noexcept
    {
        if (stepsLeft <= 0)
            return target;

        --stepsLeft;
        current = stepsLeft == 0 ? target : current + step;
        return current;
    }

    /** Sets the ramp length to a time at a rate (whole samples, rounded down) and lands on
        the target at once. */
    void prepare (double seconds, double sampleRate) noexcept;

    /** Advances by a number of samples, exactly as that many calls of next(). */
    void skip (int numSamples) noexcept;

    /** Writes the next numSamples values, exactly as that many calls of next(). */
    void fill (float* values, int numSamples) noexcept;

    float getCurrent() const noexcept { return current; }
    float getTarget() const noexcept { return target; }
    int getStepsLeft() const noexcept { return stepsLeft; }
    int getRampLength() const noexcept { return rampLength; }
    bool isRamping() const noexcept { return stepsLeft > 0; }

    /** Not moving, and at 0 or below (while not moving the value is the target). */
    bool restsAtZero() const noexcept { return stepsLeft <= 0 && target <= 0.0f; }

private:
    static bool nearlyEqual (float a, float b) noexcept
    {
        if (! (std::isfinite (a) && std::isfinite (b)))
            return a == b;

        const auto diff = std::abs (a - b);
        return diff <= FLT_MIN || diff <= FLT_EPSILON * std::max (std::abs (a), std::abs (b));
    }

    float current = 0.0f, target = 0.0f, step = 0.0f;
    int stepsLeft = 0, rampLength = 0;
};
} // namespace dravo
