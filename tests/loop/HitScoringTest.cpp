/*
 * Builds loops whose onsets are known, runs the hit analysis on them and measures how well the
 * hits found agree with those onsets. The generators at the top return audio together with its
 * marks, and a table of cases wraps them in functions that are called one row at a time. Rows that
 * name a format go through a written file and back, so both their audio and their marks move to
 * the host's rate before scoring. Scores stay raw counts until they are printed or checked, and
 * the same results are summed in several ways: by group, by kind of miss and over everything.
 */
#include "loop/HitCorpus.h"
#include "loop/HitDetector.h"
#include "loop/LoopAnalyser.h"
#include "loop/LoopFileFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>

// The hits of a table of generated loops scored as a listener would mark them: a hit counts
// when it lies within 50 ms of a marked one on the loop's circle, each marked hit matching
// at most one found hit. Precision and recall are summed per group and over the table.
namespace
{
using namespace dravo;
using namespace dravo::test;

constexpr double hostRate = 48000.0;
constexpr double fileRate = 44100.0;

// Holds counts, not ratios, so that sums weigh every hit alike. Adding 1 matched of 2 to 98 of 98
// gives 99 of 100, or 0.99, where the mean of the two ratios would be 0.75.
struct Score
{
    int marked = 0, found = 0, matched = 0;

    Score& operator+= (const Score& s)
    {
        marked += s.marked;
        found += s.found;
        matched += s.matched;
        return *this;
    }

    // With nothing found there is nothing wrong, so precision is 1.0; recall is likewise 1.0 with
    // nothing marked. A loop without marks in which 3 hits are found therefore scores precision 0
    // and recall 1.
    double precision() const { return found > 0 ? (double) matched / found : 1.0; }
    double recall() const { return marked > 0 ? (double) matched / marked : 1.0; }
};

int circularDistance (int a, int b, int n)
{
    // Takes the shorter way round the loop, so a hit just before the end is near a mark at the
    // start: with n = 96000, positions 95990 and 10 give d = 95980 and a distance of 20. n must
    // not be zero.
    const auto d = std::abs (a - b) % n;
    return std::min (d, n - d);
}

/** One-to-one matching, closest pairs first. */
Score score (const std::vector<std::int32_t>& hits, const std::vector<int>& marked, int n, double rate)
{
    // rate must be the one the positions are counted in: the window is 2400 samples at 48 kHz and
    // 4800 at 96 kHz.
    const auto window = (int) std::lround (0.05 * rate);
    struct Pair { int distance; size_t hit, mark; };
    std::vector<Pair> pairs;

    // Lists every pair within the window, its edge included. One hit may appear with several marks
    // and one mark with several hits; the loop over the sorted pairs settles who gets whom.
    for (size_t h = 0; h < hits.size(); ++h)
        for (size_t m = 0; m < marked.size(); ++m)
            if (const auto d = circularDistance (hits[h], marked[m], n); d <= window)
                pairs.push_back ({ d, h, m });

    // Marks at 0 and 2000 with hits at 100 and 300 give distances 100, 300, 1700 and 1900 in this
    // order. The first pair matches; the second is passed over because mark 0 is taken; the third
    // gives the hit at 300 to mark 2000, so both match.
    std::sort (pairs.begin(), pairs.end(), [] (const Pair& a, const Pair& b) { return a.distance < b.distance; });
    std::vector<bool> hitUsed (hits.size()), markUsed (marked.size());
    // Hits and marks without any pair are counted here too, which is how extra hits lower
    // precision and missed marks lower recall.
    Score s { (int) marked.size(), (int) hits.size(), 0 };

    for (const auto& p : pairs)
    {
        if (hitUsed[p.hit] || markUsed[p.mark])
            continue;

        hitUsed[p.hit] = markUsed[p.mark] = true;
        ++s.matched;
    }

    return s;
}

// Marks have to follow the audio when it is resampled: 11025 at 44.1 kHz becomes 12000 at 48 kHz.
std::vector<int> atRate (std::vector<int> positions, double from, double to)
{
    for (auto& p : positions)
        p = (int) std::lround (p * to / from);
    return positions;
}

// Changes the level only and keeps the marks: -40 dB is a gain of 0.01. The loop is taken by
// value, so the caller's own is left alone.
GeneratedLoop scaled (GeneratedLoop loop, float db)
{
    loop.audio.applyGain (std::pow (10.0f, db / 20.0f));
    return loop;
}

// The marks stay those of the dry loop, so a hit found in the room's tail, away from any mark,
// counts as a false one.
GeneratedLoop withRoom (GeneratedLoop loop, double rate, double decay, float wet)
{
    addRoom (loop.audio, rate, decay, wet);
    return loop;
}

// For loops in which no new note should be heard after all: each hit found then lowers precision,
// and recall is not touched.
GeneratedLoop unmarked (GeneratedLoop loop)
{
    loop.onsets.clear();
    return loop;
}

//==============================================================================
// The loops. Levels in dB below full scale.
using K = Timbre;

/** Kick, snare and eighth hats. */
GeneratedLoop rock (double rate, double bpm = 100.0, int bars = 2)
{
    // Positions are sixteenths of a bar. The eight steps cover each eighth once, so no two sounds
    // start together.
    return drumPattern (bpm, bars, rate,
                        { { 0, K::kick, -2 }, { 8, K::kick, -3 }, { 4, K::snare, -5 }, { 12, K::snare, -5 },
                          { 2, K::hat, -16 }, { 6, K::hat, -18 }, { 10, K::hat, -16 }, { 14, K::hat, -18 } });
}

/** Hats on every sixteenth, the ones between the eighths quietDb below full scale. */
GeneratedLoop sixteenthHats (double rate, float quietDb)
{
    std::vector<DrumStep> steps { { 0, K::kick, -1 }, { 10, K::kick, -2 }, { 4, K::snare, -4 }, { 12, K::snare, -4 } };

    // The drums all lie on even steps, so every odd step is a hat on its own at quietDb. That
    // level alone sets how hard those eight hits of the bar are to find.
    for (int s = 0; s < 16; ++s)
        steps.push_back ({ (double) s, K::hat, s % 2 == 0 ? -14.0f : quietDb });

    return drumPattern (120.0, 4, rate, steps);
}

/** Kick, snare, ghost snares far below it, hats on the eighths. */
GeneratedLoop ghostNotes (double rate, float ghostDb)
{
    // The ghosts on steps 6 and 15 lie lower still: a ghostDb of -30 puts them at -34 and -33 dB.
    return drumPattern (95.0, 2, rate,
                        { { 0, K::kick, -1 }, { 7, K::kick, -3 }, { 10, K::kick, -2 }, { 4, K::snare, -4 },
                          { 12, K::snare, -4 }, { 2, K::snare, ghostDb }, { 6, K::snare, ghostDb - 4 },
                          { 9, K::snare, ghostDb }, { 15, K::snare, ghostDb - 3 }, { 14, K::hat, -18 } });
}

GeneratedLoop breakbeat (double rate)
{
    // At 172 BPM a sixteenth lasts about 87 ms, less than the 100 ms that the window spans around
    // a mark. A hit between two neighbouring steps can be in reach of both marks, and the
    // one-to-one matching keeps it from counting twice.
    return withRoom (drumPattern (172.0, 4, rate,
                                  { { 0, K::kick, -1 }, { 10, K::kick, -2 }, { 4, K::snare, -3 }, { 12, K::snare, -3 },
                                    { 7, K::snare, -24 }, { 2, K::hat, -20 }, { 6, K::hat, -22 }, { 8, K::hat, -19 },
                                    { 14, K::hat, -22 }, { 15, K::rim, -26 } }),
                     rate, 0.9, 0.35f);
}

GeneratedLoop percussion (double rate)
{
    std::vector<DrumStep> steps { { 0, K::tom, -4 }, { 3, K::tom, -8 }, { 6, K::rim, -10 }, { 10, K::tom, -6 },
                                  { 12, K::rim, -12 } };

    // The steps left out are those of the list above, and the two must change together, or a
    // shaker falls on top of a tom or rim. The other eleven steps get one each.
    for (int s = 0; s < 16; ++s)
        if (s != 0 && s != 3 && s != 6 && s != 10 && s != 12)
            steps.push_back ({ (double) s, K::shaker, s % 2 == 0 ? -20.0f : -27.0f });

    return drumPattern (110.0, 2, rate, steps);
}

GeneratedLoop openHats (double rate)
{
    std::vector<DrumStep> steps { { 0, K::kick, -1 }, { 8, K::kick, -2 }, { 4, K::snare, -4 }, { 12, K::snare, -4 } };

    for (const auto s : { 2, 6, 10, 14 })
        steps.push_back ({ (double) s, K::openHat, -16 });

    // The hats on steps 3, 7, 11 and 15 follow an open hat 12 dB louder by one sixteenth, about
    // 121 ms.
    for (const auto s : { 1, 3, 5, 7, 9, 11, 13, 15 })
        steps.push_back ({ (double) s, K::hat, -28 });

    return drumPattern (124.0, 2, rate, steps);
}

// Note numbers, one list per chord. The steady, tremolo and swept pads take the first three by
// index, so a new order changes those loops as well.
const std::vector<std::vector<int>> padChords { { 57, 60, 64, 69 }, { 53, 57, 60, 65 }, { 48, 55, 60, 64 }, { 55, 59, 62, 67 } };

/** Chords every two seconds through a 300 ms crossfade. */
const GeneratedLoop& crossfadedPad()
{
    // Made once, on the first call, then shared by its own row of the table and by padUnder.
    // Callers must copy it before changing it, which returning it as a GeneratedLoop does.
    static const auto pad = crossfadePad (hostRate, padChords, 2.0, 0.3);
    return pad;
}

const GeneratedLoop& crossfadedSawPad()
{
    static const auto pad = crossfadePad (hostRate, padChords, 2.0, 0.3, true);
    return pad;
}

GeneratedLoop plucks (double rate)
{
    std::vector<LineNote> notes;
    const int arp[] = { 57, 64, 69, 72, 76, 72, 69, 64 };

    // The eight notes run twice through the bar. Every fourth step is accented at -10 dB, the
    // other even ones get -16 and the odd ones -24: step 2 is at -16, step 3 at -24.
    for (int s = 0; s < 16; ++s)
        notes.push_back ({ (double) s, 1.0, arp[s % 8], s % 4 == 0 ? -10.0f : (s % 2 == 0 ? -16.0f : -24.0f) });

    return notePattern (118.0, 2, rate, notes, 0.002, 0.15, 8);
}

/** A sustained lead whose notes follow each other without a gap. */
GeneratedLoop legato (double rate)
{
    // Each start plus length is the next start (0 + 3 = 3, 3 + 3 = 6, 6 + 2 = 8) and all notes
    // share one level, so a change of pitch is the main sign of a new note.
    return notePattern (96.0, 2, rate,
                        { { 0, 3, 69, -12 }, { 3, 3, 72, -12 }, { 6, 2, 74, -12 }, { 8, 4, 76, -12 },
                          { 12, 2, 74, -12 }, { 14, 2, 72, -12 } },
                        0.01, 0.0, 8, 1.2);
}

GeneratedLoop organ (double rate)
{
    return chordPattern (100.0, 2, rate, { { 60, 64, 67 }, { 57, 60, 64 }, { 53, 57, 60, 65 }, { 55, 59, 62 } }, 4.0,
                         0.005, 0.0, 8, -16.0f);
}

// Tempo and length can be set so that it fits under another loop: the mixed row asks for 120 BPM
// and 4 bars, those of sixteenthHats.
GeneratedLoop piano (double rate, double bpm = 90.0, int bars = 2)
{
    auto chords = chordPattern (bpm, bars, rate, { { 48, 55, 64 }, { 45, 52, 60 }, { 41, 48, 57 }, { 43, 50, 59 } }, 4.0,
                                0.002, 0.9, 10, -18.0f);
    auto melody = notePattern (bpm, bars, rate,
                               { { 2, 2, 76, -16 }, { 6, 1, 74, -20 }, { 7, 1, 72, -20 }, { 10, 2, 71, -18 },
                                 { 14, 2, 72, -22 } },
                               0.002, 0.6, 10);
    return mixed (chords, melody, rate);
}

GeneratedLoop bass (double rate, double bpm = 100.0)
{
    // The note on step 3 repeats the pitch before it, 6 dB lower and without a rest, so only its
    // fresh attack tells it from the first.
    return notePattern (bpm, 2, rate,
                        { { 0, 3, 40, -6 }, { 3, 1, 40, -12 }, { 4, 2, 43, -8 }, { 6, 2, 45, -8 }, { 8, 3, 40, -6 },
                          { 11, 1, 47, -12 }, { 12, 4, 45, -8 } },
                        0.003, 0.3, 8);
}

/** A loop over the first sixteen sixteenths of the pad at 120 BPM. */
GeneratedLoop padUnder (GeneratedLoop loop, float db)
{
    // The pad exists at hostRate only and is added sample by sample, so loop must be at that rate
    // too. Its chord changes are not added to the marks; both callers run at 120 BPM, where a bar
    // lasts 2 s, as long as one chord.
    const auto& pad = crossfadedPad();

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < loop.audio.getNumSamples(); ++i)
            loop.audio.addSample (ch, i, std::pow (10.0f, db / 20.0f) * pad.audio.getSample (ch, i % pad.audio.getNumSamples()));

    return loop;
}

GeneratedLoop steadyPad()
{
    // The same chord twice: the crossfade leads from the chord into itself, so there is no change
    // to mark.
    return unmarked (crossfadePad (hostRate, { padChords[0], padChords[0] }, 2.0, 0.3, true));
}

GeneratedLoop tremoloPad()
{
    // One chord again, now with a moving level: tremolo is not a new note, and hits on its swells
    // count as false.
    auto pad = crossfadePad (hostRate, { padChords[1], padChords[1] }, 2.0, 0.3);
    applyTremolo (pad.audio, hostRate, 0.6, 6.0);
    return unmarked (pad);
}

GeneratedLoop sweptPad()
{
    auto pad = crossfadePad (hostRate, { padChords[2], padChords[2] }, 2.0, 0.3, true);
    applySweep (pad.audio, hostRate, 300.0, 6000.0, 4.0);
    return unmarked (pad);
}

GeneratedLoop vibratoLead()
{
    GeneratedLoop loop { juce::AudioBuffer<float> (2, 4 * (int) hostRate), {} };
    // JUCE leaves the samples of a newly sized buffer undefined, so they are cleared before the
    // note is added. The marks start out empty, which makes any hit here a false one.
    loop.audio.clear();
    addVibratoNote (loop.audio, hostRate, noteHz (69), 0.1f, 50.0, 6.0);
    return loop;
}

/** Hats on every sixteenth over a faint room and hiss, as most drum loops come. */
GeneratedLoop roomyHats (double rate, float quietDb)
{
    // The room comes before the hiss, so the hiss is laid evenly over the result and gets no
    // reverberation of its own.
    auto loop = withRoom (sixteenthHats (rate, quietDb), rate, 0.5, 0.15f);
    addNoiseBed (loop.audio, 0.002f, 11);
    return loop;
}

/** Staccato saw chords on off-beats over a held bass. */
GeneratedLoop stabs (double rate)
{
    // Three notes share each of steps 2, 6, 10 and 14 and sound as one stab. The bass below starts
    // on 0 and 8, so none of its notes begins together with a stab.
    auto chords = notePattern (110.0, 2, rate,
                               { { 2, 1, 60, -14 }, { 2, 1, 64, -14 }, { 2, 1, 67, -14 }, { 6, 1, 62, -14 }, { 6, 1, 65, -14 },
                                 { 6, 1, 69, -14 }, { 10, 1, 60, -16 }, { 10, 1, 64, -16 }, { 10, 1, 67, -16 }, { 14, 1, 59, -18 },
                                 { 14, 1, 62, -18 }, { 14, 1, 67, -18 } },
                               0.003, 0.08, 12);
    auto held = notePattern (110.0, 2, rate, { { 0, 8, 36, -12 }, { 8, 8, 41, -12 } }, 0.02, 0.0, 6);
    return mixed (chords, held, rate);
}

GeneratedLoop constant (int n, float value, float noise)
{
    GeneratedLoop loop { juce::AudioBuffer<float> (2, n), {} };

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (loop.audio.getWritePointer (ch), value, n);

    // Noise is laid over the constant level, and 0 leaves it out. No marks are set, so the right
    // answer for these loops is no hits.
    if (noise > 0.0f)
        addNoiseBed (loop.audio, noise, 3);

    return loop;
}

/** A loop whose first hit is on its very first sample, with something else before its end. */
GeneratedLoop firstSampleHit (double rate, const char* kind)
{
    // A juce::String compares the text, where two const char* would compare addresses. A kind that
    // matches none of the branches gets the plain pattern, and "silent tail" relies on this; a
    // misspelt kind would get it too.
    const juce::String k (kind);
    auto loop = drumPattern (120.0, 2, rate,
                             { { 0, K::kick, -1 }, { 4, K::snare, -4 }, { 8, K::kick, -2 }, { 12, K::snare, -4 } });

    if (k == "ringing tail")
        return withRoom (loop, rate, 1.2, 0.5f);

    if (k == "hat before the end")
    {
        const auto n = loop.audio.getNumSamples();
        // The 120 is the tempo of the pattern above and must change with it. At 48 kHz this is
        // 6000 samples, or 125 ms, more than the two 50 ms windows together, so a hit on this hat
        // cannot pass for the one on sample 0.
        const auto sixteenth = (int) std::lround (rate * 60.0 / 120.0 / 4.0);
        addHit (loop.audio, rate, n - sixteenth, K::hat, std::pow (10.0f, -14.0f / 20.0f), 77);
        // addHit sees only the audio, so the mark is added by hand. Scoring does not need the
        // marks in order.
        loop.onsets.push_back (n - sixteenth);
        return loop;
    }

    if (k == "crash into it")
    {
        const auto n = loop.audio.getNumSamples();
        const auto beat = (int) std::lround (rate * 60.0 / 120.0);
        addHit (loop.audio, rate, n - beat, K::openHat, 0.4f, 78);
        loop.onsets.push_back (n - beat);
        return loop;
    }

    if (k == "over a pad")
        return padUnder (loop, -6.0f);

    return loop;
}

struct Case
{
    const char* group;
    std::string name;
    // A function, so that each loop is built when its row is reached and the table itself holds no
    // audio.
    std::function<GeneratedLoop()> make;
    // Must be the rate that make generates at: it sets the size of the matching window and, for
    // rows with a format, the rate the file is written at.
    double rate = hostRate;
    const char* format = nullptr;   // through a file at 44.1 kHz when given
    // Null keeps the row out of the floors per kind; it still counts in its group and in the
    // total.
    const char* miss = nullptr;     // the kind of hit the loudest-frame picking alone misses
};

/** What each kind of miss must come back to, over the cases that show it. */
struct MissFloor
{
    // Compared as text with the miss of each case, so both spellings must agree.
    const char* miss;
    double recall;
};

// A kind listed here needs at least one row with marks, or the test fails. A kind used in a row
// but not listed here is not checked by itself.
const MissFloor missFloors[] {
    { "quiet hats", 0.9 }, { "ghost notes", 0.9 }, { "chord change", 0.75 }, { "first sample", 0.95 }, { "through files", 0.9 },
};

std::vector<Case> cases()
{
    // Rows that stop after the function run at hostRate, without a file and without a kind of
    // miss. A lambda that generates at another rate has to be followed by that same rate, as in
    // the 44.1 and 96 kHz rows.
    std::vector<Case> c {
        { "drums", "rock eighths", [] { return rock (hostRate); } },
        { "drums", "sixteenth hats at -26 dB", [] { return sixteenthHats (hostRate, -26.0f); }, hostRate, nullptr, "quiet hats" },
        { "drums", "sixteenth hats at -32 dB", [] { return sixteenthHats (hostRate, -32.0f); }, hostRate, nullptr, "quiet hats" },
        { "drums", "sixteenth hats at -38 dB", [] { return sixteenthHats (hostRate, -38.0f); }, hostRate, nullptr, "quiet hats" },
        { "drums", "ghost notes at -22 dB", [] { return ghostNotes (hostRate, -22.0f); }, hostRate, nullptr, "ghost notes" },
        { "drums", "ghost notes at -30 dB", [] { return ghostNotes (hostRate, -30.0f); }, hostRate, nullptr, "ghost notes" },
        { "drums", "breakbeat in a room", [] { return breakbeat (hostRate); }, hostRate, nullptr, "ghost notes" },
        { "drums", "percussion", [] { return percussion (hostRate); } },
        { "drums", "open hats", [] { return openHats (hostRate); } },
        { "drums", "hats in a room at -24 dB", [] { return roomyHats (hostRate, -24.0f); }, hostRate, nullptr, "quiet hats" },
        { "drums", "hats in a room at -30 dB", [] { return roomyHats (hostRate, -30.0f); }, hostRate, nullptr, "quiet hats" },
        { "tonal", "pad crossfading every 2 s", [] { return crossfadedPad(); }, hostRate, nullptr, "chord change" },
        { "tonal", "saw pad crossfading every 2 s", [] { return crossfadedSawPad(); } },
        { "tonal", "pad with a slow attack", [] { return padLoop (120.0, hostRate, 0.2); } },
        { "tonal", "plucked arpeggio", [] { return plucks (hostRate); } },
        { "tonal", "legato lead", [] { return legato (hostRate); } },
        { "tonal", "organ chords", [] { return organ (hostRate); } },
        { "tonal", "piano", [] { return piano (hostRate); } },
        { "tonal", "bass line", [] { return bass (hostRate); } },
        { "tonal", "stabs over a held bass", [] { return stabs (hostRate); } },
        { "mixed", "drums, bass and pad", [] { return padUnder (mixed (rock (hostRate, 120.0, 4), bass (hostRate, 120.0), hostRate), -8.0f); } },
        { "mixed", "sixteenth hats and piano", [] { return mixed (sixteenthHats (hostRate, -30.0f), scaled (piano (hostRate, 120.0, 4), -4.0f), hostRate); } },
        { "mixed", "plucks, kicks and a room", [] { return withRoom (mixed (plucks (hostRate), drumPattern (118.0, 2, hostRate, { { 0, K::kick, -3 }, { 4, K::kick, -3 }, { 8, K::kick, -3 }, { 12, K::kick, -3 } }), hostRate), hostRate, 0.8, 0.3f); } },
        { "edge", "first sample: silent tail", [] { return firstSampleHit (hostRate, "silent tail"); }, hostRate, nullptr, "first sample" },
        { "edge", "first sample: ringing tail", [] { return firstSampleHit (hostRate, "ringing tail"); }, hostRate, nullptr, "first sample" },
        { "edge", "first sample: hat before the end", [] { return firstSampleHit (hostRate, "hat before the end"); }, hostRate, nullptr, "first sample" },
        { "edge", "first sample: crash into it", [] { return firstSampleHit (hostRate, "crash into it"); }, hostRate, nullptr, "first sample" },
        { "edge", "first sample: over a pad", [] { return firstSampleHit (hostRate, "over a pad"); }, hostRate, nullptr, "first sample" },
        { "edge", "quiet loop", [] { return scaled (rock (hostRate), -40.0f); } },
        { "edge", "short loop", [] { return drumPattern (100.0, 1, hostRate, { { 0, K::snare, -3 }, { 6, K::kick, -3 }, { 10, K::hat, -12 } }); } },
        { "edge", "offset under drums", [] { auto l = rock (hostRate); for (int ch = 0; ch < 2; ++ch) juce::FloatVectorOperations::add (l.audio.getWritePointer (ch), 0.3f, l.audio.getNumSamples()); return l; } },
        { "edge", "44.1 kHz", [] { return rock (44100.0); }, 44100.0 },
        { "edge", "96 kHz", [] { return sixteenthHats (96000.0, -30.0f); }, 96000.0 },
        { "edge", "steady pad", [] { return steadyPad(); } },
        { "edge", "tremolo pad", [] { return tremoloPad(); } },
        { "edge", "swept pad", [] { return sweptPad(); } },
        { "edge", "wide vibrato", [] { return vibratoLead(); } },
        { "edge", "noise at -70 dBFS", [] { return constant (4 * (int) hostRate, 0.0f, 2.0f * std::sqrt (3.0f) * std::pow (10.0f, -70.0f / 20.0f)); } },
        { "edge", "offset alone", [] { return constant (4 * (int) hostRate, 0.5f, 0.0f); } },
        { "edge", "near-silence", [] { return constant (4 * (int) hostRate, 0.0f, 1.0e-5f); } },
    };

    // The same five loops for each format. A row holds one kind of miss, so the hats and ghost
    // notes here count towards "through files" and not towards "quiet hats" or "ghost notes".
    for (const auto* format : loopFileFormats)
    {
        c.push_back ({ "formats", "rock eighths", [] { return rock (fileRate); }, fileRate, format, "through files" });
        c.push_back ({ "formats", "sixteenth hats at -32 dB", [] { return sixteenthHats (fileRate, -32.0f); }, fileRate, format, "through files" });
        c.push_back ({ "formats", "ghost notes at -26 dB", [] { return ghostNotes (fileRate, -26.0f); }, fileRate, format, "through files" });
        c.push_back ({ "formats", "organ chords", [] { return organ (fileRate); }, fileRate, format, "through files" });
        c.push_back ({ "formats", "first sample: ringing tail", [] { return firstSampleHit (fileRate, "ringing tail"); }, fileRate, format, "through files" });
    }

    return c;
}

struct Result
{
    // Points into the vector of cases, which must outlive the results and must not grow while they
    // are in use.
    const Case* c;
    Score s;
};
} // namespace

//==============================================================================
TEST (HitScoringTest, PrecisionAndRecallOverTheTable)
{
    // Skips the whole test and not just the MP3 rows, since the limits below are set for sums over
    // the full table.
    if (findLame() == juce::File())
        GTEST_SKIP() << "lame is not installed: no MP3 fixture can be made";

    const auto loops = cases();
    std::vector<Result> results;
    TempFolder temp;

    for (const auto& c : loops)
    {
        SCOPED_TRACE (c.name);
        const auto loop = c.make();
        auto audio = loop.audio;
        auto rate = c.rate;
        auto marked = loop.onsets;

        if (c.format != nullptr)
        {
            // The file is written at the row's own rate and loaded at the host's, so length, marks
            // and rate all have to change together before scoring.
            audio = loadLoopAudio (writeLoopFile (temp, c.format, loop.audio, c.rate), hostRate);
            // An empty buffer must stop the test here, because the circular distance is taken
            // modulo its length.
            ASSERT_GT (audio.getNumSamples(), 0) << c.format;
            marked = atRate (marked, c.rate, hostRate);
            rate = hostRate;
        }

        const auto hits = analyseHits (audio, rate).hits;
        // The length is that of the audio analysed, after any loading, since the hits are
        // positions in it.
        results.push_back ({ &c, score (hits, marked, audio.getNumSamples(), rate) });
    }

    std::map<std::string, Score> groups;
    Score all;
    std::ostringstream table;
    table << std::fixed << std::setprecision (3);

    for (const auto& r : results)
    {
        // The map makes a Score of zeros the first time a group is met. The groups are only
        // printed; the limits apply to the total and to the kinds of miss.
        groups[r.c->group] += r.s;
        all += r.s;
        // setw holds for one item only and is repeated, while left stays in force until right ends
        // it after the name.
        table << std::setw (8) << r.c->group << "  " << std::setw (36) << std::left << r.c->name << std::right
              << std::setw (6) << (r.c->format != nullptr ? r.c->format : "") << "  marked " << std::setw (3) << r.s.marked
              << "  found " << std::setw (3) << r.s.found << "  matched " << std::setw (3) << r.s.matched << "\n";
    }

    for (const auto& [group, s] : groups)
        table << std::setw (8) << group << "  precision " << s.precision() << "  recall " << s.recall() << "\n";

    for (const auto& floor : missFloors)
    {
        Score s;

        for (const auto& r : results)
            if (r.c->miss != nullptr && std::string (r.c->miss) == floor.miss)
                s += r.s;

        table << std::setw (14) << floor.miss << "  precision " << s.precision() << "  recall " << s.recall() << "\n";
    }

    table << "     all  precision " << all.precision() << "  recall " << all.recall() << "\n";
    // Printed before the first check, so the table is there to read even when an assertion ends
    // the test early.
    std::cout << table.str();

    // Of 1000 hits found, at most 30 may lack a mark; of 1000 marked, up to 150 may be missed.
    EXPECT_GE (all.precision(), 0.97);
    EXPECT_GE (all.recall(), 0.85);

    for (const auto& floor : missFloors)
    {
        SCOPED_TRACE (floor.miss);
        Score s;

        for (const auto& r : results)
            if (r.c->miss != nullptr && std::string (r.c->miss) == floor.miss)
                s += r.s;

        // Without marks recall would be 1.0 and the floor would pass with nothing tested, for
        // instance after a kind was renamed in the table alone.
        ASSERT_GT (s.marked, 0);
        EXPECT_GE (s.precision(), 0.97);
        EXPECT_GE (s.recall(), floor.recall);
    }
}
