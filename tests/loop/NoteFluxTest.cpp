#include "loop/AnalysisFixtures.h"
#include "loop/HitCorpus.h"
#include "loop/HitDetector.h"
#include "loop/LoopAnalyser.h"
#include "loop/NoteFlux.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace
{
using namespace dravo;
using namespace dravo::test;

constexpr double rate = 48000.0;

NoteFlux fluxOf (const juce::AudioBuffer<float>& audio)
{
    const auto mono = mixToMono (audio);
    return NoteFlux (mono.getReadPointer (0), mono.getNumSamples(), rate);
}

/** The largest of measure (k) over the frames within reach of loop sample at (or, with
    away, over every frame farther than reach from each of them). */
float largestNear (const NoteFlux& notes, const std::vector<int>& at, int reach, const std::function<float (int)>& measure,
                   bool away = false)
{
    float largest = 0.0f;
    const auto count = notes.frameCount();

    for (int k = 0; k < count; ++k)
    {
        const auto near = std::any_of (at.begin(), at.end(), [&] (int s)
                                       {
                                           const auto d = std::abs (k - (int) std::lround ((double) s / notes.hop())) % count;
                                           return std::min (d, count - d) <= reach;
                                       });

        if (near != away)
            largest = std::max (largest, measure (k));
    }

    return largest;
}
} // namespace

const std::vector<std::vector<int>> chords { { 57, 60, 64, 69 }, { 53, 57, 60, 65 }, { 48, 55, 60, 64 }, { 55, 59, 62, 67 } };

TEST (NoteFluxTest, ANewChordKeepsItsLevelWhereASoundThatMovesKeepsNothing)
{
    // Chords every two seconds through a 300 ms crossfade: no rise in level anywhere.
    const auto pad = crossfadePad (rate, chords, 2.0, 0.3);
    const auto notes = fluxOf (pad.audio);
    const auto lasting = [&notes] (int k) { return notes.lastingGain (k); };
    const auto enough = HitFloors {}.lastingNoteGain;
    const auto kept = (int) std::count_if (pad.onsets.begin(), pad.onsets.end(), [&] (int change)
                                           { return largestNear (notes, { change }, 1, lasting) >= enough; });

    EXPECT_GE (kept, 3);
    EXPECT_LT (largestNear (notes, pad.onsets, 5, lasting, true), 0.25f * enough);

    // One chord held, its saws beating; a lead under a vibrato up to 80 cents wide.
    const auto held = crossfadePad (rate, { chords[0], chords[0] }, 2.0, 0.3, true);
    const auto heldNotes = fluxOf (held.audio);
    EXPECT_LT (largestNear (heldNotes, {}, 0, [&] (int k) { return heldNotes.lastingGain (k); }, true), 0.25f * enough);

    for (const auto cents : { 30.0, 50.0, 80.0 })
    {
        SCOPED_TRACE (cents);
        juce::AudioBuffer<float> lead (2, 4 * (int) rate);
        lead.clear();
        addVibratoNote (lead, rate, noteHz (76), 0.1f, cents, 6.0);
        const auto leadNotes = fluxOf (lead);
        EXPECT_LT (largestNear (leadNotes, {}, 0, [&] (int k) { return leadNotes.lastingGain (k); }, true), 0.25f * enough);
        EXPECT_LT (largestNear (leadNotes, {}, 0, [&] (int k) { return leadNotes.clearFluxAt (k); }, true),
                   0.6f * HitFloors {}.clearNoteFlux);
    }
}

TEST (NoteFluxTest, AQuietNoteUnderALoudOneIsClearWhereASoundCutShortIsNot)
{
    const auto clearNote = HitFloors {}.clearNoteFlux;

    // A loud pluck and a quiet one of another pitch a sixteenth later.
    juce::AudioBuffer<float> plucks (2, 2 * (int) rate);
    plucks.clear();
    addNote (plucks, rate, 0, 24000, noteHz (57), 0.3f, 0.002, 0.15, 8);
    addNote (plucks, rate, 6000, 24000, noteHz (64), 0.06f, 0.002, 0.15, 8);
    const auto pluckNotes = fluxOf (plucks);
    EXPECT_GE (largestNear (pluckNotes, { 6000 }, 1, [&] (int k) { return pluckNotes.clearFluxAt (k); }), clearNote);

    // A pluck cut off 400 ms in: its splatter is no note, and nothing of it lasts.
    juce::AudioBuffer<float> cut (2, 2 * (int) rate);
    cut.clear();
    addHit (cut, rate, 0, Timbre::pluck, 0.3f);
    const auto cutNotes = fluxOf (cut);
    EXPECT_LT (largestNear (cutNotes, { 19200 }, 2, [&] (int k) { return cutNotes.clearFluxAt (k); }), 0.6f * clearNote);
    EXPECT_LT (largestNear (cutNotes, { 19200 }, 2, [&] (int k) { return cutNotes.lastingGain (k); }),
               0.25f * HitFloors {}.lastingNoteGain);
}

TEST (NoteFluxTest, ALoopTooShortHasNoFrames)
{
    std::vector<float> shortLoop (4000, 0.1f);
    EXPECT_EQ (NoteFlux (shortLoop.data(), (int) shortLoop.size(), rate).frameCount(), 0);
    EXPECT_EQ (NoteFlux (shortLoop.data(), (int) shortLoop.size(), 0.0).frameCount(), 0);
}
