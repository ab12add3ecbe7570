#pragma once

#include <array>

namespace dravo
{
/** The gate of "Chord" MIDI mode: a chord opens it and fades the main path in over 5 ms, the
    release of the last key fades it out over 10 ms, and once that fade has ended with no key
    down the gate closes, which stops the loop from the next block on.

    Each block: begin with the block's chord start and release (before the transport is
    decided, since an open gate plays the loop), fill the gain of every chunk sample by sample
    (at most maxRampEvents ramps a block), then endBlock. The gate takes part only in Chord
    mode with PLAY off and no play head to follow; otherwise it is closed and its gain is not
    applied. Audio thread; allocates nothing.
*/
class ChordGate
{
public:
    static constexpr int maxRampEvents = 4;

    /** Sets the ramp lengths for the rate; the gate starts closed at gain 1. */
    void prepare (double sampleRate) noexcept;

    /** The block's keys: chordStart and chordRelease are offsets in the block or -1. Without
        a loop to play the gate stays as it is. Returns true for a fresh chord, one that starts
        while the gate is closed: it restarts the loop. */
    bool begin (bool takesPart, bool hasLoop, int chordStart, int chordRelease, int heldNotes) noexcept;

    /** The gain of block samples offset .. offset + length - 1, one per sample; call for
        every chunk of the block in order. Returns true when every gain written is 1. */
    bool fill (float* gains, int offset, int length) noexcept;

    /** The block's end: the gate closes once its release fade has ended and no key is down. */
    void endBlock (bool takesPart, int heldNotes) noexcept;

    bool isOpen() const noexcept { return open; }
    float getGain() const noexcept { return gain; }

private:
    struct Ramp
    {
        int offset = 0;
        float target = 0.0f;
        int length = 1;
    };

    void addRamp (int offset, float rampTarget, int length) noexcept;

    std::array<Ramp, maxRampEvents> ramps {};
    int numRamps = 0;
    bool open = false;
    float gain = 1.0f, target = 1.0f, step = 0.0f;
    int stepsLeft = 0;
    int fadeInLength = 240, fadeOutLength = 480;
};
} // namespace dravo
