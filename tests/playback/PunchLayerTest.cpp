#include "playback/LoopPosition.h"
#include "playback/PunchFixtures.h"
#include "playback/PunchLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace dravo;
using namespace dravo::test;

namespace
{
constexpr int lookahead = 960;
constexpr int unit = 48;   // 1 ms at 48 kHz
constexpr int hold = 3840; // grain 0.08 s

/** Feeds a layer source positions the way the engine does: every chunk with `lookahead` more
    positions past its end, over an engine output of `bed` on both sides. Keeps the output and,
    after every chunk, the voices that sound; with one-sample chunks it counts the voices started
    (those started while priming are not counted). With carry on, every chunk but the first tells
    the layer that its positions go on from the last chunk's (the position function must then be
    the same from one call to the next).
*/
struct LayerDriver
{
    explicit LayerDriver (const Loop& l) : loop (&l)
    {
        layer.prepare (engineRate, lookahead);
        chunk.amount = 1.0f;
        chunk.increment = 1.0;
    }

    /** count samples, positions given per sample counted from the first call. */
    void run (int count, int chunkSize, const std::function<double (int)>& position)
    {
        std::vector<double> positions ((size_t) (PunchLayer::maxChunk + lookahead));
        const double length = loop->getNumSamples();

        for (int done = 0; done < count;)
        {
            const int n = std::min ({ chunkSize, count - done, PunchLayer::maxChunk });

            for (int i = 0; i < n + lookahead; ++i)
                positions[(size_t) i] = foldIntoLoop (position (time + i), length);

            const auto at = left.size();
            left.resize (at + (size_t) n, bed);
            right.resize (at + (size_t) n, bed);
            layer.add (*loop, left.data() + at, right.data() + at, positions.data(), n, chunk,
                       carry && time > 0 ? lookahead : 0);

            time += n;
            done += n;
            voices.push_back (layer.countActiveVoices());

            for (int v = 0; v < PunchLayer::numVoices; ++v)
                if (layer.getVoice (v).active && layer.getVoice (v).count == n && n == 1)
                    ++starts;
        }
    }

    /** Plays forward at `increment` source samples per output sample from `from`. */
    void play (int count, int chunkSize, double from, double increment)
    {
        chunk.increment = increment;
        run (count, chunkSize, [=] (int t) { return from + t * increment; });
    }

    const Loop* loop;
    PunchLayer layer;
    PunchLayer::Chunk chunk;
    bool carry = false;
    float bed = 0.0f;
    int time = 0, starts = 0;
    std::vector<float> left, right;
    std::vector<int> voices;
};

/** The voice that sounds, or null. */
const PunchLayer::Voice* soundingVoice (const PunchLayer& layer)
{
    for (int v = 0; v < PunchLayer::numVoices; ++v)
        if (layer.getVoice (v).active)
            return &layer.getVoice (v);

    return nullptr;
}
} // namespace

// The playback running at twice the voice's speed: the hold ends before the voice falls 10 ms
// of audio behind, and there is no extra ducking.
TEST (PunchLayer, PlaybackAheadOfTheVoiceShortensTheHold)
{
    const auto loop = makeHitLoop (96000, { { 40000, 24.0f } });
    LayerDriver d (*loop);
    d.play (40000 / 2 - lookahead + 10, 512, 0.0, 2.0);

    const auto* v = soundingVoice (d.layer);
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->hold, 10 * unit);
    EXPECT_EQ (v->release, 5 * unit);
    EXPECT_EQ (v->extra, 0);
    EXPECT_EQ (v->rate, 1.0);
}

// An octave up at the loop's own speed: the voice reads two samples per sample, and the ducking
// lasts until the playback reaches where the voice ended: a hold's length after the hold.
TEST (PunchLayer, VoiceAheadOfThePlaybackDucksLonger)
{
    const int hit = 20000;
    const auto ramp = makeRampLoop (96000, 120.0);
    ramp->analysis.hits = { hit };
    ramp->analysis.hitStrengths = { 24.0f };

    LayerDriver sound (*ramp);
    sound.chunk.shift = 12.0;
    sound.play (hit + hold, 512, 0.0, 1.0);

    // Heard on the hit, read at twice the speed.
    for (int k = 0; k < hold; ++k)
        ASSERT_EQ (sound.left[(size_t) (hit + k)], ramp->audio.getSample (0, hit + 2 * k)) << k;

    const auto silent = makeEngineLoop (96000, 120.0, 2, [] (int, int) { return 0.0f; });
    silent->analysis.hits = { hit };
    silent->analysis.hitStrengths = { 24.0f };

    LayerDriver duck (*silent);
    duck.bed = 1.0f;
    duck.chunk.shift = 12.0;
    duck.play (hit + 3 * hold, 512, 0.0, 1.0);

    // The duck grows over the look-ahead and is complete on the hit.
    EXPECT_EQ (duck.left[(size_t) (hit - lookahead - 1)], 1.0f);

    for (int t = hit - lookahead; t < hit; ++t)
        ASSERT_LT (duck.left[(size_t) t], duck.left[(size_t) t - 1]) << t;

    EXPECT_EQ (duck.left[(size_t) hit], 0.0f);
    EXPECT_EQ (duck.left[(size_t) (hit + hold - 1)], 0.0f);
    EXPECT_LT (duck.left[(size_t) (hit + 2 * hold - 1)], 1.0f);
    EXPECT_EQ (duck.left[(size_t) (hit + 2 * hold)], 1.0f);
}

// A shift between whole octaves reads between samples: the cubic read gives a slow quadratic
// curve (left) and a straight line (right) back exactly, at the shifted rate.
TEST (PunchLayer, ShiftedVoiceReadsBetweenSamples)
{
    const int hit = 20000, length = 96000;
    const auto loop = makeEngineLoop (length, 120.0, 2, [] (int ch, int i)
                                      {
                                          const auto x = (float) i / (float) length;
                                          return ch == 0 ? x * x : x;
                                      });
    loop->analysis.hits = { hit };
    loop->analysis.hitStrengths = { 24.0f };

    LayerDriver d (*loop);
    d.chunk.shift = 7.0;
    d.play (hit + hold, 512, 0.0, 1.0);

    const double m = std::pow (2.0, 7.0 / 12.0);

    for (int k = 0; k < hold; ++k)
    {
        const double x = (hit + k * m) / length;
        ASSERT_NEAR (d.left[(size_t) (hit + k)], x * x, 2.0e-6) << k;
        ASSERT_NEAR (d.right[(size_t) (hit + k)], x, 2.0e-6) << k;
    }
}

// Two hits 5 ms apart: the second voice forces the first out over 5 ms.
TEST (PunchLayer, NewerHitForcesTheVoiceOutOverFiveMilliseconds)
{
    const int first = 20000, second = first + 5 * unit, from = first - 2000;
    const auto loop = makeHitLoop (96000, { { first, 24.0f }, { second, 24.0f } });
    LayerDriver d (*loop);
    d.play (second - from + 2000, 1, from, 1.0);

    // One sample per chunk: voices[t] counts the voices after sample t.
    const int secondStart = second - lookahead - from;
    EXPECT_EQ (d.voices[(size_t) (secondStart - 1)], 1);

    for (int t = secondStart; t < secondStart + 5 * unit - 1; ++t)
        ASSERT_EQ (d.voices[(size_t) t], 2) << t;

    for (int t = secondStart + 5 * unit + 1; t < d.time; ++t)
        ASSERT_EQ (d.voices[(size_t) t], 1) << t;

    EXPECT_EQ (d.starts, 2);
}

// Hits every millisecond: each steals, never more than three voices, and the sound stays
// bounded.
TEST (PunchLayer, NeverMoreThanThreeVoices)
{
    std::vector<LoopHit> hits;

    for (int k = 0; k < 40; ++k)
        hits.push_back ({ 10000 + k * unit, 24.0f });

    const auto loop = makeHitLoop (48000, hits);
    LayerDriver d (*loop);
    d.play (6000, 1, 8000.0, 1.0);

    EXPECT_EQ (d.starts, 40);
    EXPECT_EQ (*std::max_element (d.voices.begin(), d.voices.end()), 3);

    for (auto x : d.left)
        ASSERT_LT (std::abs (x), 4.0f);
}

// What counts as crossing a hit: steps forward, the wrap at the loop's end; a jump either way
// looks only at the last sample; standing still never fires again.
TEST (PunchLayer, HitsCrossedByThePositions)
{
    const int length = 48000;
    const auto loop = makeHitLoop (length, { { 0, 24.0f }, { 10000, 24.0f }, { 30000, 24.0f } });

    struct Case
    {
        const char* name;
        std::function<double (int)> position;
        int starts;
    };

    const Case cases[] = {
        { "forward across one hit", [] (int t) { return 9000.25 + t * 0.5; }, 1 },
        { "wrapping across the hit at 0", [] (int t) { return length - 500.0 + t * 0.75; }, 1 },
        { "wrapping fast past the hit at 0", [] (int t) { return length - 502.0 + std::min (t, 1000) * 3.0; }, 1 },
        { "jumping over hits", [] (int t) { return t < 2000 ? 2000.0 + t : 35000.0 + t; }, 0 },
        { "jumping onto a hit", [] (int t) { return t < 2000 ? 2000.0 + t * 0.5 : 30000.0 + (t - 2000) * 0.5; }, 1 },
        { "jumping back over a hit", [] (int t) { return t < 2000 ? 12000.0 + t * 0.5 : 9000.0 + (t - 2000) * 0.1; }, 0 },
        { "jumping back onto a hit", [] (int t) { return t < 2000 ? 12000.0 + t * 0.5 : 10000.0 + (t - 2000) * 0.1; }, 1 },
        { "standing on a hit", [] (int t) { return t < 1000 ? 29000.0 + t : 30000.0; }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        LayerDriver d (*loop);
        d.chunk.increment = 0.5;
        d.run (4000, 1, c.position);
        EXPECT_EQ (d.starts, c.starts);
    }

    // Wrapping past the loop's last hit with none at the start.
    const auto lastOnly = makeHitLoop (length, { { 10000, 24.0f }, { length - 1, 24.0f } });
    LayerDriver d (*lastOnly);
    d.chunk.increment = 3.0;
    d.run (3000, 1, [] (int t) { return length - 6001.5 + std::min (t, 2001) * 3.0; });
    EXPECT_EQ (d.starts, 1);
}

// A voice makes room for the next hit, even one too weak to punch: its sound is over one
// millisecond before the next hit would be read.
TEST (PunchLayer, VoiceEndsBeforeTheNextHit)
{
    const int hit = 20000, next = hit + 1000;
    const auto loop = makeHitLoop (96000, { { hit, 24.0f }, { next, 10.0f } });
    LayerDriver d (*loop);
    d.play (next + 2000, 512, 0.0, 1.0);

    EXPECT_EQ (d.left[(size_t) hit], loop->audio.getSample (0, hit));
    EXPECT_NE (d.left[(size_t) (next - unit - 1)], 0.0f);

    for (int t = next - unit; t < d.time; ++t)
        ASSERT_EQ (d.left[(size_t) t], 0.0f) << t;
}

// The same positions give the same sound however they are cut into chunks: a hit seen in one
// chunk's look-ahead and again in the next starts once, exactly one look-ahead early.
TEST (PunchLayer, OutputDoesNotDependOnTheChunks)
{
    std::vector<LoopHit> hits;

    for (int k = 0; k < 60; ++k)
        hits.push_back ({ 700 * k + (k * 37) % 300, 10.0f + (float) (k % 7) * 3.0f });

    const auto loop = makeHitLoop (48000, hits);
    auto position = [] (int t) { return t < 10000 ? 44000.0 + t * 0.5 : 5000.0 + t * 0.5; };

    LayerDriver reference (*loop);
    reference.chunk.increment = 0.5;
    reference.bed = 0.25f;
    reference.run (20000, 1, position);

    for (int chunkSize : { 64, 512, 333 })
    {
        LayerDriver d (*loop);
        d.chunk.increment = 0.5;
        d.bed = 0.25f;
        d.run (20000, chunkSize, position);
        EXPECT_EQ (d.left, reference.left) << chunkSize;
        EXPECT_EQ (d.right, reference.right) << chunkSize;
    }
}

// Hits found in the last chunk's look-ahead are kept only where looking afresh finds the same:
// the same loop with hits in order, nothing cleared or skipped in between.
TEST (PunchLayer, CarriedMarksSoundLikeLookingAfresh)
{
    std::vector<LoopHit> inOrder, other;

    for (int k = 0; k < 60; ++k)
    {
        inOrder.push_back ({ 700 * k + (k * 37) % 300, 10.0f + (float) (k % 7) * 3.0f });
        other.push_back ({ 700 * k + 350, 24.0f });
    }

    const int length = 48000;
    const auto loop = makeHitLoop (length, inOrder);
    const auto sameLength = makeHitLoop (length, other);

    // Out of order, a search finds the hit at 2000 where a walk from below stops at 3000: at
    // 0.25 per sample it is crossed at 6400.
    const auto unordered = makeHitLoop (length, { { 100, 24.0f }, { 3000, 24.0f }, { 2000, 24.0f }, { 5000, 24.0f } });

    struct Case
    {
        const char* name;
        const Loop* first;
        const Loop* then; // from 10000 on
        std::function<double (int)> position;
        std::function<void (LayerDriver&)> between;
    };

    auto forwardWithJumps = [] (int t) { return t < 10000 ? 44000.0 + t * 0.5 : t < 15000 ? 5000.0 + t * 0.5 : 30000.0 + t * 0.75; };
    auto slowly = [] (int t) { return 400.0 + t * 0.25; };
    auto afterAGap = [] (int t) { return t < 10000 ? 1000.0 + t * 0.5 : 10160.0 + (t - 10000) * 0.5; };
    std::vector<double> justBeforeAHit (1, 10140.0); // the other loop's hit at 10150

    const Case cases[] = {
        { "wrapping and jumping", loop.get(), loop.get(), forwardWithJumps, {} },
        { "another loop of the same length", loop.get(), sameLength.get(), forwardWithJumps, {} },
        { "hits out of order", unordered.get(), unordered.get(), slowly, {} },
        { "cleared", sameLength.get(), sameLength.get(), forwardWithJumps, [] (LayerDriver& d) { d.layer.clear(); } },
        { "cleared, no speed to prime with", sameLength.get(), sameLength.get(), forwardWithJumps,
          [] (LayerDriver& d) { d.layer.clear(); d.chunk.increment = 0.0; } },
        { "followed to just before a hit", sameLength.get(), sameLength.get(), afterAGap,
          [&] (LayerDriver& d) { d.layer.follow (justBeforeAHit.data(), 1); } },
    };

    for (const auto& c : cases)
        for (int chunkSize : { 64, 100, 333, 1 })
        {
            SCOPED_TRACE (juce::String (c.name) + ", chunks of " + juce::String (chunkSize));
            LayerDriver afresh (*c.first), carried (*c.first);
            carried.carry = true;

            for (auto* d : { &afresh, &carried })
            {
                d->chunk.increment = 0.5;
                d->bed = 0.25f;
                d->run (10000, chunkSize, c.position);
                d->loop = c.then;

                if (c.between)
                    c.between (*d);

                d->run (10000, chunkSize, c.position);
            }

            EXPECT_EQ (carried.left, afresh.left);
            EXPECT_EQ (carried.right, afresh.right);
            EXPECT_EQ (carried.starts, afresh.starts);
        }
}

// After a clear the first chunk primes: the look-ahead's worth of material before it runs
// silently, so a hit crossed just before already has its voice, in step with the playback.
TEST (PunchLayer, ClearedLayerPrimesFromTheMaterialBefore)
{
    const int hit = 20000;
    const auto loop = makeHitLoop (96000, { { hit, 24.0f } });

    LayerDriver d (*loop);
    d.play (hit + 200, 512, 0.0, 1.0);
    d.layer.clear();
    EXPECT_EQ (d.layer.countActiveVoices(), 0);

    const int from = d.time;
    d.play (1000, 512, 0.0, 1.0);

    for (int k = 0; k < 1000; ++k)
        ASSERT_EQ (d.left[(size_t) (from + k)], loop->audio.getSample (0, hit + 200 + k)) << k;

    // Following the positions without running keeps the place: nothing is primed.
    LayerDriver f (*loop);
    std::vector<double> before (1, hit + 199.0);
    f.layer.prepare (engineRate, lookahead);
    f.layer.follow (before.data(), 1);
    EXPECT_EQ (f.layer.getLastPosition(), hit + 199.0);
    f.play (1000, 512, hit + 200, 1.0);
    EXPECT_EQ (f.left, std::vector<float> (1000, 0.0f));
}

// Broken hit lists, strengths, tiny loops, extreme shifts and increments: nothing outside the
// loop is read, the sound stays finite, and once the positions stop every voice ends.
TEST (PunchLayer, HostileHitsAndSettingsStaySafe)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        Loop::Ptr loop;
    };

    auto tiny = makeHitLoop (16, { { 15, 24.0f }, { 3, 24.0f }, { 3, nan }, { 16, 24.0f }, { -4, 30.0f }, { 40, 24.0f } });
    auto noStrengths = makeHitLoop (4000, { { 100, 0.0f }, { 90, 0.0f }, { 3999, 0.0f }, { 4000, 0.0f } }, 1, false);
    auto oddStrengths = makeHitLoop (4000, { { 0, inf }, { 1, -inf }, { 2, nan }, { 2000, 1.0e30f } });
    oddStrengths->analysis.hitStrengths.resize (2);
    auto pastTheEnd = makeHitLoop (4000, { { 4000, 24.0f }, { 1 << 30, 24.0f } });

    const Case cases[] = {
        { "16 samples, unsorted, repeated and outside", tiny },
        { "mono, no strengths, unsorted", noStrengths },
        { "infinite, NaN and missing strengths", oddStrengths },
        { "hits past the end only", pastTheEnd },
    };

    for (const auto& c : cases)
        for (double shift : { -48.0, 0.0, 48.0 })
            for (double increment : { 0.0, 1.0, 16.0 })
            {
                SCOPED_TRACE (juce::String (c.name) + ", shift " + juce::String (shift) + ", increment " + juce::String (increment));
                LayerDriver d (*c.loop);
                d.bed = 0.5f;
                d.chunk.shift = shift;
                d.play (3000, 100, 1.0, increment);

                for (auto x : d.left)
                    ASSERT_TRUE (std::isfinite (x) && std::abs (x) < 8.0f);

                // Frozen in place: whatever sounds runs out (at the latest 15 holds after the
                // playback stops, for a voice four octaves up).
                d.play (16 * hold + 2000, 512, 1.5, 0.0);
                EXPECT_EQ (d.layer.countActiveVoices(), 0);
            }

    // Crawling far behind a voice four octaves up: the ducking is long but its count stays in
    // range.
    LayerDriver crawl (*oddStrengths);
    crawl.chunk.shift = 48.0;
    crawl.chunk.grain = 10.0;
    crawl.play (20000, 512, 1999.9999995, 1.0e-9);
    const auto* v = soundingVoice (crawl.layer);
    ASSERT_NE (v, nullptr);
    EXPECT_EQ (v->extra, 1 << 30);
}
