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
    static constexpr int pieceLength = 64;

    /** One piece of a block: the ramps' values and the two sections' coefficients, per sample. */
    struct Piece
    {
        float cut[pieceLength], tilt[pieceLength], amount[pieceLength];
        float low[3][pieceLength], high[3][pieceLength];
    };

    void updateCoefficients (float cut, float tilt) noexcept;
    void sectionCoefficients (int n, Piece& piece) noexcept;
    void filter (float* left, float* right, int n, const Piece& piece) noexcept;
    void clearState() noexcept;

    double sampleRate = 48000.0;
    LinearRamp amountRamp, cutRamp, tiltRamp;
    SvfSection lowPass, highPass;
    SvfCoefficients lowPassOpen, highPassOpen;   // at the ends of the range the cut leaves open
    float tiltState[2] {};
    float tiltCoef = 0.0f, tiltGain = 1.0f, invTiltGain = 1.0f;
    float madeForCut = 2.0f, madeForTilt = 2.0f;   // outside the range: the first sample computes
    double madeForLowCorner = -1.0, madeForHighCorner = -1.0;
    bool idle = true;
};
} // namespace dravo
