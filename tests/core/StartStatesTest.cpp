#include "core/StartHarness.h"
#include "core/StartTiming.h"

#include <gtest/gtest.h>

#include <cmath>

using dravo::StartHandOver;
using dravo::StartPhase;
using dravo::test::StartHarness;

namespace
{
constexpr int n = 512;
using dravo::test::clicksHeard;
using dravo::test::silent;
} // namespace

// PLAY: the free position waits at beat 0 while the start is primed, and the loop starts
// there in the first block after the priming is collected. No second request is made.
TEST (StartStates, AFreeStartWaitsAtBeatZeroAndLandsWhenCollected)
{
    StartHarness h;
    h.play();

    EXPECT_EQ (h.block().beat, 0.0);
    EXPECT_EQ (h.path->getStartState(), StartPhase::priming);
    ASSERT_EQ (h.mailbox.getState(), StartHandOver::working);
    EXPECT_EQ (h.mailbox.getRequest().loop, h.arranged);
    EXPECT_EQ (h.mailbox.getRequest().position, 0.0);
    EXPECT_EQ (h.mailbox.getRequest().sourceLoop, nullptr);

    for (int i = 0; i < 3; ++i)
    {
        const auto report = h.block();
        EXPECT_EQ (report.beat, 0.0);
        EXPECT_FALSE (report.playPosition >= 0.0);
    }
    EXPECT_EQ (h.path->getStartState(), StartPhase::priming);
    EXPECT_EQ (h.mailbox.getRequest().position, 0.0);

    ASSERT_TRUE (h.complete());
    EXPECT_EQ (h.block().beat, 0.0);
    EXPECT_EQ (h.path->getStartState(), StartPhase::none);
    EXPECT_EQ (h.mailbox.getState(), StartHandOver::idle);
    EXPECT_NEAR (h.block().beat, n * h.beatsPerSample(), 1e-12);

    // Silent until the landing block; its first sample is the fade-in's 0, then the loop from
    // its first sample on.
    const auto landing = 4 * n;
    EXPECT_TRUE (silent (h.out, 0, landing + 1));
    EXPECT_NE (h.out[(size_t) landing + 1], 0.0f);
    const auto spacing = dravo::test::clickSpacing (h.sampleRate);
    h.blocks (20);
    EXPECT_EQ (clicksHeard (h.out, landing + spacing / 2, spacing, 3),
               (std::vector<int> { landing + spacing, landing + 2 * spacing, landing + 3 * spacing }));
}

// Following the host: the start lands on the target beat inside the block that holds it,
// after a silent prefix, and the song's clicks are heard where the song has them.
TEST (StartStates, ASyncedStartLandsOnItsTarget)
{
    StartHarness h;
    h.follow();
    const auto bps = h.beatsPerSample();

    EXPECT_EQ (h.block().beat, 16.0);
    ASSERT_EQ (h.mailbox.getState(), StartHandOver::working);
    const auto target = dravo::startTarget (16.0, true, StartHandOver::initialStartCost, h.sampleRate, n, bps);
    EXPECT_EQ (h.mailbox.getRequest().position, target);
    ASSERT_TRUE (h.complete (0.004));

    h.blocks (3);
    EXPECT_EQ (h.path->getStartState(), StartPhase::primed);
    h.block();
    EXPECT_EQ (h.path->getStartState(), StartPhase::none);
    h.blocks (30);

    // 20 ms until measured: 1920 + 512 samples ahead.
    const auto landing = 1920 + 512;
    EXPECT_EQ (std::lround ((target - 16.0) / bps), landing);
    EXPECT_EQ (h.firstSound(), landing);

    // The song's sixteenths after the landing: beat 16.125 is 3000 samples in.
    const auto spacing = dravo::test::clickSpacing (h.sampleRate);
    EXPECT_EQ (clicksHeard (h.out, 3000 - spacing / 2, spacing, 3), (std::vector<int> { 3000, 4500, 6000 }));

    // The next start leads by the measured cost: 4 ms is less than 15 ms.
    h.controls.mode.followPlayHead = false;
    h.block();
    h.follow();
    const auto z = h.host.position;
    h.block();
    ASSERT_EQ (h.mailbox.getState(), StartHandOver::working);
    EXPECT_NEAR (h.mailbox.getRequest().position, z + (720.0 + 512.0) * bps, 1e-9);
}

// A jump of the host while a synced start is primed or waits makes it stale: it is abandoned
// when collected and a new one is asked for in the same block.
TEST (StartStates, AHostJumpAbandonsASyncedStartAndAsksAgain)
{
    for (const bool jumpWhilePriming : { true, false })
    {
        SCOPED_TRACE (jumpWhilePriming ? "jump while primed" : "jump while waiting");
        StartHarness h;
        h.follow();
        h.block();

        if (! jumpWhilePriming)
        {
            ASSERT_TRUE (h.complete());
            h.block();
            ASSERT_EQ (h.path->getStartState(), StartPhase::primed);
        }

        h.host.position = 40.0;
        if (jumpWhilePriming)
        {
            h.block();
            ASSERT_TRUE (h.complete());
        }

        const auto z = h.host.position;
        h.block();
        EXPECT_EQ (h.path->getStartState(), StartPhase::priming);
        ASSERT_EQ (h.mailbox.getState(), StartHandOver::working);
        EXPECT_EQ (h.mailbox.getRequest().position,
                   dravo::startTarget (z, true, StartHandOver::initialStartCost, h.sampleRate, n, h.beatsPerSample()));
        EXPECT_EQ (h.firstSound(), -1);
    }
}

// What the start was primed for went away while it was primed: the primed chain is reset when
// collected, and the start is asked for again only while something still plays.
TEST (StartStates, AStartPrimedForWhatChangedIsAbandoned)
{
    enum Change { loopReplaced, loopRemoved, stopped, syncedChanged };

    for (const auto change : { loopReplaced, loopRemoved, stopped, syncedChanged })
    {
        SCOPED_TRACE (change);
        StartHarness h;
        h.play();
        if (change == syncedChanged)
            h.follow();
        h.block();

        const auto louder = dravo::test::clickLoop (h.sampleRate, 120.0, 4, 0.25f);
        if (change == loopReplaced)
            h.arranged = louder;
        if (change == loopRemoved)
            h.arranged = nullptr;
        if (change == stopped)
            h.controls.mode.previewPlaying = false;
        if (change == syncedChanged)
            h.host.playing = false;

        ASSERT_TRUE (h.complete());
        const auto report = h.block();
        EXPECT_EQ (h.firstSound(), -1);

        if (change == loopRemoved || change == stopped)
        {
            EXPECT_EQ (h.path->getStartState(), StartPhase::none);
            EXPECT_EQ (h.mailbox.getState(), StartHandOver::idle);
            continue;
        }

        // Asked again, for what plays now, and it lands on that.
        EXPECT_EQ (h.path->getStartState(), StartPhase::priming);
        ASSERT_EQ (h.mailbox.getState(), StartHandOver::working);
        EXPECT_EQ (h.mailbox.getRequest().loop, h.arranged);
        EXPECT_EQ (h.mailbox.getRequest().position, report.beat);
        ASSERT_TRUE (h.complete());
        h.blocks (2);
        EXPECT_EQ (h.path->getStartState(), StartPhase::none);
        const auto heard = h.firstSound();
        ASSERT_GE (heard, 0);
        const auto level = std::abs (h.out[(size_t) heard + 200]);
        EXPECT_NEAR (level, change == loopReplaced ? 0.25f : 0.05f, 0.02f);
    }
}

// BYPASS compare on while a start is made: engine B is primed with engine A and runs in step
// with it from the landing on, so the source loop's clicks are heard on the same samples.
TEST (StartStates, TheCompareEngineStartsInStepWithTheMainStart)
{
    std::vector<std::vector<int>> clicks;

    for (const bool compare : { false, true })
    {
        StartHarness h;
        h.controls.output.compare = compare;
        h.prepare (n);
        h.follow();
        h.block();
        ASSERT_EQ (h.mailbox.getState(), StartHandOver::working);
        const auto& request = h.mailbox.getRequest();
        EXPECT_EQ (request.sourceLoop, compare ? h.source : nullptr);
        if (compare)
        {
            EXPECT_EQ (request.sourcePosition, request.position);
            EXPECT_EQ (h.path->getCompareStartState(), StartPhase::priming);
        }

        ASSERT_TRUE (h.complete());
        h.block();
        EXPECT_EQ (h.path->getCompareStartState(), compare ? StartPhase::primed : StartPhase::none);
        h.blocks (4);
        EXPECT_EQ (h.path->getCompareStartState(), StartPhase::none);
        h.blocks (30);

        EXPECT_EQ (h.firstSound(), 1920 + 512);
        const auto spacing = dravo::test::clickSpacing (h.sampleRate);
        clicks.push_back (clicksHeard (h.out, 3000 - spacing / 2, spacing, 4));
    }

    EXPECT_EQ (clicks[1], clicks[0]);
}

// BYPASS switched on while engine A plays: engine B alone is primed, engine A plays on. When
// the source loop changed meanwhile, engine B is reset when collected and primed again.
TEST (StartStates, TheCompareEngineAloneIsPrimedWhileTheLoopPlaysOn)
{
    for (const bool sourceChanged : { false, true })
    {
        SCOPED_TRACE (sourceChanged ? "source changed meanwhile" : "same source");
        StartHarness h;
        h.play();
        h.block();
        ASSERT_TRUE (h.complete());
        h.blocks (2);
        ASSERT_EQ (h.path->getStartState(), StartPhase::none);

        h.controls.output.compare = true;
        const auto report = h.block();
        ASSERT_EQ (h.mailbox.getState(), StartHandOver::working);
        const auto& request = h.mailbox.getRequest();
        EXPECT_EQ (request.loop, nullptr);
        EXPECT_EQ (request.sourceLoop, h.source);
        EXPECT_NEAR (request.sourcePosition, report.beat + n * h.beatsPerSample(), 1e-12);
        EXPECT_EQ (h.path->getCompareStartState(), StartPhase::priming);

        // Engine A is not interrupted.
        const auto before = h.out.size();
        h.block();
        EXPECT_EQ (h.path->getStartState(), StartPhase::none);
        EXPECT_FALSE (silent (h.out, (int) before, (int) h.out.size()));

        const auto otherSource = dravo::test::clickLoop (h.sampleRate);
        if (sourceChanged)
            h.source = otherSource;
        ASSERT_TRUE (h.complete());
        h.block();
        h.block();
        EXPECT_EQ (h.path->getCompareStartState(), sourceChanged ? StartPhase::priming : StartPhase::none);
        EXPECT_EQ (h.mailbox.getState(), sourceChanged ? StartHandOver::working : StartHandOver::idle);
        if (sourceChanged)
        {
            EXPECT_EQ (h.mailbox.getRequest().sourceLoop, otherSource);
        }
    }
}

// A start made while engine B alone is primed waits (silent, at beat 0) for that priming.
TEST (StartStates, AStartWaitsForTheCompareEnginesPriming)
{
    StartHarness h;
    h.play();
    h.block();
    ASSERT_TRUE (h.complete());
    h.blocks (2);
    h.controls.output.compare = true;
    h.block();
    ASSERT_EQ (h.path->getCompareStartState(), StartPhase::priming);

    h.controls.mode.previewPlaying = false;
    h.block();
    h.play();
    EXPECT_EQ (h.block().beat, 0.0);
    EXPECT_EQ (h.path->getStartState(), StartPhase::none);
    EXPECT_EQ (h.block().beat, 0.0);

    ASSERT_TRUE (h.complete());
    EXPECT_EQ (h.block().beat, 0.0);
    EXPECT_EQ (h.path->getStartState(), StartPhase::priming);
    EXPECT_EQ (h.path->getCompareStartState(), StartPhase::priming);
    EXPECT_EQ (h.mailbox.getRequest().loop, h.arranged);
    EXPECT_EQ (h.mailbox.getRequest().sourcePosition, 0.0);
}

// Without a start-up thread, or while the host renders offline, a start is primed inside the
// block and heard at once; a jump while playing primes the delay lines again.
TEST (StartStates, WithoutTheThreadOrOfflineAStartIsImmediate)
{
    for (const bool offline : { false, true })
    {
        SCOPED_TRACE (offline ? "offline" : "no thread");
        StartHarness h (48000.0, n, offline);
        h.controls.nonRealtime = offline;
        h.follow();
        h.block();
        EXPECT_EQ (h.path->getStartState(), StartPhase::none);
        EXPECT_EQ (h.mailbox.getState(), StartHandOver::idle);
        EXPECT_EQ (h.firstSound(), 0);

        // After a jump the song's sixteenths are heard where the song has them.
        h.host.position = 40.0 + 100.0 * h.beatsPerSample();
        const auto from = (int) h.out.size();
        h.blocks (16);
        const auto spacing = dravo::test::clickSpacing (h.sampleRate);
        const auto first = from + spacing - 100;
        EXPECT_EQ (clicksHeard (h.out, first - spacing / 2, spacing, 2), (std::vector<int> { first, first + spacing }));
    }
}

// A host that reads as jumping at every block makes every synced start stale before it lands.
// The first few are abandoned and asked for again; then one lands anyway, and the loop plays
// on through the jumps that follow.
TEST (StartStates, AStartAbandonedTimeAfterTimeLandsAnyway)
{
    struct Case { const char* what; double extraPerBlock; };
    const Case cases[] = {
        { "a host that runs ahead of its tempo", 0.01 },
        { "a host stuck on one block", -n * 120.0 / (60.0 * 48000.0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        StartHarness h;
        h.follow();
        int requests = 0;

        for (int b = 0; b < 100 && h.firstSound() < 0; ++b)
        {
            h.block();
            h.host.position += c.extraPerBlock;
            if (h.mailbox.getState() == StartHandOver::working)
                ++requests;
            h.complete();
        }

        ASSERT_GE (h.firstSound(), 0);
        EXPECT_EQ (requests, dravo::MainPath::maxAbandonedStarts + 1);

        const auto from = (int) h.out.size();
        for (int b = 0; b < 20; ++b)
        {
            h.block();
            h.host.position += c.extraPerBlock;
        }
        EXPECT_EQ (h.mailbox.getState(), StartHandOver::idle);
        for (int b = 0; b < 20; ++b)
            EXPECT_FALSE (silent (h.out, from + b * n, from + (b + 1) * n)) << "block " << b;
    }
}
