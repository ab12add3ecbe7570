#pragma once

#include "playback/LinearRamp.h"

namespace dravo
{
/** The FLICKER gain shape for a phase in cycles (0..1): raised cosine at shape 0,
    triangle at 0.5, square at 1; 1 at phase 0 and 0 just past the half cycle. Invert
    flips it. The lens card draws the same curve.
*/
float flickerShape (float phase, float shape, bool invert) noexcept;

/** FLICKER period in beats for a rate choice ("1 bar" .. "1/32"); the index is clamped. */
double flickerPeriodBeats (int rateIndex) noexcept;

/** FLICKER: a tempo-synced gate whose edges are slewed over at least 2 ms. */
class FlickerLens
{
public:
    void prepare (double sampleRate);
    void reset();

    void setTargets (float amount);

    void process (float* left, float* right, int numSamples, int rate, float shape, bool invert,
                  double tempoBpm, double startBeat) noexcept;

    const LinearRamp& getAmountRamp() const noexcept { return amountRamp; }

private:
    static constexpr int pieceLength = 64;

    double sampleRate = 48000.0;
    LinearRamp amountRamp;
    float value = 1.0f;
};
} // namespace dravo
