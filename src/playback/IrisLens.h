#pragma once

#include "playback/LinearRamp.h"
#include "playback/SvfSection.h"

namespace dravo
{
/** IRIS: a band-limiting filter (a low-pass corner that falls as the cut goes below 0,
    a high-pass corner that rises above 0) followed by a spectral tilt around 1 kHz.
*/
class IrisLens
{
public:
    void prepare (double sampleRate);
    void reset();

    void setTargets (float amount);

    /** cut -1..1 and tilt -1..1 are smoothed here over 50 ms. */
    void process (float* left, float* right, int numSamples, float amount, float cut, float tilt) noexcept;

    const LinearRamp& getAmountRamp() const noexcept { return amountRamp; }
    bool isIdle() const noexcept { return idle; }

    /** Corner frequencies in Hz for a cut value (before the filter's own limit). */
    static double lowPassCorner (float cut) noexcept;
    static double highPassCorner (float cut) noexcept;

private:
    void updateCoefficients (float cut, float tilt) noexcept;
    void clearState() noexcept;

    double sampleRate = 48000.0;
    LinearRamp amountRamp, cutRamp, tiltRamp;
    SvfSection lowPass, highPass;
    float tiltState[2] {};
    float tiltCoef = 0.0f, tiltGain = 1.0f;
    float madeForCut = 2.0f, madeForTilt = 2.0f;
    bool idle = true;
};
} // namespace dravo
