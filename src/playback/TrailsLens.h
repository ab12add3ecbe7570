#pragma once

#include "playback/LinearRamp.h"

#include <vector>

namespace dravo
{
/** TRAILS delay in beats for a time choice ("1/16" .. "1/2"); the index is clamped. */
double trailsDelayBeats (int timeIndex) noexcept;

/** TRAILS: tempo-synced stereo echoes with cross-mixed feedback, band-limited to about
    150 Hz .. 5 kHz. The lines keep filling at amount 0, so echoes are there at once
    when the amount rises.
*/
class TrailsLens
{
public:
    void prepare (double sampleRate);
    void reset();

    void setTargets (float amount);

    void process (float* left, float* right, int numSamples, int time, float feedback,
                  double tempoBpm) noexcept;

    const LinearRamp& getAmountRamp() const noexcept { return amountRamp; }
    int getLineLength() const noexcept { return (int) lineL.size(); }

    /** The delay time in samples the echoes are now read with. */
    double getSmoothedDelay() const noexcept { return smoothedDelay; }

private:
    double sampleRate = 48000.0;
    LinearRamp amountRamp;
    std::vector<float> lineL, lineR;
    int writeIndex = 0;
    double smoothedDelay = 0.0;
    float lpL = 0, lpR = 0, hpL = 0, hpR = 0;
    float lpCoef = 0, hpCoef = 0;
};
} // namespace dravo
