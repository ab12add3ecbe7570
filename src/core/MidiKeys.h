#pragma once

#include "loop/Loop.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>

namespace dravo
{
/** What one block's MIDI does to the keys.

    It counts the keys held, in both MIDI modes, so that a switch of mode with keys down
    leaves the count right. In "Chord" mode the notes of a chord form a key mask (kept after
    the keys are let go, replaced by the next chord, cleared by an all-notes-off), and the
    block's chord start and full release are noted. In "Slices" mode every key becomes an
    event for the key players at its sample offset: at most maxEvents a block; key-downs past
    that are dropped, releases never: they wait in a note set and are applied at the block's
    end.

    Only notes (note-on, note-off, note-on with velocity 0) and the controllers 120 (all
    sound off) and 123 (all notes off) mean anything; offsets are clamped into the block.
    Audio thread: reading and playing allocate nothing and take no lock.
*/
class MidiKeys
{
public:
    static constexpr int maxEvents = 128;

    /** A key pressed (gain >= 0) or let go (gain < 0; note -1: all of them). */
    struct KeyEvent
    {
        int offset = 0, note = 0, slice = 0;
        float gain = 0.0f;
    };

    /** Reads a block of numSamples. In Slices mode a key plays the slice playableSlice gives
        for the arranged loop, none without a loop; its gain is velocity^1.5. */
    void read (const juce::MidiBuffer& midi, int numSamples, const Loop* arranged, bool slicesMode) noexcept;

    /** Forgets every key: none held, no mask, nothing read. */
    void reset() noexcept;

    int heldNotes() const noexcept { return held; }

    /** Bit p for pitch class p (C = 0) of the last chord played in Chord mode; 0 before any. */
    int keyMask() const noexcept { return mask; }

    /** Offsets in the block of a chord's first note (the count left 0) and of the release of
        the last key held; -1 when none. The last ones of the block win. */
    int chordStart() const noexcept { return startOffset; }
    int chordRelease() const noexcept { return releaseOffset; }

    int numEvents() const noexcept { return count; }
    const KeyEvent& event (int index) const noexcept { return events[(size_t) index]; }

    /** Plays the events that fall in one chunk of the block, in order: render (from, to) for
        the stretches of the chunk between them (chunk samples), apply (event) at each event's
        offset. Call for the chunks in order; each event is applied once. */
    template <typename Render, typename Apply>
    void play (int chunkOffset, int chunkLength, Render&& render, Apply&& apply)
    {
        int t = 0;

        while (next < count && events[(size_t) next].offset < chunkOffset + chunkLength)
        {
            const auto& e = events[(size_t) next++];
            const auto at = std::max (t, e.offset - chunkOffset);

            if (at > t)
                render (t, at);

            t = at;
            apply (e);
        }

        if (chunkLength > t)
            render (t, chunkLength);
    }

    /** The releases that came after the event list was full, for the block's end: release
        (note) for each such note, release (-1) once for an all-notes-off. */
    template <typename Release>
    void releaseLate (Release&& release) const
    {
        if (lateReleaseAll)
        {
            release (-1);
            return;
        }

        if (lateReleases.none())
            return;

        for (int note = 0; note < numNotes; ++note)
            if (lateReleases[(size_t) note])
                release (note);
    }

    /** Gives an event to a key player (noteOn or noteOff). */
    template <typename Player>
    static void applyTo (Player& player, const KeyEvent& e)
    {
        if (e.gain >= 0.0f)
            player.noteOn (e.note, e.slice, e.gain);
        else
            player.noteOff (e.note);
    }

private:
    static constexpr int numNotes = 128;

    void keyDown (int offset, int note, float velocity, const Loop* arranged, bool slicesMode) noexcept;
    void keyUp (int offset, int note, bool slicesMode) noexcept;
    void allKeysUp (int offset, bool slicesMode) noexcept;
    void addRelease (int offset, int note) noexcept;

    int held = 0, mask = 0;
    int startOffset = -1, releaseOffset = -1;
    std::array<KeyEvent, maxEvents> events {};
    int count = 0, next = 0;
    std::bitset<numNotes> lateReleases;
    bool lateReleaseAll = false;
};
} // namespace dravo
