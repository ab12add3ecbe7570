#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace dravo
{
/** Frame size and hop of the onset strength curve. */
constexpr int onsetFrameSize = 1024;
constexpr int onsetHop = 512;
constexpr int onsetBins = onsetHop - 1;   // bins 1 .. 511

/** Log magnitudes of one onset frame, bins 1 .. 511 at index 1 .. 511 (index 0 unused). */
using OnsetFrame = std::array<float, onsetHop>;

/** Spectral flux of one magnitude frame against the previous frame's log magnitudes, each
    bin against the loudest of its five neighbours there; leaves this frame's in previous. */
float onsetFluxFrame (const float* magnitudes, OnsetFrame& previous) noexcept;

/** One value per 512-sample frame; value f stands for sample f x 512 + 256. The first
    frame is measured against silence. */
void onsetStrength (const float* samples, int count, std::vector<float>& curve);

/** RMS of the window start .. start + window - 1 from a prefix sum of squares. */
double windowRms (const std::vector<double>& prefix, int start, int window) noexcept;

/** The hits of a loop and the onset curve they came from. */
struct HitList
{
    std::vector<std::int32_t> positions;   // ascending, distinct, within the loop
    std::vector<float> strengths;          // dB, one per hit
    std::vector<float> curve;              // value j stands for loop sample j x 512 + 256
};

/** Finds the onsets of a mono loop of n samples (at least 1024) and refines each to 1 ms
    before its attack. The loop's end is heard before its start, so a hit on the first
    sample is found. */
HitList findHits (const float* mono, int n, double rate);

/** The picking step alone: indices of the curve values that stand out, in order. Value 0
    is only context (it was measured against silence) and is never picked or compared. */
std::vector<int> pickOnsets (const std::vector<float>& values);
} // namespace dravo
