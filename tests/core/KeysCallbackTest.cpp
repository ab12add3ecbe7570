#include "core/DravoProcessor.h"
#include "base/ParameterChoices.h"
#include "loop/AnalysisFixtures.h"
#include "loop/LoopLoader.h"
#include "loop/NoteSlices.h"
#include "support/FakeClock.h"
#include "support/ProcessorTestSeam.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr float keyGain = 0.7155418f;   // velocity 0.8 to the power 1.5
// A hang guard only: a whole set of slices renders in a few seconds under the sanitizers, but
// took over 30 s on a machine running five times as many threads as it has cores.
constexpr int renderDeadlineMs = 180000;

/** Where the arrangement places a source slice (samples): a loop without slice starts is
    slice 0 from its start. */
int placedStart (const dravo::Loop& arranged, int slice)
{
    return arranged.slices.starts.empty() ? (slice == 0 ? 0 : -1) : dravo::placedSliceStart (arranged, slice);
}

/** A processor in Slices mode with an eight-beat drum loop (120 BPM, four seconds) cut into
    its default eight slices, played in host blocks without a play head. */
struct KeysRig
{
    explicit KeysRig (bool offline) : processor (std::make_unique<DravoProcessor> (offline))
    {
        processor->prepareToPlay (rate, blockSize);
        processor->setParameterById ("midiMode", 1.0f);
        const auto audio = dravo::test::drumLoop (120.0, 8, rate);
        processor->installLoop (dravo::buildLoop (audio, rate, rate, 120.0, "Drums",
                                                  dravo::TempoHint::fromTempo (120.0, 8, dravo::TempoSource::Tags), false),
                                true);
        takeUpLoops();
    }

    /** Plays silent blocks until the audio thread has taken up the loops now published: it
        tries their lock once a block and keeps the last block's loops when another thread
        holds it, and a key read with those would map to the old slices. */
    void takeUpLoops()
    {
        const auto before = DravoProcessor::TestSeam::audioLoopEpoch (*processor);
        EXPECT_TRUE (dravo::test::waitUntil ([&]
        {
            block();
            return DravoProcessor::TestSeam::audioLoopEpoch (*processor) != before;
        }));
    }

    /** One block, with a key pressed (velocity 0.8) or released at its first sample; its left
        channel goes to `out`. */
    void block (int noteOn = -1, int noteOff = -1)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        if (noteOn >= 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, noteOn, 0.8f), 0);
        if (noteOff >= 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, noteOff), 0);

        buffer.clear();
        processor->processBlock (buffer, midi);
        out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
    }

    /** The first sample of the first block from `from` on that is not silent, playing more
        blocks (letting other threads work between them) until one sounds; -1 when none does
        before timeoutMs have passed. */
    int firstSoundFrom (int from, int timeoutMs)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        for (;;)
        {
            for (int b = from; b + blockSize <= (int) out.size(); b += blockSize)
                for (int k = b; k < b + blockSize; ++k)
                    if (out[(size_t) k] != 0.0f)
                        return b;

            if (juce::Time::getMillisecondCounter() >= deadline)
                return -1;

            from = (int) out.size();
            block();
            juce::Thread::sleep (2);
        }
    }

    /** Plays blocks until the keys renderer has published every slice as the loop now
        arranged has it: none for a slice it leaves out, else rendered from where it places
        the slice (the first source position); false when it never does. */
    bool waitForRenderOfArrangement (int timeoutMs)
    {
        const auto isComplete = [this]
        {
            const auto arranged = processor->getArrangedLoop();
            const auto render = processor->getKeysRender();
            if (arranged == nullptr || render == nullptr || render->size() != dravo::KeysCut::sliceCountOf (*arranged))
                return false;

            for (int i = 0; i < render->size(); ++i)
            {
                const auto placed = placedStart (*arranged, i);
                const auto* entry = render->getSlice (i);
                if (placed < 0 ? entry != nullptr
                               : entry == nullptr || entry->positions.empty() || juce::roundToInt (entry->positions.front()) != placed)
                    return false;
            }

            return true;
        };

        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

        while (! isComplete())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            block();
            juce::Thread::sleep (5);
        }

        return true;
    }

    /** The least-squares gain of out against the reference from `start`, and their correlation. */
    std::pair<double, double> compare (int start, const float* reference, int count) const
    {
        double xy = 0.0, xx = 0.0, yy = 0.0;
        for (int i = 0; i < count; ++i)
        {
            const double x = reference[i], y = out[(size_t) (start + i)];
            xy += x * y;
            xx += x * x;
            yy += y * y;
        }
        return { xy / xx, xy / std::sqrt (xx * yy) };
    }

    std::unique_ptr<DravoProcessor> processor;
    std::vector<float> out;
};
} // namespace

// End to end: a key pressed in Slices mode plays the slice its note maps to (the rendered
// slice, which the renderer's thread renders first when the key waits for it), from where the
// arrangement places it; while it sounds the processor publishes the key's note and the
// position heard in the arranged loop. A key whose slice the arrangement leaves out, or that
// maps to no slice, plays nothing and nothing sounds.
TEST (KeysCallback, AKeyPlaysItsRenderedSliceAndIsPublished)
{
    using dravo::Slices;

    struct Case
    {
        Slices slices;
        bool flagged;        // flags at 0.25 and 0.75: of eight slices 2 to 5 play, the others are left out
        const char* order;   // slice order; empty: as cut
        int note, slice;     // slice -1: nothing plays
        double startBeat;
    };

    const Case cases[] = {
        { Slices::eight, false, "", 60, 0, 0.0 },
        { Slices::eight, false, "", 62, 2, 2.0 },
        { Slices::eight, false, "", 55, 7, 7.0 },                   // eight slices repeat in every octave
        { Slices::eight, true, "", 64, 4, 2.0 },
        { Slices::eight, true, "7,6,5,4,3,2,1,0", 64, 4, 1.0 },
        { Slices::eight, true, "", 61, -1, -1.0 },
        { Slices::eight, true, "", 67, -1, -1.0 },
        { Slices::sixteen, false, "", 75, 15, 7.5 },                // more than an octave: up from middle C
        { Slices::sixteen, false, "", 59, -1, -1.0 },               // below middle C: no slice
        { Slices::off, false, "", 90, 0, 0.0 },                      // not sliced: the whole loop
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (dravo::slicesTexts[(size_t) c.slices]) + " slices" + (c.flagged ? ", flagged" : "")
                      + ", order \"" + c.order + "\", note " + juce::String (c.note));
        KeysRig rig (false);
        auto& processor = *rig.processor;

        if (c.flagged || c.slices != Slices::eight)
        {
            processor.setParameterById ("slices", dravo::choiceValue (c.slices));
            processor.applySlicesChoice();
            if (c.flagged)
                processor.setFlags (0.25, 0.75);
            processor.setSliceOrder (c.order);
            processor.arrangeNow();

            // A key that plays waits until the renderer has taken up the new arrangement, so
            // that it cannot be given a slice rendered from the last one. A key that plays
            // nothing comes at once: the last rendering of its slice may still be there.
            if (c.slice >= 0)
            {
                ASSERT_TRUE (rig.waitForRenderOfArrangement (renderDeadlineMs));
            }

            rig.takeUpLoops();
        }

        const auto arranged = processor.getArrangedLoop();
        ASSERT_NE (arranged, nullptr);
        ASSERT_EQ ((int) arranged->slices.starts.size(), c.flagged ? 4 : dravo::sliceCountFor (c.slices));
        EXPECT_EQ (dravo::playableSlice (*arranged, c.note), c.slice);
        EXPECT_EQ (dravo::sliceStartBeat (*arranged, c.note), c.startBeat);

        const auto pressed = (int) rig.out.size();
        rig.block (c.note);

        if (c.slice < 0)
        {
            for (int b = 0; b < 16; ++b)
            {
                EXPECT_FALSE (processor.isSounding()) << b;
                EXPECT_EQ (processor.getCurrentKeyNote(), -1);
                EXPECT_EQ (processor.getPlayPosition(), -1.0);
                rig.block();
            }

            EXPECT_EQ (rig.firstSoundFrom (pressed, 0), -1);
            continue;
        }

        EXPECT_TRUE (processor.isSounding());   // waiting for its slice, or playing it
        EXPECT_EQ (processor.getCurrentKeyNote(), c.note);

        // The voice starts at the first sample of the first block that sounds (the last played).
        const auto start = rig.firstSoundFrom (pressed, renderDeadlineMs);
        ASSERT_GE (start, 0) << "the slice never came";
        ASSERT_EQ (start + blockSize, (int) rig.out.size());

        for (int b = 1; b <= 16; ++b)
        {
            rig.block();
            EXPECT_TRUE (processor.isSounding());
            EXPECT_EQ (processor.getCurrentKeyNote(), c.note);
            // Beats into the arranged loop as heard: the slice from its start, 24000 samples a beat.
            EXPECT_NEAR (processor.getPlayPosition(), c.startBeat + (double) (b + 1) * blockSize / 24000.0, 1.0e-9) << b;
        }

        // The slice's samples (the arranged loop's own, at stretch 1) at the key's gain.
        const auto placed = placedStart (*arranged, c.slice);
        ASSERT_EQ (placed, (int) (c.startBeat * 24000.0));
        const auto [gain, correlation] = rig.compare (start + 64, arranged->audio.getReadPointer (0) + placed + 64, 8000);
        EXPECT_GT (correlation, 0.999);
        EXPECT_NEAR (gain, keyGain, 0.02);

        rig.block (-1, c.note);
        rig.block();
        EXPECT_FALSE (processor.isSounding());
        EXPECT_EQ (processor.getCurrentKeyNote(), -1);
        EXPECT_EQ (processor.getPlayPosition(), -1.0);
    }
}

// Switching to Chord mode lets go of the keys held in Slices mode, on both key players: each
// fades out with its release as if its key had been let go, and then nothing sounds; a key
// let go after the switch (a note-off Chord mode reads as the end of a chord) leaves none
// behind. Key player A waits for its slice on an offline processor (no renderer runs) and,
// let go, ends at once; the compare's key player B always releases in 10 ms.
TEST (KeysCallback, ChordModeLetsGoOfTheKeysHeldInSlicesMode)
{
    struct Case
    {
        const char* what;
        bool compare;       // offline, BYPASS compare on: key player B is heard
        float releaseMs;    // "envRelease", key player A's
        int blocksToEnd;    // blocks from the let-go until nothing sounds
    };

    const Case cases[] = {
        { "rendered slice, no release time", false, 0.0f, 1 },
        { "rendered slice, 100 ms release", false, 100.0f, 10 },   // 60 dB down after 4800 samples
        { "raw slice of the compare", true, 100.0f, 1 },
    };

    enum class LetGo
    {
        noteOff,             // in Slices mode
        chordMode,           // the key stays down: in Chord mode it is a chord, and plays the loop
        chordModeAndNoteOff  // in the same block
    };

    struct Heard
    {
        std::vector<float> out;      // from the let-go on
        std::vector<bool> sounding;  // after each block
        std::vector<int> keyNote;
    };

    // Four blocks into the key's sound, it is let go.
    const auto play = [] (const Case& c, LetGo how)
    {
        KeysRig rig (c.compare);
        auto& processor = *rig.processor;
        processor.setParameterById ("envRelease", c.releaseMs);
        if (c.compare)
        {
            processor.setBypassCompare (true);
            rig.block();
            rig.block();   // the compare's ramp is up
        }

        const auto pressed = (int) rig.out.size();
        rig.block (60);
        EXPECT_GE (rig.firstSoundFrom (pressed, renderDeadlineMs), 0) << c.what;
        for (int b = 0; b < 4; ++b)
            rig.block();
        EXPECT_EQ (processor.getCurrentKeyNote(), 60);

        const auto from = rig.out.size();
        if (how != LetGo::noteOff)
            processor.setParameterById ("midiMode", 0.0f);
        rig.block (-1, how != LetGo::chordMode ? 60 : -1);

        Heard heard;
        for (int b = 0; b < c.blocksToEnd + 4; ++b)
        {
            if (b > 0)
                rig.block();
            heard.sounding.push_back (processor.isSounding());
            heard.keyNote.push_back (processor.getCurrentKeyNote());
        }

        heard.out.assign (rig.out.begin() + (std::ptrdiff_t) from, rig.out.end());
        return heard;
    };

    const auto peak = [] (const std::vector<float>& x, int from, int to)
    {
        float m = 0.0f;
        for (int i = from; i < to; ++i)
            m = std::max (m, std::abs (x[(size_t) i]));
        return m;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto letGo = play (c, LetGo::noteOff);
        const auto switched = play (c, LetGo::chordModeAndNoteOff);

        // As a note-off does, to the sample.
        ASSERT_EQ (switched.out.size(), letGo.out.size());
        for (size_t i = 0; i < switched.out.size(); ++i)
            ASSERT_NEAR (switched.out[i], letGo.out[i], 1.0e-6f) << i;
        EXPECT_EQ (switched.sounding, letGo.sounding);
        EXPECT_EQ (switched.keyNote, letGo.keyNote);

        // A release, not a cut: the let-go block starts at the key's level; then silence.
        EXPECT_GT (peak (switched.out, 0, 64), 0.01f);
        for (int b = 0; b < (int) switched.sounding.size(); ++b)
        {
            const auto ended = c.compare || b + 1 >= c.blocksToEnd;
            EXPECT_EQ (switched.sounding[(size_t) b], ! ended) << b;
            EXPECT_EQ (switched.keyNote[(size_t) b], ended ? -1 : 60) << b;
            if (b >= c.blocksToEnd)
            {
                EXPECT_EQ (peak (switched.out, b * blockSize, (b + 1) * blockSize), 0.0f) << b;
            }
        }

        // With the key still down the loop may play, but the key's voice is let go all the same.
        EXPECT_EQ (play (c, LetGo::chordMode).keyNote, letGo.keyNote);
    }
}

// BYPASS: the raw cut is made only while the compare is on, at once when it is switched on,
// and cut again when the crop moves; a key plays the untouched source slice, and keeps playing
// (crossfading) through three new cuts in 100 ms.
TEST (KeysCallback, BypassKeysPlayTheRawCut)
{
    dravo::test::FakeClock clock;
    KeysRig rig (true);
    auto& processor = *rig.processor;
    const auto source = processor.getLoop();

    processor.requestKeysRender();
    EXPECT_EQ (processor.getRawKeysCut(), nullptr);

    processor.setBypassCompare (true);
    const auto cut = processor.getRawKeysCut();
    ASSERT_NE (cut, nullptr);
    ASSERT_EQ (cut->size(), 8);
    EXPECT_EQ (cut->getSlice (0)->length, 24000);

    rig.block();
    rig.block();   // the compare's ramp is up
    const auto start = (int) rig.out.size();
    rig.block (60);
    for (int b = 0; b < 8; ++b)
        rig.block();

    const auto [gain, correlation] = rig.compare (start + 96, source->audio.getReadPointer (0) + 96, 4000);
    EXPECT_GT (correlation, 0.999);
    EXPECT_NEAR (gain, keyGain, 0.02);

    auto previous = cut;
    for (const auto end : { 0.95, 0.9, 0.85 })
    {
        processor.setCrop (0.0, end, false);
        clock.advance (30);
        processor.timerCallback();
        EXPECT_NE (processor.getRawKeysCut(), previous);
        previous = processor.getRawKeysCut();
        rig.block();
    }

    const auto afterCuts = (int) rig.out.size();
    for (int b = 0; b < 8; ++b)
        rig.block();

    // The held key plays on from the last cut (under ASan a freed cut would show).
    double energy = 0.0;
    for (int i = afterCuts; i < (int) rig.out.size(); ++i)
        energy += (double) rig.out[(size_t) i] * rig.out[(size_t) i];
    EXPECT_GT (energy, 0.01);
    for (auto x : rig.out)
        ASSERT_TRUE (std::isfinite (x));

    clock.advance (2500);
    processor.timerCallback();

    // Off: nothing is cut, whatever changes.
    processor.setBypassCompare (false);
    processor.setCrop (0.2, 0.8, false);
    processor.requestKeysRender();
    EXPECT_EQ (processor.getRawKeysCut(), previous);
    processor.waitForJobs (dravo::test::hangGuardMs);
}

TEST (KeysCallback, TheRendererIsGivenTheProcessorsSettings)
{
    DravoProcessor empty (true);
    const auto defaults = empty.makeKeysRendererSettings();
    EXPECT_EQ (defaults.loop, nullptr);
    EXPECT_EQ (defaults.tempo, 120.0);

    KeysRig rig (true);
    auto& processor = *rig.processor;
    processor.setParameterById ("stretch", 0.5f);
    processor.setParameterById ("shift", 2.3f);
    processor.setParameterById ("tune", 0.4f);
    processor.setCrop (0.1, 0.9, false);
    processor.requestArrangement();
    processor.waitForJobs (dravo::test::hangGuardMs);
    processor.setSongBpm (97.0);

    const auto s = processor.makeKeysRendererSettings();
    const auto arranged = processor.getArrangedLoop();
    ASSERT_NE (s.loop, nullptr);
    EXPECT_EQ (s.loop, arranged);
    EXPECT_EQ (s.tempo, 97.0);
    EXPECT_EQ (s.loop->getCutSource(), processor.getLoop()->getSerial()) << "the arranged loop says what it was cut from";
    EXPECT_EQ (s.loop->cutStart, 0.1);
    EXPECT_EQ (s.loop->cutEnd, 0.9);

    const auto playback = processor.readPlaybackSettings (*arranged, 97.0);
    EXPECT_EQ (s.playback.stretch, playback.stretch);
    EXPECT_EQ (s.playback.shift, playback.shift);
    EXPECT_EQ (s.playback.resyncBeats, playback.resyncBeats);
    const auto tuner = processor.readTunerSettings (arranged.get());
    EXPECT_EQ (s.tuner.tune, tuner.tune);
    EXPECT_EQ (s.tuner.cents, tuner.cents);
    EXPECT_NE (s.tuner.cents, 0.0f);
}
