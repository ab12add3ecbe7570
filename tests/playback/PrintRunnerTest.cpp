/*
 * Exports loops to WAV files through a processor's PrintRunner and checks the files, messages and
 * states that come out. render() does the whole export within the call and returns the file's
 * path, or an empty string with the reason in message(). start() leaves the export running, and
 * its outcome arrives while messages are pumped, so the tests that use it wait on getState() or
 * getProgress() before they check the result. The last stage of an export is a replaceable writer,
 * and a Stall inside it holds the export there until it is released.
 */
#include "core/DravoProcessor.h"
#include "base/Platform.h"
#include "loop/LoopLoader.h"
#include "playback/ExportFile.h"
#include "playback/PrintRunner.h"
#include "playback/Song.h"

#include "../loop/LoopFixtures.h"
#include "../support/MessagePump.h"
#include "../support/WaitUntil.h"
#include "ExportFixtures.h"

#include <gtest/gtest.h>

#include <thread>

namespace dravo
{
namespace
{
using PrintRunner = DravoProcessor::PrintRunner;
using test::TempFolder;

constexpr double exportRate = 48000.0;

/** A live processor at a host rate, with the Music folder moved into a temp folder. */
class ExportTest : public ::testing::Test
{
protected:
    // The override is in place before a test asks for PrintRunner::folder(), so exports land in
    // the temp folder and not among the user's own files.
    void SetUp() override
    {
        Platform::setMusicFolderOverride (music.folder);
        live.prepareToPlay (exportRate, 512);
    }

    void TearDown() override { Platform::clearMusicFolderOverride(); }

    /** A 1 kHz-and-clicks loop of `beats` beats at `bpm`, made at `rate`, as the load job builds it. */
    Loop::Ptr installLoop (DravoProcessor& p, double rate, const juce::String& name = "Beat",
                           double bpm = 120.0, double beats = 4.0, float level = 0.4f)
    {
        auto loop = test::installExportLoop (p, rate, name, bpm, beats, level);
        // These are EXPECT because ASSERT can't be used in a function that returns a value. They
        // confirm the tempo and beats that the expected lengths are worked out from.
        EXPECT_NEAR (loop->analysis.bpm, bpm, 1.0e-9);
        EXPECT_NEAR (loop->analysis.beats, beats, 1.0e-9);
        return loop;
    }

    Loop::Ptr installLoop (double rate = exportRate, const juce::String& name = "Beat")
    {
        return installLoop (live, rate, name);
    }

    PrintRunner& runner() { return *live.getPrintRunner(); }

    juce::Array<juce::File> exportedFiles() const
    {
        // The "*" pattern counts files of any name, so tests that expect an empty folder also
        // catch a part-written or temporary file. Subfolders aren't searched.
        return PrintRunner::folder().findChildFiles (juce::File::findFiles, false, "*");
    }

    // A file that can't be read as WAV gives an empty buffer, which then fails the caller's check
    // of the length. Channel count and rate are checked here, so callers needn't.
    static juce::AudioBuffer<float> readWav (const juce::File& file, unsigned int* bits = nullptr)
    {
        juce::WavAudioFormat wav;
        // createReaderFor() takes over the stream, hence the release(); the true makes it delete
        // the stream if it can't open it.
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
        if (reader == nullptr)
            return {};

        EXPECT_EQ (reader->numChannels, 2u);
        EXPECT_EQ (reader->sampleRate, exportRate);
        if (bits != nullptr)
            *bits = reader->bitsPerSample;

        juce::AudioBuffer<float> audio (2, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        return audio;
    }

    // Declared before live, so the folder is removed only after the processor that uses it has
    // gone.
    TempFolder music;
    DravoProcessor live { false };
};

//==============================================================================
TEST_F (ExportTest, LengthFollowsTempoResyncStretchAndOrbit)
{
    struct Case
    {
        const char* what;
        double loopBpm, beats, tempo;
        float fit, resync, stretch, orbit, orbitSteps;
        int loops;
        bool tail;
        double seconds;
    };

    const auto unity = live.getParameterValue ("stretch");
    // Four beats at 120 last 2 s, and a tail counts as its full 12 s. With an orbit the cycle
    // grows until laps and loop end together: 8 steps of 4 beats are 32 beats, or 16 s. For the
    // 3-beat loop a lap is 4 steps of 4 beats, and 16 and 3 first meet at 48 beats, or 24 s. An
    // unfitted loop keeps its own tempo, so 4 beats at 100 are 2.4 s. At tempo 0 the length is 0
    // even with a tail.
    const Case cases[] {
        { "one loop", 120, 4, 120, 1, 0, unity, 0, 1, 1, false, 2.0 },
        { "with tail", 120, 4, 120, 1, 0, unity, 0, 1, 1, true, 14.0 },
        { "two loops", 120, 4, 120, 1, 0, unity, 0, 1, 2, false, 4.0 },
        { "no loops counts as one", 120, 4, 120, 1, 0, unity, 0, 1, 0, false, 2.0 },
        { "free and frozen: eight loops", 120, 4, 120, 1, 5, 1.0f, 0, 1, 1, false, 16.0 },
        { "free at unity", 120, 4, 120, 1, 5, unity, 0, 1, 1, false, 2.0 },
        { "orbit, 1 bar, 8 steps, 8 beats", 120, 8, 120, 1, 2, unity, 1, 1, 1, false, 16.0 },
        { "orbit, loop resync, 8 steps", 120, 4, 120, 1, 0, unity, 2, 1, 1, false, 16.0 },
        { "orbit lap not a whole cycle", 120, 3, 120, 1, 2, unity, 1, 0, 1, false, 24.0 },
        { "not fitted: the loop's own tempo", 100, 4, 120, 0, 0, unity, 0, 1, 1, false, 2.4 },
        { "song tempo 0", 120, 4, 0, 1, 0, unity, 0, 1, 1, true, 0.0 },
    };

    for (const auto& c : cases)
    {
        installLoop (live, exportRate, "Beat", c.loopBpm, c.beats);
        live.setParameterById ("fit", c.fit);
        live.setParameterById ("resync", c.resync);
        live.setParameterById ("stretch", c.stretch);
        live.setParameterById ("orbit", c.orbit);
        live.setParameterById ("orbitSteps", c.orbitSteps);
        live.arrangeNow();

        EXPECT_NEAR (PrintRunner::lengthSecondsOf (live, c.tempo, { c.loops, c.tail }), c.seconds, 1.0e-9) << c.what;
    }

    // With the loop taken out, a tail on its own doesn't count: the length is 0, not 12.
    live.installLoop (nullptr, true);
    EXPECT_EQ (runner().lengthSeconds ({ 1, true }), 0.0);
}

//==============================================================================
TEST_F (ExportTest, NoLoopWritesNothing)
{
    EXPECT_TRUE (runner().render ({ 1, false }).isEmpty());
    EXPECT_EQ (runner().message(), "There's no loop to export.");
    // A refused export must not leave an empty folder behind, so the loop has to be checked before
    // the folder is made.
    EXPECT_FALSE (PrintRunner::folder().exists());
}

TEST_F (ExportTest, WholeLoopsAtFortyEightKilohertzInTwentyFourBits)
{
    installLoop();

    // Without a tail the length is exact: 4 beats at 120 are 2 s, or 96000 samples for each loop.
    for (const int loops : { 1, 2, 4 })
    {
        const juce::File file (runner().render ({ loops, false }));
        ASSERT_TRUE (file.existsAsFile()) << runner().message();
        EXPECT_TRUE (runner().message().isEmpty());
        EXPECT_EQ (file.getParentDirectory(), PrintRunner::folder());

        unsigned int bits = 0;
        const auto audio = readWav (file, &bits);
        EXPECT_EQ (bits, 24u);
        EXPECT_EQ (audio.getNumSamples(), loops * 96000) << loops;

        // Faded ends, the loop sounding in between, nothing above the ceiling.
        const auto last = audio.getNumSamples() - 1;
        EXPECT_EQ (audio.getSample (0, 0), 0.0f);
        EXPECT_EQ (audio.getSample (1, last), 0.0f);
        EXPECT_GT (audio.getRMSLevel (0, 0, audio.getNumSamples()), 0.1f);
        // Rounding to 24 bits can lift a sample that sits at the ceiling, so one step of 1 / 2^23
        // is allowed above it.
        EXPECT_LE (audio.getMagnitude (0, audio.getNumSamples()), exportPeakCeiling + 1.0f / 8388608.0f);

        EXPECT_EQ (runner().overview().size(), (size_t) 384);
        EXPECT_EQ (runner().getProgress(), 1.0f);
    }

    // The file as another program reads it.
    const auto sox = juce::File ("/usr/bin/sox");
    // The checks above have already run by now; without sox only this second reading is left out.
    if (! sox.existsAsFile())
        GTEST_SKIP() << "sox is not installed";

    juce::ChildProcess info;
    ASSERT_TRUE (info.start (juce::StringArray { sox.getFullPathName(), "--i", exportedFiles().getFirst().getFullPathName() }));
    const auto text = info.readAllProcessOutput();
    EXPECT_TRUE (text.contains ("Channels       : 2")) << text;
    EXPECT_TRUE (text.contains ("Sample Rate    : 48000")) << text;
    EXPECT_TRUE (text.contains ("Precision      : 24-bit")) << text;
    EXPECT_TRUE (text.contains ("96000 samples")) << text;
}

TEST_F (ExportTest, LoudLoopIsLimitedToTheCeiling)
{
    installLoop (live, exportRate, "Loud", 120.0, 4.0, 1.0f);
    live.setParameterById ("output", 12.0f);

    const auto audio = readWav (juce::File (runner().render ({ 1, false })));
    ASSERT_EQ (audio.getNumSamples(), 96000);
    // The peak has to reach the ceiling as well as stay under it, so an export that was merely
    // turned down too far fails here too.
    EXPECT_NEAR (audio.getMagnitude (0, 96000), exportPeakCeiling, 2.0f / 8388608.0f);
}

TEST_F (ExportTest, ExportsLongerThanTenMinutesAreRefused)
{
    // 4 loops of orbit laps of 32 steps of 4 bars: 1024 s.
    installLoop();
    live.setParameterById ("resync", 4.0f);
    live.setParameterById ("orbit", 1.0f);
    live.setParameterById ("orbitSteps", 3.0f);
    // A lap is 32 steps of 16 beats, 512 beats or 256 s at 120, and 4 of them make 1024 s against
    // a limit of 600. Asserting this first makes sure the refusal below is about the length.
    ASSERT_NEAR (runner().lengthSeconds ({ 4, false }), 1024.0, 1.0e-9);

    EXPECT_TRUE (runner().render ({ 4, true }).isEmpty());
    EXPECT_EQ (runner().message(), "This export would be longer than 10 minutes. Export fewer loops or a shorter cycle.");
    EXPECT_TRUE (exportedFiles().isEmpty());
}

TEST_F (ExportTest, TailEndsAfterATenthOfSilenceOrTwelveSeconds)
{
    installLoop();

    // Without effects the tail is what the main path's delay still held when the song
    // stopped, then the run of quiet that ends it.
    const auto dry = readWav (juce::File (runner().render ({ 1, true })));
    // lengthSeconds() counts a tail at its full 12 s, but the file may end sooner, once the run of
    // quiet is complete. The upper limit allows 8 blocks of 512, or 4096 samples, on top of what
    // the delay holds.
    EXPECT_GE (dry.getNumSamples(), 96000 + PrintRunner::quietRunToEnd);
    EXPECT_LE (dry.getNumSamples(), 96000 + live.getChainLatency() + PrintRunner::quietRunToEnd + 8 * 512);

    live.setParameterById ("hazeAmt", 1.0f);
    live.setParameterById ("hazeDecay", 1.0f);
    const auto wet = readWav (juce::File (runner().render ({ 1, true })));
    // The long decay has to carry the tail past one second, and tailLimit ends it if it hasn't
    // gone quiet by then.
    EXPECT_GT (wet.getNumSamples(), 96000 + 48000);
    EXPECT_LE (wet.getNumSamples(), 96000 + PrintRunner::tailLimit);
}

TEST_F (ExportTest, LoopAtAnotherRateIsResampledFirst)
{
    // The live host runs at 44.1 kHz, so the loop's audio is at 44.1 kHz too.
    live.prepareToPlay (44100.0, 512);
    installLoop (44100.0);

    const auto audio = readWav (juce::File (runner().render ({ 1, false })));
    // The 2 s loop is 88200 samples at 44.1 kHz. Played without resampling, its 1 kHz would come
    // out at 1000 * 48000 / 44100, about 1088 Hz, far outside the 6 crossings allowed below.
    ASSERT_EQ (audio.getNumSamples(), 96000);

    // 1 kHz stays 1 kHz: count rising zero crossings over the middle second.
    int crossings = 0;
    // A cycle passes from below zero to zero or above once, so the crossings in 48000 samples
    // equal the pitch in Hz.
    for (int i = 24000; i < 72000; ++i)
        if (audio.getSample (0, i - 1) < 0.0f && audio.getSample (0, i) >= 0.0f)
            ++crossings;
    EXPECT_NEAR (crossings, 1000, 6);
}

//==============================================================================
TEST_F (ExportTest, FileNameTellsLoopPresetKeyAndTempo)
{
    installLoop (exportRate, "Amen: take/2");
    // The colon and the slash are dropped, not replaced, so "take/2" closes up to "take2".
    EXPECT_EQ (runner().fileName(), "Amen take2 - Init - A Minor - 120 BPM");

    live.setSongBpm (97.46);
    EXPECT_EQ (runner().fileName(), "Amen take2 - Init - A Minor - 97.5 BPM");
    // Tempos are rounded to one decimal, and a whole result is shown without it: 119.97 becomes
    // 120.0 and reads as 120.
    live.setSongBpm (119.97);
    live.setPreferredKey (0, -1);
    EXPECT_EQ (runner().fileName(), "Amen take2 - Init - C Major - 120 BPM");
    live.setSongBpm (120.0);

    const juce::String name ("Amen take2 - Init - C Major - 120 BPM");
    // Three exports want the same name. A file already there is kept, and the new one gets the
    // next number, starting at 2, directly after "BPM".
    for (const auto* expected : { ".wav", "2.wav", "3.wav" })
    {
        const juce::File file (runner().render ({ 1, false }));
        EXPECT_EQ (file.getFileName(), name + expected);
    }
    EXPECT_EQ (exportedFiles().size(), 3);
}

TEST_F (ExportTest, HostileLoopNamesStayInTheExportsFolder)
{
    // JUCE takes a path that begins with a slash or a tilde as absolute, and ".." climbs out of a
    // folder, so such a name joined on unchanged could lead elsewhere. In this loop the path is
    // only worked out; nothing is written.
    for (const auto* hostile : { "~", "~/../../escape", "../../escape", "/tmp/escape", "..", " " })
    {
        installLoop (exportRate, hostile);
        const auto file = dravo::exportFileIn (PrintRunner::folder(), runner().fileName());
        EXPECT_EQ (file.getParentDirectory(), PrintRunner::folder()) << hostile;
    }

    installLoop (exportRate, "~/../../escape");
    const juce::File written (runner().render ({ 1, false }));
    ASSERT_TRUE (written.existsAsFile()) << runner().message();
    EXPECT_EQ (written.getParentDirectory(), PrintRunner::folder());
    // Only the slashes are dropped. The tilde and the dots stay, now as part of a single file
    // name.
    EXPECT_EQ (written.getFileName(), "~....escape - Init - A Minor - 120 BPM.wav");
}

TEST_F (ExportTest, FoldersThatCannotBeMadeOrWrittenAreReported)
{
    installLoop();

    // A file where the exports folder should be.
    PrintRunner::folder().getParentDirectory().createDirectory();
    // create() makes an ordinary file at the path the folder needs, so the folder can't be made.
    PrintRunner::folder().create();
    EXPECT_TRUE (runner().render ({ 1, false }).isEmpty());
    EXPECT_EQ (runner().message(), "Can't make " + PrintRunner::folder().getFullPathName());
    PrintRunner::folder().deleteFile();

    // A folder where nobody, not even root, may make files.
    ASSERT_TRUE (juce::File ("/proc").createSymbolicLink (PrintRunner::folder(), false));
    // Through the link the folder already exists, so the export gets past making it and fails at
    // the write instead, with a different message.
    EXPECT_TRUE (runner().render ({ 1, false }).isEmpty());
    EXPECT_EQ (runner().message(), "Can't write " + PrintRunner::folder().getFullPathName()
                                       + "/Beat - Init - A Minor - 120 BPM.wav");
    // deleteFile() removes the link and not what it points to, which frees the path for the
    // exports below.
    PrintRunner::folder().deleteFile();
    EXPECT_FALSE (PrintRunner::folder().exists());

    // A write the disk or the folder refuses says why.
    const std::pair<ExportWrite::Status, const char*> refusals[] = {
        { ExportWrite::Status::diskFull, ": the disk is full." },
        { ExportWrite::Status::readOnly, ": the folder is read-only." },
        { ExportWrite::Status::denied, ": you don't have permission to write there." },
    };

    for (const auto& [status, reason] : refusals)
    {
        // This writer touches no disk and only answers with a status, so what is tested is how the
        // runner words it. The init-capture is needed because a C++17 lambda can't capture a
        // structured binding by name.
        runner().setWriter ([status = status] (const OffThreadWrite::Job&, ExportWrite::Placement&) { return status; });
        EXPECT_TRUE (runner().render ({ 1, false }).isEmpty());
        EXPECT_EQ (runner().message(), "Can't write " + PrintRunner::folder().getFullPathName()
                                           + "/Beat - Init - A Minor - 120 BPM.wav" + reason);
    }
}

//==============================================================================
/** Settings that make every copied piece audible: lenses, their order, the direction, a
    slice order, per-slice marks, pitch, level and stutter, the scan position. */
void applyAudibleSettings (DravoProcessor& p)
{
    // Both processors in the comparison below get their settings from this one function, so they
    // can't drift apart. The slice choice is applied before the texts that give values slice by
    // slice, and arrangeNow() comes last so that it takes in all of them.
    p.setParameterById ("slices", choiceValue (Slices::four));
    p.setParameterById ("direction", choiceValue (Direction::reverse));
    p.applySlicesChoice();
    p.setParameterById ("heatAmt", 0.7f);
    p.setParameterById ("trailsAmt", 0.5f);
    p.setParameterById ("shift", 3.0f);
    p.moveLens (4, 0);
    p.setSliceOrder ("2,0,3,1");
    p.setSliceLevelText ("0,-6");
    p.setSliceMarksText (".r.m");
    p.setSlicePitchText ("0,0,5");
    p.setSliceStutterText ("chopOff=;loop=25;pos=;ramp=0,0,0,-50;fieldX=;fieldY=");
    p.setScanPosition (1.0);
    p.arrangeNow();
}

TEST_F (ExportTest, RepeatableAndEqualToAFreshProcessorPlayingTheSame)
{
    installLoop();
    applyAudibleSettings (live);

    const auto first = readWav (juce::File (runner().render ({ 2, false })));
    const auto second = readWav (juce::File (runner().render ({ 2, false })));
    // The lengths are asserted first because memcmp reads 192000 samples from both buffers,
    // whatever their size.
    ASSERT_EQ (first.getNumSamples(), 192000);
    ASSERT_EQ (second.getNumSamples(), 192000);
    for (int ch = 0; ch < 2; ++ch)
        ASSERT_EQ (std::memcmp (first.getReadPointer (ch), second.getReadPointer (ch), sizeof (float) * 192000), 0);

    // The same, played by hand: a fresh offline processor given the same settings and play head.
    DravoProcessor fresh (true);
    fresh.setPlayConfigDetails (0, 2, exportRate, 512);
    fresh.prepareToPlay (exportRate, 512);
    fresh.setParameterById ("midiMode", 0.0f);
    fresh.setFollowPlayHead (true);
    // The live processor's own loop object is installed here, so a difference in sound can't come
    // from the loop.
    fresh.installLoop (live.getLoop(), true);
    applyAudibleSettings (fresh);

    Song song;
    fresh.setPlayHead (&song);
    juce::AudioBuffer<float> heard (2, 192000), block (2, 512);
    juce::MidiBuffer midi;
    const auto play = [&] (int from, int to, bool keep)
    {
        // The song moves on after each block and is never set back, so the kept part follows the
        // pre-roll without a break although at starts from 0 again. The pre-roll is 187 blocks of
        // 512 and one of 256, which lets the kept part begin on a new block.
        for (int at = from; at < to; at += 512)
        {
            const auto count = std::min (512, to - at);
            // view shares block's memory and only shortens it, so the result can be copied out of
            // block afterwards.
            juce::AudioBuffer<float> view (block.getArrayOfWritePointers(), 2, count);
            view.clear();
            fresh.processBlock (view, midi);
            song.advance (count);
            if (keep)
                for (int ch = 0; ch < 2; ++ch)
                    heard.copyFrom (ch, at, block, ch, 0, count);
        }
    };
    play (0, 96000, false);  // one cycle before the first kept sample
    play (0, 192000, true);
    // song is destroyed before fresh, so the processor has to let go of it here.
    fresh.setPlayHead (nullptr);
    // The blocks come straight from the processor and need the export's finishing as well before
    // they can match a file.
    finishExportAudio (heard, 192000);

    // Two silent results would match too, so the sound itself is checked first.
    EXPECT_GT (heard.getRMSLevel (0, 0, 192000), 0.05f);
    // The file holds whole 24-bit steps while heard is still float, so the two may differ by one
    // step.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 192000; ++i)
            ASSERT_NEAR (first.getSample (ch, i), heard.getSample (ch, i), 1.0f / 8388608.0f) << ch << " " << i;
}

//==============================================================================
TEST_F (ExportTest, StopInAnyPhaseWritesNothingAndSaysStopped)
{
    installLoop();
    // The long decay keeps the tail going, so that there is still something to stop at 0.99.
    live.setParameterById ("hazeAmt", 1.0f);
    live.setParameterById ("hazeDecay", 1.0f);
    auto& r = runner();

    // Pre-roll, main loops, tail: progress is below 0.5, between 0.5 and 0.99, and 0.99 there.
    for (const float when : { 0.05f, 0.6f, 0.99f })
    {
        ASSERT_TRUE (r.start ({ 1, true }));
        // The wait also ends when the export does, so one that fails or finishes early shows up in
        // the checks below.
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return r.getProgress() >= when || r.getState() != PrintRunner::running; }));
        r.stop();
        // stop() may return before the export has ended, so the message and files are looked at
        // only once the state has left running.
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return r.getState() != PrintRunner::running; }));

        EXPECT_EQ (r.getState(), PrintRunner::idle) << when;
        EXPECT_EQ (r.message(), "Stopped.") << when;
        EXPECT_TRUE (r.lastFile().isEmpty()) << when;
        EXPECT_TRUE (exportedFiles().isEmpty()) << when;
    }
}

//==============================================================================
TEST_F (ExportTest, RunnerStatesAndGenerations)
{
    auto& r = runner();
    const auto finished = [&r] { return r.getState() != PrintRunner::running; };

    // No loop: failed, with the reason.
    ASSERT_TRUE (r.start ({ 1, false }));
    // start() accepts the job even without a loop; the failure comes afterwards, as a state.
    ASSERT_TRUE (test::pumpMessagesUntil (finished));
    EXPECT_EQ (r.getState(), PrintRunner::failed);
    // The generation goes up at each start and again at each outcome: 1 and 2 here, 3 and 4 for
    // the written export, 5 and 6 for the stopped one. A refused start doesn't count, which is why
    // it still reads 3 below.
    EXPECT_EQ (r.getGeneration(), 2);
    EXPECT_EQ (r.message(), "There's no loop to export.");

    // Written; one at a time: held at its write, the export is still running and a second
    // start is refused.
    installLoop();
    test::Stall write;
    r.setWriter (test::stalledExportWriter (write));
    ASSERT_TRUE (r.start ({ 1, false }));
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return write.entered() == 1; }));
    EXPECT_FALSE (r.start ({ 4, true }));
    EXPECT_EQ (r.getGeneration(), 3);
    write.release();
    ASSERT_TRUE (test::pumpMessagesUntil (finished));
    // The third export must not run into the stall, so the system's writer is put back.
    r.setWriter (ExportWrite::writeWithTheSystem);
    EXPECT_EQ (r.getState(), PrintRunner::written);
    EXPECT_EQ (r.getGeneration(), 4);
    EXPECT_TRUE (r.message().isEmpty());
    EXPECT_EQ (r.getProgress(), 1.0f);
    const auto written = r.lastFile();
    EXPECT_TRUE (juce::File (written).existsAsFile());
    const auto overview = r.overview();
    EXPECT_EQ (overview.size(), (size_t) 384);

    // Stopped: back to idle, the last file and overview stay.
    ASSERT_TRUE (r.start ({ 4, true }));
    ASSERT_TRUE (test::pumpMessagesUntil ([&r] { return r.getProgress() > 0.2f || r.getState() != PrintRunner::running; }));
    r.stop();
    ASSERT_TRUE (test::pumpMessagesUntil (finished));
    EXPECT_EQ (r.getState(), PrintRunner::idle);
    EXPECT_EQ (r.getGeneration(), 6);
    EXPECT_EQ (r.message(), "Stopped.");
    EXPECT_EQ (r.lastFile(), written);
    EXPECT_EQ (r.overview(), overview);
    EXPECT_EQ (exportedFiles().size(), 1);
}

TEST_F (ExportTest, ProcessorGoesWhileAnExportRuns)
{
    // The rounds wait for progress 0, 0.2 and 0.4, which all lie in the pre-roll. Four loops and a
    // tail leave plenty still to do when the processor goes.
    for (int round = 0; round < 3; ++round)
    {
        auto owner = std::make_unique<DravoProcessor> (false);
        owner->prepareToPlay (exportRate, 512);
        installLoop (*owner, exportRate);
        auto& r = *owner->getPrintRunner();

        ASSERT_TRUE (r.start ({ 4, true }));
        // Early in the first round (maybe still building the copy), later in the others.
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return r.getProgress() >= 0.2f * round; }));
        // r refers to an object owned by the processor and must not be used after this.
        owner.reset();
    }

    EXPECT_TRUE (exportedFiles().isEmpty());
}

//==============================================================================
// The file's write held up as by a share that does not answer: while the editor is open the
// export shows as running until the write answers, then its outcome; a stop gives the write up.
TEST_F (ExportTest, AHeldWriteShowsAsRunningUntilItAnswersOrIsStopped)
{
    installLoop();
    auto& r = runner();

    for (const bool stopped : { false, true })
    {
        // Each round starts without the folder, so the file gets its name without a number.
        PrintRunner::folder().deleteRecursively();
        test::Stall stall;
        r.setWriter (test::stalledExportWriter (stall));
        ASSERT_TRUE (r.start ({ 1, false }));
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return stall.entered() == 1; }));

        EXPECT_EQ (r.getState(), PrintRunner::running);
        EXPECT_GE (r.getProgress(), 0.99f);

        if (stopped)
            r.stop();
        else
            stall.release();

        // In the stopped round this has to come true while the writer is still held, since the
        // stall is released only afterwards.
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return r.getState() != PrintRunner::running; }));
        stall.release();
        // The writing thread uses stall, a local of this round, so it has to end before the round
        // does. Waiting here also means a late write has done whatever it will do before the
        // folder is checked.
        ASSERT_TRUE (test::waitUntil ([] { return ReadThreads::live() == 0; }));

        if (stopped)
        {
            EXPECT_EQ (r.getState(), PrintRunner::idle);
            EXPECT_EQ (r.message(), "Stopped.");
            // The folder itself may or may not have been made by then; what matters is that
            // nothing lies in it.
            EXPECT_TRUE (! PrintRunner::folder().exists() || test::entriesOf (PrintRunner::folder()).isEmpty());
        }
        else
        {
            EXPECT_EQ (r.getState(), PrintRunner::written);
            EXPECT_EQ (r.lastFile(), PrintRunner::folder().getChildFile ("Beat - Init - A Minor - 120 BPM.wav").getFullPathName());
            EXPECT_EQ (test::entriesOf (PrintRunner::folder()), juce::StringArray ("Beat - Init - A Minor - 120 BPM.wav"));
        }
    }
}

// Closing while the file's write is held up returns at once; the write then lands whole when
// the share answers, or leaves nothing when it fails.
TEST_F (ExportTest, ClosingDuringAHeldWriteReturnsAndTheWriteLandsWholeOrLeavesNothing)
{
    for (const bool folderBlocked : { false, true })
    {
        PrintRunner::folder().getParentDirectory().deleteRecursively();
        test::Stall stall;
        auto owner = std::make_unique<DravoProcessor> (false);
        owner->prepareToPlay (exportRate, 512);
        installLoop (*owner, exportRate);
        owner->getPrintRunner()->setWriter (test::stalledExportWriter (stall));
        ASSERT_TRUE (owner->getPrintRunner()->start ({ 1, false }));
        ASSERT_TRUE (test::pumpMessagesUntil ([&] { return stall.entered() == 1; }));

        // A hang guard: the latch lets go after a generous time, so a close that waits for the
        // write fails here instead of hanging.
        const auto before = juce::Time::getMillisecondCounter();
        std::atomic<bool> closed { false };
        std::thread letGo ([&]
                           {
                               if (! test::waitUntil ([&] { return closed.load(); }))
                                   stall.release();
                           });
        owner.reset();
        closed = true;
        // The join comes before the ASSERT lines below: one of them returning while the thread was
        // still joinable would end the whole program.
        letGo.join();
        // The counter is unsigned, so the difference stays right even if it wraps round to 0 in
        // between.
        EXPECT_LT (juce::Time::getMillisecondCounter() - before, 20000u) << "closing waited for the write";

        if (folderBlocked)
        {
            // The blocking file appears after the close and before the release, so the write meets
            // it only when it goes on.
            PrintRunner::folder().getParentDirectory().createDirectory();
            PrintRunner::folder().replaceWithText ("in the way");
        }

        stall.release();
        // The processor and its runner are gone, so the thread count is what tells that the write
        // is over. stall has to outlive that thread.
        ASSERT_TRUE (test::waitUntil ([] { return ReadThreads::live() == 0; }));

        if (folderBlocked)
        {
            // Listing the parent folder would also show a temporary file left beside the blocking
            // one, and the unchanged text shows that the write didn't replace it.
            EXPECT_EQ (test::entriesOf (PrintRunner::folder().getParentDirectory()), juce::StringArray ("Exports"));
            EXPECT_EQ (PrintRunner::folder().loadFileAsString(), "in the way");
        }
        else
        {
            // A single file means no temporary one is left next to it, and 96000 samples mean the
            // write wasn't cut short.
            ASSERT_EQ (exportedFiles().size(), 1) << test::entriesOf (PrintRunner::folder()).joinIntoString (", ");
            EXPECT_EQ (readWav (exportedFiles().getFirst()).getNumSamples(), 96000);
        }
    }
}
} // namespace
} // namespace dravo
