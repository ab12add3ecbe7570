#pragma once

#include "loop/StutterSegment.h"
#include "loop/StutterSettings.h"

#include <vector>

namespace dravo
{
/** Planning one slice's stutter: which pieces of the slice's audio play where.

    A plan is a list of segments in output order that covers 0 .. plan length without gaps.
    Lengths are in samples at the loop's rate. A slice shorter than four units (the unit is
    12 ms) never stutters and keeps the single segment (0, length, 0). Non-finite settings
    count as 0.
*/
using StutterPlan = std::vector<StutterSegment>;

/** 12 ms in samples, at least 1. */
int stutterUnit (double rate) noexcept;

/** Samples skipped at the slice's start by POS: at most length - 1 unit. */
int stutterPosOffset (int length, StutterSettings settings, double rate) noexcept;

/** The plan of a slice: POS skip, LOOP repeats and the RAMP roll. */
StutterPlan stutterSegments (int length, StutterSettings settings, double rate);

/** The POST plan, replayed over a slice that was rendered with the ramp left out: roll
    segments read from the rendered slice's start, the others from their own place. Empty
    when the ramp is 0. */
StutterPlan rampStutterSegments (int length, StutterSettings settings, double rate);

/** The plan length: where its last segment ends. */
int planLength (const StutterPlan& plan) noexcept;
} // namespace dravo
