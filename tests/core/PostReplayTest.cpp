#include "core/PostReplay.h"
#include "loop/Loop.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double rate = 48000.0;

dravo::Loop::Ptr loopWithRolls (std::vector<std::int32_t> starts, std::vector<std::vector<dravo::StutterSegment>> rolls)
{
    dravo::Loop::Ptr loop = new dravo::Loop();
    loop->rate = rate;
    loop->slices.starts = std::move (starts);
    loop->postRolls = std::move (rolls);
    return loop;
}

/** Feeds a ramp (sample i has the value i x 1e-5) with the given positions through the
    replay in chunks of 512 and returns what comes out. */
std::vector<float> replay (dravo::PostReplay& post, const dravo::Loop* loop, const std::vector<double>& positions,
                           int firstValue = 0)
{
    const auto n = (int) positions.size();
    std::vector<float> left ((size_t) n), right ((size_t) n);
    for (int i = 0; i < n; ++i)
        left[(size_t) i] = right[(size_t) i] = (float) (firstValue + i) * 1e-5f;

    for (int o = 0; o < n; o += 512)
        post.process (left.data() + o, right.data() + o, positions.data() + o, std::min (512, n - o), loop);

    return left;
}

std::vector<double> straight (int from, int n)
{
    std::vector<double> p ((size_t) n);
    for (int i = 0; i < n; ++i)
        p[(size_t) i] = from + i;
    return p;
}
} // namespace

TEST (PostReplay, ASegmentReplaysTheOutputOfItsSourceWithARaisedCosineCrossfade)
{
    // Slice 0 plays straight for 24000 samples, then repeats what sounded 12000 samples earlier.
    const auto loop = loopWithRolls ({ 0 }, { { { 0, 24000, 0 }, { 24000, 24000, 12000 } } });
    dravo::PostReplay post;
    post.prepare (rate);
    ASSERT_EQ (post.getCrossfadeLength(), 96);
    ASSERT_EQ (post.getHistoryLength(), 384000);

    const auto out = replay (post, loop.get(), straight (0, 40000));

    for (int i = 0; i < 24000; i += 97)
        ASSERT_FLOAT_EQ (out[(size_t) i], (float) i * 1e-5f) << i;

    for (int i = 24096; i < 40000; i += 97)
        ASSERT_FLOAT_EQ (out[(size_t) i], (float) (i - 12000) * 1e-5f) << i;

    // Halfway through the 2 ms crossfade the two are mixed by the raised cosine.
    const int i = 24048;
    const auto t = 0.5 - 0.5 * std::cos ((1.0 - 47.5 / 96.0) * juce::MathConstants<double>::pi);
    EXPECT_NEAR (out[(size_t) i], (float) ((1.0 - t) * i * 1e-5 + t * (i - 12000) * 1e-5), 1e-6f);
    EXPECT_EQ (post.getCurrentLag(), 12000);
    EXPECT_NEAR (post.getRate(), 1.0, 1e-9);
}

TEST (PostReplay, LagsLongerThanTheWrittenHistoryPlayTheCurrentOutput)
{
    const auto loop = loopWithRolls ({ 0 }, { { { 0, 24000, 0 }, { 24000, 24000, 12000 } } });
    dravo::PostReplay post;
    post.prepare (rate);

    // Playback starts right inside the segment: nothing of 12000 samples ago was written yet.
    const auto out = replay (post, loop.get(), straight (24000, 14000), 24000);
    EXPECT_FLOAT_EQ (out[100], 24100 * 1e-5f);
    EXPECT_FLOAT_EQ (out[11000], 35000 * 1e-5f);
    EXPECT_FLOAT_EQ (out[13000], (24000 + 13000 - 12000) * 1e-5f);

    // Without lists, or without positions, the replay is inert.
    dravo::PostReplay inert;
    inert.prepare (rate);
    const auto plain = replay (inert, nullptr, straight (24000, 2000), 5);
    EXPECT_FLOAT_EQ (plain[1999], 2004 * 1e-5f);
}

TEST (PostReplay, ANewArrangedLoopStartsItsSegmentsAfreshAndAShorterListIsNeverOverrun)
{
    // Three segments in slice 0 of the old loop; playback reaches the third.
    const auto before = loopWithRolls ({ 0 }, { { { 0, 1000, 0 }, { 1000, 1000, 0 }, { 2000, 50000, 1500 } } });
    dravo::PostReplay post;
    post.prepare (rate);
    replay (post, before.get(), straight (0, 3000));
    ASSERT_EQ (post.getCurrentLag(), 500);

    // An edit publishes a loop whose slice 0 has one segment; the same slice keeps playing.
    const auto after = loopWithRolls ({ 0 }, { { { 0, 90000, -300 } } });
    replay (post, after.get(), straight (3000, 2000));
    EXPECT_EQ (post.getCurrentLag(), 300);

    // Slice 1 starts earlier in the new loop: its segments count from the new start.
    const auto wide = loopWithRolls ({ 0, 2000 }, { {}, { { 0, 50000, 0 } } });
    const auto narrow = loopWithRolls ({ 0, 1000 }, { {}, { { 0, 1500, 0 }, { 1500, 50000, 1000 } } });
    dravo::PostReplay moved;
    moved.prepare (rate);
    replay (moved, wide.get(), straight (0, 3000));
    EXPECT_EQ (moved.getCurrentLag(), 0);
    replay (moved, narrow.get(), straight (3000, 200));
    EXPECT_EQ (moved.getCurrentLag(), 500);

    // A loop with fewer lists than slices, and slices ahead of the first start.
    const auto sparse = loopWithRolls ({ 100, 6000 }, { { { 0, 10, 0 } } });
    const auto out = replay (post, sparse.get(), straight (0, 8000));
    for (auto v : out)
        ASSERT_TRUE (std::isfinite (v));
}

TEST (PostReplay, EverySampleReplaysTheSegmentOfTheSliceItsPositionIsIn)
{
    // Slice j replays from 100 x j samples back (over the rate, which the steps here move a
    // little), so the lag tells the slice.
    const auto loop = loopWithRolls ({ 0, 1000, 2000, 2000, 3000 },
                                     { { { 0, 90000, 0 } }, { { 0, 90000, -100 } }, { { 0, 90000, -200 } },
                                       { { 0, 90000, -300 } }, { { 0, 90000, -400 } } });
    dravo::PostReplay post;
    post.prepare (rate);
    replay (post, loop.get(), straight (0, 5000)); // a history, and a rate of 1

    struct Case { double position; int slice; };
    const Case cases[] {
        { 998.0, 0 }, { 999.0, 0 }, { 999.99989, 0 }, { 999.99991, 1 }, { 1000.0, 1 }, // across a start by a hair
        { 1500.0, 1 }, { 1999.5, 1 }, { 2000.0, 3 }, { 2500.0, 3 },                      // an empty slice is passed over
        { 500.0, 0 }, { 501.0, 0 }, { 3100.0, 4 }, { 3101.0, 4 }, { 2999.0, 3 }, { 3000.0, 4 }, // jumps both ways
        { 3001.0, 4 }, { 100000.0, 4 }, { 0.0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.position);
        float l = 0.0f, r = 0.0f;
        post.process (&l, &r, &c.position, 1, loop.get());
        EXPECT_NEAR (post.getCurrentLag(), 100 * c.slice, 20);
    }
}

TEST (PostReplay, TheLagIsTheSpanOverTheRateRoundedAtEverySampleWhileTheRateDrifts)
{
    // The speed wanders across rounding edges of the lag, down and back up, with a jitter in
    // the last bits; the lag must never lag behind the rate.
    for (const double span : { 1000.0, 4321.0 })
    {
        SCOPED_TRACE (span);
        const auto loop = loopWithRolls ({ 0 }, { { { 0, 900000, -(std::int32_t) span } } });
        dravo::PostReplay post;
        post.prepare (rate);
        replay (post, loop.get(), straight (0, 6000));

        auto position = 6000.0;
        auto changes = 0;
        auto last = post.getCurrentLag();

        for (int i = 0; i < 9000; ++i)
        {
            const auto step = (i < 3000 ? 0.9983 : (i < 6000 ? 1.0007 : 0.9996)) + (i % 3 - 1) * 1.0e-9;
            position += step;
            float l = 0.0f, r = 0.0f;
            post.process (&l, &r, &position, 1, loop.get());

            const auto expected = std::lround (span / post.getRate());
            ASSERT_EQ (post.getCurrentLag(), expected) << "sample " << i;
            changes += post.getCurrentLag() != last ? 1 : 0;
            last = post.getCurrentLag();
        }

        EXPECT_GE (changes, 3); // the edges were crossed both ways
    }
}
