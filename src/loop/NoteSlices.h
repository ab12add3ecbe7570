#pragma once

#include "loop/Loop.h"

/** Which slice a MIDI key plays in the "Slices" MIDI mode, and where that slice sits in the
    arranged loop. Pure functions of a published (read-only) loop: any thread, including the
    audio thread; nothing is allocated. */
namespace dravo
{
/** The source slice a MIDI note plays, or -1. The loop's sourceSliceCount slices (else as
    many as its sources list holds) run up from middle C when there are more than twelve;
    twelve or fewer repeat in every octave from C. -1 for every note of a loop without slice
    starts. */
int noteToSlice (const Loop& loop, int note) noexcept;

/** Start, in samples of the arranged loop, of the first arranged slice that plays the source
    slice; -1 when none plays it or that start is negative. */
int placedSliceStart (const Loop& loop, int slice) noexcept;

/** The slice a key plays: slice 0 of a loop without slice starts, else the note's slice when
    the arrangement places it (a slice cropped out plays nothing); -1 for nothing. */
int playableSlice (const Loop& loop, int note) noexcept;

/** Where the note's slice starts in the arranged loop, in beats: 0 for a loop without slice
    starts, -1 when the note has no placed slice or the loop has no beats or no samples. */
double sliceStartBeat (const Loop& loop, int note) noexcept;
} // namespace dravo
