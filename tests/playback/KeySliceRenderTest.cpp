#include "base/MathConstants.h"
#include "playback/KeysFixtures.h"
#include "support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace dravo;
using namespace dravo::test;

namespace
{
constexpr int noLimit = 1 << 24;

/** One second of stereo noise at 120 BPM (two beats). */
Loop::Ptr noiseLoop (double rate = keysRate, double seconds = 1.0)
{
    return TestLoop (rate).seconds (seconds).noise (11).tempo (120.0).build();
}

double rmsOf (const KeySlice& slice, int from, int to)
{
    const auto* left = slice.audio->audio.getReadPointer (0);
    return rms (std::vector<float> (left, left + slice.length), from, to - from);
}
} // namespace

// At stretch 1, fit on and the loop's own tempo, with nothing else changing the sound, a key
// slice is the arranged loop's own samples of that slice, and its positions count up from the
// slice's start; a loop without slices is one slice, the whole loop.
TEST (KeySliceRender, APlainSliceIsTheLoopsOwnSamples)
{
    const auto sliced = withEqualSlices (noiseLoop(), 4);
    const auto whole = noiseLoop();
    const struct { const Loop::Ptr* loop; int slice, start, length; } cases[] = {
        { &sliced, 0, 0, 12000 }, { &sliced, 2, 24000, 12000 }, { &sliced, 3, 36000, 12000 }, { &whole, 0, 0, 48000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "slice " << c.slice << " of " << (*c.loop)->slices.starts.size());
        const auto slice = renderFresh (plainSettings (*c.loop), c.slice, noLimit);
        ASSERT_NE (slice, nullptr);
        ASSERT_EQ (slice->length, c.length);
        EXPECT_FALSE (slice->truncated);
        ASSERT_EQ (slice->positions.size(), (size_t) (c.length + 63) / 64);

        int differing = 0;
        for (int i = 0; i < c.length; ++i)
            for (int ch = 0; ch < 2; ++ch)
                differing += slice->audio->audio.getSample (ch, i) != (*c.loop)->audio.getSample (ch, c.start + i) ? 1 : 0;
        EXPECT_EQ (differing, 0);

        for (size_t j = 0; j < slice->positions.size(); ++j)
            ASSERT_EQ (slice->positions[j], (float) (c.start + 64 * (int) j)) << j;
    }
}

// How long a slice renders: the loop samples it covers at the stretch, two seconds of the
// frozen sound, or the limit; cut short by freezing or by the limit, it is truncated.
TEST (KeySliceRender, LengthFollowsTheStretchFreezeAndLimit)
{
    constexpr double rate = 8000.0;   // a low rate keeps the two seconds of freeze cheap
    const auto loop = withEqualSlices (noiseLoop (rate), 4);   // 2000-sample slices
    const auto inf = std::numeric_limits<double>::infinity();

    const struct { double stretch; bool fit; double tempo; int limit, length; bool truncated; } cases[] = {
        { 2.0, true, 120.0, noLimit, 4000, false },
        { 1.0, true, 60.0, noLimit, 4000, false },    // fit: half the tempo takes twice as long
        { 1.0, false, 60.0, noLimit, 2000, false },   // without fit the loop keeps its own tempo
        { inf, true, 120.0, noLimit, 16000, true },   // two seconds of the frozen sound
        { 0.0, true, 120.0, noLimit, 16000, true },   // a stretch of 0 counts as frozen
        { inf, true, 120.0, 5000, 5000, true },
        { 2.0, true, 120.0, 3000, 3000, true },       // cut at the limit
        { 2.0, true, 120.0, 3999, 3999, false },      // within a sample of its whole length
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "stretch " << c.stretch << ", fit " << c.fit << ", tempo " << c.tempo
                                         << ", limit " << c.limit);
        auto settings = plainSettings (loop);
        settings.playback.stretch = c.stretch;
        settings.playback.fit = c.fit;
        settings.tempo = c.tempo;

        const auto slice = renderFresh (settings, 1, c.limit, rate);
        ASSERT_NE (slice, nullptr);
        EXPECT_EQ (slice->length, c.length);
        EXPECT_EQ (slice->truncated, c.truncated);
        EXPECT_EQ (slice->audio->getNumSamples(), c.length);
        EXPECT_EQ (slice->audio->rate, rate);
        EXPECT_EQ (slice->audio->analysis.beats, 1.0);
        EXPECT_EQ (slice->positions.size(), (size_t) (c.length + 63) / 64);
    }
}

TEST (KeySliceRender, NothingToRenderGivesNone)
{
    auto settings = plainSettings (withEqualSlices (noiseLoop(), 4));
    settings.loop->slices.sources = { 0, 1, 3, 3 };   // slice 2 cropped out of the arrangement

    EXPECT_EQ (renderFresh (settings, 2, noLimit), nullptr);
    EXPECT_EQ (renderFresh (settings, 7, noLimit), nullptr);
    EXPECT_EQ (renderFresh (settings, 0, 0), nullptr);

    auto noLoop = settings;
    noLoop.loop = nullptr;
    EXPECT_EQ (renderFresh (noLoop, 0, noLimit), nullptr);

    // Asked to stop: given up before the first piece.
    PlaybackEngine engine;
    Tuner tuner;
    engine.prepare (keysRate);
    tuner.prepare (keysRate);
    int asked = 0;
    EXPECT_EQ (KeysRenderer::renderSlice (settings, 0, keysRate, noLimit, engine, tuner, [&] { return ++asked > 3; }),
               nullptr);
    EXPECT_EQ (asked, 4);
}

// With tune on, the slice is tuned from its first sample: the tuner starts wet, without the
// wait for its first frames and the fade-in a live start has.
TEST (KeySliceRender, TunedFromItsFirstSample)
{
    // A, a semitone away from the key's only note (A#): the filter takes it down.
    const auto tone = TestLoop (keysRate).seconds (1.0).sine (twoPi<double> * 440.0 / keysRate, 0.5f).tempo (120.0).build();
    auto settings = plainSettings (tone);
    const auto dry = renderFresh (settings, 0, noLimit);

    settings.tuner.mode = Tuner::filter;
    settings.tuner.tune = 1.0f;
    settings.tuner.keyMask = 1 << 10;
    const auto tuned = renderFresh (settings, 0, noLimit);

    ASSERT_NE (dry, nullptr);
    ASSERT_NE (tuned, nullptr);
    const auto earliest = rmsOf (*tuned, 0, 240) / rmsOf (*dry, 0, 240);
    const auto later = rmsOf (*tuned, 12000, 24000) / rmsOf (*dry, 12000, 24000);
    EXPECT_LT (later, 0.5);
    EXPECT_LT (earliest, 0.2);   // with the usual wait and fade-in it would be 1
}

// A stuttered slice's repeats reuse what was rendered of the material they repeat: each repeat
// is the first piece again, sample for sample, with a 2 ms raised-cosine crossfade where the
// offset changes.
TEST (KeySliceRender, StutterRepeatsAreIdenticalWithShortCrossfades)
{
    const auto loop = withEqualSlices (noiseLoop(), 4);
    auto settings = plainSettings (loop);
    settings.playback.stretch = 2.0;   // not the direct path: each repeat would be stretched anew
    const auto plain = renderFresh (settings, 1, noLimit);

    // Slice 1 (12000 samples) plays its first 3000 samples four times.
    auto rolled = new Loop (*loop);
    rolled->postRolls.assign (4, {});
    rolled->postRolls[1] = { { 0, 3000, 0 }, { 3000, 3000, 0 }, { 6000, 3000, 0 }, { 9000, 3000, 0 } };
    settings.loop = rolled;
    const auto stuttered = renderFresh (settings, 1, noLimit);

    ASSERT_NE (plain, nullptr);
    ASSERT_NE (stuttered, nullptr);
    ASSERT_EQ (stuttered->length, 24000);
    ASSERT_EQ (plain->length, 24000);

    constexpr int xf = 96;
    const auto plainAt = [&] (int ch, int k) { return plain->audio->audio.getSample (ch, k); };
    std::vector<int> offsets { 0 };
    int k = 0;

    while (k < stuttered->length)
    {
        const auto c = offsets.back();
        const auto exact = [&] (int at, int offset)
        {
            return stuttered->audio->audio.getSample (0, at) == plainAt (0, at - offset)
                   && stuttered->audio->audio.getSample (1, at) == plainAt (1, at - offset);
        };

        if (exact (k, c))
        {
            ++k;
            continue;
        }

        // A crossfade into the next repeat starts here.
        const auto next = c + 6000;
        ASSERT_LT (offsets.size(), 4u) << "at " << k;
        ASSERT_NEAR (k, next, 96) << "repeat " << offsets.size() << " starts late or early";

        for (int t = 0; t < xf; ++t, ++k)
        {
            const auto w = 0.5 - 0.5 * std::cos ((t + 0.5) / xf * pi<double>);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_NEAR (stuttered->audio->audio.getSample (ch, k),
                             (1.0 - w) * plainAt (ch, k - c) + w * plainAt (ch, k - next), 1.0e-6)
                    << "crossfade sample " << t;
        }

        offsets.push_back (next);
    }

    EXPECT_EQ (offsets, (std::vector<int> { 0, 6000, 12000, 18000 }));
}

// The raw cut maps the cropped loop's slice boundaries to the source's samples: equal slices
// without start fractions, the fractions where the arrangement has them.
TEST (KeySliceRender, RawCutBoundariesFollowTheCropAndFractions)
{
    const auto source = TestLoop (keysRate).samples (40000).ramp().build();
    const auto mono = TestLoop (keysRate).samples (40000).channels (1).ramp().build();

    const struct { const Loop* loop; std::vector<double> fractions; std::vector<int> bounds; } cases[] = {
        { source.get(), {}, { 10000, 15000, 20000, 25000, 30000 } },                  // 0.25 .. 0.75, four equal
        { source.get(), { 0.1, 0.6 }, { 10000, 12000, 22000, 25000, 30000 } },         // two fractions, then i / t
        { mono.get(), {}, { 10000, 15000, 20000, 25000, 30000 } },
    };

    for (const auto& c : cases)
    {
        Loop arranged;
        arranged.slices.sourceSliceCount = 4;
        arranged.slices.startFractions = c.fractions;

        const auto cut = KeysRender::cutRaw (*c.loop, arranged, 0.25, 0.75);
        ASSERT_NE (cut, nullptr);
        ASSERT_EQ (cut->size(), 4);

        for (int i = 0; i < 4; ++i)
        {
            const auto* slice = cut->getSlice (i);
            const auto from = c.bounds[(size_t) i];
            ASSERT_NE (slice, nullptr);
            EXPECT_EQ (slice->length, c.bounds[(size_t) i + 1] - from) << i;
            EXPECT_FALSE (slice->truncated);
            EXPECT_TRUE (slice->positions.empty());
            EXPECT_EQ (slice->audio->rate, keysRate);

            for (int s : { 0, slice->length - 1 })
                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_EQ (slice->audio->audio.getSample (ch, s),
                               c.loop->audio.getSample (std::min (ch, c.loop->audio.getNumChannels() - 1), from + s))
                        << "slice " << i << " sample " << s;
        }
    }

    // An unsliced arrangement is one slice; a source without samples gives no cut.
    Loop unsliced;
    const auto one = KeysRender::cutRaw (*source, unsliced, 0.0, 1.0);
    ASSERT_EQ (one->size(), 1);
    EXPECT_EQ (one->getSlice (0)->length, 40000);
    EXPECT_EQ (KeysRender::cutRaw (Loop(), unsliced, 0.0, 1.0), nullptr);
}
