#pragma once

#include <cstddef>
#include <vector>

namespace dravo
{
/** Where new notes come into a loop, heard finely enough in frequency to tell a chord from
    the next one even when the level stays flat.

    The onset curve's frames are 21 ms long: fine in time, but 47 Hz wide a bin, too coarse
    to hear a chord change under a held sound. Here the loop, read round, is taken down to
    about 12 kHz (a plain average of D = rate / 12 kHz samples), cut into frames of 1024 of
    those samples (85 ms, bins about 12 Hz wide) a 512 hop apart, and each frame's log
    magnitudes up to 4 kHz are compared with the frames before. The magnitudes are scaled to
    the loop's own level first, so that a quiet loop reads as a loud one. A bin is compared
    with the largest level within 4 % of its frequency (a bin at least) in the frame before:
    a vibrato's swing brings nothing new.

    Frame k spans loop samples hop x (k - 1) .. hop x (k + 1), where hop = 512 D; what it
    brings that frame k - 1 lacked came in around hop x k. Frames are read round the loop.

    A pure computation on the calling thread; allocates its frames (about 2.8 k floats a
    second of loop at any rate).
*/
class NoteFlux
{
public:
    /** Measures a mono loop of n samples at the given rate. A loop shorter than eight hops
        gets no frames. */
    NoteFlux (const float* mono, int n, double rate);

    int frameCount() const noexcept { return (int) flux.size(); }

    /** Loop samples between one frame and the next. */
    int hop() const noexcept { return hopSamples; }

    /** Frame k read round (frameCount() > 0). */
    int wrap (int k) const noexcept;

    /** What frame k gained over frame k - 1, summed over the bins (in nepers). */
    float fluxAt (int k) const noexcept { return flux[(std::size_t) wrap (k)]; }

    /** The same counting only what each bin gained beyond one neper (8.7 dB): the new
        partials of a note, without what a sound's own beating, or a cut's splatter, adds to
        every bin a little. */
    float clearFluxAt (int k) const noexcept { return clearFlux[(std::size_t) wrap (k)]; }

    /** What frame k gained and kept: each bin's least level over frames k .. k + 2 above the
        largest of its neighbourhood over frames k - 3 .. k - 1, beyond one neper, summed. A
        sound that merely moves (beating, vibrato) keeps nothing; a new note, even one that
        comes in slowly, does. */
    float lastingGain (int k) const noexcept;

private:
    std::vector<float> levels;   // frameCount() rows of bins log magnitudes
    std::vector<float> reach;    // each level's neighbourhood's largest, in rows as levels
    std::vector<float> flux, clearFlux;
    int bins = 0, hopSamples = 0;

    const float* row (const std::vector<float>& rows, int k) const noexcept
    {
        return rows.data() + (std::size_t) wrap (k) * (std::size_t) bins;
    }
};
} // namespace dravo
