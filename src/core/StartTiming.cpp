/*
 * Turns a requested song beat into the beat and the block sample a start lands on, and folds scan
 * positions into a loop.
 */
#include "core/StartTiming.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
double startTarget (double position, bool synced, double startCostSeconds, double sampleRate, int blockSize,
                    double beatsPerSample) noexcept
{
    if (! std::isfinite (position))
        position = 0.0;

    if (! synced)
        return std::max (position, 0.0);

    const auto cost = std::isfinite (startCostSeconds) ? startCostSeconds : 0.0;
    // A cost of 0.02 s at 48000 Hz with 512-sample blocks gives 0.04 * 48000 + 512 = 2432 samples.
    const auto leadSamples = std::max (2.0 * cost, minimumStartLeadSeconds) * sampleRate + blockSize;
    const auto target = position + leadSamples * beatsPerSample;
    return std::isfinite (target) ? target : position;
}

int landingOffset (double target, double position, double beatsPerSample, int blockSize) noexcept
{
    // A beatsPerSample of 0 gives an infinity or, with target equal to position, NaN; both are
    // dealt with before the cast to int.
    const auto distance = (target - position) / beatsPerSample;

    if (std::isnan (distance))
        return 0;

    if (distance >= blockSize)
        return blockSize;

    return (int) std::lround (std::clamp (distance, 0.0, (double) blockSize));
}

double wrapScanPosition (double beats, double loopBeats) noexcept
{
    if (! std::isfinite (beats))
        return 0.0;

    if (! (loopBeats > 0.0) || ! std::isfinite (loopBeats))
        return beats;

    // fmod keeps the sign of beats: -1 in a 16-beat loop leaves -1, which becomes 15.
    auto wrapped = std::fmod (beats, loopBeats);
    if (wrapped < 0.0)
        wrapped += loopBeats;

    // A tiny negative remainder plus the length rounds to the length itself.
    return wrapped < loopBeats ? wrapped : 0.0;
}
} // namespace dravo
