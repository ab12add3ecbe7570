#include "core/DravoProcessor.h"
#include "playback/PunchFixtures.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace dravo;
using namespace dravo::test;

namespace
{
constexpr int hold = 3840;  // grain 0.08 s at 48 kHz
constexpr int hit = 8000;   // heard at output sample 16000 at stretch 2

/** Two players of one loop with the same settings, one with the punch layer at full and one
    without: where they differ is the layer's doing.
*/
struct PunchPair
{
    explicit PunchPair (const Loop* loop, double stretch = 2.0, float punch = 1.0f)
        : punched (loop), plain (loop)
    {
        punched.settings.stretch = plain.settings.stretch = stretch;
        punched.settings.punch = punch;
    }

    void play (int count, int block = 512)
    {
        punched.play (count, block);
        plain.play (count, block);
    }

    void forBoth (const std::function<void (EnginePlayer&)>& f)
    {
        f (punched);
        f (plain);
    }

    /** The two played the same from sample `from` on. */
    void expectSameFrom (int from) const
    {
        for (int k = from; k < punched.rendered(); ++k)
        {
            ASSERT_EQ (punched.left[(size_t) k], plain.left[(size_t) k]) << "at " << k;
            ASSERT_EQ (punched.right[(size_t) k], plain.right[(size_t) k]) << "at " << k;
        }
    }

    EnginePlayer punched, plain;
};

/** The first output sample at or after `from` whose position reached `position` from below. */
int heardAt (const EnginePlayer& p, double position, int from = 1)
{
    for (int k = std::max (1, from); k < p.rendered(); ++k)
        if (p.positions[(size_t) k - 1] < position && p.positions[(size_t) k] >= position)
            return k;

    return -1;
}

/** Output samples [at, at + count) are the loop's own samples from `source` on. */
void expectLoopSamples (const EnginePlayer& p, const Loop& loop, int at, int source, int count)
{
    const int right = loop.audio.getNumChannels() > 1 ? 1 : 0;

    for (int k = 0; k < count; ++k)
    {
        ASSERT_EQ (p.left[(size_t) (at + k)], loop.audio.getSample (0, source + k)) << "at " << k;
        ASSERT_EQ (p.right[(size_t) (at + k)], loop.audio.getSample (right, source + k)) << "at " << k;
    }
}
} // namespace

// Punch 1, stretch 2, one 24 dB hit: the stretched sound is untouched until the voice starts a
// look-ahead early; during the hold the output is the loop's own hit, sample for sample, where
// the song hears it; the stretched sound comes back with the ducking release.
TEST (PlaybackEnginePunch, StrongHitReplacesTheStretchedSoundDuringItsHold)
{
    const auto loop = makeHitLoop (96000, { { hit, 24.0f } });
    PunchPair pair (loop.get());
    pair.play (2 * hit + 2 * hold + 512);

    const int heard = heardAt (pair.punched, hit);
    EXPECT_NEAR (heard, 2 * hit, 1);

    const int lookahead = pair.punched.engine.getPunchLookahead();

    for (int k = 0; k < heard - lookahead; ++k)
        ASSERT_EQ (pair.punched.left[(size_t) k], pair.plain.left[(size_t) k]) << "at " << k;

    expectLoopSamples (pair.punched, *loop, heard, hit, hold);

    // The ducking outlasts the voice (the playback at half speed catches up with the voice a
    // hold later); halfway through only half the stretched sound is back.
    const int released = heard + hold;
    const auto half = (size_t) (released + hold / 2);
    EXPECT_EQ (pair.punched.left[half], 0.5f * pair.plain.left[half]);
    EXPECT_EQ (pair.punched.right[half], 0.5f * pair.plain.right[half]);
    pair.expectSameFrom (released + hold);
}

// Strength from the hit's dB: 12 dB or less does nothing, 16 dB plays at half strength and
// ducks by half, 20 dB and more fully; a missing or unreadable strength counts as 30 dB.
TEST (PlaybackEnginePunch, StrengthSetsTheVoiceAndTheDucking)
{
    struct Case
    {
        const char* name;
        float db;
        bool withStrengths;
        float strength;
    };

    const Case cases[] = {
        { "5 dB", 5.0f, true, 0.0f },
        { "12 dB", 12.0f, true, 0.0f },
        { "16 dB", 16.0f, true, 0.5f },
        { "20 dB", 20.0f, true, 1.0f },
        { "24 dB", 24.0f, true, 1.0f },
        { "missing", 0.0f, false, 1.0f },
        { "NaN", std::numeric_limits<float>::quiet_NaN(), true, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto loop = makeHitLoop (96000, { { hit, c.db } }, 2, c.withStrengths);
        PunchPair pair (loop.get());
        pair.play (2 * hit + hold + 512);

        if (c.strength == 0.0f)
        {
            pair.expectSameFrom (0);
            continue;
        }

        const int heard = heardAt (pair.punched, hit);
        ASSERT_GT (heard, 0);

        for (int k = 0; k < hold; ++k)
        {
            const auto at = (size_t) (heard + k);
            const float expected = (1.0f - c.strength) * pair.plain.left[at] + c.strength * loop->audio.getSample (0, hit + k);
            ASSERT_NEAR (pair.punched.left[at], expected, 1.0e-6f) << "at " << k;
        }
    }
}

// A restart (reset, or a stop and play) clears the layer; the first chunk after it primes from
// the material just before, so a hit heard a moment ago keeps sounding in step.
TEST (PlaybackEnginePunch, RestartPrimesFromTheMaterialBefore)
{
    const auto loop = makeHitLoop (96000, { { hit, 24.0f } });

    const std::pair<const char*, std::function<void (EnginePlayer&)>> restarts[] = {
        { "reset", [] (EnginePlayer& p) { p.engine.reset(); } },
        { "stop and play", [] (EnginePlayer& p) { p.playing = false; p.play (64); p.playing = true; } },
    };

    for (const auto& [name, restart] : restarts)
    {
        SCOPED_TRACE (name);
        EnginePlayer p (loop.get());
        p.settings.stretch = 2.0;
        p.settings.punch = 1.0f;
        p.play (2 * hit + 300);
        restart (p);

        const int from = p.rendered();
        p.play (2000);
        ASSERT_TRUE (p.engine.started());

        // Where the positions before the restart, at the new rate, crossed the hit.
        const double first = p.positions[(size_t) from];
        const int crossed = (int) std::ceil ((hit - first) / 0.5);
        ASSERT_LT (crossed, -250);
        ASSERT_GT (crossed, -450);

        expectLoopSamples (p, *loop, from, hit - crossed, 2000);
    }
}

// Jumping away with a restart, or changing to a loop of another length, silences the voices at
// once; a loop of the same length keeps them.
TEST (PlaybackEnginePunch, RestartOrALoopOfAnotherLengthSilencesTheVoices)
{
    const auto loop = makeHitLoop (96000, { { hit, 24.0f } });
    const auto shorter = makeNoiseLoop (90000, 120.0);
    const auto sameLength = makeNoiseLoop (96000, 120.0);

    struct Case
    {
        const char* name;
        std::function<void (EnginePlayer&)> change;
        bool silenced;
    };

    const Case cases[] = {
        { "restart elsewhere", [] (EnginePlayer& p) { p.engine.reset(); p.beat += 1.0; }, true },
        { "loop of another length", [&] (EnginePlayer& p) { p.loop = shorter.get(); }, true },
        { "loop of the same length", [&] (EnginePlayer& p) { p.loop = sameLength.get(); }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PunchPair pair (loop.get());
        pair.play (2 * hit + 300);
        pair.forBoth (c.change);

        const int from = pair.punched.rendered();
        pair.play (3000);

        if (c.silenced)
        {
            pair.expectSameFrom (from);
        }
        else
        {
            EXPECT_NE (pair.punched.left[(size_t) from + 100], pair.plain.left[(size_t) from + 100]);
        }
    }
}

// The layer stays out at punch 1e-4 and while the loop's own samples are heard; meanwhile it
// keeps the place, so turning it on does not replay a hit that was heard before.
TEST (PlaybackEnginePunch, LayerRunsOnlyWithPunchOverTheStretchedSound)
{
    const auto loop = makeHitLoop (96000, { { hit, 24.0f } });

    {
        SCOPED_TRACE ("punch 1e-4");
        PunchPair pair (loop.get(), 2.0, 1.0e-4f);
        pair.play (2 * hit + 2 * hold);
        pair.expectSameFrom (0);
    }

    {
        SCOPED_TRACE ("the loop's own samples");
        PunchPair pair (loop.get(), 1.0);
        pair.play (hit + hold);
        ASSERT_EQ (pair.punched.engine.getDirectWeight(), 1.0f);
        expectLoopSamples (pair.punched, *loop, 0, 0, hit + hold);
    }

    {
        SCOPED_TRACE ("turned on after the hit");
        PunchPair pair (loop.get(), 2.0, 0.0f);
        pair.play (2 * hit + 300);
        pair.punched.settings.punch = 1.0f;
        pair.play (2 * hold);
        pair.expectSameFrom (0);
    }
}

// A hit on the loop's first sample: heard from the very first output sample, and again each
// time the positions wrap from the loop's end to its start.
TEST (PlaybackEnginePunch, HitAtTheLoopStartFiresAtEveryWrap)
{
    const int length = 24000;
    const auto loop = makeHitLoop (length, { { 0, 24.0f } });
    EnginePlayer p (loop.get());
    p.settings.stretch = 2.0;
    p.settings.punch = 1.0f;
    p.play (2 * length + hold + 512);

    expectLoopSamples (p, *loop, 0, 0, hold);

    const int wrapped = 2 * length;
    ASSERT_NEAR (p.positions[(size_t) wrapped], 0.0, 1.0e-6);
    ASSERT_GT (p.positions[(size_t) wrapped - 1], length - 1.0);
    expectLoopSamples (p, *loop, wrapped, 0, hold);
}

// Broken hit lists, a 16-sample loop, shifts of four octaves, a frozen and a very fast
// playback: finite sound, positions inside the loop.
TEST (PlaybackEnginePunch, HostileLoopsAndSettingsStaySafe)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const auto tiny = makeHitLoop (16, { { 15, 24.0f }, { 3, 24.0f }, { 3, nan }, { 16, 24.0f }, { -2, 24.0f } });
    const auto broken = makeHitLoop (9000, { { 8999, nan }, { 9000, 24.0f }, { 100, 24.0f }, { 100, 20.0f }, { 50, 30.0f } }, 1);

    for (const auto* loop : { tiny.get(), broken.get() })
        for (const double stretch : { 2.0, 0.0625, std::numeric_limits<double>::infinity() })
            for (const double shift : { -48.0, 0.0, 48.0 })
            {
                SCOPED_TRACE ("length " + juce::String (loop->getNumSamples()) + ", stretch " + juce::String (stretch)
                              + ", shift " + juce::String (shift));
                EnginePlayer p (loop);
                p.settings.stretch = stretch;
                p.settings.shift = shift;
                p.settings.punch = 1.0f;
                p.play (12000, 700);

                for (int k = 0; k < p.rendered(); ++k)
                {
                    ASSERT_TRUE (std::isfinite (p.left[(size_t) k]) && std::isfinite (p.right[(size_t) k])) << "at " << k;
                    ASSERT_TRUE (p.positions[(size_t) k] >= 0.0 && p.positions[(size_t) k] < loop->getNumSamples()) << "at " << k;
                }
            }
}

// After prepare the layer allocates nothing: starts, steals, wraps, restarts, loop changes.
TEST (PlaybackEnginePunch, RenderingAllocatesNothing)
{
    std::vector<LoopHit> hits;

    for (int k = 0; k < 40; ++k)
        hits.push_back ({ k * 1200 + (k % 3) * 72, 14.0f + (float) (k % 5) * 3.0f });

    const auto dense = makeHitLoop (48000, hits);
    const auto other = makeHitLoop (30000, { { 0, 24.0f }, { 29999, 24.0f } }, 1);

    EnginePlayer p (dense.get());
    p.settings.stretch = 2.0;
    p.settings.punch = 1.0f;
    p.reserve (1 << 20);

    const std::function<void (EnginePlayer&)> steps[] = {
        [] (EnginePlayer&) {},
        [] (EnginePlayer& q) { q.settings.shift = 7.0; },
        [] (EnginePlayer& q) { q.settings.stretch = 0.5; },
        [] (EnginePlayer& q) { q.settings.stretch = 0.0625; q.settings.shift = -30.0; },
        [] (EnginePlayer& q) { q.engine.reset(); q.settings.stretch = 1.5; },
        [&] (EnginePlayer& q) { q.loop = other.get(); },
        [] (EnginePlayer& q) { q.settings.stretch = std::numeric_limits<double>::infinity(); },
        [] (EnginePlayer& q) { q.playing = false; },
        [&] (EnginePlayer& q) { q.playing = true; q.loop = dense.get(); q.settings.stretch = 2.0; q.settings.punch = 0.5f; },
    };

    AllocationCounter counter;
    int block = 1;

    for (const auto& step : steps)
    {
        step (p);
        p.play (20000, block);
        block = block * 5 + 3;
    }

    EXPECT_EQ (counter.count(), 0u);
}

// Through the audio callback the layer sounds the same whatever blocks the host asks for.
TEST (PlaybackEnginePunch, SameSoundThroughTheCallbackAtEveryHostBlockSize)
{
    std::vector<LoopHit> hits;

    for (int k = 0; k < 16; ++k)
        hits.push_back ({ 400 + k * 1000, 24.0f });

    auto render = [&] (int blockSize, float punch)
    {
        auto loop = makeHitLoop (96000, hits);
        loop->fileAudio.makeCopyOf (loop->audio);
        loop->fileRate = engineRate;

        DravoProcessor processor { true };
        processor.prepareToPlay (engineRate, 512);
        processor.installLoop (loop, false);
        processor.installArrangement (new Loop (*loop), processor.gatherArrangeSettings(), loop);
        processor.setParameterById ("stretch", 0.475f); // twice as slow
        processor.setParameterById ("punch", punch);
        processor.setPreviewPlaying (true);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> out;
        const int total = 12000;

        for (int done = 0; done < total;)
        {
            const auto n = std::min (blockSize, total - done);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            view.clear();
            processor.processBlock (view, midi);

            for (int i = 0; i < n; ++i)
            {
                out.push_back (view.getSample (0, i));
                out.push_back (view.getSample (1, i));
            }

            done += n;
        }

        return out;
    };

    const auto reference = render (512, 1.0f);

    for (const int blockSize : { 1, 64 })
    {
        SCOPED_TRACE (blockSize);
        const auto out = render (blockSize, 1.0f);
        ASSERT_EQ (out.size(), reference.size());

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], reference[i], 1.0e-5f) << "sample " << i / 2;
    }

    // The layer was heard.
    const auto without = render (512, 0.0f);
    float difference = 0.0f;

    for (size_t i = 0; i < without.size(); ++i)
        difference = std::max (difference, std::abs (without[i] - reference[i]));

    EXPECT_GT (difference, 0.05f);
}

// A chunk goes on from the last chunk's look-ahead positions and hits only where they are
// still what it would find afresh: through jumps, other loops, the direct path taking over,
// stops, resets and changing block sizes, the sound and the positions stay those of an engine
// that works every chunk out afresh, sample for sample.
TEST (PlaybackEnginePunch, CarriedLookaheadSoundsLikeWorkingAfresh)
{
    std::vector<LoopHit> hitsA, hitsB, hitsC;

    for (int k = 0; k < 32; ++k)
        hitsA.push_back ({ 200 + k * 3000, k % 2 == 0 ? 24.0f : 16.0f });

    for (int k = 0; k < 240; ++k) // always one in the look-ahead
        hitsB.push_back ({ 150 + k * 400, 24.0f });

    for (int k = 0; k < 18; ++k)
        hitsC.push_back ({ 900 + k * 4000, 22.0f });

    const auto loopA = makeHitLoop (96000, hitsA);
    const auto loopB = makeHitLoop (96000, hitsB); // same length, other hits
    const auto loopC = makeHitLoop (72000, hitsC);

    struct Step
    {
        const char* name;
        std::function<void (EnginePlayer&)> change;
        int samples, block;
    };

    const Step steps[] = {
        { "steady in 64-sample blocks", [] (EnginePlayer&) {}, 24000, 64 },
        { "odd blocks", [] (EnginePlayer&) {}, 6000, 37 },
        { "long blocks", [] (EnginePlayer&) {}, 6000, 512 },
        { "one-sample blocks", [] (EnginePlayer&) {}, 700, 1 },
        { "scan jump", [] (EnginePlayer& p) { p.settings.scan = 1.3; }, 6000, 64 },
        { "punch off", [] (EnginePlayer& p) { p.settings.punch = 0.0f; }, 3000, 64 },
        { "punch on", [] (EnginePlayer& p) { p.settings.punch = 0.7f; }, 6000, 64 },
        { "loop of the same length", [&] (EnginePlayer& p) { p.loop = loopB.get(); }, 9000, 64 },
        { "loop of another length", [&] (EnginePlayer& p) { p.loop = loopC.get(); }, 9000, 64 },
        { "back to the first loop", [&] (EnginePlayer& p) { p.loop = loopA.get(); }, 6000, 64 },
        { "transport jump", [] (EnginePlayer& p) { p.beat += 3.25; }, 6000, 64 },
        { "stretch 1", [] (EnginePlayer& p) { p.settings.stretch = 1.0; }, 640, 64 },
        { "direct path after a jump", [] (EnginePlayer& p) { p.settings.scan = 0.0; }, 2400, 64 },
        { "stretched again", [] (EnginePlayer& p) { p.settings.stretch = 1.5; }, 6000, 64 },
        { "shift", [] (EnginePlayer& p) { p.settings.shift = 5.0; }, 6000, 64 },
        { "spray", [] (EnginePlayer& p) { p.settings.spray = 0.5f; p.settings.grain = 0.03; }, 9000, 64 },
        { "resync and orbit", [] (EnginePlayer& p) { p.settings.spray = 0.0f; p.settings.resyncBeats = 0.5; p.settings.orbit = 1; }, 24000, 64 },
        { "stopped", [] (EnginePlayer& p) { p.playing = false; }, 640, 64 },
        { "playing again", [] (EnginePlayer& p) { p.playing = true; }, 6000, 64 },
        { "reset", [] (EnginePlayer& p) { p.engine.reset(); }, 6000, 64 },
        { "slow mode", [] (EnginePlayer& p) { p.settings.stretch = 4.0; }, 6000, 64 },
        { "stretch 2", [] (EnginePlayer& p) { p.settings.stretch = 2.0; }, 12000, 64 },
    };

    EnginePlayer carried (loopA.get()), afresh (loopA.get());
    afresh.engine.setCarryLookahead (false);

    for (auto* p : { &carried, &afresh })
    {
        p->settings.stretch = 2.0;
        p->settings.punch = 1.0f;
    }

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.name);
        const int from = carried.rendered();

        for (auto* p : { &carried, &afresh })
        {
            step.change (*p);
            p->play (step.samples, step.block);
        }

        for (int k = from; k < carried.rendered(); ++k)
        {
            ASSERT_EQ (carried.left[(size_t) k], afresh.left[(size_t) k]) << "at " << k;
            ASSERT_EQ (carried.right[(size_t) k], afresh.right[(size_t) k]) << "at " << k;
            ASSERT_EQ (carried.positions[(size_t) k], afresh.positions[(size_t) k]) << "at " << k;
        }
    }

    // The layer was heard over the run.
    PunchPair pair (loopA.get());
    pair.play (24000, 64);
    EXPECT_NE (pair.punched.left, pair.plain.left);
}
