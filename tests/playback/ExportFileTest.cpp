/*
 * Checks the steps that turn a rendered loop into a file on disk, each on its own: building the
 * name, fading and limiting the audio, drawing its overview, encoding it as WAV and writing the
 * bytes. The write tests run on another thread, so they wait for it to finish, or for a stall to
 * be reached, before they look at the folder. A last test covers the play head a plugin sees
 * during a render. Expected samples and sizes are worked out by hand from 48 kHz stereo audio.
 */
#include "base/NumberLists.h"
#include "playback/ExportFile.h"
#include "playback/Song.h"

#include "../loop/LoopFixtures.h"
#include "../support/WaitUntil.h"
#include "ExportFixtures.h"

#include <gtest/gtest.h>

namespace dravo
{
namespace
{
using test::TempFolder;

// A flat level per channel makes a change of gain or a fade visible at whichever sample it
// touches.
juce::AudioBuffer<float> constantBuffer (int length, float left, float right)
{
    juce::AudioBuffer<float> b (2, length);
    juce::FloatVectorOperations::fill (b.getWritePointer (0), left, length);
    juce::FloatVectorOperations::fill (b.getWritePointer (1), right, length);
    return b;
}

TEST (ExportNames, SafeFileNameRemovesWhatFileSystemsRefuse)
{
    struct Case { juce::String in, out; };
    // Refused characters are dropped, not replaced, and blanks at the ends are trimmed. Dots and a
    // leading tilde stay, as in ~..evil, while the separators that would give them a meaning as a
    // path go. A name made up of refused characters comes back empty, so a caller has to cope with
    // that.
    const Case cases[] {
        { "a:b/c\\d*e?f\"g<h>i|j  ", "abcdefghij" },
        { "  Amen: take/2 ", "Amen take2" },
        { "tab\there\nnew\x7fline", "tabherenewline" },
        { "~/../evil", "~..evil" },
        { "/etc/passwd", "etcpasswd" },
        { "::/\\", "" },
        { juce::String::fromUTF8 ("Caf\xc3\xa9 Br\xc3\xbcl\xc3\xa9"), juce::String::fromUTF8 ("Caf\xc3\xa9 Br\xc3\xbcl\xc3\xa9") },
    };

    for (const auto& c : cases)
        EXPECT_EQ (safeFileName (c.in), c.out) << c.in;
}

TEST (ExportNames, LongNamesAreCutAtACharacterWithinEightyBytes)
{
    juce::String longName;
    for (int i = 0; i < 200; ++i)
        longName += juce::String::fromUTF8 ("\xc3\xa9");  // two bytes each

    // The input is 400 bytes long; at two bytes a character, the limit of 80 leaves 40.
    const auto cut = safeFileName (longName);
    EXPECT_LE (cut.getNumBytesAsUTF8(), (size_t) 80);
    EXPECT_EQ (cut.length(), 40);
    // Decoding the bytes again gives the same text, which half a character at the end would
    // prevent.
    EXPECT_TRUE (cut.toStdString() == juce::String::fromUTF8 (cut.toRawUTF8()).toStdString());
}

TEST (ExportNames, TempoText)
{
    struct Case { double bpm; const char* text; };
    // The tempo is rounded to one decimal and a zero decimal is dropped: 119.97 becomes 120.0 and
    // then 120, while 119.94 stays 119.9.
    const Case cases[] { { 120.0, "120" }, { 119.97, "120" }, { 120.04, "120" }, { 97.46, "97.5" },
                         { 127.9, "127.9" }, { 119.94, "119.9" }, { 60.0, "60" }, { 300.0, "300" } };

    for (const auto& c : cases)
        EXPECT_EQ (tempoText (c.bpm), juce::String (c.text)) << c.bpm;
}

TEST (ExportNames, NumberedNamesNeverLeaveTheFolder)
{
    TempFolder temp;
    const juce::String name ("Loop - Init - A Minor - 120 BPM");
    EXPECT_EQ (exportFileIn (temp.folder, name), temp.file (name + ".wav"));
    // The number follows the name directly, without a blank, and is left out when none is given.
    EXPECT_EQ (exportFileIn (temp.folder, name, 2), temp.file (name + "2.wav"));

    for (const auto* hostile : { "~", "~root", "~/../x", "..", "../../x", "/tmp/x", "a/../../b", ".", " ~ " })
    {
        // The sanitised name gets a suffix, so dots never stand alone: ../../x ends up as ....x -
        // 120 BPM3.wav. A leading tilde needs care of its own, because JUCE takes such a name for
        // an absolute path outside Windows.
        const auto file = exportFileIn (temp.folder, safeFileName (hostile) + " - 120 BPM", 3);
        EXPECT_EQ (file.getParentDirectory(), temp.folder) << hostile << " -> " << file.getFullPathName();
        EXPECT_TRUE (file.getFileName().endsWith (" - 120 BPM3.wav")) << hostile;
    }
}

//==============================================================================
TEST (ExportAudio, QuietRenderKeepsItsLevelApartFromTheFades)
{
    // Both levels lie below the ceiling, so the gain must stay at exactly 1 and the middle can be
    // compared without a tolerance.
    auto audio = constantBuffer (1000, 0.5f, -0.25f);
    finishExportAudio (audio, 1000);

    EXPECT_EQ (audio.getSample (0, 0), 0.0f);
    EXPECT_EQ (audio.getSample (1, 999), 0.0f);
    EXPECT_NEAR (audio.getSample (0, 72), 0.25f, 0.01f);  // halfway up the 144-sample ramp
    for (int i = 144; i < 1000 - 144; ++i)
    {
        ASSERT_EQ (audio.getSample (0, i), 0.5f) << i;
        ASSERT_EQ (audio.getSample (1, i), -0.25f) << i;
    }
}

TEST (ExportAudio, LoudRenderIsScaledToTheCeilingNeverUp)
{
    auto audio = constantBuffer (1000, 0.1f, 0.1f);
    // The peak is in one channel and far from the fades. The gain that brings it to the ceiling
    // applies to both channels, which keeps the stereo balance.
    audio.setSample (1, 500, -2.0f);
    finishExportAudio (audio, 1000);

    EXPECT_NEAR (audio.getSample (1, 500), -exportPeakCeiling, 1.0e-6f);
    EXPECT_NEAR (audio.getSample (0, 500), 0.1f * exportPeakCeiling / 2.0f, 1.0e-6f);  // about 0.483x
    // The ceiling is -0.3 dB, since 10^(-0.3/20) is about 0.966.
    EXPECT_NEAR (exportPeakCeiling, std::pow (10.0f, -0.015f), 1.0e-6f);
}

TEST (ExportAudio, FadesTakeAtMostHalfOfAShortRender)
{
    // These lengths surround the limit: 1 leaves no room for a fade, 10 gets fades of 5, 288 is
    // exactly two full ramps and 289 has one sample between them.
    for (const int length : { 1, 2, 10, 288, 289 })
    {
        auto audio = constantBuffer (length, 0.5f, 0.5f);
        finishExportAudio (audio, length);
        const auto fade = std::min (144, length / 2);

        if (fade == 0)
            EXPECT_EQ (audio.getSample (0, 0), 0.5f);
        else
        {
            EXPECT_EQ (audio.getSample (0, 0), 0.0f) << length;
            EXPECT_EQ (audio.getSample (0, length - 1), 0.0f) << length;
        }

        // Of the lengths above, 289 gets here: the ramps cover 0 to 143 and 145 to 288, so index
        // 144 keeps its level.
        if (length % 2 == 1 && fade > 0)
        {
            EXPECT_EQ (audio.getSample (0, fade), 0.5f) << length;  // the middle sample is untouched
        }
    }
}

TEST (ExportAudio, OverviewColumnsHoldTheMidSignalsRange)
{
    // Ten samples fall into each of the 192 columns, so sample i belongs to column i / 10. Column
    // c stores its minimum at index 2c and its maximum at 2c + 1, which makes 384 values.
    juce::AudioBuffer<float> audio (2, 192 * 10);
    audio.clear();
    audio.setSample (0, 5, 0.8f);      // column 0: mid 0.4
    audio.setSample (1, 25, -0.6f);    // column 2: mid -0.3
    // Sample 1919 is in column 191, whose minimum is at index 382; half of -1 is the mid value
    // -0.5.
    audio.setSample (0, 1919, -1.0f);  // last column

    const auto overview = makeExportOverview (audio, audio.getNumSamples());
    ASSERT_EQ (overview.size(), (size_t) 384);
    EXPECT_FLOAT_EQ (overview[1], 0.4f);
    EXPECT_FLOAT_EQ (overview[0], 0.0f);
    EXPECT_FLOAT_EQ (overview[4], -0.3f);
    EXPECT_FLOAT_EQ (overview[382], -0.5f);

    // Each column also holds silent samples, so its range has to include zero.
    for (size_t i = 0; i < overview.size(); i += 2)
        EXPECT_TRUE (overview[i] <= 0.0f && overview[i + 1] >= 0.0f) << i;

    // Fewer samples than columns: every column still reads at least one sample.
    juce::AudioBuffer<float> tiny (2, 3);
    tiny.clear();
    // Here 64 columns share each sample: column 191 maps to 191 * 3 / 192, rounded down to sample
    // 2.
    tiny.setSample (0, 2, 1.0f);
    const auto small = makeExportOverview (tiny, 3);
    ASSERT_EQ (small.size(), (size_t) 384);
    EXPECT_FLOAT_EQ (small[383], 0.5f);
    EXPECT_TRUE (makeExportOverview (tiny, 0).empty());
}

TEST (ExportAudio, OverviewOfALongRenderReachesItsLastSample)
{
    // Past 2^31 / 192 samples a 32-bit column index would wrap.
    constexpr int length = 11300000;
    // The product 11300000 * 192 is 2169600000, above the 32-bit limit of 2147483647. The buffer
    // takes about 90 MB.
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    audio.setSample (0, length - 1, 1.0f);
    // The middle sample is 5650000, exactly where column 96 begins (96 * 11300000 / 192), so a
    // start that is one too late would miss it.
    audio.setSample (1, length / 2, -1.0f);

    const auto overview = makeExportOverview (audio, length);
    ASSERT_EQ (overview.size(), (size_t) 384);
    EXPECT_FLOAT_EQ (overview[383], 0.5f);
    EXPECT_FLOAT_EQ (overview[192], -0.5f);  // column 96 starts at the middle
}

//==============================================================================
TEST (ExportWav, BytesAreATwentyFourBitStereoFileAt48k)
{
    auto audio = test::makeSine (2, 4800, 48000.0, 440.0, 0.5f);
    const auto bytes = encodeExportWav (audio, 4800);
    ASSERT_TRUE (bytes.has_value());
    // Two channels of three bytes make 6 bytes a sample; the 200 spare bytes are for the header
    // chunks.
    EXPECT_LT (bytes->size(), (size_t) (4800 * 6 + 200));

    juce::WavAudioFormat wav;
    // The reader takes over the stream, and the true flag deletes it if opening fails. The stream
    // does not copy the bytes, so they must live longer than the reader.
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (new juce::MemoryInputStream (bytes->data(), bytes->size(), false), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_EQ (reader->numChannels, 2u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->bitsPerSample, 24u);
    EXPECT_EQ (reader->lengthInSamples, 4800);

    juce::AudioBuffer<float> back (2, 4800);
    reader->read (&back, 0, 4800, 0, true, true);
    // The tolerance is 2^-23, one step of a 24-bit sample.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            ASSERT_NEAR (back.getSample (ch, i), audio.getSample (ch, i), 1.0f / 8388608.0f) << ch << " " << i;

    // Between chunks it looks at the stop.
    juce::AudioBuffer<float> longer (2, 200000);
    longer.clear();
    int looks = 0;
    // The first look lets the encoder go on and the second stops it, so the result is empty and
    // the stop is not asked a third time.
    EXPECT_FALSE (encodeExportWav (longer, 200000, [&looks] { return ++looks > 1; }).has_value());
    EXPECT_EQ (looks, 2);
}

/** Writes of a small file into a temp folder, the real system's or one held on a latch. */
class ExportWriteTest : public ::testing::Test
{
protected:
    // A different fill letter for each write shows afterwards whose bytes a file holds.
    static std::vector<char> someBytes (char fill, size_t size = 1000) { return std::vector<char> (size, fill); }

    // A file that is missing reads as empty text, so a comparison fails without a separate check.
    juce::String contentOf (const juce::String& name) const
    {
        juce::MemoryBlock block;
        exports.getChildFile (name).loadFileAsData (block);
        return block.toString();
    }

    TempFolder temp;
    // Initialised from temp, which therefore has to be declared first. The folder does not exist
    // yet; making its whole path is part of the write.
    juce::File exports = temp.folder.getChildFile ("Dravo DSP/Karvele/Exports");
};

TEST_F (ExportWriteTest, MakesTheFolderAndNeverReplacesAFile)
{
    const juce::String name ("Loop - 120 BPM");

    for (const char fill : { 'a', 'b', 'c' })
    {
        ExportWrite write (exports, name, someBytes (fill));
        // Waiting here puts each file in place before the next write looks for a free name. The
        // empty callback means that nothing cuts the wait short.
        ASSERT_TRUE (write.waitUntilOver ({}));
        EXPECT_EQ (write.getStatus(), ExportWrite::Status::written);
    }

    // The list includes hidden entries, so a temporary file left behind would show up as a fourth.
    EXPECT_EQ (test::entriesOf (exports).joinIntoString ("|"), name + ".wav|" + name + "2.wav|" + name + "3.wav");
    EXPECT_EQ (contentOf (name + ".wav"), juce::String::repeatedString ("a", 1000));
    EXPECT_EQ (contentOf (name + "3.wav"), juce::String::repeatedString ("c", 1000));

    ExportWrite fourth (exports, name, someBytes ('d'));
    ASSERT_TRUE (fourth.waitUntilOver ({}));
    EXPECT_EQ (fourth.getLanded(), exports.getChildFile (name + "4.wav"));
    // The target stays the name first asked for; the landed file carries the number that was free.
    EXPECT_EQ (fourth.getTarget(), exports.getChildFile (name + ".wav"));
}

TEST_F (ExportWriteTest, FailuresLeaveNothingBehind)
{
    struct Case
    {
        const char* what;
        juce::File folder;
        ExportWrite::Status status;
    };

    // A file where the folder should be; a folder where nobody, not even root, may make files.
    const auto blocked = temp.file ("a file");
    blocked.replaceWithText ("x");

    // The two cases tell apart a folder that cannot be made from one that exists but takes no
    // file. The second relies on Linux having /proc.
    for (const auto& c : { Case { "a file in the way", blocked.getChildFile ("Exports"), ExportWrite::Status::noFolder },
                           Case { "no files may be made", juce::File ("/proc"), ExportWrite::Status::failed } })
    {
        ExportWrite write (c.folder, "Loop", someBytes ('a'));
        ASSERT_TRUE (write.waitUntilOver ({})) << c.what;
        EXPECT_EQ (write.getStatus(), c.status) << c.what;
        EXPECT_EQ (write.getLanded(), juce::File()) << c.what;
    }

    EXPECT_EQ (test::entriesOf (temp.folder), juce::StringArray ("a file"));
    EXPECT_EQ (blocked.loadFileAsString(), "x");
}

// A write held up by a silent share, before it began or at its flush (its temporary file there,
// written and locked): walked away from, it lands whole once the share answers; given up first,
// nothing lands and nothing is left.
TEST_F (ExportWriteTest, AHeldWriteLandsWholeOrIsGivenUp)
{
    for (const bool atFlush : { false, true })
    {
        for (const bool givenUp : { false, true })
        {
            SCOPED_TRACE (juce::String (atFlush ? "held at its flush" : "held before it began") + (givenUp ? ", given up" : ""));
            // The four passes share one fixture, so each has to start without the files of the
            // pass before.
            exports.deleteRecursively();
            test::Stall stall;

            {
                ExportWrite write (exports, "Loop", someBytes ('z', 300000),
                                   atFlush ? test::syncStalledExportWriter (stall) : test::stalledExportWriter (stall));
                // Without this wait the writer might not have reached the stall, and the checks on
                // status and folder would race with it.
                ASSERT_TRUE (stall.waitUntilStalled());
                EXPECT_EQ (write.getStatus(), ExportWrite::Status::writing);
                // The callback asks to stop at once, so the wait returns false while the write
                // goes on.
                EXPECT_FALSE (write.waitUntilOver ([] { return true; }));
                // At the flush the one entry is the temporary file; before the start there is
                // none.
                EXPECT_EQ (test::entriesOf (exports).size(), atFlush ? 1 : 0);

                if (givenUp)
                {
                    EXPECT_TRUE (write.abandon());
                }
            }

            // The write object is already destroyed here, so the thread has to finish, or clean
            // up, without it.
            stall.release();
            // The folder is settled once no thread is live; looking earlier could catch a file
            // halfway.
            ASSERT_TRUE (test::waitUntil ([] { return ReadThreads::live() == 0; }));

            if (givenUp)
            {
                // Given up before it began, the write may not even have made the folder.
                EXPECT_TRUE (! exports.exists() || test::entriesOf (exports).isEmpty()) << test::entriesOf (exports).joinIntoString (", ");
            }
            else
            {
                EXPECT_EQ (test::entriesOf (exports), juce::StringArray ("Loop.wav"));
                EXPECT_EQ (contentOf ("Loop.wav"), juce::String::repeatedString ("z", 300000));
            }
        }
    }
}

//==============================================================================
TEST (ExportSong, ReportsFourFourAtItsTempoFromItsSamplePosition)
{
    Song song;
    song.setTempo (90.0);
    song.setPosition (96000);
    // Advancing adds to the position: 96000 + 512 = 96512 samples, about 2.011 seconds. At 90
    // beats a minute that is about 3.016 quarter notes.
    song.advance (512);

    const auto info = song.getPosition();
    ASSERT_TRUE (info.hasValue());
    EXPECT_EQ (*info->getTimeInSamples(), 96512);
    EXPECT_DOUBLE_EQ (*info->getTimeInSeconds(), 96512.0 / 48000.0);
    EXPECT_DOUBLE_EQ (*info->getPpqPosition(), 90.0 * 96512.0 / 48000.0 / 60.0);
    EXPECT_DOUBLE_EQ (*info->getBpm(), 90.0);
    EXPECT_EQ (info->getTimeSignature()->numerator, 4);
    EXPECT_EQ (info->getTimeSignature()->denominator, 4);
    EXPECT_TRUE (info->getIsPlaying());
    // Bar start and loop points are left unset, not reported as zero, so a reader can tell that
    // they are not provided.
    EXPECT_FALSE (info->getPpqPositionOfLastBarStart().hasValue());
    EXPECT_FALSE (info->getLoopPoints().hasValue());

    song.setPlaying (false);
    EXPECT_FALSE (song.getPosition()->getIsPlaying());
}
} // namespace
} // namespace dravo
