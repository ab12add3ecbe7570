/*
 * Reduces a block's MIDI to a count of held keys, a chord mask and a list of timed key events.
 * Reading clears the last block's offsets, events and late releases, while the count and the mask
 * carry over from block to block. Events keep the buffer's order, which play relies on, so a block
 * takes one read, then play for its chunks in order, then releaseLate.
 */
#include "core/MidiKeys.h"

#include "loop/NoteSlices.h"

#include <cmath>

namespace dravo
{
namespace
{
constexpr int allSoundOff = 120, allNotesOff = 123;
} // namespace

void MidiKeys::reset() noexcept
{
    held = mask = 0;
    startOffset = releaseOffset = -1;
    count = next = 0;
    lateReleases.reset();
    lateReleaseAll = false;
}

// The raw bytes are read rather than juce::MidiMessage, which would copy a long system
// exclusive message to the heap.
void MidiKeys::read (const juce::MidiBuffer& midi, int numSamples, const Loop* arranged, bool slicesMode) noexcept
{
    startOffset = releaseOffset = -1;
    count = next = 0;
    lateReleases.reset();
    lateReleaseAll = false;

    const auto last = std::max (0, numSamples - 1);

    for (const auto metadata : midi)
    {
        if (metadata.numBytes < 3 || metadata.data == nullptr)
            continue;

        const auto offset = juce::jlimit (0, last, metadata.samplePosition);
        // Dropping the low four bits treats all channels alike; a system message gives 0xf0 here
        // and matches no branch below.
        const auto status = metadata.data[0] & 0xf0;
        const auto first = metadata.data[1] & 0x7f;
        const auto second = metadata.data[2] & 0x7f;

        if (status == 0x90 && second > 0)
            keyDown (offset, first, (float) second * (1.0f / 127.0f), arranged, slicesMode);
        else if (status == 0x80 || status == 0x90)
            keyUp (offset, first, slicesMode);
        else if (status == 0xb0 && (first == allSoundOff || first == allNotesOff))
            allKeysUp (offset, slicesMode);
    }
}

void MidiKeys::keyDown (int offset, int note, float velocity, const Loop* arranged, bool slicesMode) noexcept
{
    if (! slicesMode)
    {
        // A note with no key down begins a new chord.
        if (held == 0)
        {
            mask = 0;
            startOffset = offset;
        }

        // Notes 60, 64 and 67 set bits 0, 4 and 7, a mask of 145; letting one of them go leaves
        // its bit set.
        mask |= 1 << (note % 12);
    }

    // Counted ahead of the returns below, so a key-down that makes no event still balances its
    // later key-up.
    ++held;

    if (! slicesMode || arranged == nullptr || count >= maxEvents)
        return;

    const auto slice = playableSlice (*arranged, note);
    // A negative slice makes no event. Velocity 64 gives (64 / 127)^1.5, a gain of about 0.36.
    if (slice >= 0)
        events[(size_t) count++] = { offset, note, slice, std::pow (velocity, 1.5f) };
}

void MidiKeys::keyUp (int offset, int note, bool slicesMode) noexcept
{
    // A stray note-off must not take the count below zero, or the next chord would not be seen to
    // start from none.
    if (held > 0)
    {
        --held;

        if (held == 0 && ! slicesMode)
            releaseOffset = offset;
    }

    if (slicesMode)
        addRelease (offset, note);
}

void MidiKeys::allKeysUp (int offset, bool slicesMode) noexcept
{
    if (! slicesMode)
    {
        if (held > 0)
            releaseOffset = offset;
        mask = 0;
    }

    held = 0;

    if (slicesMode)
        addRelease (offset, -1);
}

void MidiKeys::addRelease (int offset, int note) noexcept
{
    if (count < maxEvents)
    {
        events[(size_t) count++] = { offset, note, -1, -1.0f };
        return;
    }

    // A full list must not keep a key sounding: the release waits for the block's end.
    if (note < 0)
        lateReleaseAll = true;
    else
        lateReleases.set ((size_t) note);
}
} // namespace dravo
