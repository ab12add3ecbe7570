#include "loop/NoteSlices.h"
#include "support/TestLoop.h"

#include <gtest/gtest.h>

#include <numeric>

namespace
{
/** An arranged loop of one second, 4 beats (12000 samples a beat), whose arranged slices
    start at `starts` and play the source slices `sources`, out of `sourceCount`. */
dravo::Loop::Ptr arranged (std::vector<std::int32_t> starts, std::vector<std::int32_t> sources, int sourceCount)
{
    auto loop = dravo::test::TestLoop (48000.0).samples (48000).tempo (240.0, 4.0).slices (std::move (starts)).build();
    loop->slices.sources = std::move (sources);
    loop->slices.sourceSliceCount = sourceCount;
    return loop;
}

/** count slices played in order, evenly spaced. */
dravo::Loop::Ptr inOrder (int count)
{
    std::vector<std::int32_t> starts ((size_t) count), sources ((size_t) count);
    for (int i = 0; i < count; ++i)
        starts[(size_t) i] = i * (48000 / count);
    std::iota (sources.begin(), sources.end(), 0);
    return arranged (starts, sources, count);
}
} // namespace

TEST (NoteSlices, NoteToSliceTable)
{
    const auto sixteen = inOrder (16), eight = inOrder (8), twelve = inOrder (12), thirteen = inOrder (13);
    const auto none = arranged ({}, {}, 0);
    // sourceSliceCount 0: the sources list tells how many there are.
    const auto uncounted = arranged ({ 0, 12000, 24000, 36000 }, { 0, 1, 2, 3 }, 0);

    struct Case { const dravo::Loop* loop; int note; int slice; };
    const Case cases[] = {
        { sixteen.get(), 60, 0 }, { sixteen.get(), 75, 15 }, { sixteen.get(), 76, -1 }, { sixteen.get(), 59, -1 },
        { eight.get(), 61, 1 }, { eight.get(), 69, -1 }, { eight.get(), 0, 0 }, { eight.get(), 127, 7 },
        { twelve.get(), 71, 11 }, { twelve.get(), 0, 0 },          // twelve still repeat every octave
        { thirteen.get(), 72, 12 }, { thirteen.get(), 59, -1 },    // thirteen run up from middle C
        { none.get(), 0, -1 }, { none.get(), 60, -1 }, { none.get(), 127, -1 },
        { uncounted.get(), 63, 3 }, { uncounted.get(), 64, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (dravo::noteToSlice (*c.loop, c.note), c.slice) << c.loop->slices.starts.size() << " slices, note " << c.note;
}

TEST (NoteSlices, AKeyPlaysItsSliceOnlyWhereTheArrangementPlacesIt)
{
    // Eight source slices, of which the arrangement plays 5, 0 and 1 (slice 3 cropped out),
    // and 2 with a start that is not placed.
    const auto loop = arranged ({ 0, 6000, 12000, -1 }, { 5, 0, 1, 2 }, 8);

    struct Case { int note; int slice; double beat; };
    const Case cases[] = {
        { 65, 5, 0.0 }, { 60, 0, 0.5 }, { 61, 1, 1.0 }, { 73, 1, 1.0 },
        { 63, -1, -1.0 },   // cropped out
        { 62, -1, -1.0 },   // not placed
        { 69, -1, -1.0 },   // no such slice
    };

    for (const auto& c : cases)
    {
        EXPECT_EQ (dravo::playableSlice (*loop, c.note), c.slice) << c.note;
        EXPECT_EQ (dravo::sliceStartBeat (*loop, c.note), c.beat) << c.note;
    }

    EXPECT_EQ (dravo::placedSliceStart (*loop, 1), 12000);
    EXPECT_EQ (dravo::placedSliceStart (*loop, 2), -1);

    // A loop without slice starts plays itself, slice 0, from its start, for any key.
    const auto whole = arranged ({}, {}, 0);
    for (const auto note : { 0, 60, 127 })
    {
        EXPECT_EQ (dravo::playableSlice (*whole, note), 0);
        EXPECT_EQ (dravo::sliceStartBeat (*whole, note), 0.0);
    }
}

TEST (NoteSlices, ALoopWithoutBeatsOrSamplesHasNoSliceStart)
{
    auto noBeats = inOrder (8);
    noBeats->analysis.beats = 0.0;
    EXPECT_EQ (dravo::sliceStartBeat (*noBeats, 61), -1.0);

    auto endless = inOrder (8);
    endless->analysis.beats = std::numeric_limits<double>::infinity();
    EXPECT_EQ (dravo::sliceStartBeat (*endless, 61), -1.0);

    auto empty = arranged ({ 0 }, { 0 }, 1);
    empty->audio.setSize (2, 0);
    EXPECT_EQ (dravo::sliceStartBeat (*empty, 60), -1.0);
    EXPECT_EQ (dravo::noteToSlice (*empty, 60), 0);   // the mapping itself needs no audio
}
