#include "loop/AnalysisFixtures.h"
#include "loop/HitDetector.h"
#include "loop/LoopFileFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

// The hits of loops as they arrive: written as WAV, AIFF, FLAC, Ogg Vorbis and MP3 files at
// 44.1 kHz and loaded into a 48 kHz host, so that decoding and resampling are part of it.
namespace
{
using namespace dravo;
using namespace dravo::test;

constexpr double fileRate = 44100.0;
constexpr double hostRate = 48000.0;
constexpr int ms = 48;   // at the host rate

/** The loop's working audio, mixed to mono, as the loader made it. */
juce::AudioBuffer<float> loadMono (const juce::File& file) { return mixToMono (loadLoopAudio (file, hostRate)); }

juce::File writeLoop (const TempFolder& temp, const juce::String& extension, const juce::AudioBuffer<float>& audio)
{
    return writeLoopFile (temp, extension, audio, fileRate);
}

HitList hitsOf (const juce::AudioBuffer<float>& mono, const HitFloors& floors = {})
{
    return findHits (mono.getReadPointer (0), mono.getNumSamples(), hostRate, floors);
}

std::vector<int> atHostRate (std::vector<int> positions)
{
    for (auto& p : positions)
        p = (int) std::lround (p * hostRate / fileRate);
    return positions;
}

/** How far hit lies after onset on the loop's circle (negative: before it). */
int circularOffset (int hit, int onset, int n)
{
    auto d = (hit - onset) % n;
    d += d < -n / 2 ? n : 0;
    return d > n / 2 ? d - n : d;
}

bool anyHitWithin (const std::vector<std::int32_t>& hits, int at, int earliest, int latest, int n)
{
    return std::any_of (hits.begin(), hits.end(), [&] (int h)
                        {
                            const auto d = circularOffset (h, at, n);
                            return d >= earliest && d <= latest;
                        });
}

void skipWithoutLame()
{
    if (findLame() == juce::File())
        GTEST_SKIP() << "lame is not installed: no MP3 fixture can be made";
}
} // namespace

//==============================================================================
TEST (HitFloorsTest, APadsHitsAreItsChordChangesWhateverTheFormat)
{
    skipWithoutLame();

    // Before the floors these pads got 9 to 26 hits, most in the chords' bodies, and a count
    // that depended on the format.
    struct Case { double bpm, attack; };

    for (const auto c : { Case { 90.0, 0.4 }, Case { 140.0, 0.2 } })
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM");
        TempFolder temp;
        const auto pad = padLoop (c.bpm, fileRate, c.attack);
        const auto changes = atHostRate (pad.onsets);
        std::map<juce::String, size_t> counts;

        for (const auto* extension : loopFileFormats)
        {
            SCOPED_TRACE (extension);
            const auto mono = loadMono (writeLoop (temp, extension, pad.audio));
            ASSERT_GT (mono.getNumSamples(), 0);
            const auto n = mono.getNumSamples();
            const auto hits = hitsOf (mono).positions;
            counts[extension] = hits.size();

            // A slow attack has no sharp edge: the hit lands where the level first climbs
            // fastest, 20 to 45 ms into it here (the same refinement as every hit).
            for (const auto change : changes)
                EXPECT_TRUE (anyHitWithin (hits, change, -20 * ms, 50 * ms, n)) << "no hit at the chord at " << change;

            EXPECT_LE (hits.size(), changes.size() + 4) << "more than one extra hit a bar";
        }

        for (const auto& [extension, count] : counts)
            EXPECT_LE (std::abs ((int) count - (int) counts["wav"]), 1) << extension;
    }
}

TEST (HitFloorsTest, FaintNoiseAndAnOffsetHaveNoHits)
{
    skipWithoutLame();
    const auto n = 4 * (int) fileRate;

    // Noise at -70 dBFS RMS (uniform noise: RMS = peak / sqrt 3): one hit before, in every
    // format but Ogg.
    juce::AudioBuffer<float> noise (2, n);
    noise.clear();
    addNoiseBed (noise, 2.0f * std::sqrt (3.0f) * std::pow (10.0f, -70.0f / 20.0f), 9);

    // An offset alone, whose resampling to the host's rate leaves only a ripple far below
    // hearing: 73 hits before, as WAV, AIFF or FLAC.
    juce::AudioBuffer<float> offset (2, n);

    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (offset.getWritePointer (ch), 0.5f, n);

    TempFolder temp;

    for (const auto* extension : loopFileFormats)
    {
        SCOPED_TRACE (extension);
        const auto noiseMono = loadMono (writeLoop (temp, extension, noise));
        ASSERT_GT (noiseMono.getNumSamples(), 0);
        EXPECT_TRUE (hitsOf (noiseMono).positions.empty());

        const auto offsetMono = loadMono (writeLoop (temp, extension, offset));
        ASSERT_GT (offsetMono.getNumSamples(), 0);
        const auto hits = hitsOf (offsetMono).positions;

        if (isLossless (extension))
        {
            EXPECT_TRUE (hits.empty());
        }
        else
        {
            // A lossy codec leaves a real click where the file starts (the MP3's first
            // samples swing by a fifth of the offset): at most that one hit, at the loop point.
            EXPECT_LE (hits.size(), 1u);

            for (auto h : hits)
                EXPECT_LE (std::abs (circularOffset (h, 0, offsetMono.getNumSamples())), 5 * ms);
        }
    }
}

TEST (HitFloorsTest, DrumLoopsKeepEveryHitTheyHadWhateverTheFormat)
{
    skipWithoutLame();

    // The hits before the floors, on these loops in these formats (WAV, AIFF and FLAC alike).
    struct Reference { const char* extension; std::vector<int> hits; };

    struct Case { double bpm; int bars; std::vector<float> ghostDb; std::vector<Reference> before; };

    const Case cases[] = {
        { 95.0, 2, { -20.0f, -26.0f },
          { { "lossless", { 15107, 30278, 45425, 53029, 60575, 68164, 75766, 90899, 106057, 113636, 121241,
                            136372, 151531, 166688, 174286, 181845, 189426, 197025, 212162, 227319, 234903, 242483 } },
            { "ogg", { 15095, 30278, 45430, 53029, 60574, 68325, 75766, 90912, 106057, 113636, 121241,
                       136374, 151531, 166685, 174292, 181846, 189426, 197024, 212164, 227322, 234903, 242480 } },
            { "mp3", { 15115, 30279, 45427, 53029, 60585, 68163, 75766, 90912, 106057, 113636, 121241,
                       136375, 151528, 166685, 174286, 181844, 189426, 197025, 212162, 227321, 234903, 242483 } } } },
        { 140.0, 4, { -24.0f, -30.0f },
          { { "lossless", { 10235, 20534, 30809, 35977, 40444, 46239, 51405, 61666, 71952, 77095, 82263,
                            92522, 102809, 113091, 118256, 122732, 128523, 133686, 143952, 154236, 159384, 164542,
                            174809, 185095, 195378, 200538, 205462, 210809, 215965, 226239, 236521, 241667, 246832,
                            257093, 267379, 277662, 282826, 287302, 293119, 298259, 308522, 318809, 323951, 329100 } },
            { "ogg", { 10235, 20545, 30810, 35977, 40445, 46239, 51405, 61675, 71954, 77095, 82263,
                       92520, 102809, 113093, 118256, 122733, 128523, 133691, 143949, 154239, 159384, 164542,
                       174809, 185101, 195366, 200538, 205463, 210809, 215972, 226239, 236521, 241668, 246832,
                       257109, 267388, 277667, 282826, 287302, 293111, 298259, 308526, 318806, 323950, 329100 } },
            { "mp3", { 10235, 20534, 30814, 35977, 40448, 46239, 51405, 61666, 71952, 77095, 82263,
                       92522, 102809, 113092, 118256, 122732, 128523, 133687, 143952, 154236, 159384, 164542,
                       174807, 185108, 195377, 200538, 205466, 210809, 215965, 226237, 236522, 241667, 246831,
                       257098, 267383, 277661, 282826, 287302, 293111, 298259, 308525, 318809, 323951, 329100 } } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " BPM");
        TempFolder temp;
        const auto drums = ghostNoteDrumLoop (c.bpm, c.bars, fileRate, c.ghostDb);
        const auto mainHits = atHostRate (drums.onsets);

        for (const auto* extension : loopFileFormats)
        {
            SCOPED_TRACE (extension);
            const juce::String kind = isLossless (extension) ? "lossless" : extension;
            const auto& before = std::find_if (std::begin (c.before), std::end (c.before),
                                               [&] (const Reference& r) { return kind == r.extension; })->hits;

            const auto mono = loadMono (writeLoop (temp, extension, drums.audio));
            ASSERT_GT (mono.getNumSamples(), 0);
            const auto n = mono.getNumSamples();
            const auto everyCandidate = hitsOf (mono, HitFloors::none());
            const auto floored = hitsOf (mono);

            // Without the floors the picking is what it was (a lossy decoder of another release
            // may move a hit by a sample or two); the curve the tempo listens to is the same
            // either way.
            const auto slack = isLossless (extension) ? 0 : 1 * ms;
            ASSERT_EQ (everyCandidate.positions.size(), before.size());

            for (const auto h : before)
                EXPECT_TRUE (anyHitWithin (everyCandidate.positions, h, -slack, slack, n)) << "not as before: " << h;

            EXPECT_EQ (floored.curve, everyCandidate.curve);

            for (const auto h : everyCandidate.positions)
                EXPECT_TRUE (anyHitWithin (floored.positions, h, 0, 0, n)) << "the hit at " << h << " is lost";

            for (const auto onset : mainHits)
                EXPECT_TRUE (anyHitWithin (floored.positions, onset, -3 * ms, 2 * ms, n)) << "no hit at " << onset;
        }
    }
}

TEST (HitFloorsTest, SoundsFarBelowTheLoopsLoudestAreNoHits)
{
    // Two snares, and a click and a hat far below them over digital silence: every one a
    // sharp rise, which the picking finds, but only the snares are heard in the loop.
    struct Case { float belowDb; size_t hits; };

    for (const auto c : { Case { 50.0f, 2 }, Case { 30.0f, 4 } })
    {
        SCOPED_TRACE (c.belowDb);
        constexpr double rate = 48000.0;
        juce::AudioBuffer<float> b (2, 96000);
        b.clear();
        addHit (b, rate, 0, Timbre::snare, 0.8f, 1);
        addHit (b, rate, 48000, Timbre::snare, 0.8f, 2);
        const auto faint = 0.8f * std::pow (10.0f, -c.belowDb / 20.0f);
        addHit (b, rate, 24000, Timbre::click, faint, 3);
        addHit (b, rate, 72000, Timbre::hat, faint, 4);

        const auto mono = mixToMono (b);
        EXPECT_EQ (findHits (mono.getReadPointer (0), 96000, rate, HitFloors::none()).positions.size(), 4u);
        EXPECT_EQ (findHits (mono.getReadPointer (0), 96000, rate).positions.size(), c.hits);
    }
}
