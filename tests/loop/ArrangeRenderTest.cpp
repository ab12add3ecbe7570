/*
 * These tests call renderArrangement with hand-made ArrangementPlans, and croppedLoop and
 * sliceStartSamples directly, without the Arranger in between. A plan lists slices as start and
 * length, an order of slice numbers, and optional marks, levels, pitches and stutters per slice.
 * The expected audio is rebuilt here from the source samples and the same fade curves, mostly
 * compared with no tolerance, so a change to a fade's shape or length in the renderer must be
 * matched in these helpers. The last tests cover out-of-range plans, the mapping of hits through a
 * crop, and who owns the shared file audio.
 */
#include "loop/ArrangedLoopRenderer.h"
#include "loop/LoopRanges.h"
#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
constexpr double rate = 48000.0;
// One second, or two beats at 120 BPM; a quarter of it is 12000 samples.
constexpr int length = 48000;
constexpr int quarter = length / 4;
constexpr int fadeEdge = 144;   // 3 ms
constexpr int fadeJoin = 96;    // 2 ms

// The tempo and the two beats stay the same whatever n is, so a test with another length that
// looks at beats sets them itself.
dravo::Loop::Ptr makeNoiseLoop (int n = length)
{
    return dravo::test::TestLoop (rate).samples (n).noise (7).tempo (120.0, 2.0).build();
}

// The four slices cover the loop without gaps, in their natural order. Marks, levels, pitches and
// stutters stay empty, which leaves every slice plain until a test fills them in.
dravo::ArrangementPlan fourSlices()
{
    dravo::ArrangementPlan plan;
    for (int i = 0; i < 4; ++i)
        plan.slices.push_back ({ i * quarter, quarter });
    plan.order = { 0, 1, 2, 3 };
    return plan;
}

// Raised cosine from 0 at t = 0 through 0.5 at t = f / 2 towards 1 at t = f. The cosine is taken
// in double and then narrowed to float; other rounding could break the comparisons that allow no
// difference.
float edgeWeight (int t, int f)
{
    return 0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::pi * t / f);
}

// The expected result of a fade-out ending at `end` and a fade-in starting at `start`.
void applyEdge (juce::AudioBuffer<float>& audio, int end, int start)
{
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        for (int t = 0; t < fadeEdge; ++t)
        {
            audio.getWritePointer (ch)[end - 1 - t] *= edgeWeight (t, fadeEdge);
            audio.getWritePointer (ch)[start + t] *= edgeWeight (t, fadeEdge);
        }
}

// Indices where the two buffers differ (any channel), as a [first, last] range; (-1, -1) when none.
std::pair<int, int> differingRange (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, float tolerance = 0.0f)
{
    int first = -1, last = -1;
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int ch = 0; ch < a.getNumChannels(); ++ch)
            if (std::abs (a.getSample (ch, i) - b.getSample (ch, i)) > tolerance)
            {
                if (first < 0)
                    first = i;
                last = i;
            }
    return { first, last };
}

float maxDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    float worst = 0.0f;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            worst = std::max (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
    return worst;
}
} // namespace

TEST (ArrangeRender, UneditedForwardReproducesTheLoopAndFillsTheSliceTable)
{
    const auto loop = makeNoiseLoop();
    const auto result = dravo::renderArrangement (*loop, fourSlices());

    ASSERT_EQ (result->getNumSamples(), length);
    // No fades at all: each slice runs on into the next one's audio, and the last into the first,
    // as the loop is whole.
    EXPECT_EQ (maxDifference (result->audio, loop->audio), 0.0f);
    EXPECT_EQ (result->slices.starts, (std::vector<std::int32_t> { 0, quarter, 2 * quarter, 3 * quarter }));
    EXPECT_EQ (result->slices.sources, (std::vector<std::int32_t> { 0, 1, 2, 3 }));
    // The plan has no marks, yet the table gets one entry per slice.
    EXPECT_EQ (result->slices.marks, (std::vector<std::uint8_t> (4, 0)));
    EXPECT_EQ (result->slices.sourceSliceCount, 4);
    EXPECT_TRUE (result->slices.startFractions.empty());
    EXPECT_EQ (result->analysis.beats, 2.0);
    // Equal audio is still a new loop with its own serial.
    EXPECT_NE (result->getSerial(), loop->getSerial());
}

TEST (ArrangeRender, MarksAndLevelsChangeOnlyTheirSliceAndFadeItsEdges)
{
    const auto loop = makeNoiseLoop();

    struct Case { const char* what; std::uint8_t mark; float level; };
    for (auto c : { Case { "reversed", 1, 0.0f }, Case { "muted", 2, 0.0f }, Case { "level -6 dB", 0, -6.0f } })
    {
        auto plan = fourSlices();
        // Two entries for four slices: slices 2 and 3 have none and stay plain.
        plan.marks = { 0, c.mark };
        plan.levels = { 0.0f, c.level };
        const auto result = dravo::renderArrangement (*loop, plan);

        juce::AudioBuffer<float> expected;
        expected.makeCopyOf (loop->audio);
        const auto gain = std::pow (10.0f, c.level / 20.0f);

        for (int ch = 0; ch < 2; ++ch)
            for (int t = 0; t < quarter; ++t)
            {
                // Reversed, slice 1 reads from 23999 at t = 0 down to 12000 at t = 11999.
                const auto source = c.mark == 1 ? 2 * quarter - 1 - t : quarter + t;
                // The -6 dB case scales by 10^(-6 / 20), about 0.501. A level of 0 multiplies by
                // exactly 1, so that the other cases stay bit for bit equal.
                expected.setSample (ch, quarter + t, c.mark == 2 ? 0.0f : loop->audio.getSample (ch, source) * (c.level != 0.0f ? gain : 1.0f));
            }

        // The same position serves as end and start, so the join is faded on both sides: 144
        // samples of the untouched slice 0 and 144 of slice 1.
        applyEdge (expected, quarter, quarter);           // into the slice
        applyEdge (expected, 2 * quarter, 2 * quarter);   // out of it

        EXPECT_EQ (maxDifference (result->audio, expected), 0.0f) << c.what;
        EXPECT_EQ (differingRange (result->audio, loop->audio).first >= quarter - fadeEdge, true) << c.what;
        // The changes may reach 144 samples into slice 2, so the last one lies at 24000 + 143 =
        // 24143 at most.
        EXPECT_LE (differingRange (result->audio, loop->audio).second, 2 * quarter + fadeEdge - 1) << c.what;
        EXPECT_EQ (result->audio.getSample (0, quarter - 1), 0.0f) << c.what << ": the last sample before the slice";
        EXPECT_EQ (result->slices.marks[1], c.mark);
        EXPECT_EQ (result->slices.levels[1], c.level);
    }
}

TEST (ArrangeRender, PitchPlaysTheSliceFasterOrSlowerInItsOwnLength)
{
    // A slow sine, so that the resampled slice can be compared with the source read at other speeds.
    const auto loop = makeNoiseLoop();
    // Overwrites the noise before rendering. At 50 Hz one cycle takes 960 samples, slow enough for
    // interpolation errors to stay small.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            loop->audio.setSample (ch, i, 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 50.0 * i / rate));

    for (float semitones : { 12.0f, -12.0f })
    {
        auto plan = fourSlices();
        // The third entry belongs to slice 2; slice 3 has none and keeps its pitch.
        plan.pitches = { 0.0f, 0.0f, semitones };
        const auto result = dravo::renderArrangement (*loop, plan);
        // Twelve semitones are an octave, so the slice is read at 2 or 0.5 source samples per
        // output sample. Its slot keeps its length: an octave down, only the first 6000 source
        // samples are heard.
        const auto step = semitones > 0 ? 2.0 : 0.5;
        const auto start = 2 * quarter;

        float worst = 0.0f;
        // At double speed the 12000 source samples are used up after 6000 output samples. Stopping
        // 64 before that keeps the end of the source out of the comparison, and both pitches use
        // the same range.
        for (int t = fadeEdge; t < quarter / 2 - 64; ++t)   // past the fade in
        {
            const auto at = start + t * step;
            const auto wanted = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 50.0 * at / rate);
            worst = std::max (worst, std::abs (result->audio.getSample (0, start + t) - wanted));
        }
        EXPECT_LT (worst, 2.0e-3f) << semitones;

        if (semitones > 0)
        {
            // The whole slice is over by its middle: silence after.
            float after = 0.0f;
            // The 32 samples after the middle are left out to give the interpolator room to run
            // off the end of the slice.
            for (int t = quarter / 2 + 32; t < quarter; ++t)
                after = std::max (after, std::abs (result->audio.getSample (1, start + t)));
            EXPECT_LT (after, 1.0e-3f);
        }

        // The other slices are untouched outside the edge fades.
        EXPECT_GE (differingRange (result->audio, loop->audio, 1.0e-7f).first, start - fadeEdge) << semitones;
        EXPECT_LE (differingRange (result->audio, loop->audio, 1.0e-7f).second, start + quarter + fadeEdge - 1) << semitones;
    }
}

TEST (ArrangeRender, StutterRepeatsWithJoinCrossfadesAndFadesOnlyWhereTheAudioJumps)
{
    const auto loop = makeNoiseLoop();
    auto plan = fourSlices();
    // The three values are loop, pos and ramp. A loop of 0.25 repeats the first 3000 samples, and
    // four repeats fill the 12000 exactly, so the length stays the same.
    plan.stutters = { {}, { 0.25f, 0.0f, 0.0f } };   // slice 1 repeats its first quarter four times
    const auto result = dravo::renderArrangement (*loop, plan);
    ASSERT_EQ (result->getNumSamples(), length);

    const int piece = quarter / 4;
    // Both pointers start at slice 1, so index 0 is its first sample and in[piece + t] is the
    // source just after the repeated piece.
    const auto* in = loop->audio.getReadPointer (0, quarter);
    const auto* out = result->audio.getReadPointer (0, quarter);

    // The slice starts where its own audio starts: no fade into it.
    EXPECT_EQ (result->audio.getSample (0, quarter - 1), loop->audio.getSample (0, quarter - 1));
    EXPECT_EQ (out[0], in[0]);

    // Starts at 1 because the first piece has no join before it. The plain part is checked up to
    // 144 samples before each piece's end, as the last piece ends in the edge fade.
    for (int k = 1; k < 4; ++k)
    {
        // Each repeat starts with the previous piece running on under it...
        for (int t = 0; t < fadeJoin; ++t)
        {
            // Taken at t + 0.5, the weight never reaches exactly 0 or 1 and is symmetric about the
            // middle of the 96 samples, unlike the edge fade, which starts at 0.
            const auto w = 0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::pi * (t + 0.5) / fadeJoin);
            // The old piece fades out with 1 - w, so the two weights add up to 1. The comparison
            // allows for rounding, since the sum may be worked out in another order.
            EXPECT_FLOAT_EQ (out[k * piece + t], w * in[t] + (1.0f - w) * in[piece + t]) << k << " " << t;
        }
        // ...and then plays the piece as it is.
        for (int t = fadeJoin; t < piece - fadeEdge; ++t)
            ASSERT_EQ (out[k * piece + t], in[t]) << k << " " << t;
    }

    // It does not end where its audio ends, so the edge to slice 2 is faded.
    EXPECT_EQ (result->audio.getSample (0, 2 * quarter - 1), 0.0f);
    EXPECT_EQ (result->audio.getSample (0, 2 * quarter), 0.0f);
    // The fade into slice 2 is the last change, ending at 24143; from there on the loop is
    // untouched.
    EXPECT_EQ (differingRange (result->audio, loop->audio).second, 2 * quarter + fadeEdge - 1);
}

TEST (ArrangeRender, PosShortensTheOutputAndScalesTheBeats)
{
    const auto loop = makeNoiseLoop();
    auto plan = fourSlices();
    // Pos 0.5 on slice 3 plays 6000 of its 12000 samples, for 42000 in all.
    plan.stutters = { {}, {}, {}, { 0.0f, 0.5f, 0.0f } };
    const auto result = dravo::renderArrangement (*loop, plan);

    EXPECT_EQ (result->getNumSamples(), length - quarter / 2);
    // 2 * 42000 / 48000 = 1.75 beats. The tempo stays at 120, because the loop gets shorter, not
    // faster: 1.75 beats at 120 BPM last 0.875 s, which is 42000 samples.
    EXPECT_DOUBLE_EQ (result->analysis.beats, 2.0 * (length - quarter / 2) / length);
    EXPECT_EQ (result->analysis.bpm, 120.0);
}

TEST (ArrangeRender, ACroppedLoopFadesTheWrapAndAWholeOneDoesNot)
{
    const auto whole = makeNoiseLoop();
    const auto part = dravo::croppedLoop (*whole, 0.25, 0.75);
    ASSERT_FALSE (part->wholeLoop);

    dravo::ArrangementPlan plan;
    // The part has 24000 samples and slice starts count from its own beginning, so two quarters
    // cover it.
    plan.slices = { { 0, quarter }, { quarter, quarter } };
    plan.order = { 0, 1 };

    const auto fromPart = dravo::renderArrangement (*part, plan);
    // The crop's last sample no longer leads into its first, so both ends of the wrap are faded
    // down to 0.
    EXPECT_EQ (fromPart->audio.getSample (0, 0), 0.0f);
    EXPECT_EQ (fromPart->audio.getSample (1, 2 * quarter - 1), 0.0f);
    EXPECT_EQ (fromPart->audio.getSample (0, quarter), part->audio.getSample (0, quarter)) << "the inner join is contiguous";

    const auto fromWhole = dravo::renderArrangement (*whole, fourSlices());
    EXPECT_EQ (fromWhole->audio.getSample (0, 0), whole->audio.getSample (0, 0));
}

TEST (ArrangeRender, HitsComeFromTheAnalyserAndTheRestOfTheAnalysisStays)
{
    const auto loop = makeNoiseLoop();
    loop->analysis.hits = { 100, 20000 };
    loop->analysis.hitStrengths = { -3.0f, -6.0f };
    loop->analysis.keyRoot = 4;

    // Stands in for the analyser. It checks that the renderer asks for a short analysis with no
    // song tempo, no tempo hint and the cut flag off. The hit at 5 in the result proves that it
    // was called.
    auto heard = [] (const juce::AudioBuffer<float>&, double, double songBpm, bool full, const dravo::TempoHint& hint, bool cut,
                     const dravo::StopCheck&)
    {
        EXPECT_EQ (songBpm, 0.0);
        EXPECT_FALSE (full);
        EXPECT_FALSE (cut);
        EXPECT_FALSE (hint.hasTempo());
        dravo::LoopAnalysis a;
        a.hits = { 5 };
        a.hitStrengths = { -1.0f };
        // A wrong tempo on purpose: the renderer must take only the hits and strengths from here
        // and keep the loop's own 120 BPM and key.
        a.bpm = 77.0;
        return a;
    };

    const auto result = dravo::renderArrangement (*loop, fourSlices(), heard);
    EXPECT_EQ (result->analysis.hits, (std::vector<std::int32_t> { 5 }));
    EXPECT_EQ (result->analysis.hitStrengths, (std::vector<float> { -1.0f }));
    EXPECT_EQ (result->analysis.bpm, 120.0);
    EXPECT_EQ (result->analysis.keyRoot, 4);
}

TEST (ArrangeRender, BadInputIsSafe)
{
    const auto loop = makeNoiseLoop();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    // Non-finite pitch and level read as 0: the slice stays plain.
    auto plan = fourSlices();
    plan.pitches = { nan };
    plan.levels = { std::numeric_limits<float>::infinity() };
    auto result = dravo::renderArrangement (*loop, plan);
    EXPECT_EQ (maxDifference (result->audio, loop->audio), 0.0f);
    // The slice table must hold the cleaned value too, not the infinity from the plan.
    EXPECT_EQ (result->slices.levels[0], 0.0f);

    // Slices past the audio are clamped, unknown indices in the order are skipped.
    plan = {};
    // The first slice moves to 0 and keeps its 100 samples, the second is cut to the 10 that
    // remain, and the third starts past the end and has nothing to play.
    plan.slices = { { -50, 100 }, { length - 10, 1000 }, { length + 5, 10 } };
    plan.order = { 7, 0, -1, 1, 2 };
    result = dravo::renderArrangement (*loop, plan);
    EXPECT_EQ (result->getNumSamples(), 100 + 10);
    // The table names the slices by their number in the plan, with no entry for the skipped ones.
    EXPECT_EQ (result->slices.sources, (std::vector<std::int32_t> { 0, 1 }));

    // Nothing to play: a plain copy.
    plan.order = { 2 };
    result = dravo::renderArrangement (*loop, plan);
    EXPECT_EQ (result->getNumSamples(), length);
    EXPECT_TRUE (result->slices.starts.empty());
}

TEST (ArrangeRender, CroppingAndEqualOrHitSliceStarts)
{
    // With 100 samples, crop fractions read directly as sample numbers: 0.25 is sample 25.
    const auto loop = makeNoiseLoop (100);
    loop->analysis.beats = 4.0;
    loop->analysis.hits = { 10, 25, 60 };
    // One strength fewer than there are hits, so that the hit at 60 has none.
    loop->analysis.hitStrengths = { -1.0f, -2.0f };

    const auto one = dravo::croppedLoop (*loop, 0.25, 0.26);
    ASSERT_EQ (one->getNumSamples(), 1);
    EXPECT_EQ (one->audio.getSample (0, 0), loop->audio.getSample (0, 25));
    // One sample of 100 is 4 / 100 = 0.04 beats.
    EXPECT_DOUBLE_EQ (one->analysis.beats, 0.04);
    EXPECT_EQ (one->analysis.hits, (std::vector<std::int32_t> { 0 }));
    EXPECT_EQ (one->analysis.hitStrengths, (std::vector<float> { -2.0f }));
    EXPECT_EQ (one->analysis.bpm, loop->analysis.bpm);

    // Keeps samples 20 to 69. The hits at 25 and 60 move to 5 and 40, and each keeps the strength
    // of its old index, so the one at 10 must not shift them.
    const auto wider = dravo::croppedLoop (*loop, 0.2, 0.7);
    EXPECT_EQ (wider->analysis.hits, (std::vector<std::int32_t> { 5, 40 }));
    EXPECT_EQ (wider->analysis.hitStrengths, (std::vector<float> { -2.0f, 0.0f })) << "a missing strength reads as 0";

    // Starts are rounded to the nearest sample: 33.3 gives 33 and 66.7 gives 67.
    EXPECT_EQ (dravo::sliceStartSamples (*loop, 3), (std::vector<std::int32_t> { 0, 33, 67 }));

    // At hits: at least 60 ms apart and from the end (and 1/64 of the loop).
    const auto big = makeNoiseLoop (48000);
    // 60 ms are 2880 samples, more than 48000 / 64 = 750. The hit at 1000 is too near the start,
    // 4000 too near 2880 and 45200 too near 45000. The one at 2880 sits exactly on the limit and
    // stays.
    big->analysis.hits = { 1000, 2880, 4000, 6000, 45000, 45200 };
    EXPECT_EQ (dravo::sliceStartSamples (*big, 0), (std::vector<std::int32_t> { 0, 2880, 6000, 45000 }));
}

TEST (ArrangeRender, DerivedLoopsShareTheFileAudioAndCopiesOwnTheirs)
{
    const auto source = makeNoiseLoop (1000);
    source->fileAudio.makeCopyOf (source->audio);

    const auto part = dravo::croppedLoop (*source, 0.5, 1.0);
    // Arranged from the crop, not from the source, and with its slice reversed, so this is a
    // second step of derivation with really different audio.
    const auto arranged = dravo::renderArrangement (*part, [] { dravo::ArrangementPlan p; p.slices = { { 0, 500 } }; p.order = { 0 }; p.marks = { 1 }; return p; }());

    for (const auto* derived : { part.get(), arranged.get() })
    {
        EXPECT_EQ (derived->fileAudio.getReadPointer (1), source->fileAudio.getReadPointer (1)) << "shared, not copied";
        // The owner is the first source for both loops: the arranged one must not point to the
        // crop it was made from.
        EXPECT_EQ (derived->fileAudioOwner, source);
    }

    // The shared samples outlive the source's other holders.
    const auto firstSample = source->fileAudio.getSample (0, 0);
    // A raw pointer adds no reference, so the count below comes from counted holders only.
    const dravo::Loop* sourceObject = source.get();
    dravo::Loop::Ptr held = arranged;
    EXPECT_GE (sourceObject->getReferenceCount(), 2);

    // A copy of a derived loop owns its samples: writing it leaves the source alone.
    dravo::Loop::Ptr copy (new dravo::Loop (*arranged));
    EXPECT_NE (copy->fileAudio.getReadPointer (0), source->fileAudio.getReadPointer (0));
    copy->fileAudio.setSample (0, 0, 9.0f);
    EXPECT_EQ (source->fileAudio.getSample (0, 0), firstSample);

    // A loop that no counted reference holds cannot be kept alive: it is copied.
    dravo::Loop onStack;
    // A counted reference to an object on the stack would try to delete it when released, so the
    // crop has to copy the file audio and leave the owner null.
    onStack.fileAudio.setSize (2, 10);
    onStack.fileAudio.clear();
    onStack.audio.setSize (2, 10);
    onStack.audio.clear();
    const auto fromStack = dravo::croppedLoop (onStack, 0.0, 0.5);
    EXPECT_EQ (fromStack->fileAudioOwner, nullptr);
    EXPECT_NE (fromStack->fileAudio.getReadPointer (0), onStack.fileAudio.getReadPointer (0));
}
