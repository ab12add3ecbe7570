/*
 * Maps a MIDI note to a source slice by arithmetic on the slice count, then searches the
 * arrangement for the first place that slice sounds. The last two functions chain those two steps
 * and answer for a loop without slice starts before the chain, which would give -1 for it.
 */
#include "loop/NoteSlices.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
constexpr int middleC = 60;
constexpr int octave = 12;
} // namespace

int noteToSlice (const Loop& loop, int note) noexcept
{
    const auto& table = loop.slices;
    const auto count = table.sourceSliceCount > 0 ? (int) table.sourceSliceCount : (int) table.sources.size();

    if (table.starts.empty() || count <= 0)
        return -1;

    // More slices than an octave holds are laid out from middle C; fewer repeat every octave.
    if (count > octave)
    {
        const auto k = note - middleC;
        return k >= 0 && k < count ? k : -1;
    }

    // The second modulo keeps negative notes in 0 .. 11. With 8 slices note 64 gives slice 4,
    // while note 69 gives 9 and so -1.
    const auto k = ((note % octave) + octave) % octave;
    return k < count ? k : -1;
}

int placedSliceStart (const Loop& loop, int slice) noexcept
{
    const auto& table = loop.slices;
    const auto count = std::min (table.starts.size(), table.sources.size());

    for (size_t j = 0; j < count; ++j)
        if (table.sources[j] == slice)
            return std::max (-1, (int) table.starts[j]);

    return -1;
}

int playableSlice (const Loop& loop, int note) noexcept
{
    if (loop.slices.starts.empty())
        return 0;

    const auto slice = noteToSlice (loop, note);
    return slice >= 0 && placedSliceStart (loop, slice) >= 0 ? slice : -1;
}

double sliceStartBeat (const Loop& loop, int note) noexcept
{
    const auto beats = loop.analysis.beats;
    const auto length = loop.getNumSamples();

    if (! (beats > 0.0) || ! std::isfinite (beats) || length <= 0)
        return -1.0;

    if (loop.slices.starts.empty())
        return 0.0;

    const auto slice = noteToSlice (loop, note);
    const auto start = slice >= 0 ? placedSliceStart (loop, slice) : -1;
    // Dividing by samples per beat: 88200 samples over 4 beats make 22050, so a start at 33075 is
    // beat 1.5.
    return start >= 0 ? start / (length / beats) : -1.0;
}
} // namespace dravo
