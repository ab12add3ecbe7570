#include "core/ArrangementFixtures.h"
#include "core/DravoProcessor.h"
#include "core/StalledReads.h"
#include "base/DecodeThreads.h"
#include "base/Platform.h"
#include "loop/HostileFileFixtures.h"
#include "loop/LoopFileFixtures.h"
#include "loop/LoopFixtures.h"
#include "support/StalledOpens.h"
#include "support/FileLease.h"
#include "support/NamedPipe.h"
#include "support/ProcessorStates.h"
#include "support/ProcessorTestSeam.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

namespace
{
std::atomic<juce::uint32> fakeNow { 1000 };
juce::uint32 fakeClock() { return fakeNow.load(); }

struct LoopHandOverTest : ::testing::Test
{
    LoopHandOverTest()
    {
        dravo::Platform::setMillisecondClock (&fakeClock);
        processor.prepareToPlay (48000.0, 512);
        processor.setParameterById ("slices", 0.0f); // unsliced and unedited: a loop arranges to itself
    }

    ~LoopHandOverTest() override { dravo::Platform::setMillisecondClock (nullptr); }

    juce::File writeLoop (const juce::String& name, double rate = 48000.0, int seconds = 2)
    {
        juce::WavAudioFormat wav;
        const auto file = temp.file (name);
        EXPECT_TRUE (dravo::test::writeAudioFile (wav, file, dravo::test::makeSine (2, (int) rate * seconds, rate, 220.0, 0.5f),
                                                  rate, 24));
        return file;
    }

    void load (const juce::File& file, bool keep = false)
    {
        processor.loadLoopFile (file, keep);
        ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    }

    dravo::test::TempFolder temp;
    DravoProcessor processor { true };
};

using Step = dravo::LoopJobs::Step;

/** Holds one kind of long step at its first look at its stop check until the check says stop
    (a newer load, or the processor going), as a step that takes long would, or until let go;
    the step then goes on and, told to stop, gives up. What it shares may outlive the
    processor. */
class SlowStep
{
public:
    explicit SlowStep (Step which) : step (which) {}
    ~SlowStep() { letGo(); }

    dravo::LoopJobs::StepHook hook() const
    {
        return [s = shared, step = step] (Step at, const dravo::StopCheck& told)
        {
            if (at != step || s->letGo.load() || told() || s->holding.exchange (true))
                return;

            ++s->held;

            while (! told() && ! s->letGo.load())
                juce::Thread::sleep (1);

            s->holding = false;
            ++s->ended;
        };
    }

    /** Until the step has been held n times in all. */
    bool waitUntilHeld (int n = 1) const { return dravo::test::waitUntil ([this, n] { return shared->held.load() >= n; }); }

    int ended() const { return shared->ended.load(); }
    void letGo() { shared->letGo = true; }

private:
    struct Shared
    {
        std::atomic<bool> holding { false }, letGo { false };
        std::atomic<int> held { 0 }, ended { 0 };
    };

    const Step step;
    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};

/** Destroys the processor as a host does; how long that took, in milliseconds. */
double destroy (std::unique_ptr<DravoProcessor>& p)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    p.reset();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

// Generous, for a hang: a step told to stop ends within some tens of milliseconds.
constexpr double destructionCapMs = 20000.0;

/** A stand-in for a decoder that goes round in its read without reading and never looks at a
    stop check, until let go. What it shares may outlive the processor and the test. */
class SpinningDecoder
{
public:
    ~SpinningDecoder() { letGo(); }

    dravo::LoopJobs::FileReader fileReader() const
    {
        return [s = shared] (const juce::String& path, dravo::TempoHint hint, const dravo::StopCheck& stop)
        {
            if (! path.contains ("spinning"))
                return dravo::readLoopFile (path, hint, stop);

            spin (s);
            return dravo::LoopFileAudio {};
        };
    }

    dravo::LoopJobs::CopyReader copyReader() const
    {
        return [s = shared] (const juce::MemoryBlock&, juce::AudioBuffer<float>&, double&, const dravo::StopCheck&)
        {
            spin (s);
            return false;
        };
    }

    /** Until n reads (counted from the object's making) spin. */
    bool waitUntilSpinning (int n) const { return dravo::test::waitUntil ([this, n] { return shared->entered.load() >= n; }); }

    void letGo() const { shared->letGo = true; }

private:
    struct Shared
    {
        std::atomic<int> entered { 0 };
        std::atomic<bool> letGo { false };
    };

    struct Reader : juce::AudioFormatReader
    {
        explicit Reader (std::shared_ptr<Shared> s) : juce::AudioFormatReader (nullptr, "Spinning"), spinning (std::move (s))
        {
            sampleRate = 48000.0;
            numChannels = 2;
            bitsPerSample = 32;
            lengthInSamples = 1 << 20;
        }

        bool readSamples (int* const*, int, int, juce::int64, int) override
        {
            ++spinning->entered;
            while (! spinning->letGo.load()) {}
            return false;
        }

        std::shared_ptr<Shared> spinning;
    };

    /** Spins on the calling thread, in a framework reader's read, until let go. */
    static void spin (std::shared_ptr<Shared> shared)
    {
        Reader reader (std::move (shared));
        juce::AudioBuffer<float> audio (2, 4096);
        reader.read (&audio, 0, audio.getNumSamples(), 0, true, true);
    }

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
};
} // namespace

TEST_F (LoopHandOverTest, ALoadPublishesOneLoopAndItsArrangement)
{
    const auto generation = processor.getLoopGeneration();
    load (writeLoop ("first.wav"));

    const auto loop = processor.getLoop();
    ASSERT_NE (loop, nullptr);
    EXPECT_EQ (loop->rate, 48000.0);
    EXPECT_NE (loop->storedCopy, nullptr);
    EXPECT_EQ (processor.getArrangedLoop(), loop);
    EXPECT_EQ (processor.getStatusText(), "");
    EXPECT_EQ (processor.getPendingLoads(), 0);
    EXPECT_EQ (processor.getLoopGeneration(), generation + 2); // load started, arrangement installed
    EXPECT_TRUE (processor.getLoadingPath().endsWith ("first.wav"));
}

TEST_F (LoopHandOverTest, AFailedLoadKeepsWhatWasPlaying)
{
    load (writeLoop ("good.wav"));
    const auto before = processor.getLoop();
    const auto generation = processor.getLoopGeneration();

    load (temp.file ("missing.wav"));
    EXPECT_EQ (processor.getStatusText(), "Can't find missing.wav");
    EXPECT_EQ (processor.getLoop(), before);
    EXPECT_EQ (processor.getArrangedLoop(), before);
    EXPECT_EQ (processor.getLoopGeneration(), generation + 2); // load started, load failed

    dravo::test::writeBytes (temp.file ("noise.wav"), dravo::test::Bytes (300, 0x5a));
    load (temp.file ("noise.wav"));
    EXPECT_EQ (processor.getStatusText(), "Can't read noise.wav (WAV, AIFF, FLAC, MP3 or Ogg)");
    EXPECT_EQ (processor.getLoop(), before);

    ASSERT_TRUE (temp.file ("x.wav").createDirectory());
    load (temp.file ("x.wav"));
    EXPECT_EQ (processor.getStatusText(), "Can't find x.wav");
    EXPECT_EQ (processor.getLoop(), before);

    load (writeLoop ("again.wav"));
    EXPECT_EQ (processor.getStatusText(), ""); // a good load clears the text
}

TEST_F (LoopHandOverTest, LoadsDuringALoadRunInOrder)
{
    const auto a = writeLoop ("a.wav"), b = writeLoop ("b.wav"), c = writeLoop ("c.wav");
    processor.loadLoopFile (a, false);
    processor.loadLoopFile (temp.file ("gone.wav"), false);
    processor.loadLoopFile (b, false);
    processor.loadLoopFile (c, false);
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));

    EXPECT_EQ (processor.getLoop()->name, "c");
    EXPECT_EQ (processor.getStatusText(), "");
    EXPECT_EQ (processor.getPendingLoads(), 0);
}

TEST_F (LoopHandOverTest, ReplacedLoopsLiveUntilOldAndNoLongerInTheAudioThreadsHands)
{
    load (writeLoop ("one.wav"));
    dravo::Loop* first = processor.getLoop().get();
    first->incReferenceCount(); // a witness reference, so the test can watch it

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi); // the callback now holds the first loop

    load (writeLoop ("two.wav"));
    fakeNow += 5000;
    processor.timerCallback();
    EXPECT_EQ (first->getReferenceCount(), 3) << "the callback has not run since: still retired (as source and as arrangement)";

    processor.processBlock (buffer, midi);
    fakeNow += 100;
    processor.timerCallback();
    EXPECT_EQ (first->getReferenceCount(), 1) << "released once the callback moved on";
    first->decReferenceCount();
}

TEST_F (LoopHandOverTest, TheTimerResamplesOnceWhenTheHostRateChanges)
{
    load (writeLoop ("rate.wav"));
    ASSERT_EQ (processor.getLoop()->rate, 48000.0);

    processor.prepareToPlay (48000.4, 512); // within half a hertz: nothing to do
    processor.timerCallback();
    EXPECT_EQ (processor.getPendingLoads(), 0);

    processor.prepareToPlay (44100.0, 512);
    processor.timerCallback();
    processor.timerCallback(); // a job is pending: no second one
    EXPECT_EQ (processor.getPendingLoads(), 1);
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));

    EXPECT_EQ (processor.getLoop()->rate, 44100.0);
    EXPECT_EQ (processor.getPendingLoads(), 0);
}

TEST_F (LoopHandOverTest, ANewLoopTurnsByHandSlicingBackToEight)
{
    processor.setParameterById ("slices", 6);
    load (writeLoop ("hand.wav"));
    processor.timerCallback();
    EXPECT_EQ (juce::roundToInt (processor.getParameterValue ("slices")), 2);

    processor.setParameterById ("slices", 6);
    load (writeLoop ("kept.wav"), true); // kept slices: no reset, "By hand" stays
    processor.timerCallback();
    EXPECT_EQ (juce::roundToInt (processor.getParameterValue ("slices")), 6);
}

TEST_F (LoopHandOverTest, RestoreUsesTheStoredCopyThenTheFile)
{
    load (writeLoop ("stored.wav"));
    const auto original = processor.getLoop();

    DravoProcessor restored (true);
    restored.prepareToPlay (48000.0, 512);
    restored.restoreLoop (original->storedCopy, "stored", original->loopGain, "/nowhere/stored.wav", {});
    ASSERT_TRUE (restored.waitForJobs (dravo::test::hangGuardMs));
    ASSERT_NE (restored.getLoop(), nullptr);
    EXPECT_EQ (restored.getLoop()->storedCopy, original->storedCopy); // shared, not encoded again
    EXPECT_EQ (restored.getLoop()->getNumSamples(), original->getNumSamples());
    EXPECT_EQ (restored.getLoop()->path, "/nowhere/stored.wav");

    // A broken copy falls back to the file; with no file either, nothing changes and no text.
    auto broken = std::make_shared<const juce::MemoryBlock> ("not flac", 8);
    const auto file = writeLoop ("fallback.wav");
    restored.restoreLoop (broken, "fallback", 1.0f, file.getFullPathName(), {});
    ASSERT_TRUE (restored.waitForJobs (dravo::test::hangGuardMs));
    EXPECT_EQ (restored.getLoop()->name, "fallback");

    const auto kept = restored.getLoop();
    restored.restoreLoop (broken, "x", 1.0f, {}, {});
    ASSERT_TRUE (restored.waitForJobs (dravo::test::hangGuardMs));
    EXPECT_EQ (restored.getLoop(), kept);
    EXPECT_EQ (restored.getStatusText(), "");
    EXPECT_EQ (restored.getPendingLoads(), 0);
}

// A host restores a state while a loop the user dropped is still on its way: the restored loop
// and slice edits stand, and the dropped loop, asked for before the restore, changes nothing.
TEST_F (LoopHandOverTest, ARestoreStandsOverLoadsAskedForBeforeIt)
{
    processor.setParameterById ("slices", dravo::choiceValue (dravo::Slices::eight));
    load (writeLoop ("saved.wav"));
    processor.setSliceMarksText ("m.r");
    const auto saved = dravo::test::stateOf (processor);
    const auto dropped = writeLoop ("dropped.wav");

    // The arrangement the edit asked for is done, so that the gate holds the next one: one still
    // building would take the next request for its own and end past the gate.
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));

    {
        // The pool is busy with an arrangement while the drop and the restore come in.
        dravo::test::JobGate gate (processor);
        processor.setSliceMarksText ("rr");
        processor.requestArrangement();
        ASSERT_TRUE (gate.reached.wait (20000));

        processor.loadLoopFile (dropped, false);
        dravo::test::restore (processor, saved);
        gate.release.signal();
        ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    }

    EXPECT_EQ (processor.getLoop()->name, "saved");
    EXPECT_EQ (processor.getSliceMarksText(), "m.r");
    EXPECT_EQ (processor.getStatusText(), "");
    EXPECT_EQ (processor.getPendingLoads(), 0);

    // A load asked for after the restore goes ahead as ever.
    load (dropped);
    EXPECT_EQ (processor.getLoop()->name, "dropped");
    EXPECT_EQ (processor.getSliceMarksText(), "");
}

TEST_F (LoopHandOverTest, LoadingWhilePlayingNeverFreesUnderTheCallback)
{
    std::atomic<bool> done { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 128);
        juce::MidiBuffer midi;
        while (! done)
            processor.processBlock (buffer, midi);
    });

    for (int i = 0; i < 6; ++i)
    {
        load (writeLoop ("play" + juce::String (i) + ".wav", 48000.0, 1));
        fakeNow += 2500;
        processor.timerCallback();
    }

    done = true;
    audio.join();
    EXPECT_EQ (processor.getLoop()->name, "play5");
}

// A pipe that nobody writes to: opened, it would hold the one job thread until someone did.
TEST_F (LoopHandOverTest, APipeIsRefusedWithoutBeingOpenedAndTheNextLoopLoads)
{
    dravo::test::NamedPipe pipe (temp.file ("fifo.wav"));
    ASSERT_TRUE (pipe.isReady());
    const auto good = writeLoop ("good.wav");

    auto p = std::make_unique<DravoProcessor> (false);
    p->prepareToPlay (48000.0, 512);
    p->loadLoopFile (pipe.file, false);
    ASSERT_TRUE (p->waitForJobs (dravo::test::hangGuardMs));
    EXPECT_EQ (p->getStatusText(), "Can't read fifo.wav (WAV, AIFF, FLAC, MP3 or Ogg)");
    EXPECT_EQ (p->getLoop(), nullptr);

    p->loadLoopFile (good, false);
    ASSERT_TRUE (p->waitForJobs (dravo::test::hangGuardMs));
    ASSERT_NE (p->getLoop(), nullptr);
    EXPECT_EQ (p->getLoop()->name, "good");

    p->loadLoopFile (pipe.file, false);
    p.reset();
    EXPECT_FALSE (pipe.wasOpened()) << "the loader opened the pipe and waited for a writer";
}

// A read that stalls in the system (a stalled network share) is left to end on its own: the
// processor goes at once, nothing is cancelled, and the read's thread, left in the kernel,
// touches nothing of it when it gets on.
TEST_F (LoopHandOverTest, DestroyingDoesNotWaitForAStalledRead)
{
    dravo::test::StalledReads reads;
    auto p = std::make_unique<DravoProcessor> (false);
    DravoProcessor::TestSeam::setLoopFileReader (*p, reads.reader());
    p->prepareToPlay (48000.0, 512);
    p->loadLoopFile (juce::File ("/share/stalled.wav"), false);
    ASSERT_TRUE (reads.waitUntilStalled());

    EXPECT_LT (destroy (p), destructionCapMs);
    EXPECT_EQ (dravo::OffThreadFile::getLiveThreads(), 1) << "left in its open()";
    reads.release();
    EXPECT_TRUE (dravo::test::waitUntil ([] { return dravo::OffThreadFile::getLiveThreads() == 0; }));
    EXPECT_EQ (reads.returned(), 1);
}

// A decoder whose walk through a file never ends (the framework's WAV decoder on a list of cue
// labels that runs past the end of the file, with the header check taken out): the file's
// stream ends the walk when the load is given up, so a later load lands and the processor
// closes at once, for either shape of the file.
TEST_F (LoopHandOverTest, ADecoderGoingRoundForEverHoldsUpNeitherALaterLoadNorClosing)
{
    const auto good = writeLoop ("good.wav");
    const std::pair<const char*, dravo::test::Bytes> files[] = {
        { "cue-list-past-the-end.wav", dravo::test::cueListPastTheEndWav() },
        { "cue-list-cut-after-its-header.wav", dravo::test::cueListCutAfterItsHeaderWav() },
    };

    for (const auto& [name, bytes] : files)
    {
        SCOPED_TRACE (name);
        const auto looping = temp.file (name);
        ASSERT_TRUE (dravo::test::writeBytes (looping, bytes));
        auto looks = std::make_shared<std::atomic<int>> (0);
        const auto goingRound = [&looks] { return dravo::test::waitUntil ([&looks] { return looks->exchange (0) > 1000; }); };

        auto p = std::make_unique<DravoProcessor> (false);
        DravoProcessor::TestSeam::setLoopFileReader (*p, dravo::test::readWithoutHeaderCheck (looks));
        p->prepareToPlay (48000.0, 512);

        p->loadLoopFile (looping, false);
        ASSERT_TRUE (goingRound()) << "the decoder did not go round";
        p->loadLoopFile (good, false);
        ASSERT_TRUE (p->waitForJobs (dravo::test::hangGuardMs)) << "the later load waited behind the decoder";
        ASSERT_NE (p->getLoop(), nullptr);
        EXPECT_EQ (p->getLoop()->name, "good");

        p->loadLoopFile (looping, false);
        ASSERT_TRUE (goingRound()) << "the decoder did not go round";
        EXPECT_LT (destroy (p), destructionCapMs);
    }
}

// A decoder that never answers its stop (the stand-in spins in its read without reading, as a
// decoder walking a file it cannot leave would) holds up neither a later load nor closing, in a
// load or a restore: the job walks away from the decoder's thread, which owns everything it
// touches, and ends on its own once the decoder lets go (a sanitizer build sees no access to
// what the processor freed).
TEST_F (LoopHandOverTest, ADecoderThatNeverAnswersHoldsUpNeitherALaterLoadNorClosing)
{
    const auto good = writeLoop ("good.wav");
    const auto storedCopy = std::make_shared<const juce::MemoryBlock> (16, true);
    const SpinningDecoder decoder;
    int spinning = 0;

    const std::pair<const char*, std::function<void (DravoProcessor&)>> cases[] = {
        { "a load", [] (DravoProcessor& p) { p.loadLoopFile (juce::File ("/loops/spinning.wav"), false); } },
        { "a restore", [&] (DravoProcessor& p) { p.restoreLoop (storedCopy, "spinning", 1.0f, {}, {}); } },
    };

    for (const auto& [what, start] : cases)
    {
        SCOPED_TRACE (what);
        auto p = std::make_unique<DravoProcessor> (false);
        DravoProcessor::TestSeam::setLoopFileReader (*p, decoder.fileReader());
        DravoProcessor::TestSeam::setLoopCopyReader (*p, decoder.copyReader());
        p->prepareToPlay (48000.0, 512);

        start (*p);
        ASSERT_TRUE (decoder.waitUntilSpinning (++spinning));
        p->loadLoopFile (good, false);
        ASSERT_TRUE (p->waitForJobs (dravo::test::hangGuardMs)) << "the later load waited behind the decoder";
        ASSERT_NE (p->getLoop(), nullptr);
        EXPECT_EQ (p->getLoop()->name, "good");

        start (*p);
        ASSERT_TRUE (decoder.waitUntilSpinning (++spinning));
        EXPECT_LT (destroy (p), destructionCapMs);
    }

    EXPECT_EQ (dravo::DecodeThreads::live(), spinning) << "left to spin on their own";
    decoder.letGo();
    EXPECT_TRUE (dravo::test::waitUntil ([] { return dravo::DecodeThreads::live() == 0; }));
}

// A host closes the plug-in while it loads a file, or restores a stored copy, built to walk the
// framework's decoders (every class seen, and copies of constant FLAC frames that decode to
// hours, 1 and 4 MB, giving no length or one of 2^32 or 2^33, whose decode from memory no stop
// reached): at once, and while the decode runs (the job held at its first look at its stop
// check), closing returns. The decodes left behind end by themselves.
TEST_F (LoopHandOverTest, ClosingDuringAHostileLoadOrRestoreReturns)
{
    struct Case
    {
        std::string what;
        Step step;
        std::function<void (DravoProcessor&)> start;
    };

    std::vector<Case> cases;

    for (const auto& hostile : dravo::test::hostileLoopFiles())
    {
        const auto file = temp.file (hostile.name);
        ASSERT_TRUE (dravo::test::writeBytes (file, hostile.bytes));
        cases.push_back ({ "loading " + hostile.name, Step::read, [file] (DravoProcessor& p) { p.loadLoopFile (file, false); } });
    }

    for (const auto& [megabytes, claimed] : { std::pair<int, std::uint64_t> { 1, 0 }, { 4, 0 }, { 1, 1ull << 32 }, { 1, 1ull << 33 } })
    {
        const auto frames = dravo::test::constantFlacClaiming (44100, (std::uint32_t) (megabytes * 52000), 65535, claimed);
        const auto copy = std::make_shared<const juce::MemoryBlock> (frames.data(), frames.size());
        cases.push_back ({ "restoring a copy of " + std::to_string (copy->getSize() >> 10) + " KB claiming " + std::to_string (claimed),
                           Step::restoreDecode, [copy] (DravoProcessor& p) { p.restoreLoop (copy, "copy", 1.0f, {}, {}); } });
    }

    for (const auto& c : cases)
    {
        for (const bool decoding : { false, true })
        {
            SCOPED_TRACE (c.what + (decoding ? " while it decodes" : " at once"));
            SlowStep slow (c.step);
            auto p = std::make_unique<DravoProcessor> (false);
            p->prepareToPlay (48000.0, 512);

            if (decoding)
                DravoProcessor::TestSeam::setJobStepHook (*p, slow.hook());

            c.start (*p);

            if (decoding)
            {
                ASSERT_TRUE (slow.waitUntilHeld());
            }

            EXPECT_LT (destroy (p), destructionCapMs);
        }
    }

    EXPECT_TRUE (dravo::test::waitUntil ([] { return dravo::DecodeThreads::live() == 0; }));
}

// The same file that does not answer, asked for again and again, each ask's read reaching the
// file once the one before has given up: one read thread waits for it, however often it is
// asked for, and a good loop still loads.
TEST_F (LoopHandOverTest, AStalledFileAskedForAgainHoldsOneReadThread)
{
    const auto stalledFile = writeLoop ("stalled.wav");
    const auto good = writeLoop ("good.wav");
    dravo::test::StalledOpens stall;
    auto reached = std::make_shared<std::atomic<int>> (0);

    DravoProcessor::TestSeam::setLoopFileReader (processor, [reached, stalling = stall.opener()] (const juce::String& path, dravo::TempoHint hint,
                                                                                                  const dravo::StopCheck& stop)
    {
        const bool stalled = path.contains ("stalled");
        *reached += stalled ? 1 : 0;
        return dravo::readLoopFile (path, hint, stop, stalled ? stalling : dravo::OffThreadFile::openWithTheSystem);
    });

    for (int i = 1; i <= 20; ++i)
    {
        processor.loadLoopFile (stalledFile, false);
        ASSERT_TRUE (dravo::test::waitUntil ([&] { return reached->load() == i; })) << i;
    }

    EXPECT_EQ (stall.entered(), 1) << "opened again";
    EXPECT_EQ (dravo::OffThreadFile::getLiveThreads(), 1);

    load (good);
    ASSERT_NE (processor.getLoop(), nullptr);
    EXPECT_EQ (processor.getLoop()->name, "good");

    stall.release();
    EXPECT_TRUE (dravo::test::waitUntil ([] { return dravo::OffThreadFile::getLiveThreads() == 0; }));
    EXPECT_EQ (processor.getLoop()->name, "good");
}

// A FLAC file cut short while the load reads it: the loop is what the file held, soon.
TEST_F (LoopHandOverTest, AFileCutWhileItIsReadBecomesTheLoopItHeld)
{
    const auto file = dravo::test::writeLoopFile (temp, "flac", dravo::test::makeSine (2, 4 * 48000, 48000.0, 220.0, 0.5f), 48000.0);
    ASSERT_TRUE (file.existsAsFile());
    const auto half = file.getSize() / 2;

    DravoProcessor::TestSeam::setLoopFileReader (processor, [half] (const juce::String& path, dravo::TempoHint hint,
                                                                    const dravo::StopCheck& stop)
    {
        return dravo::readLoopFile (path, hint, stop, dravo::test::openThenCut (half));
    });

    load (file);
    ASSERT_NE (processor.getLoop(), nullptr) << processor.getStatusText();
    EXPECT_EQ (processor.getStatusText(), juce::String());
    EXPECT_LT (processor.getLoop()->fileAudio.getNumSamples(), 3 * 48000);
    EXPECT_GT (processor.getLoop()->fileAudio.getNumSamples(), 48000);
}

TEST_F (LoopHandOverTest, DestroyingWaitsForARunningLoad)
{
    auto p = std::make_unique<DravoProcessor> (true);
    p->prepareToPlay (48000.0, 512);
    p->loadLoopFile (writeLoop ("late.wav", 44100.0, 20), false);
    p.reset(); // must wait for the job before the loops it installs go
    SUCCEED();
}

// A host deletes the plug-in while a job is deep in a long step. The destructor tells every step
// to stop and waits for the job, however long that takes (no time limit that would let it run
// on over freed memory); each step gives up at its next look.
TEST_F (LoopHandOverTest, DestroyedDuringALongStepTheJobEndsBeforeTheProcessorGoes)
{
    const auto storedCopy = [this]
    {
        load (writeLoop ("stored.wav"));
        return processor.getLoop()->storedCopy;
    }();
    const auto file = writeLoop ("slow.wav");

    struct Case
    {
        const char* what;
        Step step;
        std::function<void (DravoProcessor&)> start;
    };

    const Case cases[] = {
        { "building a dropped loop", Step::build, [&] (DravoProcessor& p) { p.loadLoopFile (file, false); } },
        { "reading a dropped loop", Step::read, [&] (DravoProcessor& p) { p.loadLoopFile (file, false); } },
        { "decoding a restored copy", Step::restoreDecode,
          [&] (DravoProcessor& p) { p.restoreLoop (storedCopy, "stored", 1.0f, {}, {}); } },
        { "resampling for a new rate", Step::resample, [] (DravoProcessor& p)
          {
              p.installLoop (dravo::test::makeSource (4 * 48000, 3), false);
              p.prepareToPlay (44100.0, 512);
              p.timerCallback();
          } },
    };

    for (const auto& c : cases)
    {
        SlowStep slow (c.step);
        auto p = std::make_unique<DravoProcessor> (false);
        DravoProcessor::TestSeam::setJobStepHook (*p, slow.hook());
        p->prepareToPlay (48000.0, 512);
        c.start (*p);
        ASSERT_TRUE (slow.waitUntilHeld()) << c.what;

        EXPECT_LT (destroy (p), destructionCapMs) << c.what;
        EXPECT_EQ (slow.ended(), 1) << c.what << ": the step had ended when the processor went";
    }
}

// Loops dropped one after another, each while the one before is still being built: each gives
// the one before up, which frees its audio, so no more than two loops' audio is ever on its way.
TEST_F (LoopHandOverTest, SupersededLoadsGiveUpAndFreeWhatTheyHold)
{
    const juce::File files[] = { writeLoop ("a.wav", 48000.0, 4), writeLoop ("b.wav", 48000.0, 4), writeLoop ("c.wav", 48000.0, 4) };
    SlowStep slow (Step::build);
    DravoProcessor::TestSeam::setJobStepHook (processor, slow.hook());
    const int loads = 20;

    for (int i = 0; i < loads; ++i)
    {
        processor.loadLoopFile (files[i % 3], false);
        ASSERT_TRUE (slow.waitUntilHeld (i + 1)) << "load " << i;
    }

    slow.letGo();
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    EXPECT_EQ (slow.ended(), loads);
    EXPECT_EQ (processor.getLoop()->name, files[(loads - 1) % 3].getFileNameWithoutExtension());
    EXPECT_EQ (processor.getPendingLoads(), 0);
    EXPECT_EQ (processor.getStatusText(), "");
    EXPECT_LE (DravoProcessor::TestSeam::peakLoadsHoldingAudio (processor), 2);
    DravoProcessor::TestSeam::setJobStepHook (processor, nullptr);
}

// While a dropped loop's file does not answer, the loop that plays is re-arranged at once (the
// loop view and the sound agree), and a restored state without a loop gives the read up.
TEST_F (LoopHandOverTest, AStalledReadHoldsNothingUpAndARestoreGivesItUp)
{
    dravo::test::StalledReads reads;
    DravoProcessor::TestSeam::setLoopFileReader (processor, reads.reader());
    DravoProcessor fresh (true);
    const auto looplessState = dravo::test::stateOf (fresh);

    processor.setParameterById ("slices", dravo::choiceValue (dravo::Slices::eight));
    load (juce::File ("/loops/playing.wav"));
    ASSERT_EQ (processor.getArrangedLoop()->slices.starts.size(), 8u);

    processor.loadLoopFile (juce::File ("/share/stalled.wav"), false);
    ASSERT_TRUE (reads.waitUntilStalled());

    processor.setParameterById ("slices", dravo::choiceValue (dravo::Slices::sixteen));
    processor.timerCallback();
    EXPECT_TRUE (dravo::test::waitUntil ([this] { return processor.getArrangedLoop()->slices.starts.size() == 16u; }))
        << "the arrangement waited for the stalled read";
    EXPECT_EQ (processor.getPendingLoads(), 1);

    dravo::test::restore (processor, looplessState);
    EXPECT_TRUE (dravo::test::waitUntil ([this] { return processor.getPendingLoads() == 0 && ! processor.hasPendingJobs(); }))
        << "the restore did not give the read up";
    EXPECT_EQ (processor.getLoop()->name, "playing");

    reads.release();
    ASSERT_TRUE (dravo::test::waitUntil ([] { return dravo::OffThreadFile::getLiveThreads() == 0; }));
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    EXPECT_EQ (processor.getLoop()->name, "playing") << "the given-up read's loop never arrives";
}

// A real file held by another program's lease: its open() waits in the kernel. A newer loop
// loads meanwhile, and the plug-in closes at once, leaving nothing behind but that read.
TEST_F (LoopHandOverTest, AFileHeldByALeaseHoldsNothingUp)
{
    const auto leased = writeLoop ("leased.wav");
    const auto good = writeLoop ("good.wav");
    dravo::test::FileLease lease (leased);
    SKIP_WITHOUT_LEASE (lease);

    auto p = std::make_unique<DravoProcessor> (false);
    p->prepareToPlay (48000.0, 512);
    p->loadLoopFile (leased, false);
    ASSERT_TRUE (dravo::test::waitUntil ([] { return dravo::OffThreadFile::getLiveThreads() == 1; }));

    p->loadLoopFile (good, false);
    ASSERT_TRUE (p->waitForJobs (dravo::test::hangGuardMs)) << "the newer load waited for the lease";
    EXPECT_EQ (p->getLoop()->name, "good");

    p->loadLoopFile (leased, false);
    EXPECT_EQ (p->getPendingLoads(), 1);
    EXPECT_LT (destroy (p), destructionCapMs);

    lease.letGo();
    EXPECT_TRUE (dravo::test::waitUntil ([] { return dravo::OffThreadFile::getLiveThreads() == 0; }));
}
