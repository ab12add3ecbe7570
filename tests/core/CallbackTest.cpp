#include "core/DravoProcessor.h"
#include "core/StoredLoopGain.h"
#include "core/FactoryPreset.h"
#include "support/AllocationCounter.h"
#include "support/LockCounter.h"
#include "support/StreamKeys.h"
#include "support/TestLoop.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace
{
using dravo::test::TestPlayHead;

dravo::Loop::Ptr makeLoop (double rate, int seconds = 2)
{
    return dravo::test::TestLoop (rate).samples ((int) rate * seconds).sine (0.03, 0.4f)
        .tempo (120.0, 4.0 * seconds / 2.0).withFileAudio().build();
}

/** The arranged loop with two slices, POST lists and a field point per slice. */
dravo::Loop::Ptr arrangedWithEverything (const dravo::Loop& source)
{
    dravo::Loop::Ptr arranged = new dravo::Loop (source);
    const auto half = arranged->getNumSamples() / 2;
    arranged->slices.starts = { 0, half };
    arranged->slices.sources = { 0, 1 };
    arranged->postRolls = { { { 0, 2000, 0 }, { 2000, 4000, 500 } }, { { 0, half, 0 } } };
    arranged->fieldPoints = { { 0.2f, 0.3f }, { -1.0f, -1.0f } };
    return arranged;
}

struct CallbackFixture
{
    explicit CallbackFixture (double rate = 48000.0, int maxBlock = 2048)
        : sampleRate (rate)
    {
        processor.prepareToPlay (rate, maxBlock);
    }

    void playLoopWithEverythingOn()
    {
        auto loop = makeLoop (sampleRate);
        processor.installLoop (loop, false);
        processor.installArrangement (arrangedWithEverything (*loop), processor.gatherArrangeSettings(), loop);

        const std::pair<const char*, float> values[] = {
            { "bloomAmt", 0.6f }, { "lowCut", 200.0f }, { "highCut", 8000.0f }, { "mix", 0.8f }, { "output", 3.0f },
            { "heatAmt", 0.5f }, { "liftAmt", 0.5f }, { "irisAmt", 0.5f }, { "flickerAmt", 0.5f }, { "trailsAmt", 0.5f },
            { "hazeAmt", 0.5f }, { "bloomMoShape", 1.0f }, { "bloomMoDepth", 0.5f }, { "heatMoShape", 3.0f },
            { "heatMoDepth", 0.7f }, { "irisMoShape", 9.0f }, { "irisMoDepth", 0.4f }, { "fieldRate", 2.0f },
            { "fieldSize", 0.6f }, { "fieldDepth", 0.8f }, { "midiMode", 1.0f }, { "tune", 0.5f },
        };
        for (const auto& [id, value] : values)
            processor.setParameterById (id, value);

        processor.setBypassCompare (true);
        processor.setPreviewPlaying (true);
        processor.setPlayHead (&head);
    }

    /** Renders `total` samples in host blocks of `blockSize` and returns channel 0 and 1;
        with countAllocations, also counts the allocations and locks the blocks make. */
    std::vector<float> render (int total, int blockSize, int channels = 2, bool countAllocations = false,
                               std::size_t* allocations = nullptr, std::size_t* locks = nullptr)
    {
        juce::AudioBuffer<float> buffer (channels, blockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        std::vector<float> out;
        out.reserve ((size_t) total * 2);

        std::unique_ptr<dravo::test::AllocationCounter> counter;
        std::unique_ptr<dravo::test::LockCounter> lockCounter;
        if (countAllocations)
        {
            lockCounter = std::make_unique<dravo::test::LockCounter>();   // made before allocations count
            counter = std::make_unique<dravo::test::AllocationCounter>();
        }

        for (int done = 0; done < total;)
        {
            const auto n = std::min (blockSize, total - done);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, n);
            view.clear();
            midi.clear();
            dravo::test::addStreamKeys (midi, done, n, 1500, 3000, 4000, 5000);

            processor.processBlock (view, midi);
            head.advance (n, sampleRate);

            if (midi.getNumEvents() != 0)
                ADD_FAILURE() << "MIDI left in the buffer";

            for (int i = 0; i < n; ++i)
                for (int ch = 0; ch < std::min (2, channels); ++ch)
                {
                    const auto v = view.getSample (ch, i);
                    if (! std::isfinite (v))
                    {
                        ADD_FAILURE() << "not finite at " << done + i;
                        return out;
                    }
                    out.push_back (v);
                }
            done += n;
        }

        if (counter != nullptr && allocations != nullptr)
            *allocations = counter->count();
        if (lockCounter != nullptr && locks != nullptr)
            *locks = lockCounter->count();
        return out;
    }

    double sampleRate;
    TestPlayHead head;
    DravoProcessor processor { true };
};
} // namespace

TEST (Callback, AllocatesAndLocksNothingWithALoopPlayingAndEveryStageActive)
{
    for (const auto blockSize : { 1, 7, 64, 512, 2048 })
    {
        SCOPED_TRACE ("block " + juce::String (blockSize));
        CallbackFixture f;
        f.playLoopWithEverythingOn();

        std::size_t allocations = 1, locks = 1;
        f.render (blockSize == 1 ? 3000 : 24000, blockSize, 2, true, &allocations, &locks);
        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (locks, 0u);
        EXPECT_TRUE (f.processor.isSounding());
    }
}

// A VST3 host delivers a program change inside process, so the wrapper chooses the program on
// the audio thread, between blocks. Twelve such choices allocate, lock and wait for nothing
// there; each is read back at once, and the next timer tick applies the last one.
TEST (Callback, ProgramsChosenInsideABlockAllocateAndLockNothing)
{
    CallbackFixture f;
    f.playLoopWithEverythingOn();

    std::size_t allocations = 1, locks = 1;
    std::vector<int> chosen, readBack;
    for (int i = 0; i < 12; ++i)
        chosen.push_back (1 + 5 * i);

    // A host that chooses a program as it starts each block, from the block's play head.
    struct ChoosingPlayHead : juce::AudioPlayHead
    {
        ChoosingPlayHead (DravoProcessor& p, juce::AudioPlayHead& i, const std::vector<int>& c, std::vector<int>& r)
            : processor (p), inner (i), chosen (c), readBack (r) {}

        juce::Optional<PositionInfo> getPosition() const override
        {
            if (next < chosen.size())
            {
                processor.setCurrentProgram (chosen[next++]);
                readBack.push_back (processor.getCurrentProgram());
            }

            return inner.getPosition();
        }

        DravoProcessor& processor;
        juce::AudioPlayHead& inner;
        const std::vector<int>& chosen;
        std::vector<int>& readBack;
        mutable std::size_t next = 0;
    } head { f.processor, f.head, chosen, readBack };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        readBack.reserve (chosen.size());
        f.processor.processBlock (buffer, midi);
        f.processor.setPlayHead (&head);

        const dravo::test::AllocationCounter allocationCounter;
        const dravo::test::LockCounter lockCounter;

        for (size_t block = 0; block < chosen.size(); ++block)
        {
            buffer.clear();
            f.processor.processBlock (buffer, midi);
        }

        allocations = allocationCounter.count();
        locks = lockCounter.count();
    });
    audio.join();
    f.processor.setPlayHead (&f.head);

    EXPECT_EQ (allocations, 0u);
    EXPECT_EQ (locks, 0u);
    EXPECT_EQ (readBack, chosen);

    EXPECT_EQ (f.processor.getPresetName(), "Init");
    f.processor.timerCallback();
    EXPECT_EQ (f.processor.getPresetName(), dravo::getFactoryPresets()[(size_t) chosen.back()].name);
    EXPECT_EQ (f.processor.getCurrentProgram(), chosen.back());
}

TEST (Callback, OutputDoesNotDependOnTheHostBlockSize)
{
    std::vector<std::vector<float>> results;
    for (const auto blockSize : { 512, 1, 64, 2048, 300 })
    {
        CallbackFixture f;
        f.playLoopWithEverythingOn();
        f.head.playing = false; // the free position, so every run starts at beat 0
        results.push_back (f.render (8192, blockSize));
    }

    for (size_t r = 1; r < results.size(); ++r)
    {
        ASSERT_EQ (results[r].size(), results[0].size());
        for (size_t i = 0; i < results[0].size(); ++i)
            ASSERT_NEAR (results[r][i], results[0][i], 1e-5f) << "run " << r << " sample " << i / 2;
    }
}

TEST (Callback, PublishesTheTransportItPlays)
{
    const auto bps = 120.0 / (48000.0 * 60.0);

    CallbackFixture f;
    f.processor.installLoop (makeLoop (48000.0), false);

    // No play head: the last tempo stays, the host counts as stopped, nothing plays.
    f.render (512, 512);
    EXPECT_FALSE (f.processor.isHostTempoKnown());
    EXPECT_EQ (f.processor.getSongBpm(), 120.0);
    EXPECT_FALSE (f.processor.isSounding());
    EXPECT_EQ (f.processor.getPlayPosition(), -1.0);

    // PLAY starts the free position at beat 0 and moves it by the block, whatever the host says.
    f.processor.setPreviewPlaying (true);
    f.render (512, 512);
    EXPECT_EQ (f.processor.getCurrentBeat(), 0.0);
    EXPECT_TRUE (f.processor.isSounding());
    f.render (512, 512);
    EXPECT_NEAR (f.processor.getCurrentBeat(), 512 * bps, 1e-12);

    f.processor.setPlayHead (&f.head);
    f.head.bpm = 90.0;
    f.head.ppq = 64.0;
    f.render (512, 512);
    EXPECT_TRUE (f.processor.isHostTempoKnown());
    EXPECT_EQ (f.processor.getSongBpm(), 90.0);
    EXPECT_NEAR (f.processor.getCurrentBeat(), 1024 * bps, 1e-12);

    // Switching PLAY off and on restarts at beat 0.
    f.processor.setPreviewPlaying (false);
    f.render (512, 512);
    EXPECT_FALSE (f.processor.isSounding());
    f.processor.setPreviewPlaying (true);
    f.render (512, 512);
    EXPECT_EQ (f.processor.getCurrentBeat(), 0.0);

    // The export follows the play head's position (in Chord mode, as the export sets it).
    f.processor.setPreviewPlaying (false);
    f.processor.setParameterById ("midiMode", 0.0f);
    f.processor.setFollowPlayHead (true);
    f.head.ppq = 32.0;
    f.render (512, 512);
    EXPECT_EQ (f.processor.getCurrentBeat(), 32.0);
    EXPECT_TRUE (f.processor.isSounding());

    // A tempo-less host leaves the last tempo in force.
    f.head.bpm = 0.0;
    f.render (512, 512);
    EXPECT_FALSE (f.processor.isHostTempoKnown());
    EXPECT_EQ (f.processor.getSongBpm(), 90.0);
}

TEST (Callback, AStartIsTunedFromItsFirstAudibleSample)
{
    // The test loop's tone (229 Hz, near A#3) is off the default key, so Filter at tune 1 cuts
    // it by 40 dB. The priming starts the tuner wet: the cut holds from the start, where a
    // tuner starting cold would pass its first hop + N samples untouched.
    const auto startLevel = [] (float tune)
    {
        CallbackFixture f;
        f.processor.installLoop (makeLoop (48000.0), false);
        f.processor.setParameterById ("tuneMode", 2.0f);
        f.processor.setParameterById ("tune", tune);
        f.processor.setPreviewPlaying (true);
        const auto out = f.render (4096, 512);

        double sum = 0.0;
        for (size_t i = 2 * 256; i < out.size(); ++i) // past the start's 3 ms fade-in
            sum += (double) out[i] * out[i];
        return std::sqrt (sum / (double) (out.size() - 2 * 256));
    };

    const auto untuned = startLevel (0.0f);
    EXPECT_GT (untuned, 0.1);
    EXPECT_LT (startLevel (1.0f), 0.05 * untuned);
}

TEST (Callback, ALoopAtAnotherRateIsNotPlayed)
{
    CallbackFixture f;
    f.processor.installLoop (makeLoop (44100.0), false);
    f.processor.setPreviewPlaying (true);
    f.render (1024, 512);
    EXPECT_FALSE (f.processor.isSounding());
    EXPECT_EQ (f.processor.getPlayPosition(), -1.0);
}

TEST (Callback, ChannelsBeyondTwoAreSilencedAndMonoWorks)
{
    CallbackFixture f;
    f.playLoopWithEverythingOn();

    juce::AudioBuffer<float> four (4, 300);
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (four.getWritePointer (ch), 1.0f, 300);
    juce::MidiBuffer midi;
    f.processor.processBlock (four, midi);
    for (int ch = 2; ch < 4; ++ch)
        EXPECT_EQ (four.getMagnitude (ch, 0, 300), 0.0f) << ch;

    f.render (4000, 333, 1);
}

TEST (Callback, EveryRateAndBlockSizeWithAndWithoutAHost)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0, 192000.0 })
        for (const auto hostPresent : { false, true })
        {
            SCOPED_TRACE (juce::String (rate) + (hostPresent ? " with host" : " without host"));
            CallbackFixture f (rate, 8192);
            f.playLoopWithEverythingOn();
            f.head.present = hostPresent;
            f.processor.setFollowPlayHead (true);

            for (const auto blockSize : { 1, 129, 8192 })
                f.render (blockSize == 1 ? 600 : 8192, blockSize, blockSize == 129 ? 1 : 2);
            EXPECT_TRUE (f.processor.isSounding());
        }
}

TEST (Callback, BypassedCallsKeepTheChainRunning)
{
    CallbackFixture f;
    f.playLoopWithEverythingOn();
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    dravo::test::AllocationCounter allocations;
    for (int i = 0; i < 8; ++i)
        f.processor.processBlockBypassed (buffer, midi);
    EXPECT_EQ (allocations.count(), 0u);
    EXPECT_EQ (buffer.getMagnitude (0, 512), 0.0f);
    EXPECT_NEAR (f.processor.getCurrentBeat(), 7 * 512 * 128.0 / (48000.0 * 60.0), 1e-9);
}

// Bloom stops two seconds after its amount returns to 0 and starts afresh when it comes back;
// where its frames then fall does not depend on the host's blocks. (The loop pauses while Bloom
// rings out: how long the ring-out lasts is counted in chunks, and a tail of a loop still
// playing would reach the level match a chunk longer or shorter.)
TEST (Callback, BloomRestartsTheSameWhateverTheHostBlockSize)
{
    constexpr double rate = 8000.0; // a short ring-out keeps the one-sample blocks quick
    struct Part
    {
        float amount;
        bool playing;
        int samples;
    };
    const Part parts[] = { { 1.0f, true, 4096 }, { 0.0f, false, 20480 }, { 1.0f, true, 8192 } };
    std::vector<std::vector<float>> results;

    for (const auto blockSize : { 512, 64, 1 })
    {
        CallbackFixture f (rate);
        f.processor.installLoop (makeLoop (rate), false);
        f.processor.setParameterById ("midiMode", 1.0f); // the keys leave the key alone
        f.processor.setParameterById ("blur", 0.0f);     // Bloom falls silent with its input

        std::vector<float> out;
        for (const auto& part : parts)
        {
            f.processor.setParameterById ("bloomAmt", part.amount);
            f.processor.setPreviewPlaying (part.playing);
            const auto rendered = f.render (part.samples, blockSize);
            out.insert (out.end(), rendered.begin(), rendered.end());
        }
        results.push_back (std::move (out));
    }

    for (size_t r = 1; r < results.size(); ++r)
    {
        ASSERT_EQ (results[r].size(), results[0].size());
        for (size_t i = 0; i < results[0].size(); ++i)
            ASSERT_NEAR (results[r][i], results[0][i], 1e-5f) << "run " << r << " sample " << i / 2;
    }
}

// A start while Bloom still rings out primes it with the start's own audio, so Bloom sounds
// from the first audible sample instead of building up over its first frames.
TEST (Callback, APrimedStartSoundsBloomFromItsFirstAudibleSample)
{
    // Without blur Bloom falls silent two frame lengths after its input does, so what it plays
    // at the second start comes from the priming alone.
    CallbackFixture f;
    f.processor.setParameterById ("bloomAmt", 1.0f);
    f.processor.setParameterById ("blur", 0.0f);
    f.processor.prepareToPlay (48000.0, 2048); // the amount starts at 1: only Bloom is heard
    f.processor.installLoop (makeLoop (48000.0), false);

    auto energy = [] (const std::vector<float>& x, int from, int to)
    {
        double sum = 0.0;
        for (auto i = (size_t) (2 * from); i < (size_t) (2 * to); ++i)
            sum += (double) x[i] * x[i];
        return sum / (to - from);
    };

    f.processor.setPreviewPlaying (true);
    const auto unprimed = f.render (8192, 512);
    f.processor.setPreviewPlaying (false);
    // Bloom's input ends a tuner latency (4096) after the stop, Bloom two frame lengths later.
    const auto stopped = f.render (4 * 4096, 512);
    f.processor.setPreviewPlaying (true);
    const auto primed = f.render (8192, 512);

    // The first sample is the fade-in's 0; the first 10 ms after it against 10 ms later on.
    const auto steady = energy (primed, 4096, 4576);
    ASSERT_GT (steady, 1.0e-4);
    EXPECT_LT (energy (stopped, 3 * 4096, 4 * 4096), 1.0e-12); // the tuner's resynthesis leaves rounding only
    EXPECT_GT (std::abs (primed[2]) + std::abs (primed[3]), 0.0f);
    EXPECT_GT (energy (primed, 1, 481), 0.1 * steady);
    EXPECT_LT (energy (unprimed, 1, 481), 0.01 * steady);
}

TEST (StoredLoopGain, OnlyPlausibleGainsAreUndone)
{
    struct Case { float gain, trusted; };
    for (const auto& c : { Case { 0.5f, 0.5f }, Case { 1.0f, 1.0f }, Case { 1.0e-3f, 1.0e-3f }, Case { 1.0e-4f, 1.0f },
                           Case { 1.0e-40f, 1.0f }, Case { 0.0f, 1.0f }, Case { -0.5f, 1.0f }, Case { 2.0f, 1.0f },
                           Case { std::numeric_limits<float>::quiet_NaN(), 1.0f },
                           Case { std::numeric_limits<float>::infinity(), 1.0f } })
        EXPECT_EQ (dravo::trustedLoopGain (c.gain), c.trusted) << c.gain;
}
