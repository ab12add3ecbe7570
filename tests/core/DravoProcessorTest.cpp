/*
 * Drives DravoProcessor as a host would: it asks for its fixed answers and bus layouts, prepares
 * it, sends it blocks and lets it go. The constructor's flag is true for an offline instance and
 * false for an interactive one, and the thread tests rest on that difference. They read thread
 * names from /proc and compare counts with a baseline taken at the start, as the test process may
 * hold other threads of the same name. The last test changes a process-wide folder override and
 * has to put it back.
 */
#include "core/DravoProcessor.h"
#include "base/Platform.h"
#include "support/AllocationCounter.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace
{
// Names of this process's threads, as the kernel reports them.
juce::StringArray threadNames()
{
    juce::StringArray names;
    // Each folder here is one thread of the process. The kernel ends the name with a newline,
    // hence the trim, and keeps at most 15 characters, which the names looked for here fit. A
    // thread that ends between listing and reading gives an empty name.
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*",
                                                            juce::File::findDirectories))
        names.add (entry.getFile().getChildFile ("comm").loadFileAsString().trim());
    return names;
}

int countOf (const juce::StringArray& names, const juce::String& name)
{
    return (int) std::count (names.begin(), names.end(), name);
}

// A new thread names itself once it runs, and a stopped one leaves the process a moment after
// its stop returns (the framework detaches its threads): wait for the count rather than race it.
juce::StringArray settledNames (const juce::String& name, int expected)
{
    // Waits at most 500 * 10 ms, about 5 seconds. On a timeout it still returns the current names,
    // so the caller's own check fails and shows the count.
    for (int tries = 0; tries < 500 && countOf (threadNames(), name) != expected; ++tries)
        juce::Thread::sleep (10);
    return threadNames();
}

// Sends blocks of random length, at most maxBlock, and checks that every output sample is finite.
// The buffer is not cleared beforehand, so the processor has to overwrite what is in it. A failed
// ASSERT ends this helper only, not the test that called it.
void processBlocks (DravoProcessor& processor, int numChannels, int maxBlock, int numBlocks)
{
    juce::AudioBuffer<float> buffer (numChannels, maxBlock);
    juce::MidiBuffer midi;
    juce::Random random (42);

    for (int i = 0; i < numBlocks; ++i)
    {
        // nextInt gives 0 to maxBlock - 1, so the length is never 0 and a maxBlock of 1 always
        // gives 1.
        const auto n = 1 + random.nextInt (maxBlock);
        // The view shares the buffer's memory, so the length can change with each block without a
        // new allocation.
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), numChannels, n);
        midi.clear();
        // Blocks 0, 3, 6 and 9 bring notes 57, 60, 63 and 66, then the row repeats. No note-off is
        // ever sent, so the keys stay down.
        if (i % 3 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 57 + i % 12, 0.9f), random.nextInt (n));
        processor.processBlock (view, midi);

        for (int ch = 0; ch < numChannels; ++ch)
            for (int s = 0; s < n; ++s)
                ASSERT_TRUE (std::isfinite (view.getSample (ch, s)));
    }
}
} // namespace

TEST (DravoProcessorAnswers, FixedAnswersToTheHost)
{
    DravoProcessor processor (true);
    EXPECT_EQ (processor.getName(), "Karvele");
    EXPECT_EQ (processor.getTailLengthSeconds(), 12.0);
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_TRUE (processor.hasEditor());
    // Compares pointers: the host must get the very parameter object registered under "bypass",
    // not another with the same value.
    EXPECT_EQ (processor.getBypassParameter(), processor.getHostParameters().getParameter ("bypass"));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 0);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_GE (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
}

TEST (DravoProcessorAnswers, BusLayouts)
{
    DravoProcessor processor (true);
    using Set = juce::AudioChannelSet;

    // An enabled input is refused even where it matches the output; without one, only mono and
    // stereo outputs pass.
    struct Case { Set input, output; bool supported; };
    const Case cases[] = {
        { Set::disabled(), Set::stereo(), true },
        { Set::disabled(), Set::mono(), true },
        { Set::disabled(), Set::create5point1(), false },
        { Set::disabled(), Set::disabled(), false },
        { Set::stereo(), Set::stereo(), false },
        { Set::mono(), Set::mono(), false },
    };

    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.input);
        layout.outputBuses.add (c.output);
        EXPECT_EQ (processor.isBusesLayoutSupported (layout), c.supported)
            << c.input.getDescription() << " -> " << c.output.getDescription();
    }
}

TEST (DravoProcessorLifecycle, PreparesAndProcessesAtEveryRateAndBlockSize)
{
    const double rates[] = { 44100.0, 48000.0, 96000.0, 192000.0, 8000.0 };
    const int blocks[] = { 1, 17, 511, 4096 };

    for (const auto offline : { true, false })
        for (const auto rate : rates)
            for (const auto block : blocks)
            {
                SCOPED_TRACE (juce::String (rate) + " Hz, block " + juce::String (block)
                              + (offline ? ", offline" : ", interactive"));
                auto processor = std::make_unique<DravoProcessor> (offline);
                processor->prepareToPlay (rate, block);
                processBlocks (*processor, 2, block, 8);
                processor->releaseResources();
                // Goes to half the rate and a larger block, for instance from 8000 Hz and 1 sample
                // to 4000 Hz and 4, so sizes kept from the first prepare would be too small.
                processor->prepareToPlay (rate * 0.5, block + 3); // hosts re-prepare without release
                processBlocks (*processor, 2, block + 3, 4);
                processor->releaseResources();
            }
}

TEST (DravoProcessorLifecycle, MonoOutputWorks)
{
    DravoProcessor processor (true);
    juce::AudioProcessor::BusesLayout mono;
    mono.outputBuses.add (juce::AudioChannelSet::mono());
    ASSERT_TRUE (processor.setBusesLayout (mono));
    processor.prepareToPlay (44100.0, 256);
    processBlocks (processor, 1, 256, 16);
}

TEST (DravoProcessorLifecycle, ThreadsBelongToTheInteractiveInstanceOnlyAndStopWithIt)
{
    const auto before = threadNames();

    {
        DravoProcessor offline (true);
        offline.prepareToPlay (48000.0, 512);
        const auto names = threadNames();
        EXPECT_EQ (countOf (names, "Karvele start"), countOf (before, "Karvele start"));
        EXPECT_EQ (countOf (names, "Dravo keys"), countOf (before, "Dravo keys"));
    }

    // Five rounds, so that a thread left behind by one would show in the counts of the next.
    for (int round = 0; round < 5; ++round)
    {
        auto processor = std::make_unique<DravoProcessor> (false);
        EXPECT_EQ (countOf (settledNames ("Karvele start", countOf (before, "Karvele start") + 1), "Karvele start"),
                   countOf (before, "Karvele start") + 1);
        // The constructor starts only the start-up thread; the keys thread comes with the first
        // prepareToPlay.
        EXPECT_EQ (countOf (threadNames(), "Dravo keys"), countOf (before, "Dravo keys"));

        processor->prepareToPlay (48000.0, 512);
        processor->prepareToPlay (96000.0, 256); // a second prepare starts no second renderer
        EXPECT_EQ (countOf (settledNames ("Dravo keys", countOf (before, "Dravo keys") + 1), "Dravo keys"),
                   countOf (before, "Dravo keys") + 1);

        // There is no releaseResources before this, so the destructor alone has to stop the
        // threads.
        processor.reset();
        for (const auto* name : { "Karvele start", "Dravo keys", "Pool" })
            EXPECT_EQ (countOf (settledNames (name, countOf (before, name)), name), countOf (before, name)) << name;
    }
}

// An idle pool thread wakes twice a second, so the pools (the read pool names its thread "Dravo
// loads" once a job runs there) have a thread only while they have work: a load makes the read
// pool's and, for its failure's install, the job pool's; the first timer tick after the jobs
// lets them go.
TEST (DravoProcessorLifecycle, PoolThreadsExistOnlyWhileThereIsWork)
{
    // Both names are counted in one reading, so a pool thread that takes its new name meanwhile is
    // neither missed nor counted twice.
    const auto count = [] { const auto names = threadNames(); return countOf (names, "Pool") + countOf (names, "Dravo loads"); };
    const auto poolThreads = [&count] (int expected)
    {
        for (int tries = 0; tries < 500 && count() != expected; ++tries)
            juce::Thread::sleep (10);

        return count();
    };
    const auto before = count();

    DravoProcessor processor (false);
    processor.prepareToPlay (48000.0, 512);
    // The test calls the timer's tick itself, which fixes the moment at which idle pools are let
    // go.
    processor.timerCallback();
    EXPECT_EQ (poolThreads (before), before);

    // A load that fails fast: the file is not there.
    processor.loadLoopFile (juce::File::getSpecialLocation (juce::File::tempDirectory)
                                .getChildFile ("dravo-" + juce::Uuid().toDashedString() + ".wav"), false);
    // The file name holds a fresh UUID, so the load is sure to fail; the status text then shows
    // that the failure was reported.
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    EXPECT_TRUE (processor.getStatusText().isNotEmpty());
    // One thread from each pool, still there although the jobs are done, because no tick has come
    // since.
    EXPECT_EQ (poolThreads (before + 2), before + 2);

    processor.timerCallback();
    EXPECT_EQ (poolThreads (before), before);
}

TEST (DravoProcessorLifecycle, ProcessingAllocatesNothingAfterPrepare)
{
    DravoProcessor processor (true);
    processor.prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    midi.ensureSize (256);
    midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.5f), 3);

    // Created after all the set-up, so only the processing counts. There is no warm-up block:
    // whatever the first one needs must already exist after prepare.
    dravo::test::AllocationCounter allocations;
    for (int i = 0; i < 32; ++i)
        processor.processBlock (buffer, midi);
    EXPECT_EQ (allocations.count(), 0u);
}

TEST (DravoProcessorPresetsFolder, LivesUnderTheMusicFolderOrElseTheHomeFolder)
{
    const auto music = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("dravo-music");
    dravo::Platform::setMusicFolderOverride (music);
    EXPECT_EQ (DravoProcessor (true).getPresetsFolder(), music.getChildFile ("Dravo DSP/Karvele/Presets"));

    // No Music folder must never put presets at the filesystem root.
    dravo::Platform::setMusicFolderOverride (juce::File());
    // An empty File as the override stands for a system without a Music folder, unlike clearing
    // the override, which brings back the real one.
    const auto fallback = DravoProcessor (true).getPresetsFolder();
    EXPECT_TRUE (fallback.getFullPathName().endsWith ("Dravo DSP/Karvele/Presets"));
    // Three steps up from Presets pass Karvele and Dravo DSP and reach the base folder. For
    // "/Dravo DSP/Karvele/Presets" that would be "/", the case ruled out here.
    EXPECT_FALSE (fallback.getParentDirectory().getParentDirectory().getParentDirectory().isRoot());
    EXPECT_TRUE (fallback.isAChildOf (juce::File::getSpecialLocation (juce::File::userHomeDirectory))
                 || fallback.isAChildOf (juce::File::getSpecialLocation (juce::File::tempDirectory)));

    // Without this, later tests in the same process would still see the override. The checks above
    // are EXPECTs, so a failed one does not skip it.
    dravo::Platform::clearMusicFolderOverride();
    EXPECT_EQ (DravoProcessor (true).getPresetsFolder(),
               juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Dravo DSP/Karvele/Presets"));
}
