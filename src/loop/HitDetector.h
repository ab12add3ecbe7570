#pragma once

#include "base/StopCheck.h"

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

/** What a candidate of the onset curve must show to become a hit, and which hits the curve's
    picking passes over are looked for besides. The picking is relative only, so without the
    floors a steady sound or near-silence gets hits wherever it fluctuates. A rise is the
    energy over 20 ms after a boundary against the 20 ms before it, on the signal or on its
    first difference, at the best boundary (in 1 ms steps) of the span the hit's refinement
    searches; the loop is read round.

    The picking measures every frame against the loop's loudest, so a quiet hat or ghost
    note between loud hits, a note under a held one or a chord changing inside a pad goes
    unpicked. Those are judged against what sounds around them instead: a peak of the
    curve's top (above about 2.2 kHz) that stands out of its neighbourhood, or a note that
    comes in (NoteFlux), is a hit when it passes the level floor and rises, brightens or
    brings a note that lasts. The picking's own hits are taken first and none is lost.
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

    /** How far a quiet candidate must stand out of its neighbourhood: the curve's top against
        its median over 170 ms each side, or a note's flux against the lower quartile of the
        half second each side. A steady pad, noise or a room moves by half this at most. */
    float quietRatio = 3.0f;

    /** A bright candidate passes when the signal's first difference brightens by this much
        (or with the rise above): its mean power over the 5 ms after an edge, the edge's own
        millisecond left out, against the 20 ms before. A hat under a piano chord or a
        snare's tail does; a sound cut short (a lone step) does not. */
    float brightRiseDb = 3.0f;

    /** A note passes without any rise in level when it keeps this much new level over the
        next 130 ms (NoteFlux::lastingGain, nepers summed over the bins), as a chord change
        inside a pad does by five times or more, where a steady sound, its beating and its
        vibrato keep nothing. (What a hit taken just after it brings does not count.) */
    float lastingNoteGain = 4.0f;

    /** A note passes too when its new partials are this clear at once (NoteFlux::clearFluxAt),
        as a quiet pluck's are under a louder note's tail, where the splatter of a sound cut
        short reaches a third of it and a wide vibrato less. */
    float clearNoteFlux = 120.0f;

    /** Every candidate of the curve's picking is a hit, and nothing else is looked for. */
    static HitFloors none() noexcept;
};

/** Finds the onsets of a mono loop of n samples (at least 1024) and refines each to 1 ms
    before its attack. The loop's end is heard before its start, so a hit on the first
    sample is found. A pure function; allocates its own buffers (work of the order of the
    loop's length). Looks at stop every few milliseconds of work; stopped, it returns what it
    has, which the caller drops. */
HitList findHits (const float* mono, int n, double rate, const HitFloors& floors = {}, const StopCheck& stop = {});

/** The picking step alone: indices of the curve values that stand out, in order. Value 0
    was measured against silence: it is never picked and sets no part of the threshold, but
    it is context for the mean and the peak test like every other value. */
std::vector<int> pickOnsets (const std::vector<float>& values);
} // namespace dravo
