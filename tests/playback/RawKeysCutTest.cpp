#include "playback/KeysFixtures.h"
#include "playback/RawKeysCut.h"

#include <gtest/gtest.h>

using namespace dravo;
using namespace dravo::test;

namespace
{
Loop::Ptr sourceLoop() { return TestLoop (keysRate).seconds (1.0).noise (4).tempo (120.0).build(); }
} // namespace

// The cut is keyed on what it is cut from, the source by its serial number: another loop with
// the same crop and slices (even one just like it) is cut again; the same key cuts nothing.
TEST (RawKeysCut, CutsAgainExactlyWhenWhatItIsCutFromChanges)
{
    const auto source = sourceLoop();
    const auto arranged = withEqualSlices (new Loop (*source), 4);
    RawKeysCut cut;

    EXPECT_FALSE (cut.update (nullptr, nullptr, 0.0, 1.0, 0));
    EXPECT_EQ (cut.getCurrent(), nullptr);

    ASSERT_TRUE (cut.update (source.get(), arranged.get(), 0.0, 1.0, 0));
    const auto first = cut.getCurrent();
    ASSERT_NE (first, nullptr);
    EXPECT_EQ (first->size(), 4);
    EXPECT_FALSE (cut.update (source.get(), arranged.get(), 0.0, 1.0, 0));
    EXPECT_FALSE (cut.update (source.get(), withEqualSlices (new Loop (*source), 4).get(), 0.0, 1.0, 0));

    const auto twin = Loop::Ptr (new Loop (*source));   // the same samples, another loop
    const auto otherFractions = withSlices (new Loop (*source), { 0, 1000, 24000, 36000 });
    const auto fewer = withEqualSlices (new Loop (*source), 3);

    const struct { const char* name; const Loop* source; const Loop* arranged; double cropEnd; } changes[] = {
        { "another loop with the same crop and slices", twin.get(), arranged.get(), 1.0 },
        { "the crop", twin.get(), arranged.get(), 0.5 },
        { "the start fractions", twin.get(), otherFractions.get(), 0.5 },
        { "the slice count", twin.get(), fewer.get(), 0.5 },
    };

    auto previous = first;
    for (const auto& c : changes)
    {
        SCOPED_TRACE (c.name);
        EXPECT_TRUE (cut.update (c.source, c.arranged, 0.0, c.cropEnd, 0));
        EXPECT_NE (cut.getCurrent(), previous);
        previous = cut.getCurrent();
    }

    // A loop gone: no cut.
    EXPECT_TRUE (cut.update (nullptr, arranged.get(), 0.0, 1.0, 0));
    EXPECT_EQ (cut.getCurrent(), nullptr);
}

// A crop drag with BYPASS on cuts again every timer tick: three cuts in 100 ms while a key
// plays. None is freed under the key's crossfades; they go once old and let go.
TEST (RawKeysCut, ReplacedThreeTimesIn100MsWhileAKeyPlays)
{
    const auto source = sourceLoop();
    const auto arranged = withEqualSlices (new Loop (*source), 4);
    RawKeysCut cut;
    KeyPlayer player;
    player.prepare (keysRate);
    std::vector<float> left (128), right (128);

    const auto block = [&]
    {
        player.render (cut.pickUp (player.isSettled()), left.data(), right.data(), 128, 0.002f, 0.0f);
    };

    std::uint32_t now = 1000;
    cut.update (source.get(), arranged.get(), 0.0, 1.0, now);
    player.noteOn (60, 0, 1.0f);
    block();

    for (const auto end : { 0.9, 0.8, 0.7 })
    {
        now += 30;
        EXPECT_TRUE (cut.update (source.get(), arranged.get(), 0.0, end, now));
        block();   // a crossfade into the new cut starts
        EXPECT_FALSE (player.isSettled());
        EXPECT_EQ (cut.releaseRetired (now + 10), 0);
    }

    EXPECT_EQ (cut.numRetired(), 3u);
    EXPECT_EQ (cut.releaseRetired (now + 2001), 0);   // the crossfade still reads the last one replaced

    for (int i = 0; i < 8; ++i)
        block();
    EXPECT_TRUE (player.isSettled());
    EXPECT_TRUE (player.getVoice (0).active);
    EXPECT_EQ (cut.releaseRetired (now + 2001), 3);
}
