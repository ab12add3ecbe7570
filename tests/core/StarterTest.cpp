#include "core/DravoProcessor.h"
#include "core/DravoProcessorStarter.h"
#include "core/StartHarness.h"
#include "core/StartTiming.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorTestSeam.h"
#include "support/ProcessorWithLoop.h"
#include "support/TestPlayHead.h"
#include "support/ThreadWakeups.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

using dravo::test::clickLoop;
using dravo::test::clickSpacing;

namespace
{
constexpr int primingTimeoutMs = 20000;  // generous: a loaded machine, a sanitizer build

/** Waits, polling, while the start-up thread has a request; false on timeout. */
bool waitWhilePriming (DravoProcessor::Starter& starter)
{
    return dravo::test::waitUntil ([&] { return ! starter.isPriming(); }, primingTimeoutMs);
}

/** An interactive processor (with its start-up thread) playing a click loop at 120 BPM, and
    a host that calls it block after block. Before every block the host gives the start-up
    thread the time it needs, as one running in real time would: then where a start lands
    depends only on the start's own rules. */
struct LiveProcessor
{
    LiveProcessor (double rate, int block, bool compare = false) : sampleRate (rate), blockSize (block)
    {
        head.bpm = 120.0;
        head.ppq = 16.0;
        processor.setBypassCompare (compare);  // before prepare: the compare ramp starts there
        processor.prepareToPlay (rate, block);
        processor.setPlayHead (&head);
        loop = clickLoop (rate);
        processor.installLoop (loop, false);
    }

    ~LiveProcessor() { processor.setPlayHead (nullptr); }

    DravoProcessor::Starter& starter() { return *processor.getStarter(); }
    double beatsPerSample() const { return head.bpm / (60.0 * sampleRate); }

    /** Renders `total` samples into `out` (left channel); counts this thread's allocations. */
    void render (int total)
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        out.reserve (out.size() + (size_t) (total + blockSize));

        const dravo::test::AllocationCounter counter;
        for (int done = 0; done < total; done += blockSize)
        {
            if (! waitWhilePriming (starter()))
            {
                ADD_FAILURE() << "the start-up thread never finished";
                return;
            }

            buffer.clear();
            processor.processBlock (buffer, midi);
            head.advance (blockSize, sampleRate);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
        allocations += counter.count();
    }

    int firstSound() const
    {
        for (size_t i = 0; i < out.size(); ++i)
            if (out[i] != 0.0f)
                return (int) i;
        return -1;
    }

    /** Index of the loudest sample within half a click spacing of `expected`. */
    int clickNear (int expected) const
    {
        const auto half = clickSpacing (sampleRate) / 2;
        auto best = expected - half;
        for (auto i = expected - half; i < expected + half; ++i)
            if (std::abs (out[(size_t) i]) > std::abs (out[(size_t) best]))
                best = i;
        return best;
    }

    double sampleRate;
    int blockSize;
    dravo::test::TestPlayHead head;
    DravoProcessor processor { false };
    dravo::Loop::Ptr loop;
    std::vector<float> out;
    std::size_t allocations = 0;
};

struct Landing
{
    double rate;
    int block;
};

constexpr Landing landings[] = { { 44100.0, 64 }, { 44100.0, 512 }, { 48000.0, 64 },
                                 { 48000.0, 512 }, { 96000.0, 64 }, { 96000.0, 512 } };
} // namespace

// The host plays from beat 16 and the processor follows it: the start lands on its target
// (twice the assumed 20 ms priming plus a block ahead) and every click after it is heard on
// the song's own sixteenths, with engine A or, BYPASS on, engine B. The blocks that ask for,
// wait for and land the start allocate nothing.
TEST (Starter, ASyncedStartLandsOnItsTargetAtEveryRateAndBlockSize)
{
    for (const auto& l : landings)
        for (const bool compare : { false, true })
        {
            SCOPED_TRACE (juce::String (l.rate) + " Hz, block " + juce::String (l.block) + (compare ? ", BYPASS" : ""));
            LiveProcessor live (l.rate, l.block, compare);
            ASSERT_TRUE (live.starter().isStarted());
            live.processor.setParameterById ("midiMode", 0.0f);  // Chord: the export-style follow plays
            live.processor.setFollowPlayHead (true);

            const auto bps = live.beatsPerSample();
            const auto target = dravo::startTarget (16.0, true, live.starter().getStartCost(), l.rate, l.block, bps);
            live.render ((int) (0.15 * l.rate));

            EXPECT_LE (std::abs (live.firstSound() - (target - 16.0) / bps), 1.0);

            const auto spacing = clickSpacing (l.rate);
            const auto firstClick = (int) std::ceil ((target - 16.0) / bps / spacing + 0.2) * spacing; // past the 3 ms fade
            for (int k = 0; k < 3; ++k)
                EXPECT_LE (std::abs (live.clickNear (firstClick + k * spacing) - (firstClick + k * spacing)), 1) << k;

            EXPECT_EQ (live.allocations, 0u);
        }
}

// PLAY: the free position waits at beat 0 and the loop starts from its first sample in the
// block after the priming, engine B (BYPASS on) in step with engine A.
TEST (Starter, AFreeStartLandsOnBeatZero)
{
    for (const auto& l : landings)
        for (const bool compare : { false, true })
        {
            SCOPED_TRACE (juce::String (l.rate) + " Hz, block " + juce::String (l.block) + (compare ? ", BYPASS" : ""));
            LiveProcessor live (l.rate, l.block, compare);
            live.processor.setPreviewPlaying (true);
            live.render ((int) (0.15 * l.rate));

            // The request's block, then the landing one: its first sample is the fade-in's 0.
            EXPECT_EQ (live.firstSound(), l.block + 1);
            const auto spacing = clickSpacing (l.rate);
            for (int k = 1; k <= 3; ++k)
                EXPECT_LE (std::abs (live.clickNear (l.block + k * spacing) - (l.block + k * spacing)), 1) << k;

            EXPECT_EQ (live.allocations, 0u);
        }
}

// While nothing is asked the start-up thread sleeps, in Chord mode too (where a chord may ask
// at any moment): with its idle check an hour long it does not look at all, and a chord's
// request wakes it at once: the start is primed and lands.
TEST (Starter, SleepsUntilAStartIsAskedFor)
{
    LiveProcessor live (48000.0, 512);
    live.processor.setParameterById ("midiMode", 0.0f);
    auto& starter = live.starter();

    // The hour-long check is in force once the thread has looked again.
    starter.setIdleCheckMs (3600000);
    const auto first = starter.getIdleLooks();
    ASSERT_TRUE (dravo::test::waitUntil ([&] { return starter.getIdleLooks() > first; }));

    // Meanwhile another processor's start-up thread, with the usual check, looks three times.
    {
        LiveProcessor other (48000.0, 512);
        const auto looks = starter.getIdleLooks();
        const auto otherLooks = other.starter().getIdleLooks();
        ASSERT_TRUE (dravo::test::waitUntil ([&] { return other.starter().getIdleLooks() >= otherLooks + 3; }));
        EXPECT_EQ (starter.getIdleLooks(), looks);
    }

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer chord;
    for (const auto note : { 60, 64, 67 })
        chord.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
    live.processor.processBlock (buffer, chord);

    // Where it lands depends on what its priming cost, which a sanitizer build on a busy machine
    // makes long: the host plays on until it does.
    EXPECT_TRUE (waitWhilePriming (starter));
    EXPECT_TRUE (dravo::test::waitUntil ([&]
    {
        live.render (4800);
        return live.firstSound() >= 0;
    }, primingTimeoutMs));
}

// Hosts re-prepare and destroy processors at any moment: with a start being primed, the
// destructor stops the thread, which ends by itself (not by force after its limit), and no
// reference to the loop is left.
TEST (Starter, ProcessorsComeAndGoWhileStartsArePrimed)
{
    const auto loop = clickLoop (48000.0);

    for (int round = 0; round < 12; ++round)
    {
        auto processor = std::make_unique<DravoProcessor> (false);
        processor->prepareToPlay (48000.0, 512);
        processor->installLoop (loop, false);
        processor->setPreviewPlaying (true);

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        for (int i = 0; i <= round % 3; ++i)
            processor->processBlock (buffer, midi);
        if (round % 2 == 1)
            processor->prepareToPlay (44100.0 + round, 256 + round);

        std::atomic<bool> endedByItself { false };
        processor->getStarter()->onThreadEnd = [&] { endedByItself = true; };
        processor.reset();
        EXPECT_TRUE (endedByItself) << "the start-up thread was stopped by force";
        EXPECT_EQ (loop->getReferenceCount(), 1);
    }
}

// prepareToPlay while a start is being primed waits for the priming, then forgets the start:
// its loop references are dropped, and the next start is asked for afresh.
TEST (Starter, PrepareWaitsForAPrimingAndForgetsTheStart)
{
    LiveProcessor live (48000.0, 512);
    std::atomic<bool> priming { false }, released { false };
    juce::WaitableEvent mayGoOn;
    live.starter().onPriming = [&]
    {
        priming = true;
        mayGoOn.wait (primingTimeoutMs);
    };

    const auto references = live.loop->getReferenceCount();
    live.processor.setPreviewPlaying (true);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    live.processor.processBlock (buffer, midi);

    // The priming goes on once this thread has gone to sleep a few times since it began: inside
    // prepare, waiting for it (or, had prepare not waited, after its checks below).
    const auto testThread = dravo::test::ThreadWakeups::currentThreadId();
    const auto sleeps = [testThread] { return dravo::test::ThreadWakeups::take().at (testThread).voluntary; };
    std::thread releaser ([&]
    {
        while (! priming)
            std::this_thread::yield();
        const auto sleptBefore = sleeps();
        dravo::test::waitUntil ([&] { return sleeps() >= sleptBefore + 3; });
        released = true;
        mayGoOn.signal();
    });

    live.processor.prepareToPlay (48000.0, 512);
    EXPECT_TRUE (released.load());
    releaser.join();
    live.starter().onPriming = nullptr;

    EXPECT_FALSE (live.starter().isPriming());
    EXPECT_EQ (live.loop->getReferenceCount(), references);

    // Asked afresh: the first block that has the loops again (prepare dropped them; a block
    // takes them with one try of their lock, which another thread may hold just then) asks and
    // is silent, the next one lands.
    const auto dropped = DravoProcessor::TestSeam::audioLoopEpoch (live.processor);
    ASSERT_TRUE (dravo::test::waitUntil ([&]
    {
        live.render (512);
        return DravoProcessor::TestSeam::audioLoopEpoch (live.processor) != dropped;
    }));
    const auto asked = (int) live.out.size();
    EXPECT_EQ (live.firstSound(), -1);
    live.render (4096);
    EXPECT_EQ (live.firstSound(), asked + 1);
}

// A host that says nonsense (positions and tempi that are not numbers, or absurd) while starts
// are asked for: nothing stalls, nothing but numbers comes out, and once the host makes sense
// a start lands.
TEST (Starter, NonsenseFromTheHostNeverStallsAStart)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();
    const std::pair<double, double> nonsense[] = { { nan, 120.0 }, { inf, 120.0 }, { -inf, 120.0 }, { 1.0e300, 120.0 },
                                                   { -1.0e300, 120.0 }, { 16.0, nan }, { 16.0, inf }, { 16.0, -5.0 },
                                                   { 16.0, 1.0e9 }, { 1.0e18, 1.0e-9 } };

    LiveProcessor live (48000.0, 256, true);
    live.processor.setParameterById ("midiMode", 0.0f);
    live.processor.setFollowPlayHead (true);

    for (int round = 0; round < 2; ++round)
        for (const auto& [ppq, bpm] : nonsense)
        {
            live.head.ppq = ppq;
            live.head.bpm = bpm;
            live.processor.setPreviewPlaying (round == 1);
            live.render (4 * 256);
        }

    for (const auto v : live.out)
        ASSERT_TRUE (std::isfinite (v));

    live.head.ppq = 8.0;
    live.head.bpm = 120.0;
    live.processor.setPreviewPlaying (false);
    live.out.clear();
    live.render (12000);
    EXPECT_GE (live.firstSound(), 0);
}

TEST (Starter, ScanPositionWrapsIntoTheArrangedLoop)
{
    dravo::test::ProcessorWithLoop p;
    p.processor.setScanPosition (-1.0);
    EXPECT_EQ (p.processor.getScanPosition(), -1.0);  // no loop: as given

    p.installDrumLoop (120.0, 8);
    ASSERT_EQ (p.processor.getArrangedLoop()->analysis.beats, 8.0);
    const std::pair<double, double> cases[] = { { -1.0, 7.0 }, { 17.5, 1.5 }, { 3.25, 3.25 },
                                                { std::numeric_limits<double>::quiet_NaN(), 0.0 },
                                                { std::numeric_limits<double>::infinity(), 0.0 } };
    for (const auto& [given, stored] : cases)
    {
        p.processor.setScanPosition (given);
        EXPECT_EQ (p.processor.getScanPosition(), stored) << given;
    }
}
