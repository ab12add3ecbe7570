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

/** What a candidate of the onset curve must show to become a hit. The curve's picking is
    relative only, so without these a steady sound or near-silence gets hits wherever it
    fluctuates. A rise is the energy over 20 ms after a boundary against the 20 ms before it,
    on the signal or on its first difference, at the best boundary (in 1 ms steps) of the
    span the hit's refinement searches; the loop is read round.
*/
struct HitFloors
{
    /** A clear rise. Drum hits, ghost notes 30 dB down included, rise by 20 dB or more and a
        slow pad's chord change by 10 dB or so, while a sustained pad's body (detuned saws,
        vibrato) moves by at most about 4 dB, 5 dB early in a slow attack. */
    float riseDb = 6.0f;

    /** A smaller rise still counts when it is this much above the largest the sound made by
        itself over the 300 ms before: a note joining a held one rises 3 dB above the held
        note's own movement, a pad's body no more than 2 dB above its own. */
    float steadyRiseDb = 2.5f;

    /** The candidate's frame (or the next) must be no more than this far below the loop's
        loudest frame, the loop's mean taken off (an offset makes no sound). */
    float belowLoudestDb = 50.0f;

    /** Every candidate of the curve's picking is a hit. */
    static HitFloors none() noexcept;
};

/** Finds the onsets of a mono loop of n samples (at least 1024) and refines each to 1 ms
    before its attack. The loop's end is heard before its start, so a hit on the first
    sample is found. A pure function; allocates its own buffers (work of the order of the
    loop's length). */
HitList findHits (const float* mono, int n, double rate, const HitFloors& floors = {});

/** The picking step alone: indices of the curve values that stand out, in order. Value 0
    is only context (it was measured against silence) and is never picked or compared. */
std::vector<int> pickOnsets (const std::vector<float>& values);
} // namespace dravo
