/*
 * Each test feeds Arranger::build a loop of noise and one ArrangeSettings, then reads the returned
 * loop: its samples, slice table, post rolls, field points and record of the crop. Noise hardly
 * repeats, so a slice that is moved, reversed or cut one sample off fails an exact comparison.
 * Expected positions are plain arithmetic on the 96000-sample length, while expected stutter rolls
 * come from rampStutterSegments with the same numbers. The static helpers baseOrder and playOrder
 * are also tested directly, and one build with both an order text and Bounce checks them together.
 */
#include "loop/Arranger.h"
#include "loop/LoopRanges.h"
#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <tuple>

namespace
{
constexpr double rate = 48000.0;
// Two seconds, or four beats at 120 BPM. It divides evenly by 4, 8 and 32 (96000 / 32 = 3000), so
// equal slices start on whole samples.
constexpr int length = 96000;

dravo::Loop::Ptr makeNoiseLoop (int n = length)
{
    return dravo::test::TestLoop (rate).samples (n).noise (11).tempo (120.0, 4.0).build();
}

// The codes used here are a positive number for that many equal slices, 0 for unsliced and -2 for
// slices cut at handCuts. Directions are 0 forward, 1 Reverse, 2 Bounce and 3 Random.
dravo::ArrangeSettings sliced (int code, int direction = 0)
{
    dravo::ArrangeSettings s;
    s.sliceCode = code;
    s.direction = direction;
    return s;
}

// Compares all of a with the stretch of b that begins at bStart, bit for bit. b must reach at
// least bStart plus the length of a; a longer b still matches, so tests that care about length
// check it separately.
bool sameAudio (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int bStart = 0)
{
    if (a.getNumChannels() != b.getNumChannels())
        return false;
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, bStart + i))
                return false;
    return true;
}

using Order = std::vector<std::int32_t>;
} // namespace

TEST (ArrangeBuild, AnUneditedLoopArrangesToItself)
{
    const auto source = makeNoiseLoop();
    dravo::Arranger arranger;

    // Not sliced: the very same object, nothing copied.
    EXPECT_EQ (arranger.build (source, {}), source);
    // No source gives no loop, even with default settings.
    EXPECT_EQ (arranger.build (nullptr, {}), nullptr);

    // Sliced, Forward, nothing edited: a new loop with a slice table, sample for sample the same.
    for (int code : { 4, 8, 32, -2 })
    {
        auto s = sliced (code);
        // The cuts matter only to code -2; the equal divisions must ignore them.
        s.handCuts = { 0.5, 0.125 };
        // Post on without any stutter amount must not create rolls, hence the empty postRolls
        // below.
        s.stutterPost = 1;
        const auto result = arranger.build (source, s);
        // Compares pointers, not content: slicing needs a new object to hold the slice table, even
        // though the audio comes out the same.
        ASSERT_NE (result, source);
        EXPECT_EQ (result->getNumSamples(), length) << code;
        EXPECT_TRUE (sameAudio (result->audio, source->audio)) << code;
        EXPECT_FALSE (result->slices.starts.empty()) << code;
        EXPECT_TRUE (result->postRolls.empty()) << code;
        EXPECT_TRUE (result->fieldPoints.empty()) << code;
    }
}

// An arranged loop says what it was cut from: the source and the crop. The source played as it
// is was cut from itself.
TEST (ArrangeBuild, ArrangedLoopsRecordTheirSourceAndCrop)
{
    const auto source = makeNoiseLoop();
    dravo::Arranger arranger;

    const auto plain = arranger.build (source, {});
    // Here plain is the source object itself, so its cut source is its own serial and its range is
    // the whole loop.
    EXPECT_EQ (plain->getCutSource(), source->getSerial());
    EXPECT_EQ (plain->cutStart, 0.0);
    EXPECT_EQ (plain->cutEnd, 1.0);

    // Crop alone, slicing alone, then both, so that each way of making a new loop has to fill in
    // the record.
    for (const auto& [start, end, code] : { std::tuple { 0.25, 0.75, 0 }, std::tuple { 0.0, 1.0, 8 }, std::tuple { 0.1, 0.9, 8 } })
    {
        SCOPED_TRACE (juce::String (start) + ".." + juce::String (end) + ", code " + juce::String (code));
        auto s = sliced (code);
        s.cropStart = start;
        s.cropEnd = end;
        const auto result = arranger.build (source, s);
        ASSERT_NE (result, source);
        EXPECT_EQ (result->getCutSource(), source->getSerial());
        // Exact equality on purpose: the record must hold the fractions as they were set, not
        // values worked back from rounded sample positions.
        EXPECT_EQ (result->cutStart, start);
        EXPECT_EQ (result->cutEnd, end);

        // A copy (a tempo edit of the arrangement) keeps what it was cut from.
        const dravo::Loop copy (*result);
        EXPECT_EQ (copy.getCutSource(), source->getSerial());
        EXPECT_EQ (copy.cutEnd, end);
    }
}

TEST (ArrangeBuild, PlayOrderByDirection)
{
    // Bounce runs forward, then back without repeating either end: four slices give 4 + 2 = 6
    // entries, three give 4 and two stay at 2. Reverse leaves the order alone, because it acts
    // through the marks. A single slice under Random can only repeat, so it fills its four passes
    // with itself.
    struct Case { Order kept; int direction; Order expected; };
    for (const auto& c : { Case { { 0, 1, 2, 3 }, 2, { 0, 1, 2, 3, 2, 1 } }, Case { { 0, 1 }, 2, { 0, 1 } },
                           Case { { 0, 1, 2 }, 2, { 0, 1, 2, 1 } }, Case { { 3, 1 }, 0, { 3, 1 } },
                           Case { { 3, 1 }, 1, { 3, 1 } }, Case { { 3, 1 }, 4, { 3, 1 } }, Case { { 2 }, 3, { 2, 2, 2, 2 } } })
        EXPECT_EQ (dravo::Arranger::playOrder (c.kept, c.direction, 5), c.expected) << c.direction;

    // Random: four passes, never the same slice twice in a row, repeatable from the seed.
    for (int seed : { 1, 2, 77, -5, 1 << 30 })
        for (const auto& kept : { Order { 0, 1 }, Order { 0, 1, 2 }, Order { 4, 6, 7, 9, 12 } })
        {
            const auto order = dravo::Arranger::playOrder (kept, 3, seed);
            ASSERT_EQ (order.size(), 4 * kept.size());
            // Runs over the whole order, so the joins between passes are covered too. With two
            // slices the rule leaves nothing but strict alternation.
            for (size_t i = 1; i < order.size(); ++i)
                EXPECT_NE (order[i], order[i - 1]) << "seed " << seed << " at " << i;
            // The third list, 4 6 7 9 12, has gaps: the result must hold slice numbers from kept,
            // not positions in it.
            for (auto slice : order)
                EXPECT_NE (std::find (kept.begin(), kept.end(), slice), kept.end());
            // The same seed must give the same order on a second call, so no random state may
            // carry over between calls.
            EXPECT_EQ (order, dravo::Arranger::playOrder (kept, 3, seed));
        }

    // Two slices allow just two alternating orders, so seeds could easily agree there; eight
    // slices leave enough orders to tell seeds 1 and 2 apart.
    const Order eight { 0, 1, 2, 3, 4, 5, 6, 7 };
    EXPECT_NE (dravo::Arranger::playOrder (eight, 3, 1), dravo::Arranger::playOrder (eight, 3, 2));
}

TEST (ArrangeBuild, TheOrderTextAppliesOnlyWhenItIsAPermutation)
{
    EXPECT_EQ (dravo::Arranger::baseOrder ("2,0,1", 3), (Order { 2, 0, 1 }));
    // Spaces and empty entries are skipped before the numbers are checked.
    EXPECT_EQ (dravo::Arranger::baseOrder (" 2, 0,,1 ", 3), (Order { 2, 0, 1 }));
    // Three numbers for four slices, or a number used twice, is no permutation. The text is then
    // dropped as a whole and the natural order is used, with no attempt to repair it.
    EXPECT_EQ (dravo::Arranger::baseOrder ("2,0,1", 4), (Order { 0, 1, 2, 3 }));
    EXPECT_EQ (dravo::Arranger::baseOrder ("1,1,0", 3), (Order { 0, 1, 2 }));
    EXPECT_EQ (dravo::Arranger::baseOrder ("", 2), (Order { 0, 1 }));

    const auto source = makeNoiseLoop();
    auto s = sliced (4, 2);   // Bounce over a shuffled order
    s.order = "3,2,1,0";
    dravo::Arranger arranger;
    // Bounce turns round on positions in the shuffled order, not on slice numbers: after 3 2 1 0
    // it goes back through positions 2 and 1, which hold slices 1 and 2.
    EXPECT_EQ (arranger.build (source, s)->slices.sources, (Order { 3, 2, 1, 0, 1, 2 }));
}

TEST (ArrangeBuild, FlagsKeepOnlyTheSlicesBetweenThem)
{
    const auto source = makeNoiseLoop();
    auto s = sliced (4);
    s.flagStart = 0.25;
    s.flagEnd = 0.75;

    dravo::Arranger arranger;
    const auto result = arranger.build (source, s);
    // The kept slices keep their original numbers, and the count below still covers all four
    // slices from before the flags.
    EXPECT_EQ (result->slices.sources, (Order { 1, 2 }));
    EXPECT_EQ (result->slices.sourceSliceCount, 4);
    ASSERT_EQ (result->getNumSamples(), length / 2);

    // Inside, away from the faded wrap, the audio is the source's middle half.
    juce::AudioBuffer<float> inner (2, length / 2 - 2 * 144);
    for (int ch = 0; ch < 2; ++ch)
        inner.copyFrom (ch, 0, result->audio, ch, 144, inner.getNumSamples());
    EXPECT_TRUE (sameAudio (inner, source->audio, length / 4 + 144));
    EXPECT_EQ (result->audio.getSample (0, 0), 0.0f) << "the flags cut the loop: its wrap is faded";

    // These are the inner cuts as fractions of the loop before the flags; the start at 0 is not
    // listed.
    EXPECT_EQ (result->slices.startFractions, (std::vector<double> { 0.25, 0.5, 0.75 }));

    // A collapsed flag range still plays one sample, of the slice it falls in.
    s.flagStart = 0.9;
    s.flagEnd = 0.9;
    s.sliceCode = -2;
    s.handCuts = { 0.5 };
    EXPECT_EQ (arranger.build (source, s)->getNumSamples(), 1);
}

TEST (ArrangeBuild, MarksReverseAndMute)
{
    const auto source = makeNoiseLoop();
    dravo::Arranger arranger;

    auto s = sliced (-2, 1);   // Reverse
    s.handCuts = { 0.5 };
    // One character per slice: a dot for none, r for reversed (1). Reverse then flips both, so
    // slice 0 becomes reversed and slice 1 plain.
    s.marks = ".r";
    auto result = arranger.build (source, s);
    EXPECT_EQ (result->slices.marks, (std::vector<std::uint8_t> { 1, 0 })) << "Reverse flips the marks";
    // Slice 0 keeps its place and plays backwards: output 1000 is source 47999 - 1000 = 46999. An
    // offset of 1000 stays clear of the 144-sample edge fades.
    EXPECT_EQ (result->audio.getSample (0, 1000), source->audio.getSample (0, length / 2 - 1 - 1000));
    EXPECT_EQ (result->audio.getSample (0, length / 2 + 1000), source->audio.getSample (0, length / 2 + 1000));

    s.direction = 0;
    // Both x and m give mark 2, muted. With two slices the last two characters have no slice to
    // act on.
    s.marks = "xmr.";
    result = arranger.build (source, s);
    EXPECT_EQ (result->slices.marks, (std::vector<std::uint8_t> { 2, 2 })) << "marks past the slice count are ignored";
    EXPECT_EQ (result->audio.getMagnitude (0, result->getNumSamples()), 0.0f);
}

TEST (ArrangeBuild, UnslicedStutterAndPostRolls)
{
    const auto source = makeNoiseLoop();
    dravo::Arranger arranger;

    // Post on and only the ramp knob: nothing rendered, a copy of the loop carries the roll.
    auto s = sliced (0);
    s.stutterRamp = 0.5f;
    auto result = arranger.build (source, s);
    ASSERT_NE (result, source);
    EXPECT_TRUE (sameAudio (result->audio, source->audio));
    ASSERT_EQ (result->postRolls.size(), 1u);
    // An unsliced loop counts as one slice, so there is one roll, planned over the full length.
    // The three values are loop, pos and ramp.
    EXPECT_EQ (result->postRolls[0], dravo::rampStutterSegments (length, { 0.0f, 0.0f, 0.5f }, rate));
    EXPECT_TRUE (source->postRolls.empty()) << "the source is never changed";
    EXPECT_TRUE (result->slices.starts.empty());

    // Post off: the roll is rendered in.
    s.stutterPost = 0;
    result = arranger.build (source, s);
    EXPECT_TRUE (result->postRolls.empty());
    EXPECT_TRUE (result->slices.starts.empty());
    EXPECT_EQ (result->getNumSamples(), length);
    EXPECT_FALSE (sameAudio (result->audio, source->audio));

    // Reverse alone renders the whole loop backwards.
    s = sliced (0, 1);
    result = arranger.build (source, s);
    EXPECT_EQ (result->audio.getSample (1, 5000), source->audio.getSample (1, length - 1 - 5000));

    // A chopped slice 0 does not stutter: the loop itself again.
    s = sliced (0);
    s.stutterLoop = 0.5f;
    // The list's first entry belongs to slice 0, which is the whole loop here. It cancels the
    // stutter knob, so nothing is left to render and the source pointer comes back.
    s.lists[dravo::SliceList::chopOff] = "100";
    EXPECT_EQ (arranger.build (source, s), source);
}

TEST (ArrangeBuild, PerSliceStutterPostRollsAndFieldPoints)
{
    const auto source = makeNoiseLoop();
    dravo::Arranger arranger;

    auto s = sliced (4, 2);   // Bounce: 0 1 2 3 2 1
    // Entries go by source slice and are percentages: slice 1 gets 50, read as 0.5. Slices past
    // the end of a list have no value.
    s.lists[dravo::SliceList::ramp] = "0,50";
    s.lists[dravo::SliceList::fieldX] = "50,0,20";
    s.lists[dravo::SliceList::fieldY] = "25,40,30";
    const auto result = arranger.build (source, s);

    ASSERT_EQ (result->slices.sources, (Order { 0, 1, 2, 3, 2, 1 }));
    ASSERT_EQ (result->postRolls.size(), 6u);
    const auto roll = dravo::rampStutterSegments (length / 4, { 0.0f, 0.0f, 0.5f }, rate);
    // Rolls and field points follow the play order, not the source slices. Slice 1 plays at
    // positions 1 and 5, so its roll must appear at both.
    for (size_t j = 0; j < 6; ++j)
        EXPECT_EQ (result->postRolls[j], result->slices.sources[j] == 1 ? roll : dravo::StutterPlan {}) << j;

    ASSERT_EQ (result->fieldPoints.size(), 6u);
    EXPECT_EQ (result->fieldPoints[0], (dravo::FieldPoint { 0.5f, 0.25f }));
    EXPECT_EQ (result->fieldPoints[1], dravo::FieldPoint {}) << "X of slice 1 is 0: no point";
    EXPECT_EQ (result->fieldPoints[2], (dravo::FieldPoint { 0.2f, 0.3f }));
    EXPECT_EQ (result->fieldPoints[4], (dravo::FieldPoint { 0.2f, 0.3f }));
    EXPECT_EQ (result->fieldPoints[3], dravo::FieldPoint {});

    // Stutter on every slice through the knob, post off: every slice's plan is rendered.
    s = sliced (4);
    s.stutterLoop = 0.25f;
    s.stutterPos = 0.5f;
    s.stutterPost = 0;
    const auto stuttered = arranger.build (source, s);
    // Pos 0.5 halves each slice: 4 * 24000 * 0.5 = 48000 samples, and the four beats shrink to two
    // with them.
    EXPECT_EQ (stuttered->getNumSamples(), length / 2);
    EXPECT_DOUBLE_EQ (stuttered->analysis.beats, 2.0);
}

TEST (ArrangeBuild, HandCutsAreTakenInOrderAndBadOnesSkipped)
{
    const auto source = makeNoiseLoop();
    auto s = sliced (-2);
    // Only 0.25 and the later 0.5 survive. The cuts are not sorted: 0.1 is dropped because it
    // comes after 0.25, the second 0.25 because it does not move forward, and the others because
    // they are not numbers strictly between 0 and 1.
    s.handCuts = { 0.25, std::numeric_limits<double>::quiet_NaN(), 0.25, 0.1, 0.5, 1.0, 2.0, -1.0 };

    dravo::Arranger arranger;
    const auto result = arranger.build (source, s);
    EXPECT_EQ (result->slices.starts, (Order { 0, length / 4, length / 2 }));
    EXPECT_EQ (result->slices.startFractions, (std::vector<double> { 0.25, 0.5 }));
}

TEST (ArrangeBuild, CropComesFirstAndSlicingIsOverTheCroppedLoop)
{
    const auto source = makeNoiseLoop();
    auto s = sliced (0);
    s.cropStart = 0.5;
    s.cropEnd = 1.0;

    dravo::Arranger arranger;
    auto result = arranger.build (source, s);
    ASSERT_EQ (result->getNumSamples(), length / 2);
    // A crop without slicing is an exact copy of the second half, with no fades at its ends.
    EXPECT_TRUE (sameAudio (result->audio, source->audio, length / 2));
    EXPECT_FALSE (result->wholeLoop);
    EXPECT_DOUBLE_EQ (result->analysis.beats, 2.0);

    s.sliceCode = 4;
    result = arranger.build (source, s);
    // Starts count from the start of the crop: 48000 / 4 = 12000 samples apart.
    EXPECT_EQ (result->slices.starts, (Order { 0, length / 8, length / 4, 3 * length / 8 }));

    // The band step sees the uncropped source and the cropped loop.
    int calls = 0;
    // The loop this callback returns takes the place of the cropped one; returning it unchanged
    // keeps the test to when the step is called and with what.
    dravo::Arranger withBands ([&] (const dravo::Loop& uncropped, dravo::Loop::Ptr cropped, const dravo::ArrangeSettings&)
                               {
                                   ++calls;
                                   EXPECT_EQ (uncropped.getSerial(), source->getSerial());
                                   EXPECT_EQ (cropped->getNumSamples(), length / 2);
                                   return cropped;
                               });
    withBands.build (source, s);
    EXPECT_EQ (calls, 0) << "bands off";
    // Mode 0 is a band mode that is switched on; the default, used by the build before, is off.
    s.bandsMode = 0;
    withBands.build (source, s);
    EXPECT_EQ (calls, 1);
}

TEST (ArrangeBuild, SettingsCompareExactly)
{
    dravo::ArrangeSettings a, b;
    EXPECT_EQ (a, b);

    b.bandShifts[7] = 1;
    EXPECT_NE (a, b);
    b = a;
    b.lists[dravo::SliceList::fieldY] = "3";
    EXPECT_NE (a, b);
    // Copying a back over b clears the previous difference, so that each check rests on one
    // changed field.
    b = a;
    b.handCuts = { 0.5 };
    EXPECT_NE (a, b);
    a.handCuts = { 0.5 };
    EXPECT_EQ (a, b);

    a.flagEnd = b.flagEnd = std::numeric_limits<double>::quiet_NaN();
    EXPECT_NE (a, b) << "a NaN is never equal: it rebuilds";
}
