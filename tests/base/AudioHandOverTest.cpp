#include "base/AudioHandOver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
struct Tracked : juce::ReferenceCountedObject
{
    explicit Tracked (std::atomic<int>& liveCount) : live (liveCount) { ++live; }
    ~Tracked() override
    {
        magic = 0;
        --live;
    }

    std::atomic<int>& live;
    volatile int magic = 0x5eed;
};

using HandOver = dravo::AudioHandOver<Tracked>;
} // namespace

// A replaced object goes once it is more than two seconds old and the audio thread has picked
// up twice while settled: the first shows it reads the new pointer, the second that its
// players let go of the old one.
TEST (AudioHandOver, ReleasesOnlyWhenOldAndLetGo)
{
    std::atomic<int> live { 0 };
    HandOver handOver;
    handOver.publish (new Tracked (live), 1000);
    EXPECT_EQ (handOver.pickUp (true)->magic, 0x5eed);

    handOver.publish (new Tracked (live), 1000);
    ASSERT_EQ (live.load(), 2);
    EXPECT_EQ (handOver.releaseRetired (60000), 0);   // no pick-up since: the old one may be playing

    handOver.pickUp (true);                            // reads the new one; a crossfade out of the old may start
    EXPECT_EQ (handOver.releaseRetired (60000), 0);
    handOver.pickUp (false);                           // still crossfading
    EXPECT_EQ (handOver.releaseRetired (60000), 0);
    handOver.pickUp (true);
    EXPECT_EQ (handOver.releaseRetired (3000), 0);     // exactly two seconds: not yet
    EXPECT_EQ (handOver.releaseRetired (3001), 1);
    EXPECT_EQ (live.load(), 1);

    // Players reset while no block ran hold nothing.
    handOver.publish (nullptr, 5000);
    handOver.audioDroppedPointers();
    EXPECT_EQ (handOver.releaseRetired (7001), 1);
    EXPECT_EQ (live.load(), 0);
    EXPECT_EQ (handOver.pickUp (true), nullptr);

    // The same object again changes nothing.
    HandOver::Ptr object (new Tracked (live));
    handOver.publish (object, 8000);
    handOver.publish (object, 8000);
    EXPECT_EQ (handOver.numRetired(), 0u);
}

// The audio thread holds what it picked up (and the object before it while "crossfading") and
// reads it while a publisher replaces and releases as fast as it can, with time running far
// ahead: nothing it holds is ever freed (ASan would show it; the magic word shows it here).
TEST (AudioHandOver, NothingTheAudioThreadHoldsIsFreed)
{
    std::atomic<int> live { 0 };
    HandOver handOver;
    handOver.publish (new Tracked (live), 0);
    std::atomic<bool> done { false };
    std::atomic<int> bad { 0 };

    std::thread audio ([&]
    {
        const Tracked* held = nullptr;
        const Tracked* fading = nullptr;
        int fadeLeft = 0;

        while (! done.load())
        {
            const auto* next = handOver.pickUp (fadeLeft == 0);

            if (next != held)
            {
                fading = held;
                fadeLeft = 3;   // blocks of crossfade out of the old one
                held = next;
            }

            for (const auto* t : { held, fadeLeft > 0 ? fading : nullptr })
                if (t != nullptr && t->magic != 0x5eed)
                    ++bad;

            if (fadeLeft > 0 && --fadeLeft == 0)
                fading = nullptr;
        }
    });

    std::uint32_t now = 0;
    for (int i = 0; i < 20000; ++i)
    {
        handOver.publish (new Tracked (live), now);
        now += 2500;   // every retired object is old enough at once
        handOver.releaseRetired (now);
    }

    done = true;
    audio.join();
    EXPECT_EQ (bad.load(), 0);
}
