#pragma once

namespace dravo
{
/** Where a start lands, and where the scan position falls in a loop. Pure functions of their
    arguments; any thread; non-finite arguments never give a non-finite result.
*/

/** The shortest lead of a start that follows the host, before its block: 15 ms. */
constexpr double minimumStartLeadSeconds = 0.015;

/** The song beat a start requested at `position` is heard on. A start that follows the host
    (synced) lands at least 15 ms, or twice the last priming's cost, plus one block later, so
    that the priming is done in time; a free start waits at max(position, 0). A start cost
    that is not a finite number counts as 0. */
double startTarget (double position, bool synced, double startCostSeconds, double sampleRate, int blockSize,
                    double beatsPerSample) noexcept;

/** The sample of a block of blockSize samples starting at song beat `position` on which a
    start aimed at `target` lands: 0 .. blockSize - 1, or blockSize when the target lies at or
    beyond the block's end (the whole block stays silent). A target already passed, or a
    distance that cannot be measured, lands at once. */
int landingOffset (double target, double position, double beatsPerSample, int blockSize) noexcept;

/** The scan position to store for `beats` with an arranged loop of loopBeats beats: wrapped
    into 0 .. loopBeats; without a usable loop (loopBeats not above 0) unchanged. Anything that
    is not a finite number stores 0. */
double wrapScanPosition (double beats, double loopBeats) noexcept;
} // namespace dravo
