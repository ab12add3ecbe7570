#include "playback/KeysFixtures.h"
#include "support/FakeClock.h"
#include "support/ThreadWakeups.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>

using namespace dravo;
using namespace dravo::test;

namespace
{
/** 0.4 s of noise at 120 BPM in four slices of 4800 samples, from source loop 1. */
Loop::Ptr fourSlices (double rate = keysRate)
{
    return withEqualSlices (TestLoop (rate).seconds (0.4).noise (3).tempo (120.0).build(), 4);
}

/** A renderer stepped by hand on the test's thread, with a fake provider and clock. */
struct RendererRig
{
    explicit RendererRig (Loop::Ptr loop = fourSlices(), double rate = keysRate) : settings (plainSettings (std::move (loop)))
    {
        renderer.setSampleRateWithoutThread (rate);
    }

    std::vector<const KeySlice*> entries() const
    {
        std::vector<const KeySlice*> result;
        if (const auto render = renderer.getCurrentRender())
            for (int i = 0; i < render->size(); ++i)
                result.push_back (render->getSlice (i));
        return result;
    }

    /** One step; the slice it rendered, or -1. */
    int step()
    {
        const auto before = entries();
        if (! renderer.renderNext())
            return -1;

        const auto after = entries();
        for (size_t i = 0; i < after.size(); ++i)
            if (after[i] != nullptr && after[i] != (i < before.size() ? before[i] : nullptr))
                return (int) i;
        return -2;   // rendered as none
    }

    /** Steps until nothing is rendered; the slices rendered, in order. */
    std::vector<int> stepAll()
    {
        std::vector<int> order;
        for (int j = step(); j >= 0; j = step())
            order.push_back (j);
        return order;
    }

    /** Every slice rendered for the current settings. */
    void renderEverything()
    {
        stepAll();
        clock.advance (KeysRenderer::restMs + 1);
        stepAll();
    }

    FakeClock clock;
    KeysRenderer::Settings settings;
    KeysRenderer renderer { [this] { return settings; } };
};

const std::vector<int> none;
} // namespace

TEST (KeysRenderer, NoLoopOrALoopAtAnotherRateIsSilent)
{
    RendererRig rig;
    const auto loop = rig.settings.loop;

    rig.settings.loop = nullptr;
    EXPECT_EQ (rig.step(), -1);
    EXPECT_EQ (rig.renderer.getCurrentRender(), nullptr);

    rig.settings.loop = fourSlices (44100.0);   // waiting for its resample
    rig.clock.advance (1000);
    EXPECT_EQ (rig.stepAll(), none);
    EXPECT_EQ (rig.renderer.getCurrentRender(), nullptr);

    rig.settings.loop = loop;
    rig.renderEverything();
    EXPECT_EQ (rig.entries().size(), 4u);

    // The loop goes (or is replaced by one at another rate): an empty set, then nothing more.
    rig.settings.loop = fourSlices (44100.0);
    EXPECT_EQ (rig.step(), -1);
    EXPECT_TRUE (rig.entries().empty());
    const auto retired = rig.renderer.numRetired();
    rig.settings.loop = nullptr;
    rig.clock.advance (1000);
    EXPECT_EQ (rig.stepAll(), none);
    EXPECT_EQ (rig.renderer.numRetired(), retired);
}

// A new loop: the held keys' slices first, one per step; the rest only once the settings have
// rested for 250 ms, in index order. A new source loop never keeps the old slices.
TEST (KeysRenderer, HeldSlicesFirstThenTheRestInOrder)
{
    RendererRig rig;
    rig.renderer.setWantedSlices (1u << 2);
    EXPECT_EQ (rig.stepAll(), (std::vector<int> { 2 }));
    EXPECT_EQ (rig.renderer.getGeneration(), 1);

    rig.clock.advance (KeysRenderer::restMs);
    EXPECT_EQ (rig.stepAll(), none);
    rig.clock.advance (1);
    EXPECT_EQ (rig.stepAll(), (std::vector<int> { 0, 1, 3 }));

    // Another source loop with the same slices: an empty set first.
    rig.settings.loop = fourSlices();
    rig.settings.loop->cutSourceSerial = 2;
    rig.renderer.setWantedSlices ((1u << 3) | (1u << 1));
    EXPECT_EQ (rig.step(), 1);
    const auto fresh = rig.entries();
    ASSERT_EQ (fresh.size(), 4u);
    EXPECT_EQ (fresh[0], nullptr);
    EXPECT_EQ (fresh[2], nullptr);
    EXPECT_EQ (rig.stepAll(), (std::vector<int> { 3 }));
}

// Turning a knob: every move bumps the generation and re-renders only the held slices; the
// others keep playing their old rendering until the knob has rested for 250 ms.
TEST (KeysRenderer, ASoundChangeKeepsTheOtherSlicesUntilEachIsReplaced)
{
    RendererRig rig;
    rig.renderEverything();
    const auto old = rig.entries();
    const auto generation = rig.renderer.getGeneration();
    rig.renderer.setWantedSlices (1u << 3);

    for (int move = 1; move <= 4; ++move)
    {
        rig.settings.playback.shift = 0.25 * move;
        rig.clock.advance (100);
        EXPECT_EQ (rig.stepAll(), (std::vector<int> { 3 })) << move;
        EXPECT_EQ (rig.renderer.getGeneration(), generation + move);

        const auto now = rig.entries();
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (now[(size_t) i], old[(size_t) i]) << "slice " << i << " after move " << move;
    }

    rig.clock.advance (KeysRenderer::restMs + 1);
    EXPECT_EQ (rig.stepAll(), (std::vector<int> { 0, 1, 2 }));
}

// What counts as a change of the sound: resync, scan and orbit do not (a slice render sets
// them); the tuner's settings do not while it is off before and after; a tempo counts once it
// moved by more than 0.001 BPM and then held still for 250 ms.
TEST (KeysRenderer, OnlyChangesOfTheSoundRenderAgain)
{
    using Change = std::function<void (KeysRenderer::Settings&)>;
    const struct { const char* name; Change change; bool renders; } cases[] = {
        { "scan", [] (auto& s) { s.playback.scan = 1.5; }, false },
        { "resync", [] (auto& s) { s.playback.resyncBeats = 8.0; }, false },
        { "orbit", [] (auto& s) { s.playback.orbit = 2; s.playback.orbitSteps = 16; }, false },
        { "tuner while off", [] (auto& s) { s.tuner.mode = 1; s.tuner.glide = 20.0f; s.tuner.keyMask = 0x91; }, false },
        { "tempo by 0.0005", [] (auto& s) { s.tempo += 0.0005; }, false },
        { "stretch", [] (auto& s) { s.playback.stretch = 1.5; }, true },
        { "grain", [] (auto& s) { s.playback.grain = 0.1; }, true },
        { "fit", [] (auto& s) { s.playback.fit = false; }, true },
        { "punch", [] (auto& s) { s.playback.punch = 0.5f; }, true },
        { "spray", [] (auto& s) { s.playback.spray = 0.1f; }, true },
        { "tune", [] (auto& s) { s.tuner.tune = 0.3f; }, true },
        { "tempo by 1", [] (auto& s) { s.tempo += 1.0; }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RendererRig rig;
        rig.renderEverything();
        const auto generation = rig.renderer.getGeneration();

        // A tempo takes a step to be seen moving, one to count after resting, one to render.
        c.change (rig.settings);
        auto order = rig.stepAll();
        for (int round = 0; round < 2; ++round)
        {
            rig.clock.advance (KeysRenderer::restMs + 1);
            for (auto j : rig.stepAll())
                order.push_back (j);
        }

        EXPECT_EQ (order, c.renders ? (std::vector<int> { 0, 1, 2, 3 }) : none);
        EXPECT_EQ (rig.renderer.getGeneration(), generation + (c.renders ? 1 : 0));
    }
}

TEST (KeysRenderer, ATempoCountsOnceItHoldsStill)
{
    RendererRig rig;
    rig.renderEverything();
    const auto generation = rig.renderer.getGeneration();

    // A tempo that keeps moving is not taken up.
    for (int i = 0; i < 5; ++i)
    {
        rig.settings.tempo += 0.5;
        rig.clock.advance (200);
        EXPECT_EQ (rig.stepAll(), none);
    }
    EXPECT_EQ (rig.renderer.getGeneration(), generation);

    rig.clock.advance (KeysRenderer::restMs + 1);
    rig.stepAll();
    EXPECT_EQ (rig.renderer.getGeneration(), generation + 1);
}

// A change that keeps the cut (same source, crop and boundaries; e.g. a slice's level) keeps
// the old slices playing; any other publishes an empty set first.
TEST (KeysRenderer, OnlyTheSameCutKeepsTheOldSlices)
{
    using Change = std::function<void (KeysRenderer::Settings&)>;
    const auto copyOf = [] (const Loop& loop) { return Loop::Ptr (new Loop (loop)); };

    const struct { const char* name; Change change; bool keeps; } cases[] = {
        { "new arrangement, same cut", [&] (auto& s) { s.loop = copyOf (*s.loop); }, true },
        { "other boundaries", [&] (auto& s) { s.loop = withSlices (copyOf (*s.loop), { 0, 2000, 9600, 14400 }); }, false },
        { "other crop", [&] (auto& s) { s.loop = copyOf (*s.loop); s.loop->cutEnd = 0.9; }, false },
        { "other source", [&] (auto& s) { s.loop = copyOf (*s.loop); s.loop->cutSourceSerial = 7; }, false },
        { "the source itself", [&] (auto& s) { s.loop = copyOf (*s.loop); s.loop->cutSourceSerial = 0; }, false },
        { "unsliced", [&] (auto& s) { auto l = copyOf (*s.loop); l->slices = {}; s.loop = l; }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        RendererRig rig;
        rig.renderEverything();
        const auto old = rig.entries();

        c.change (rig.settings);
        EXPECT_EQ (rig.step(), -1);
        const auto now = rig.entries();
        ASSERT_FALSE (now.empty());

        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_EQ (now[i], c.keeps ? old[i] : nullptr) << i;

        EXPECT_TRUE (rig.renderer.getCurrentRender()->isCutOf (*rig.settings.loop)) << "the set says its cut";
    }
}

// The longest slice render is max (60 / n, 4) seconds: a 10-second slice at stretch 8 stops
// there and is marked truncated.
TEST (KeysRenderer, LongSlicesStopAtTheLengthLimit)
{
    constexpr double rate = 8000.0;   // keeps the seconds of stretched sound cheap

    for (const auto& [numSlices, limit] : { std::pair { 16, 32000 }, std::pair { 8, 60000 } })
    {
        SCOPED_TRACE (numSlices);
        std::vector<std::int32_t> starts;
        for (int i = 0; i < numSlices; ++i)
            starts.push_back (400 * i + (i > 5 ? 80000 - 400 : 0));   // slice 5 lasts 10 s

        const auto length = starts.back() + 400;
        RendererRig rig (withSlices (TestLoop (rate).samples (length).noise (5).tempo (120.0).build(), starts), rate);
        rig.settings.playback.stretch = 8.0;
        rig.renderer.setWantedSlices (1u << 5);
        EXPECT_EQ (rig.step(), 5);

        const auto* slice = rig.entries()[5];
        ASSERT_NE (slice, nullptr);
        EXPECT_EQ (slice->length, limit);
        EXPECT_TRUE (slice->truncated);
    }
}

// A replaced set goes only when it is more than two seconds old and the audio thread has
// picked up twice while its players held nothing older.
TEST (KeysRenderer, ReplacedSetsGoOnlyWhenOldAndLetGo)
{
    RendererRig rig;
    rig.renderEverything();
    const auto retired = (int) rig.renderer.numRetired();
    ASSERT_GE (retired, 4);

    rig.clock.advance (2000);
    rig.renderer.pickUpRender (true);
    rig.renderer.pickUpRender (true);
    EXPECT_EQ (rig.renderer.releaseRetired(), 0);
    rig.clock.advance (1);
    EXPECT_EQ (rig.renderer.releaseRetired(), retired);

    // While the players hold slices of an older set, nothing goes.
    rig.settings.playback.stretch = 1.5;
    rig.clock.advance (KeysRenderer::restMs + 1);
    rig.stepAll();
    rig.stepAll();
    const auto replaced = (int) rig.renderer.numRetired();
    for (int i = 0; i < 10; ++i)
        rig.renderer.pickUpRender (false);
    rig.clock.advance (5000);
    EXPECT_EQ (rig.renderer.releaseRetired(), 0);
    rig.renderer.pickUpRender (true);
    EXPECT_EQ (rig.renderer.releaseRetired(), 0);
    rig.renderer.pickUpRender (true);
    EXPECT_EQ (rig.renderer.releaseRetired(), replaced);
}

// A host that pauses the audio callback in the middle of a key's crossfade into a new
// rendering, for longer than the hold time, still finds the old slice when it comes back.
TEST (KeysRenderer, APausedCallbackNeverHasItsSlicesFreed)
{
    RendererRig rig;
    rig.renderEverything();

    KeyPlayer player;
    player.prepare (keysRate);
    std::vector<float> left (256), right (256);
    const auto block = [&] (int n)
    {
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        const auto* render = rig.renderer.pickUpRender (player.isSettled());
        player.render (render, left.data(), right.data(), n, 0.0f, 0.0f);
        rig.renderer.setWantedSlices (player.wantedSlices());
    };

    player.noteOn (60, 0, 1.0f);
    block (256);
    block (256);

    rig.settings.playback.stretch = 1.25;
    EXPECT_EQ (rig.step(), 0);   // the held slice first
    block (64);                   // the crossfade into it begins
    ASSERT_FALSE (player.isSettled());

    // The host stops calling for three seconds; the renderer goes on.
    for (int i = 0; i < 30; ++i)
    {
        rig.clock.advance (100);
        rig.stepAll();
        rig.renderer.releaseRetired();
    }

    // Back: the crossfade reads the old slice to its end (under ASan a freed one would show).
    for (int i = 0; i < 8; ++i)
        block (64);
    EXPECT_TRUE (player.isSettled());
    EXPECT_TRUE (player.getVoice (0).active);

    block (64);
    block (64);
    EXPECT_GT (rig.renderer.releaseRetired(), 0);
}

// Between steps that render nothing the thread sleeps only as long as what is held back needs:
// the rest of a change, a moved tempo's stillness, a replaced set's age (or, while the audio
// thread has not let go of it, the hold time again); with nothing pending, until woken.
TEST (KeysRenderer, SleepsOnlyAsLongAsWhatIsHeldBackNeeds)
{
    constexpr auto rest = (int) KeysRenderer::restMs;
    constexpr auto hold = (int) RetiredList<KeysRender::Ptr>::holdMs;

    RendererRig rig;
    EXPECT_EQ (rig.renderer.msUntilDue(), -1);

    // A new loop: the held slice at once, the others after the rest.
    rig.renderer.setWantedSlices (1u << 2);
    EXPECT_EQ (rig.step(), 2);
    EXPECT_EQ (rig.step(), -1);
    rig.clock.advance (100);
    EXPECT_EQ (rig.renderer.msUntilDue(), rest + 1 - 100);

    // Everything rendered: the sets replaced since wait for their age.
    rig.clock.advance (rest);
    EXPECT_EQ (rig.stepAll(), (std::vector<int> { 0, 1, 3 }));
    const auto age = 100 + rest;
    EXPECT_EQ (rig.renderer.msUntilDue(), hold + 1 - age);

    // Old enough, but the audio thread has not picked up since: the hold time again.
    rig.clock.advance (hold + 1 - age);
    EXPECT_EQ (rig.renderer.releaseRetired(), 0);
    EXPECT_EQ (rig.renderer.msUntilDue(), hold);

    // Picked up: the oldest go, the rest wait for their own age; then nothing is pending.
    rig.renderer.pickUpRender (true);
    rig.renderer.pickUpRender (true);
    EXPECT_GT (rig.renderer.releaseRetired(), 0);
    EXPECT_EQ (rig.renderer.msUntilDue(), age);
    rig.clock.advance (age);
    EXPECT_GT (rig.renderer.releaseRetired(), 0);
    EXPECT_EQ (rig.renderer.msUntilDue(), -1);

    // A tempo that moved counts once it has held still.
    rig.settings.tempo += 1.0;
    EXPECT_EQ (rig.step(), -1);
    rig.clock.advance (50);
    EXPECT_EQ (rig.renderer.msUntilDue(), rest + 1 - 50);
}

// The thread renders what is stale, then sleeps: it looks again when the audio thread wakes it
// (it hears another sound, or other held slices) or when something held back comes due, not
// every few milliseconds. The same sound heard again wakes nothing.
TEST (KeysRenderer, TheThreadSleepsUntilTheAudioThreadHearsAChange)
{
    juce::CriticalSection lock;
    auto settings = plainSettings (fourSlices());
    KeysRenderer renderer ([&]
    {
        const juce::ScopedLock sl (lock);
        return settings;
    });

    const auto heard = [&]
    {
        const juce::ScopedLock sl (lock);
        return KeysRenderer::Heard { settings.loop->getSerial(), settings.playback, settings.tuner, settings.tempo };
    };
    const auto allRenderedAfter = [&] (const std::vector<const KeySlice*>& old)
    {
        return waitUntil ([&]
        {
            const auto render = renderer.getCurrentRender();
            bool done = render != nullptr && render->size() == 4;
            for (int i = 0; done && i < 4; ++i)
                done = render->getSlice (i) != nullptr && (old.empty() || render->getSlice (i) != old[(size_t) i]);

            return done;
        });
    };

    renderer.setSampleRate (keysRate);
    renderer.noteHeard (heard());
    ASSERT_TRUE (allRenderedAfter ({}));

    // Once the audio thread has picked up the last set, the replaced ones go when old enough;
    // then nothing is due and the thread sleeps until woken.
    renderer.pickUpRender (true);
    renderer.pickUpRender (true);
    const auto thread = [] (const ThreadWakeups::Snapshot& snapshot)
    {
        return snapshot.at (ThreadWakeups::idOf (snapshot, "Dravo keys"));
    };
    ASSERT_TRUE (waitUntil ([&] { return renderer.msUntilDue() < 0 && thread (ThreadWakeups::take()).state == 'S'; }));

    // A wake makes the thread ready to run before it returns: then it would not be asleep, or
    // would have slept again (one more sleep, one more look).
    const auto looks = renderer.getIdleLooks();
    const auto before = ThreadWakeups::take();
    for (int i = 0; i < 100; ++i)
        renderer.noteHeard (heard());
    const auto after = thread (ThreadWakeups::take());
    EXPECT_EQ (after.state, 'S');
    EXPECT_EQ (after.voluntary, thread (before).voluntary);
    EXPECT_EQ (renderer.getIdleLooks(), looks);

    std::vector<const KeySlice*> old;
    for (int i = 0; i < 4; ++i)
        old.push_back (renderer.getCurrentRender()->getSlice (i));
    const auto generation = renderer.getGeneration();

    {
        const juce::ScopedLock sl (lock);
        settings.playback.stretch = 1.5;
    }
    renderer.noteHeard (heard());
    EXPECT_TRUE (allRenderedAfter (old));
    EXPECT_EQ (renderer.getGeneration(), generation + 1);
}

// The thread: setting the rate does not wait for a render under way, and destruction
// abandons it, the thread ending by itself (not stopped by force after its 4000 ms) with the
// slice still unrendered.
TEST (KeysRenderer, ALongRenderNeitherStallsTheRateNorTheDestruction)
{
    const auto loop = TestLoop (keysRate).seconds (60.0).noise (9).tempo (120.0).build();
    auto settings = plainSettings (loop);
    settings.playback.stretch = 8.0;   // a minute of stretched sound: seconds of work
    settings.tuner.tune = 1.0f;
    settings.tuner.keyMask = 0x91;

    std::atomic<int> calls { 0 };
    auto renderer = std::make_unique<KeysRenderer> ([&] { ++calls; return settings; });
    renderer->setWantedSlices (1);
    renderer->setSampleRate (keysRate);

    // The one-entry set is published just before the slice's render starts; the render is
    // under way once the thread has worked a while after that.
    ASSERT_TRUE (waitUntil ([&] { return renderer->getCurrentRender() != nullptr; }));
    ASSERT_EQ (renderer->getCurrentRender()->size(), 1);
    const auto worked = [] { const auto s = ThreadWakeups::take(); return s.at (ThreadWakeups::idOf (s, "Dravo keys")).cpuNs; };
    const auto published = worked();
    ASSERT_TRUE (waitUntil ([&] { return worked() - published > 20000000; }));

    renderer->setSampleRate (44100.0);
    EXPECT_EQ (calls.load(), 1) << "the rate waited for the render";
    ASSERT_EQ (renderer->getCurrentRender()->getSlice (0), nullptr) << "the render ended before it could be interrupted";

    std::atomic<bool> endedByItself { false }, abandoned { false };
    renderer->onThreadEnd = [&, r = renderer.get()]
    {
        endedByItself = true;
        abandoned = r->getCurrentRender()->getSlice (0) == nullptr;
    };
    renderer.reset();
    EXPECT_TRUE (endedByItself) << "the thread was stopped by force";
    EXPECT_TRUE (abandoned) << "the render was finished, not abandoned";
}
