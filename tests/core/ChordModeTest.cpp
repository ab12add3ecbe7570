#include "core/DravoProcessor.h"
#include "core/StartHarness.h"
#include "support/AllocationCounter.h"
#include "support/TestLoop.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <vector>

using dravo::StartHandOver;
using dravo::StartPhase;
using dravo::test::StartHarness;

namespace
{
constexpr int n = 512;

void press (StartHarness& h, std::initializer_list<int> notes, int offset)
{
    for (const auto note : notes)
        h.midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), offset);
}

void letGo (StartHarness& h, std::initializer_list<int> notes, int offset)
{
    for (const auto note : notes)
        h.midi.addEvent (juce::MidiMessage::noteOff (1, note), offset);
}

/** A harness in Chord mode (its default) that primes every start inside the block, the host
    stopped. */
struct ChordHarness : StartHarness
{
    ChordHarness() : StartHarness (48000.0, n, false) { host.playing = false; }
};
} // namespace

// With the host stopped a chord's first note is beat 0: the loop's first click is heard on it
// and the song's sixteenths follow from there.
TEST (ChordMode, AChordWithTheHostStoppedPutsBeatZeroOnItsFirstNote)
{
    ChordHarness h;
    press (h, { 60, 64, 67 }, 100);
    const auto report = h.block();

    EXPECT_TRUE (report.sounding);
    EXPECT_DOUBLE_EQ (report.beat, -100 * h.beatsPerSample());
    EXPECT_EQ (report.keyMask, 0x091);
    EXPECT_EQ (report.heldNotes, 3);
    EXPECT_TRUE (h.path->isChordGateOpen());

    h.blocks (10);
    EXPECT_EQ (h.firstSound(), 100);
    const auto spacing = dravo::test::clickSpacing (h.sampleRate);
    EXPECT_EQ (dravo::test::clicksHeard (h.out, 100 + spacing / 2, spacing, 3),
               (std::vector<int> { 100 + spacing, 100 + 2 * spacing, 100 + 3 * spacing }));

    // With the host playing a chord plays the song's position.
    letGo (h, { 60, 64, 67 }, 0);
    h.blocks (3);
    EXPECT_FALSE (h.path->isChordGateOpen());
    h.host.playing = true;
    h.host.position = 32.0;
    press (h, { 62 }, 300);
    EXPECT_EQ (h.block().beat, 32.0);
}

// A chord is a start: with the start-up thread it is primed like any other, and a fresh
// chord starts the loop afresh even when it played the block before.
TEST (ChordMode, AFreshChordIsAStart)
{
    StartHarness h;
    h.host.playing = false;
    press (h, { 60 }, 100);
    EXPECT_EQ (h.block().beat, 0.0);   // the free position waits at beat 0 while primed
    EXPECT_EQ (h.path->getStartState(), StartPhase::priming);
    ASSERT_EQ (h.mailbox.getState(), StartHandOver::working);
    EXPECT_EQ (h.mailbox.getRequest().position, 0.0);

    // PLAY playing the loop, then switched off as a chord comes in: a new start.
    StartHarness p;
    p.play();
    p.block();
    p.complete();
    p.blocks (4);
    ASSERT_TRUE (p.block().sounding);
    ASSERT_EQ (p.path->getStartState(), StartPhase::none);
    p.controls.mode.previewPlaying = false;
    press (p, { 60 }, 0);
    p.block();
    EXPECT_EQ (p.path->getStartState(), StartPhase::priming);
}

// At 48 kHz a chord fades in over 240 samples and its release out over 480; the gate closes
// at the end of the block in which the fade ended, and the next block plays nothing.
TEST (ChordMode, TheGateFadesAndClosesAtTheBlocksEnd)
{
    ChordHarness h;
    h.record = false;

    press (h, { 60 }, 0);
    for (int i = 0; i < 239; ++i)
        h.block (1);
    EXPECT_LT (h.path->getChordGain(), 1.0f);
    h.block (1);
    EXPECT_EQ (h.path->getChordGain(), 1.0f);

    letGo (h, { 60 }, 0);
    for (int i = 0; i < 479; ++i)
        h.block (1);
    EXPECT_GT (h.path->getChordGain(), 0.0f);
    EXPECT_TRUE (h.path->isChordGateOpen());
    EXPECT_TRUE (h.block (1).sounding);
    EXPECT_EQ (h.path->getChordGain(), 0.0f);
    EXPECT_FALSE (h.path->isChordGateOpen());
    EXPECT_FALSE (h.block (1).sounding);

    // In host blocks: a release at 300 fades into the next block, whose end closes the gate.
    h.record = true;
    press (h, { 60 }, 0);
    h.block();
    letGo (h, { 60 }, 300);
    h.block();
    EXPECT_TRUE (h.path->isChordGateOpen());
    EXPECT_TRUE (h.block().sounding);
    EXPECT_FALSE (h.path->isChordGateOpen());
    const auto closedBlock = (int) h.out.size() - n;   // the fade ends at its sample 267
    EXPECT_FALSE (h.block().sounding);
    EXPECT_FALSE (dravo::test::silent (h.out, closedBlock, closedBlock + 267));
    EXPECT_TRUE (dravo::test::silent (h.out, closedBlock + 267, (int) h.out.size()));
}

// PLAY takes the gate out: it closes, while the keys are still counted and the mask still
// follows them. PLAY off with keys down opens it again at once, without a fade.
TEST (ChordMode, PlayShutsTheGateWhileKeysStillCount)
{
    ChordHarness h;
    press (h, { 60, 64, 67 }, 0);
    h.block();
    ASSERT_TRUE (h.path->isChordGateOpen());

    h.play();
    auto report = h.block();
    EXPECT_FALSE (h.path->isChordGateOpen());
    EXPECT_TRUE (report.sounding);
    EXPECT_EQ (report.heldNotes, 3);

    letGo (h, { 60 }, 0);
    EXPECT_EQ (h.block().heldNotes, 2);
    letGo (h, { 64, 67 }, 0);
    press (h, { 62 }, 10);
    report = h.block();
    EXPECT_EQ (report.keyMask, 0x004);
    EXPECT_FALSE (h.path->isChordGateOpen());

    h.controls.mode.previewPlaying = false;
    EXPECT_TRUE (h.block().sounding);
    EXPECT_TRUE (h.path->isChordGateOpen());
    EXPECT_EQ (h.path->getChordGain(), 1.0f);
}

// Keys held in Chord mode and let go after a switch to Slices mode are let go: back in
// Chord mode nothing plays until a new chord, which sets the mask afresh.
TEST (ChordMode, KeysLetGoInSlicesModeDoNotKeepTheGateOpen)
{
    ChordHarness h;
    press (h, { 60, 64, 67 }, 0);
    ASSERT_TRUE (h.block().sounding);

    h.controls.mode.slicesMode = true;
    letGo (h, { 60, 64, 67 }, 0);
    EXPECT_EQ (h.block().heldNotes, 0);

    // What was rendered before the stop comes out of the chain's delay lines first; then silence.
    h.controls.mode.slicesMode = false;
    for (int i = 0; i < h.path->getLatency() / n + 1; ++i)
        EXPECT_FALSE (h.block().sounding);
    const auto from = (int) h.out.size();
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (h.block().sounding);
    EXPECT_FALSE (h.path->isChordGateOpen());
    EXPECT_TRUE (dravo::test::silent (h.out, from, (int) h.out.size()));

    press (h, { 62 }, 0);
    const auto report = h.block();
    EXPECT_TRUE (report.sounding);
    EXPECT_EQ (report.keyMask, 0x004);
}

//==============================================================================
namespace
{
struct ProcessorKeys
{
    ProcessorKeys() { processor.prepareToPlay (48000.0, n); }

    void block (std::initializer_list<juce::MidiMessage> messages)
    {
        juce::AudioBuffer<float> buffer (2, n);
        juce::MidiBuffer midi;
        int offset = 0;
        for (const auto& m : messages)
            midi.addEvent (m, offset++);
        processor.processBlock (buffer, midi);
        EXPECT_TRUE (midi.isEmpty());
    }

    void setMode (dravo::MidiMode mode) { processor.setParameterById ("midiMode", (float) mode); }

    DravoProcessor processor { true };
};
} // namespace

// The chord played in Chord mode is the key, also after the keys are let go, until the next
// chord or an all-notes-off; in Slices mode the key is always the note parameters'.
TEST (ChordMode, TheProcessorPublishesTheKeysAndTheChordsKey)
{
    ProcessorKeys p;
    constexpr int whiteKeys = 0xab5;
    p.setMode (dravo::MidiMode::chord);
    EXPECT_EQ (p.processor.getKeyMask(), whiteKeys);
    EXPECT_FALSE (p.processor.isKeyFromMidi());

    p.block ({ juce::MidiMessage::noteOn (1, 48, 0.5f), juce::MidiMessage::noteOn (1, 52, 0.5f) });
    EXPECT_EQ (p.processor.getHeldNoteCount(), 2);
    EXPECT_EQ (p.processor.getMidiKeyMask(), 0x011);
    EXPECT_EQ (p.processor.getKeyMask(), 0x011);
    EXPECT_TRUE (p.processor.isKeyFromMidi());
    EXPECT_EQ (p.processor.readTunerSettings (nullptr).keyMask, 0x011);

    p.block ({ juce::MidiMessage::noteOff (1, 48), juce::MidiMessage::noteOff (1, 52) });
    EXPECT_EQ (p.processor.getHeldNoteCount(), 0);
    EXPECT_EQ (p.processor.getKeyMask(), 0x011);

    p.setMode (dravo::MidiMode::slices);
    EXPECT_EQ (p.processor.getKeyMask(), whiteKeys);
    EXPECT_FALSE (p.processor.isKeyFromMidi());
    p.setMode (dravo::MidiMode::chord);
    EXPECT_EQ (p.processor.getKeyMask(), 0x011);

    p.block ({ juce::MidiMessage::noteOn (1, 50, 0.5f), juce::MidiMessage::allNotesOff (1) });
    EXPECT_EQ (p.processor.getHeldNoteCount(), 0);
    EXPECT_EQ (p.processor.getKeyMask(), whiteKeys);
    EXPECT_FALSE (p.processor.isKeyFromMidi());
}

// Reading keys, the gate, its ramps and the key events take nothing from the heap, with more
// events a block than the list holds.
TEST (ChordMode, ReadingKeysAllocatesNothing)
{
    for (const auto mode : { dravo::MidiMode::chord, dravo::MidiMode::slices })
    {
        SCOPED_TRACE ((int) mode);
        ProcessorKeys p;
        p.setMode (mode);
        p.processor.installLoop (dravo::test::TestLoop (48000.0).samples (96000).sine (0.03, 0.4f)
                                     .tempo (120.0, 4.0).withFileAudio().build(), false);
        p.processor.waitForJobs (dravo::test::hangGuardMs);
        if (mode == dravo::MidiMode::slices)
            p.processor.setPreviewPlaying (true);

        constexpr int blocks = 24;
        std::vector<juce::MidiBuffer> midi ((size_t) blocks);
        for (auto& m : midi)
        {
            for (int i = 0; i < 150; ++i)
            {
                m.addEvent (juce::MidiMessage::noteOn (1, 36 + i % 48, 0.7f), 3 * i);
                m.addEvent (juce::MidiMessage::noteOff (1, 36 + i % 48), 3 * i + 1);
            }
            m.addEvent (juce::MidiMessage::allNotesOff (1), 500);
        }
        juce::AudioBuffer<float> buffer (2, n);

        dravo::test::AllocationCounter allocations;
        for (auto& m : midi)
            p.processor.processBlock (buffer, m);
        EXPECT_EQ (allocations.count(), 0u);
        EXPECT_TRUE (p.processor.isSounding());
    }
}
