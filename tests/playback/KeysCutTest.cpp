#include "playback/KeysCut.h"
#include "playback/KeysFixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace dravo::test
{
namespace
{
/** An arranged loop of four slices, cut from source loop 1 with no crop. */
Loop::Ptr arrangedFourSlices()
{
    auto loop = withSlices (TestLoop (keysRate).samples (19200).noise (3).tempo (120.0).build(), { 0, 4800, 9600, 14400 });
    loop->cutSourceSerial = 1;
    return loop;
}
} // namespace

// Slices of one arrangement stand in for another's only when both are cut alike: the same
// source, crop and boundaries. What else differs (levels, pitches, the order) does not count.
TEST (KeysCut, MatchesOnlyLoopsCutAlike)
{
    using Change = std::function<void (Loop&)>;

    const struct { const char* name; Change change; bool matches; } cases[] = {
        { "a copy", [] (Loop&) {}, true },
        { "another order and levels", [] (Loop& l) { l.slices.sources = { 3, 2, 1, 0 }; l.slices.levels = { -3.0f }; }, true },
        { "other boundaries", [] (Loop& l) { withSlices (&l, { 0, 2000, 9600, 14400 }); }, false },
        { "more slices", [] (Loop& l) { withSlices (&l, { 0, 2400, 4800, 9600, 14400 }); }, false },
        { "another source slice count", [] (Loop& l) { l.slices.sourceSliceCount = 8; }, false },
        { "not sliced", [] (Loop& l) { l.slices = {}; }, false },
        { "another crop start", [] (Loop& l) { l.cutStart = 0.1; }, false },
        { "another crop end", [] (Loop& l) { l.cutEnd = 0.9; }, false },
        { "another source", [] (Loop& l) { l.cutSourceSerial = 2; }, false },
        { "its own source", [] (Loop& l) { l.cutSourceSerial = 0; }, false },
    };

    const auto original = arrangedFourSlices();
    const KeysCut cut (*original);
    EXPECT_TRUE (cut.isValid());
    EXPECT_TRUE (cut.matches (*original));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Loop::Ptr other (new Loop (*original));
        c.change (*other);
        EXPECT_EQ (cut.matches (*other), c.matches);
        EXPECT_EQ (KeysCut (*other).matches (*original), c.matches) << "both ways";
    }

    EXPECT_FALSE (KeysCut().matches (*original)) << "no cut matches no loop";
    EXPECT_EQ (KeysCut::sliceCountOf (*original), 4);
    original->slices = {};
    EXPECT_EQ (KeysCut::sliceCountOf (*original), 1) << "an unsliced loop is one slice";
}

// Sets carry their cut through every change, so the audio thread can tell what they were cut for.
TEST (KeysCut, SetsKeepTheirCut)
{
    const auto loop = arrangedFourSlices();
    const auto set = makeRender ({}, KeysCut (*loop))->resized (4, KeysCut (*loop))->withSlice (2, constantSlice (10, 0.5f));
    EXPECT_TRUE (set->isCutOf (*loop));
    EXPECT_FALSE (makeRender ({ constantSlice (10, 0.5f) })->isCutOf (*loop)) << "a set of no cut";

    const auto raw = KeysRender::cutRaw (*loop, *loop, 0.0, 1.0);
    ASSERT_NE (raw, nullptr);
    EXPECT_TRUE (raw->isCutOf (*loop));
}
} // namespace dravo::test
