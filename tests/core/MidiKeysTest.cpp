#include "core/MidiKeys.h"
#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <bitset>
#include <cmath>
#include <vector>

using dravo::MidiKeys;

namespace
{
constexpr int n = 512;

juce::MidiMessage on (int note, int velocity = 100) { return juce::MidiMessage::noteOn (1, note, (juce::uint8) velocity); }
juce::MidiMessage off (int note) { return juce::MidiMessage::noteOff (1, note); }
juce::MidiMessage allNotesOff() { return juce::MidiMessage::allNotesOff (1); }

juce::MidiBuffer events (std::initializer_list<std::pair<juce::MidiMessage, int>> list)
{
    juce::MidiBuffer midi;
    for (const auto& [message, offset] : list)
        midi.addEvent (message, offset);
    return midi;
}

/** Eight slices of a second of audio, played in order. */
dravo::Loop::Ptr eightSlices()
{
    std::vector<std::int32_t> starts;
    for (int i = 0; i < 8; ++i)
        starts.push_back (i * 6000);
    auto loop = dravo::test::TestLoop (48000.0).samples (48000).tempo (240.0, 4.0).slices (starts).build();
    loop->slices.sources = { 0, 1, 2, 3, 4, 5, 6, 7 };
    loop->slices.sourceSliceCount = 8;
    return loop;
}

/** A key player that notes what it is asked to do, and which notes it holds. */
struct SpyPlayer
{
    void noteOn (int note, int slice, float gain)
    {
        held.set ((size_t) note);
        log.add ("on " + juce::String (note) + " slice " + juce::String (slice) + " gain " + juce::String (gain, 3));
    }

    void noteOff (int note)
    {
        if (note < 0)
            held.reset();
        else
            held.reset ((size_t) note);
        log.add ("off " + juce::String (note));
    }

    std::bitset<128> held;
    juce::StringArray log;
};

/** Plays a read block through a spy in chunks of the given lengths, then the late releases. */
juce::StringArray playThrough (MidiKeys& keys, SpyPlayer& spy, std::initializer_list<int> chunks)
{
    int offset = 0;
    for (const auto length : chunks)
    {
        keys.play (offset, length,
                   [&] (int from, int to) { spy.log.add ("render " + juce::String (offset + from) + ".." + juce::String (offset + to)); },
                   [&] (const MidiKeys::KeyEvent& e) { MidiKeys::applyTo (spy, e); });
        offset += length;
    }
    keys.releaseLate ([&] (int note) { spy.noteOff (note); });
    return spy.log;
}
} // namespace

TEST (MidiKeys, AChordSetsTheMaskItsStartAndItsRelease)
{
    MidiKeys keys;
    auto chord = events ({ { on (60), 10 }, { on (64), 12 }, { on (67), 14 }, { off (60), 300 }, { off (64), 301 }, { off (67), 305 } });
    keys.read (chord, n, nullptr, false);
    EXPECT_EQ (keys.keyMask(), 0x091);
    EXPECT_EQ (keys.chordStart(), 10);
    EXPECT_EQ (keys.chordRelease(), 305);
    EXPECT_EQ (keys.heldNotes(), 0);
    EXPECT_EQ (keys.numEvents(), 0);   // Chord mode plays no key events

    // The mask stays after the keys are let go, with no start or release in a quiet block.
    keys.read ({}, n, nullptr, false);
    EXPECT_EQ (keys.keyMask(), 0x091);
    EXPECT_EQ (keys.chordStart(), -1);
    EXPECT_EQ (keys.chordRelease(), -1);

    // D alone is a new chord; a note-on of velocity 0 lets it go.
    keys.read (events ({ { on (62), 40 } }), n, nullptr, false);
    EXPECT_EQ (keys.keyMask(), 0x004);
    EXPECT_EQ (keys.chordStart(), 40);
    keys.read (events ({ { on (62, 0), 50 } }), n, nullptr, false);
    EXPECT_EQ (keys.heldNotes(), 0);
    EXPECT_EQ (keys.chordRelease(), 50);

    // Keys added to a held chord join it without a new start; the last start and release win.
    keys.read (events ({ { on (48), 0 }, { off (48), 5 }, { on (50), 8 }, { on (57), 9 }, { off (50), 20 } }), n, nullptr, false);
    EXPECT_EQ (keys.chordStart(), 8);
    EXPECT_EQ (keys.chordRelease(), 5);
    EXPECT_EQ (keys.heldNotes(), 1);
    EXPECT_EQ (keys.keyMask(), (1 << 2) | (1 << 9));

    // All notes off with two keys down: a release at its offset, no mask, no keys.
    keys.read (events ({ { on (64), 0 }, { allNotesOff(), 200 } }), n, nullptr, false);
    EXPECT_EQ (keys.chordRelease(), 200);
    EXPECT_EQ (keys.keyMask(), 0);
    EXPECT_EQ (keys.heldNotes(), 0);

    // A note-off with no key down changes nothing.
    keys.read (events ({ { off (60), 30 } }), n, nullptr, false);
    EXPECT_EQ (keys.heldNotes(), 0);
    EXPECT_EQ (keys.chordRelease(), -1);

    // All sound off releases as well.
    keys.read (events ({ { on (60), 0 }, { juce::MidiMessage::allSoundOff (1), 70 } }), n, nullptr, false);
    EXPECT_EQ (keys.chordRelease(), 70);
    EXPECT_EQ (keys.heldNotes(), 0);
}

// Keys counted in Chord mode and let go in Slices mode leave no key counted: back in Chord
// mode the next chord is a new one.
TEST (MidiKeys, KeysAreCountedInBothModes)
{
    MidiKeys keys;
    keys.read (events ({ { on (60), 0 }, { on (64), 1 }, { on (67), 2 } }), n, nullptr, false);
    EXPECT_EQ (keys.heldNotes(), 3);

    keys.read (events ({ { off (60), 0 }, { off (64), 1 }, { off (67), 2 } }), n, nullptr, true);
    EXPECT_EQ (keys.heldNotes(), 0);
    EXPECT_EQ (keys.keyMask(), 0x091);    // the mask is Chord mode's alone
    EXPECT_EQ (keys.chordRelease(), -1);

    keys.read (events ({ { on (62), 3 } }), n, nullptr, false);
    EXPECT_EQ (keys.chordStart(), 3);
    EXPECT_EQ (keys.keyMask(), 0x004);

    // Keys pressed in Slices mode count too, and an all-notes-off there clears the count only.
    keys.read (events ({ { on (40), 0 }, { on (41), 1 } }), n, nullptr, true);
    EXPECT_EQ (keys.heldNotes(), 3);
    keys.read (events ({ { allNotesOff(), 0 } }), n, nullptr, true);
    EXPECT_EQ (keys.heldNotes(), 0);
    EXPECT_EQ (keys.keyMask(), 0x004);
}

TEST (MidiKeys, SlicesModeTurnsKeysIntoEventsForTheirSlices)
{
    auto cropped = eightSlices();
    cropped->slices.starts = { 0, 6000 };
    cropped->slices.sources = { 0, 1 };   // slice 3 is cropped out

    MidiKeys keys;
    keys.read (events ({ { on (61, 64), 5 }, { on (63), 6 }, { off (61), 7 }, { allNotesOff(), 8 } }), n, cropped.get(), true);

    ASSERT_EQ (keys.numEvents(), 3);
    EXPECT_EQ (keys.event (0).offset, 5);
    EXPECT_EQ (keys.event (0).note, 61);
    EXPECT_EQ (keys.event (0).slice, 1);
    EXPECT_NEAR (keys.event (0).gain, std::pow (64.0 / 127.0, 1.5), 1e-6);
    EXPECT_NEAR (keys.event (0).gain, 0.358, 5e-4);
    EXPECT_EQ (keys.event (1).note, 61);    // the cropped-out slice plays nothing
    EXPECT_LT (keys.event (1).gain, 0.0f);
    EXPECT_EQ (keys.event (2).note, -1);
    EXPECT_LT (keys.event (2).gain, 0.0f);

    // Without a loop at the host rate keys play nothing, but releases still go out.
    keys.read (events ({ { on (60), 0 }, { off (60), 1 } }), n, nullptr, true);
    ASSERT_EQ (keys.numEvents(), 1);
    EXPECT_EQ (keys.event (0).note, 60);
    EXPECT_LT (keys.event (0).gain, 0.0f);

    // A loop without slice starts plays itself, slice 0, for any key.
    const auto whole = dravo::test::TestLoop (48000.0).samples (48000).tempo (120.0).build();
    keys.read (events ({ { on (90), 0 } }), n, whole.get(), true);
    ASSERT_EQ (keys.numEvents(), 1);
    EXPECT_EQ (keys.event (0).slice, 0);
}

TEST (MidiKeys, BadInputIsClampedOrIgnored)
{
    const auto loop = eightSlices();
    MidiKeys keys;

    juce::MidiBuffer midi;
    midi.addEvent (on (60), -40);        // before the block
    midi.addEvent (on (61), n + 100);    // after it
    midi.addEvent (juce::MidiMessage::controllerEvent (1, 7, 100), 3);
    midi.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 4);
    midi.addEvent (juce::MidiMessage::programChange (1, 5), 5);
    midi.addEvent (juce::MidiMessage::aftertouchChange (1, 60, 30), 6);
    midi.addEvent (juce::MidiMessage::channelPressureChange (1, 30), 7);
    const juce::uint8 sysex[] = { 0x90, 0x3c, 0x40, 0x90, 0x3d };
    midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, (int) sizeof sysex), 8);
    const juce::uint8 truncated[] = { 0x90, 0x3e };
    midi.addEvent (truncated, 2, 9);

    keys.read (midi, n, loop.get(), true);
    ASSERT_EQ (keys.numEvents(), 2);
    EXPECT_EQ (keys.event (0).offset, 0);
    EXPECT_EQ (keys.event (1).offset, n - 1);
    EXPECT_EQ (keys.heldNotes(), 2);

    // A block of no samples still reads its keys, at offset 0.
    keys.read (events ({ { off (60), 10 } }), 0, loop.get(), true);
    ASSERT_EQ (keys.numEvents(), 1);
    EXPECT_EQ (keys.event (0).offset, 0);
}

// Events split the rendering of a chunk at their offsets, and each is applied once, also
// when the block is cut into several chunks.
TEST (MidiKeys, EventsSplitTheRenderingAtTheirOffsets)
{
    const auto loop = eightSlices();
    const auto midi = events ({ { on (60, 127), 100 }, { off (60), 400 } });

    struct Case { std::initializer_list<int> chunks; std::vector<const char*> log; };
    const Case cases[] = {
        { { 512 }, { "render 0..100", "on 60 slice 0 gain 1.000", "render 100..400", "off 60", "render 400..512" } },
        { { 256, 256 }, { "render 0..100", "on 60 slice 0 gain 1.000", "render 100..256", "render 256..400", "off 60",
                          "render 400..512" } },
        { { 100, 300, 112 }, { "render 0..100", "on 60 slice 0 gain 1.000", "render 100..400", "off 60", "render 400..512" } },
    };

    for (const auto& c : cases)
    {
        MidiKeys keys;
        SpyPlayer spy;
        keys.read (midi, n, loop.get(), true);
        EXPECT_EQ (playThrough (keys, spy, c.chunks), juce::StringArray (c.log.data(), (int) c.log.size()));
    }
}

// A host's panic sends a note-off for every note: with 100 keys down the releases overflow
// the event list, and none of them may be lost. Key-downs past the list are dropped.
TEST (MidiKeys, NoReleaseIsLostPastTheEventLimit)
{
    const auto loop = dravo::test::TestLoop (48000.0).samples (48000).tempo (120.0).build();   // every key plays

    for (const bool allOff : { false, true })
    {
        SCOPED_TRACE (allOff ? "all notes off" : "a note-off for every note");
        juce::MidiBuffer midi;
        for (int note = 0; note < 100; ++note)
            midi.addEvent (on (note), note);
        if (allOff)
        {
            for (int i = 0; i < 40; ++i)
                midi.addEvent (on (100 + i % 20), 100 + i);   // fill the list; these are dropped past it
            midi.addEvent (allNotesOff(), 300);
        }
        else
        {
            for (int note = 0; note < 128; ++note)
                midi.addEvent (off (note), 100 + note);
            midi.addEvent (on (5), 511);                       // past the list: dropped
        }

        MidiKeys keys;
        SpyPlayer spy;
        keys.read (midi, n, loop.get(), true);
        EXPECT_EQ (keys.numEvents(), MidiKeys::maxEvents);

        playThrough (keys, spy, { 512 });
        EXPECT_TRUE (spy.held.none()) << spy.held.count() << " keys still held";
        EXPECT_EQ (keys.heldNotes(), allOff ? 0 : 1);
    }
}
