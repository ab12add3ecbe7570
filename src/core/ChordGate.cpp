/*
 * Turns a block's key events into one gain per sample. The chord start and release become entries
 * in a small ramp queue, which fill matches against each sample's offset and then steps through.
 * The queue is emptied at each begin, but gain, target and step carry over, so a fade longer than
 * a block continues in the next one.
 */
#include "core/ChordGate.h"

#include <algorithm>

namespace dravo
{
void ChordGate::prepare (double sampleRate) noexcept
{
    // At least one sample, since fill divides by the length; 48000 Hz gives 240 in and 480 out.
    fadeInLength = std::max (1, static_cast<int> (sampleRate * 0.005));
    fadeOutLength = std::max (1, static_cast<int> (sampleRate * 0.01));
    numRamps = 0;
    open = false;
    gain = target = 1.0f;
    step = 0.0f;
    stepsLeft = 0;
}

bool ChordGate::begin (bool takesPart, bool hasLoop, int chordStart, int chordRelease, int heldNotes) noexcept
{
    numRamps = 0;

    if (! takesPart)
    {
        open = false;
        return false;
    }

    if (! hasLoop)
        return false;

    const bool started = chordStart >= 0;
    const bool fresh = started && ! open;

    if (fresh)
    {
        gain = target = step = 0.0f;
        stepsLeft = 0;
    }
    else if (! started && ! open && heldNotes > 0)
    {
        // Keys already down (Chord mode switched on, or PLAY off, while holding): no fade.
        gain = target = 1.0f;
        step = 0.0f;
        stepsLeft = 0;
    }

    if (started || heldNotes > 0)
        open = true;

    if (started)
        addRamp (chordStart, 1.0f, fadeInLength);

    // Queued after the start, so when both share an offset fill applies the release last and it
    // wins.
    if (chordRelease >= 0 && open)
        addRamp (chordRelease, 0.0f, fadeOutLength);

    return fresh;
}

void ChordGate::addRamp (int offset, float rampTarget, int length) noexcept
{
    if (numRamps < maxRampEvents)
        ramps[(size_t) numRamps++] = { offset, rampTarget, length };
}

bool ChordGate::fill (float* gains, int offset, int length) noexcept
{
    bool unity = true;

    for (int i = 0; i < length; ++i)
    {
        const auto k = offset + i;

        for (int r = 0; r < numRamps; ++r)
        {
            const auto& ramp = ramps[(size_t) r];
            if (ramp.offset == k)
            {
                target = ramp.target;
                // Measured from the present gain, so a chord during a release fades without a
                // jump: from 0.25 to 1 over 240 samples the step is 0.003125.
                step = (target - gain) / (float) ramp.length;
                stepsLeft = ramp.length;
            }
        }

        // Counted as well as compared, so a ramp takes exactly its length.
        if (step != 0.0f)
        {
            gain += step;
            --stepsLeft;

            if (stepsLeft <= 0 || (step > 0.0f && gain >= target) || (step < 0.0f && gain <= target))
            {
                // Landing exactly on the target keeps rounding from spoiling the test for 1 below
                // and for 0 in endBlock.
                gain = target;
                step = 0.0f;
            }
        }

        gains[i] = gain;
        unity = unity && gain == 1.0f;
    }

    return unity;
}

void ChordGate::endBlock (bool takesPart, int heldNotes) noexcept
{
    if (takesPart && open && heldNotes == 0 && gain <= 0.0f && step == 0.0f)
        open = false;
}
} // namespace dravo
