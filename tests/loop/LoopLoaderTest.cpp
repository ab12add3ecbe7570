/*
 * Checks the road from an audio file to a playable loop: reading, decoding, cutting to a length
 * cap, resampling, analysis and the stored copy. The usual test writes a file with known content
 * into a temporary folder, loads it with loadLoopFile and compares length, samples, error text or
 * the tempo hint handed to the analyser. Others go in lower down: readLoopFile with a replaced
 * opener makes a file shrink or fail while it is read, buildLoop takes samples directly, and the
 * two MP3 header readers run on bytes built in memory. The last tests cover giving up on request
 * and the bound on stuck reads, which must clear before another load can succeed. Cases that have
 * to encode an MP3 are passed over where the lame encoder is missing.
 */
#include "loop/HitDetector.h"
#include "loop/LoopLoader.h"
#include "loop/Resampler.h"
#include "loop/TempoTags.h"
#include "loop/LoopFileFixtures.h"
#include "support/HangGuard.h"
#include "support/NamedPipe.h"
#include "support/StalledOpens.h"
#include "support/StopAfter.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <iostream>
#include <sys/socket.h>
#include <sys/un.h>

namespace dravo
{
namespace
{
using namespace dravo::test;

/** Records what the loader hands to the analysis. */
struct AnalysisSpy
{
    // These fields are overwritten by each call, so they describe the last one; a test that relies
    // on them for a single load also has to look at calls.
    TempoHint hint;
    bool cut = false;
    bool full = false;
    int calls = 0;
    double rate = 0.0;

    // The returned callback keeps a pointer to this spy, so the spy must outlive the load it is
    // passed to. It answers with a default LoopAnalysis, which keeps the real analysis out of what
    // the test measures.
    LoopAnalyser analyser()
    {
        return [this] (const juce::AudioBuffer<float>&, double r, double, bool f, const TempoHint& h, bool c, const StopCheck&)
        {
            hint = h;
            cut = c;
            full = f;
            rate = r;
            ++calls;
            return LoopAnalysis {};
        };
    }
};

// Returns the largest absolute sample difference over the stretch both buffers cover, with b read
// offset samples further on. Extra samples in the longer buffer are ignored and no overlap gives
// 0, so a small result says nothing about length; tests that care about it compare the sample
// counts separately.
float maxDifference (const juce::AudioBuffer<float>& a, int channelA, const juce::AudioBuffer<float>& b, int channelB,
                     int offset = 0)
{
    float worst = 0.0f;
    for (int i = 0; i < a.getNumSamples() && i + offset < b.getNumSamples(); ++i)
        worst = std::max (worst, std::abs (a.getSample (channelA, i) - b.getSample (channelB, i + offset)));
    return worst;
}

TEST (LoopLoader, EachFormatLoads)
{
    TempFolder temp;
    const double rate = 44100.0;
    const int length = 22050;
    const auto audio = makeSine (2, length, rate, 440.0, 0.5f);

    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;

    // The tolerance follows the sample format: one 16-bit step is 1/32768, about 3.1e-5, which
    // fits under 1e-4, and one 24-bit step is about 1.2e-7, under 1e-6. Ogg Vorbis is lossy, so it
    // gets 0.05.
    struct Case { juce::AudioFormat* format; const char* name; int bits; int quality; float tolerance; };
    // The mixed spellings (.WAV, .aif, .aiff) are part of the test: the extension must be
    // recognised whatever its case and in both AIFF forms.
    const Case cases[] = {
        { &wav, "a.wav", 16, 0, 1.0e-4f },
        { &wav, "float.WAV", 32, 0, 1.0e-7f },
        { &aiff, "a.aiff", 24, 0, 1.0e-6f },
        { &aiff, "a.aif", 16, 0, 1.0e-4f },
        { &flac, "a.flac", 24, 5, 1.0e-6f },
        { &ogg, "a.ogg", 16, 8, 0.05f },
    };

    for (const auto& c : cases)
    {
        const auto file = temp.file (c.name);
        ASSERT_TRUE (writeAudioFile (*c.format, file, audio, rate, c.bits, {}, c.quality)) << c.name;

        const auto result = loadLoopFile (file.getFullPathName(), rate, 0.0, {});
        ASSERT_NE (result.loop, nullptr) << c.name << ": " << result.error;
        const auto& loop = *result.loop;

        EXPECT_TRUE (result.error.isEmpty());
        EXPECT_EQ (loop.path, file.getFullPathName());
        EXPECT_EQ (loop.name, file.getFileNameWithoutExtension());
        EXPECT_DOUBLE_EQ (loop.fileRate, rate);
        EXPECT_DOUBLE_EQ (loop.rate, rate);
        EXPECT_EQ (loop.fileAudio.getNumSamples(), length) << c.name;
        EXPECT_EQ (loop.fileAudio.getNumChannels(), 2);
        EXPECT_FALSE (loop.cut);
        EXPECT_NE (loop.storedCopy, nullptr);
        EXPECT_LT (maxDifference (audio, 0, loop.fileAudio, 0), c.tolerance) << c.name;
        EXPECT_LT (maxDifference (audio, 1, loop.fileAudio, 1), c.tolerance) << c.name;

        // At the host's own rate the played audio is the file audio itself.
        EXPECT_EQ (maxDifference (loop.fileAudio, 0, loop.audio, 0), 0.0f);
    }
}

TEST (LoopLoader, ResamplesToTheHostRate)
{
    TempFolder temp;
    const auto file = temp.file ("tone.wav");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudioFile (wav, file, makeSine (1, 44100, 44100.0, 1000.0, 0.5f), 44100.0, 24));

    AnalysisSpy spy;
    // One second at 44100 Hz loaded for a 48000 Hz host: fileAudio keeps its 44100 samples, while
    // audio becomes 44100 * 48000 / 44100 = 48000 samples long.
    const auto result = loadLoopFile (file.getFullPathName(), 48000.0, 0.0, {}, spy.analyser());
    ASSERT_NE (result.loop, nullptr) << result.error;
    EXPECT_EQ (result.loop->fileAudio.getNumSamples(), 44100);
    EXPECT_EQ (result.loop->audio.getNumSamples(), 48000);
    EXPECT_DOUBLE_EQ (result.loop->rate, 48000.0);
    EXPECT_EQ (spy.calls, 1);
    EXPECT_TRUE (spy.full);
    // The analyser is given the host rate and not the file's 44100, so positions it reports in
    // samples refer to the resampled audio.
    EXPECT_DOUBLE_EQ (spy.rate, 48000.0);
    EXPECT_EQ (maxDifference (result.loop->audio, 0, result.loop->audio, 1), 0.0f);   // mono doubled
}

TEST (LoopLoader, ChannelsAreMadeTwo)
{
    TempFolder temp;
    juce::WavAudioFormat wav;

    // Channels hold the constants 0.1, 0.2, 0.3 and 0.4, so the result tells which ones were kept.
    // Taking the first two gives 0.1 and 0.2; an average of the four would give 0.25 on both
    // sides.
    juce::AudioBuffer<float> four (4, 1000);
    for (int ch = 0; ch < 4; ++ch)
        juce::FloatVectorOperations::fill (four.getWritePointer (ch), 0.1f * (float) (ch + 1), 1000);
    const auto quad = temp.file ("quad.wav");
    ASSERT_TRUE (writeAudioFile (wav, quad, four, 44100.0, 24));

    const auto result = loadLoopFile (quad.getFullPathName(), 44100.0, 0.0, {});
    ASSERT_NE (result.loop, nullptr) << result.error;
    EXPECT_EQ (result.loop->fileAudio.getNumChannels(), 2);
    EXPECT_NEAR (result.loop->fileAudio.getSample (0, 500), 0.1f, 1e-6f);
    EXPECT_NEAR (result.loop->fileAudio.getSample (1, 500), 0.2f, 1e-6f);

    // A hundred channels, written byte by byte: loads, and only two are kept.
    const auto hundred = temp.file ("hundred.wav");
    // At 16 bits a frame of 100 channels is 200 bytes. The next test has files with far wider
    // frames, which are refused.
    ASSERT_TRUE (writeBytes (hundred, makeWavBytes (100, 44100, 16, 1000)));
    const auto wide = loadLoopFile (hundred.getFullPathName(), 44100.0, 0.0, {});
    ASSERT_NE (wide.loop, nullptr) << wide.error;
    EXPECT_EQ (wide.loop->fileAudio.getNumChannels(), 2);
    EXPECT_EQ (wide.loop->fileAudio.getNumSamples(), 1000);
}

TEST (LoopLoader, StatusTextsForFilesThatCannotBecomeLoops)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const auto sine = makeSine (2, 1000, 44100.0, 440.0, 0.5f);

    // Two 16-bit channels make 4 bytes a frame, so this is a 44-byte header followed by 4000 bytes
    // of data. The files cut from it below rely on that layout: 30 bytes end inside the format
    // chunk, 44 leave the header alone, and 44 + 2000 leave 500 whole frames.
    const auto wavBytes = makeWavBytes (2, 44100, 16, 1000);
    writeBytes (temp.file ("garbage.wav"), Bytes (4000, 0x5a));
    writeBytes (temp.file ("empty.wav"), {});
    writeBytes (temp.file ("header-only.wav"), Bytes (wavBytes.begin(), wavBytes.begin() + 44));
    writeBytes (temp.file ("truncated.wav"), Bytes (wavBytes.begin(), wavBytes.begin() + 30));
    writeBytes (temp.file ("half.wav"), Bytes (wavBytes.begin(), wavBytes.begin() + 44 + 2000));
    writeBytes (temp.file ("silent-header.wav"), makeWavBytes (2, 44100, 16, 0));
    writeBytes (temp.file ("no-channels.wav"), makeWavBytes (0, 44100, 16, 1000, {}, 4000));
    writeBytes (temp.file ("one-hertz.wav"), makeWavBytes (1, 1, 16, 1000));
    writeBytes (temp.file ("ten-megahertz.wav"), makeWavBytes (1, 10000000, 16, 1000));
    // 300 channels of 4 bytes make a frame of 1200 bytes, and the 2000 channels below make 8000.
    // Both are refused as unreadable.
    writeBytes (temp.file ("three-hundred.wav"), makeWavBytes (300, 44100, 32, 300));
    writeBytes (temp.file ("two-thousand.wav"), makeWavBytes (2000, 44100, 32, 300));   // frames wider than the decoder's buffer
    writeBytes (temp.file ("huge-claim.wav"), makeWavBytes (2, 44100, 16, 0, {}, 0));
    writeBytes (temp.file ("notes.txt"), Bytes (100, 'a'));
    // The bytes are a valid WAV file, yet it is expected to be refused: the extension picks the
    // decoder, and the content is not probed. The two files with swapped FLAC and WAV content
    // below check the same rule from the other side.
    writeBytes (temp.file ("noextension"), wavBytes);
    writeBytes (temp.file ("random.mp3"), Bytes (5000, 0x11));
    writeBytes (temp.file ("random.ogg"), Bytes (5000, 0x11));
    writeBytes (temp.file ("random.aiff"), Bytes (5000, 0x11));
    writeAudioFile (flac, temp.file ("flac-inside.wav"), sine, 44100.0, 24);
    writeAudioFile (wav, temp.file ("wav-inside.flac"), sine, 44100.0, 16);
    writeAudioFile (wav, temp.file ("short.wav"), makeSine (2, 255, 44100.0, 440.0, 0.5f), 44100.0, 16);
    // Together with the 255-sample file above this pins the shortest loop: 255 samples are too
    // short and 256 load.
    writeAudioFile (wav, temp.file ("long-enough.wav"), makeSine (2, 256, 44100.0, 440.0, 0.5f), 44100.0, 16);
    temp.file ("folder.wav").createDirectory();

    // What is not a regular file is refused without being opened (a pipe would wait for a
    // writer); a link is followed.
    NamedPipe pipe (temp.file ("fifo.wav"));
    // The pipe object has to stay alive until the cases have run, because wasOpened() is asked
    // afterwards whether a load touched it.
    ASSERT_TRUE (pipe.isReady());
    // The link leads to a character device that yields zeros without end. Following links must
    // therefore still check what kind of file lies at the other end.
    juce::File ("/dev/zero").createSymbolicLink (temp.file ("device.wav"), true);
    temp.file ("long-enough.wav").createSymbolicLink (temp.file ("link.wav"), true);
    temp.file ("folder.wav").createSymbolicLink (temp.file ("link-to-folder.wav"), true);
    temp.file ("nowhere.wav").createSymbolicLink (temp.file ("dangling.wav"), true);
    const auto socket = ::socket (AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE (socket, 0);
    // Zeroing the whole structure first leaves no stray bytes in the address handed to bind.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto socketPath = temp.file ("socket.wav").getFullPathName();
    // getNumBytesAsUTF8 does not count the terminating zero, so the comparison has to be strictly
    // less to leave room for it. It must come before strcpy, which checks no length. A very long
    // temporary folder path would stop the test here.
    ASSERT_LT ((size_t) socketPath.getNumBytesAsUTF8(), sizeof (address.sun_path));
    std::strcpy (address.sun_path, socketPath.toRawUTF8());
    ASSERT_EQ (::bind (socket, reinterpret_cast<const sockaddr*> (&address), sizeof (address)), 0);

    // A data chunk claiming 4 GB with almost nothing behind it.
    auto claim = makeWavBytes (2, 8000, 16, 300);
    // In a 44-byte header, bytes 40 to 43 are the little-endian size of the data chunk. All ones
    // claim 4294967295 bytes, while 300 frames of 4 bytes, 1200 bytes, really follow.
    claim[40] = claim[41] = claim[42] = claim[43] = 0xff;
    writeBytes (temp.file ("claims-4gb.wav"), claim);

    // An empty expected text means that the file must load.
    struct Case { juce::String path; juce::String expected; };
    const auto p = [&] (const char* name) { return temp.file (name).getFullPathName(); };
    // The message names the last part of the path, split at either kind of slash, so
    // C:\Loops\kick.wav is reported as kick.wav even where backslashes are no separators. Missing
    // paths, folders and dangling links give "Can't find"; things that exist but aren't regular
    // files give the read error, like files that don't decode.
    const Case cases[] = {
        { "", "Can't find " },
        { p ("missing.wav"), "Can't find missing.wav" },
        { p ("folder.wav"), "Can't find folder.wav" },
        { p ("link-to-folder.wav"), "Can't find link-to-folder.wav" },
        { p ("dangling.wav"), "Can't find dangling.wav" },
        { p ("fifo.wav"), readError ("fifo.wav") },
        { p ("device.wav"), readError ("device.wav") },
        { p ("socket.wav"), readError ("socket.wav") },
        { p ("link.wav"), "" },
        { "relative/loop.wav", "Can't find loop.wav" },
        { "C:\\Loops\\kick.wav", "Can't find kick.wav" },
        { p ("garbage.wav"), readError ("garbage.wav") },
        { p ("empty.wav"), readError ("empty.wav") },
        { p ("truncated.wav"), readError ("truncated.wav") },
        { p ("header-only.wav"), "header-only.wav is too short" },   // 1000 frames promised, none there
        { p ("half.wav"), "" },                                       // 500 of them there
        { p ("silent-header.wav"), "silent-header.wav is too short" },
        { p ("no-channels.wav"), readError ("no-channels.wav") },
        { p ("one-hertz.wav"), "one-hertz.wav has an unsupported sample rate" },
        { p ("ten-megahertz.wav"), "ten-megahertz.wav has an unsupported sample rate" },
        { p ("three-hundred.wav"), readError ("three-hundred.wav") },
        { p ("two-thousand.wav"), readError ("two-thousand.wav") },
        { p ("notes.txt"), readError ("notes.txt") },
        { p ("noextension"), readError ("noextension") },
        { p ("random.mp3"), readError ("random.mp3") },
        { p ("random.ogg"), readError ("random.ogg") },
        { p ("random.aiff"), readError ("random.aiff") },
        { p ("flac-inside.wav"), readError ("flac-inside.wav") },
        { p ("wav-inside.flac"), readError ("wav-inside.flac") },
        { p ("short.wav"), "short.wav is too short" },
        { p ("long-enough.wav"), "" },
    };

    for (const auto& c : cases)
    {
        const auto result = loadLoopFile (c.path, 44100.0, 0.0, {});
        EXPECT_EQ (result.error, c.expected) << c.path;
        // A result carries either a loop or an error text, never both and never neither, in each
        // of these cases. A load told to stop is the exception, tested further down: it has
        // neither.
        EXPECT_EQ (result.loop == nullptr, c.expected.isNotEmpty()) << c.path;
    }

    // Asked only after the loop above has tried the pipe's path. The check matters because opening
    // a pipe for reading blocks until a writer appears, which would hang a load instead of failing
    // it.
    EXPECT_FALSE (pipe.wasOpened()) << "the pipe was opened, and waited for a writer";
    ::close (socket);

    const auto half = loadLoopFile (p ("half.wav"), 44100.0, 0.0, {});
    ASSERT_NE (half.loop, nullptr);
    EXPECT_EQ (half.loop->fileAudio.getNumSamples(), 500);

    // Whatever the header claims, only the frames in the file are read, so the buffer stays
    // bounded by them.
    const auto claimed = loadLoopFile (p ("claims-4gb.wav"), 8000.0, 0.0, {});
    ASSERT_NE (claimed.loop, nullptr);
    // The claimed 4 GB would be about 37 hours at 32000 bytes a second. That cut stays false shows
    // the length cap is applied to the frames found and not to the header's promise.
    EXPECT_FALSE (claimed.loop->cut);
    EXPECT_EQ (claimed.loop->fileAudio.getNumSamples(), 300);

    // The file is one that loads at 44100 Hz above, so the error comes from the host rate alone.
    // NaN needs its own check because comparisons with it are false, and a plain test for rate <=
    // 0 would let it through.
    EXPECT_EQ (loadLoopFile (p ("long-enough.wav"), 0.0, 0.0, {}).error, "long-enough.wav can't be played at this sample rate");
    EXPECT_EQ (loadLoopFile (p ("long-enough.wav"), std::nan (""), 0.0, {}).error, "long-enough.wav can't be played at this sample rate");
}

// A file cut short (an interrupted copy or download) still promises its whole length in its
// header; the decoders read what is not there as zero bytes or silence without a word.
TEST (LoopLoader, ACutFileLoadsAsFarAsItsDataGo)
{
    TempFolder temp;
    const double rate = 44100.0;
    const int length = 6 * 44100;
    const float amplitude = 0.5f;
    // 441 Hz at 44100 Hz is exactly 100 samples a cycle, so a 256-sample window holds more than
    // two cycles and must come close to the full amplitude. The check on the loop's last samples
    // below depends on this.
    auto audio = makeSine (2, length, rate, 441.0, amplitude);

    // The sound runs to the very end, so silence added after the data shows.
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const auto lame = findLame();

    // A null format stands for MP3, which is made by running lame on a temporary WAV file.
    struct Case { const char* name; juce::AudioFormat* format; int bits; int channels; float tolerance; };
    const Case cases[] = {
        { "8-bit.wav", &wav, 8, 1, 0.01f },   // unsigned: a zero byte is -1, full scale
        { "16-bit.wav", &wav, 16, 2, 1.0e-4f },
        { "24-bit.wav", &wav, 24, 1, 1.0e-6f },
        { "float.wav", &wav, 32, 2, 1.0e-7f },
        { "8-bit.aiff", &aiff, 8, 2, 0.01f },
        { "16-bit.aiff", &aiff, 16, 1, 1.0e-4f },
        { "24-bit.flac", &flac, 24, 2, 1.0e-6f },
        { "ogg.ogg", &ogg, 16, 2, 0.1f },
        { "mp3.mp3", nullptr, 16, 2, 0.1f },
    };

    for (const auto& c : cases)
    {
        // This buffer refers to audio's own memory and copies nothing, which is why audio is not
        // const and has to outlive it. With one channel it sees the left channel alone.
        const auto source = juce::AudioBuffer<float> (audio.getArrayOfWritePointers(), c.channels, length);
        const auto file = temp.file (c.name);
        // Lossless here means that samples can be compared one by one within the case's tolerance.
        // The 8-bit files count too: their step of 1/128, about 0.0078, is below their 0.01.
        const auto lossless = juce::String (c.name).endsWith (".wav") || juce::String (c.name).endsWith (".aiff")
                           || juce::String (c.name).endsWith (".flac");

        // The file is written again for each fraction because cutFile shortens it in place. The
        // first round, 1.0, is the control: an uncut file must keep its full length.
        for (const auto fraction : { 1.0, 0.99, 0.5, 0.1 })
        {
            if (c.format != nullptr)
            {
                ASSERT_TRUE (writeAudioFile (*c.format, file, source, rate, c.bits, {}, c.format == &ogg ? 8 : 0)) << c.name;
            }
            else
            {
                // Goes on to the next fraction, so without lame the MP3 case runs through its
                // fractions and checks nothing.
                if (lame == juce::File())
                    continue;

                const auto wavFile = temp.file ("for-mp3.wav");
                ASSERT_TRUE (writeAudioFile (wav, wavFile, source, rate, 16));
                ASSERT_TRUE (encodeMp3 (lame, wavFile, file));
            }

            // Taken before the cut: the header size below is worked out from the whole file's
            // size.
            const auto whole = file.getSize();
            ASSERT_TRUE (cutFile (file, fraction));

            const auto result = loadLoopFile (file.getFullPathName(), rate, 0.0, {}, analyseNothingHeard);

            if (c.format == &ogg && fraction == 0.1)
            {
                // Cut inside its headers (the codebooks): nothing to decode.
                EXPECT_EQ (result.error, readError (c.name));
                continue;
            }

            ASSERT_NE (result.loop, nullptr) << c.name << " at " << fraction << ": " << result.error;
            const auto& loaded = result.loop->fileAudio;
            const auto n = loaded.getNumSamples();
            std::cout << "[ cut ] " << c.name << " at " << fraction << ": " << n << " of " << length << " samples\n";

            if (fraction == 1.0)
            {
                // The formats written here must come back with the exact length; MP3 may differ by
                // 2 samples after its encoder padding has been trimmed.
                EXPECT_NEAR (n, length, c.format != nullptr ? 0 : 2) << c.name << ": a whole file loads whole";
                continue;
            }

            EXPECT_LT (n, length) << c.name << " at " << fraction;

            // No sample is louder than the file's own, and the sound runs to the loop's end.
            EXPECT_LE (loaded.getMagnitude (0, n), amplitude + c.tolerance) << c.name << " at " << fraction;
            // Samples made up for the missing data would show here as a quiet tail, or above as a
            // peak that is too high: in the 8-bit WAV a zero byte decodes to -1, well past 0.5 +
            // 0.01.
            EXPECT_GT (loaded.getMagnitude (n - 256, 256), 0.5f * amplitude) << c.name << " at " << fraction
                                                                                 << ": silence after the data";

            if (c.format == &wav || c.format == &aiff)
            {
                // Exactly the whole frames the file holds: its data are the file's last bytes.
                const auto frameBytes = c.channels * c.bits / 8;
                // The header size is what remains once the samples are taken away: 264600 frames
                // of 16-bit stereo are 1058400 bytes, and the rest of the file comes before them.
                // The integer division below then drops a frame that was cut in the middle, as the
                // loader must.
                const auto header = whole - (juce::int64) length * frameBytes;
                EXPECT_EQ (n, (file.getSize() - header) / frameBytes) << c.name << " at " << fraction;
            }

            if (lossless)
            {
                // The loaded loop has two channels even for a mono file, so for one channel ch % 1
                // compares both sides with channel 0.
                for (int ch = 0; ch < 2; ++ch)
                    EXPECT_LT (maxDifference (source, ch % c.channels, loaded, ch), c.tolerance) << c.name << " at " << fraction;
            }
        }
    }
}

// A file cut short while it is being read, after it was opened with its whole length (a copy
// still being written, a share that truncates it): the read ends where the bytes end, soon, and
// the loop is what the file held. The FLAC decoder asked again and again for the bytes past
// the cut, for ever, keeping a core busy.
TEST (LoopLoader, AFileCutWhileItIsReadLoadsWhatItHolds)
{
    TempFolder temp;
    const double rate = 44100.0;
    const int length = 4 * 44100;
    const auto audio = makeSine (2, length, rate, 441.0, 0.5f);

    for (const auto* extension : { "wav", "flac", "mp3", "aiff" })
    {
        SCOPED_TRACE (extension);
        const auto file = writeLoopFile (temp, extension, audio, rate);

        // Only MP3 may be missing. For another extension an empty File falls through to the
        // assertion below and fails the test.
        if (file == juce::File() && juce::String (extension) == "mp3")
            continue;   // no MP3 encoder here

        ASSERT_TRUE (file.existsAsFile());
        // Its check is passed to the read as the stop check, so a decoder that keeps asking for
        // missing bytes is told to stop and the test fails instead of hanging.
        const HangGuard guard;
        // The opener lets the file be opened at its full length and then shortens it to half, so
        // the decoder has already seen the original size. The file size is read before the call,
        // while the file is still whole.
        const auto read = readLoopFile (file.getFullPathName(), {}, guard.check(), openThenCut (file.getSize() / 2));
        const auto result = makeLoopFromFile (read, rate, 0.0, analyseNothingHeard);

        EXPECT_FALSE (guard.fired()) << "the read went on for 20 s";
        ASSERT_NE (result.loop, nullptr) << result.error;
        const auto n = result.loop->fileAudio.getNumSamples();
        // Half of the bytes should give about half of the 176400 samples. The bounds, 44100 and
        // 132300, are wide because in compressed formats the position in the file does not follow
        // time exactly.
        EXPECT_GT (n, length / 4);
        EXPECT_LT (n, 3 * length / 4);
        EXPECT_GT (result.loop->fileAudio.getMagnitude (n - 256, 256), 0.25f) << "silence after the data";
    }
}

// A read the system refuses (an I/O error from a failing disk or share) is not the end of the
// file: the file is refused with the reason, in every format and wherever the error lies, never
// loaded as the part before it. (A file cut short, whose reads find nothing, loads what it held:
// see above.)
TEST (LoopLoader, AReadErrorRefusesTheFileSayingWhy)
{
    TempFolder temp;
    const double rate = 44100.0;
    const auto audio = makeSine (2, 4 * 44100, rate, 441.0, 0.5f);

    for (const auto* extension : loopFileFormats)
    {
        SCOPED_TRACE (extension);
        const auto file = writeLoopFile (temp, extension, audio, rate);

        if (file == juce::File())
            continue;   // no MP3 encoder here

        // The first byte, the middle and the very last byte. The last is the strict one: nearly
        // the whole file has been read by then, and it must still be refused.
        for (const auto failingFrom : { (juce::int64) 0, file.getSize() / 2, file.getSize() - 1 })
        {
            const auto read = readLoopFile (file.getFullPathName(), {}, {}, openThenFailFrom (failingFrom));
            // The tail of the message is the system's own text for the I/O error EIO, and it has
            // to reach the user unchanged.
            EXPECT_EQ (read.error, file.getFileName() + " can't be read: Input/output error") << failingFrom;
            // No partial audio may come along with the error, or a caller could take the part
            // before the failure for the whole file.
            EXPECT_EQ (read.audio.getNumSamples(), 0);
        }
    }
}

// Silence that is the file's own is kept: only what follows the end of the data goes.
TEST (LoopLoader, AWholeFileThatEndsInSilenceKeepsItsLength)
{
    TempFolder temp;
    const double rate = 44100.0;
    const int length = 2 * 44100;
    auto audio = makeSine (2, length, rate, 441.0, 0.5f);
    // The second half, samples 44100 to 88199, is made exactly zero. This looks just like what a
    // decoder returns for missing data, so a loader that trimmed trailing zeros by looking at the
    // samples would fail here.
    audio.clear (length / 2, length - length / 2);

    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    juce::OggVorbisAudioFormat ogg;
    const auto lame = findLame();

    const auto wavFile = temp.file ("quiet.wav");
    const auto flacFile = temp.file ("quiet.flac");
    const auto oggFile = temp.file ("quiet.ogg");
    const auto mp3File = temp.file ("quiet.mp3");
    ASSERT_TRUE (writeAudioFile (wav, wavFile, audio, rate, 16));
    ASSERT_TRUE (writeAudioFile (flac, flacFile, audio, rate, 24));
    ASSERT_TRUE (writeAudioFile (ogg, oggFile, audio, rate, 16, {}, 8));
    // The && keeps encodeMp3 from running without an encoder. mp3File then doesn't exist, and the
    // loop below skips it.
    const auto withMp3 = lame != juce::File() && encodeMp3 (lame, wavFile, mp3File);

    for (const auto& file : { wavFile, flacFile, oggFile, mp3File })
    {
        if (file == mp3File && ! withMp3)
            continue;

        const auto result = loadLoopFile (file.getFullPathName(), rate, 0.0, {}, analyseNothingHeard);
        ASSERT_NE (result.loop, nullptr) << result.error;
        EXPECT_NEAR (result.loop->fileAudio.getNumSamples(), length, file == mp3File ? 2 : 0) << file.getFileName();
    }
}

// A file whose header promises far more than it holds, as the 8-bit file that played at full
// scale did: a second of data under a header claiming two gigabytes.
TEST (LoopLoader, AHeaderThatClaimsTooMuchMakesNoSamples)
{
    TempFolder temp;
    juce::WavAudioFormat wav;

    for (const auto bits : { 8, 16 })
    {
        const auto file = temp.file (juce::String (bits) + "-bit.wav");
        ASSERT_TRUE (writeAudioFile (wav, file, makeSine (1, 8000, 8000.0, 100.0, 0.25f), 8000.0, bits));
        // 0x80000000 is 2147483648 bytes. At 8 bits, mono and 8000 Hz that would be about 74
        // hours, against the one second really there.
        ASSERT_TRUE (claimWavData (file, 0x80000000u));

        const auto result = loadLoopFile (file.getFullPathName(), 8000.0, 0.0, {}, analyseNothingHeard);
        ASSERT_NE (result.loop, nullptr) << result.error;
        EXPECT_EQ (result.loop->fileAudio.getNumSamples(), 8000) << bits;
        EXPECT_FALSE (result.loop->cut) << bits;
        // The tone peaks at 0.25. If zero bytes past the data were taken as 8-bit samples they
        // would read as -1 and break this limit.
        EXPECT_LT (result.loop->fileAudio.getMagnitude (0, 8000), 0.26f) << bits;
    }
}

TEST (LoopLoader, AFailedLoadLeavesTheCurrentLoopAlone)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    const auto good = temp.file ("good 120bpm.wav");
    ASSERT_TRUE (writeAudioFile (wav, good, makeSine (2, 4410, 44100.0, 440.0, 0.5f), 44100.0, 16));

    // Only the loop is taken from the temporary result, which is gone after this line. That leaves
    // current as the sole owner, so the reference count of 1 checked below means the failed load
    // kept no hold on it.
    Loop::Ptr current = loadLoopFile (good.getFullPathName(), 44100.0, 0.0, {}).loop;
    ASSERT_NE (current, nullptr);
    const auto serial = current->getSerial();
    const auto sample = current->audio.getSample (0, 100);
    // The address is kept to compare identity and not content: a stored copy that was rebuilt with
    // equal bytes would also be noticed.
    const auto* block = current->storedCopy.get();

    // Overwrite the file with garbage and load it again: no loop, and the old one is as it was.
    writeBytes (good, Bytes (3000, 0x33));
    const auto failed = loadLoopFile (good.getFullPathName(), 44100.0, 0.0, {});
    EXPECT_EQ (failed.loop, nullptr);
    EXPECT_EQ (failed.error, readError ("good 120bpm.wav"));
    EXPECT_EQ (current->getSerial(), serial);
    EXPECT_EQ (current->getReferenceCount(), 1);
    EXPECT_EQ (current->audio.getSample (0, 100), sample);
    EXPECT_EQ (current->storedCopy.get(), block);
    EXPECT_EQ (current->path, good.getFullPathName());
}

TEST (LoopLoader, SixtySecondCapEndsOnABarLine)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    // The low rate keeps the files small and the numbers easy: the 60-second cap is 480000
    // samples.
    const double rate = 8000.0;
    const auto seventy = temp.file ("seventy.wav");
    const auto fiftyNine = temp.file ("fifty-nine.wav");
    ASSERT_TRUE (writeAudioFile (wav, seventy, makeSine (1, 70 * 8000, rate, 100.0, 0.5f), rate, 16));
    ASSERT_TRUE (writeAudioFile (wav, fiftyNine, makeSine (1, 59 * 8000, rate, 100.0, 0.5f), rate, 16));

    // The chunk gives a beat count and a tempo of 0, so the tempo has to be worked out from the
    // beats and the length of the whole file, before it is cut.
    const auto acid140Beats = temp.file ("acid.wav");   // 140 beats over 70 s: 120 BPM
    ASSERT_TRUE (writeBytes (acid140Beats, makeWavBytes (1, 8000, 16, 70 * 8000, acidChunk (140, 0.0f))));

    // hint is what the caller passes in; hintBpm is the tempo that the analyser must receive.
    struct Case { juce::File file; TempoHint hint; int expectedLength; bool cut; double hintBpm; };
    // The cut falls on the last bar line within the cap, with four beats to a bar. At 125 BPM a
    // bar is 4 * 60 / 125 = 1.92 s or 15360 samples; 480000 / 15360 is 31.25, so 31 bars or 476160
    // samples stay. At 120 BPM 30 bars fill the cap exactly. 280 beats in 70 s are 4 a second, 240
    // BPM. At 3 BPM one bar takes 80 s, longer than the cap, so the plain cap applies.
    const Case cases[] = {
        { seventy, TempoHint::fromTempo (120.0, 0.0, TempoSource::Project), 480000, true, 120.0 },
        { seventy, TempoHint::fromTempo (125.0, 0.0, TempoSource::Project), 476160, true, 125.0 },   // 31 bars, 59.52 s
        { seventy, TempoHint::fromTempo (0.0, 280.0, TempoSource::Project), 480000, true, 240.0 },   // beats give the tempo
        { seventy, TempoHint::fromTempo (3.0, 0.0, TempoSource::Project), 480000, true, 3.0 },       // no whole bar: plain cap
        { seventy, {}, 480000, true, 0.0 },
        { acid140Beats, {}, 480000, true, 120.0 },
        { fiftyNine, {}, 59 * 8000, false, 0.0 },
    };

    for (const auto& c : cases)
    {
        AnalysisSpy spy;
        const auto result = loadLoopFile (c.file.getFullPathName(), rate, 0.0, c.hint, spy.analyser());
        ASSERT_NE (result.loop, nullptr) << result.error;
        EXPECT_EQ (result.loop->fileAudio.getNumSamples(), c.expectedLength) << c.hint.bpm;
        EXPECT_EQ (result.loop->cut, c.cut);
        EXPECT_EQ (spy.cut, c.cut);
        EXPECT_NEAR (spy.hint.bpm, c.hintBpm, 1e-9);

        // A beat count describes the whole file: 280 beats over 70 s are no longer true of the 60
        // s that remain. The tempo survives a cut, so it is passed on alone.
        if (c.cut && c.hintBpm > 0.0)
        {
            EXPECT_DOUBLE_EQ (spy.hint.beats, 0.0);   // the cut hint carries the tempo only
        }
    }
}

TEST (LoopLoader, TempoHintPrecedence)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    juce::FlacAudioFormat flac;
    const double rate = 8000.0;
    const auto twoSeconds = makeSine (2, 16000, rate, 100.0, 0.5f);

    // Tags before the name; the caller's hint before both.
    const auto acid = temp.file ("x 140bpm.wav");
    // Eight beats with no tempo of its own, in a file whose name says 140. The hint must carry the
    // 8 beats and a tempo of 0, which shows that the name does not fill in what the tag leaves
    // open.
    ASSERT_TRUE (writeBytes (acid, makeWavBytes (2, 8000, 16, 16000, acidChunk (8, 0.0f))));
    const auto named = temp.file ("x 140bpm Am.wav");
    ASSERT_TRUE (writeAudioFile (wav, named, twoSeconds, rate, 16));
    const auto plain = temp.file ("x.wav");
    ASSERT_TRUE (writeAudioFile (wav, plain, twoSeconds, rate, 16));
    const auto groove = temp.file ("Groove 120.wav");   // 2 s = 1 bar at 120
    ASSERT_TRUE (writeAudioFile (wav, groove, twoSeconds, rate, 16));

    // A FLAC file with a Vorbis comment: the framework's writer adds none, so put it in by hand.
    const auto tagged = temp.file ("tagged 100bpm.flac");
    {
        juce::MemoryBlock block;
        // The writer takes over this stream when it is created successfully, so nothing else
        // deletes it.
        auto* stream = new juce::MemoryOutputStream (block, false);
        std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, rate, 2, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (twoSeconds, 0, twoSeconds.getNumSamples());
        // The writer has to be destroyed before block is read: this finishes the FLAC stream and
        // closes the memory stream, so that block holds the complete file.
        writer.reset();

        const auto* b = static_cast<const std::uint8_t*> (block.getData());
        Bytes bytes (b, b + block.getSize());
        // The stream info block is first; put a comment block right after it and clear its last flag.
        ASSERT_EQ (bytes[4] & 0x7f, 0);
        const auto comment = vorbisComments ({ "TEMPO=92.5" });
        // In a FLAC block header the top bit marks the last metadata block and the low seven bits
        // give the type, 4 being a Vorbis comment. The new block inherits the flag from the stream
        // info block, so this must be read before the flag is cleared below.
        Bytes header { (std::uint8_t) ((bytes[4] & 0x80) | 4) };
        putBE24 (header, (std::uint32_t) comment.size());
        header.insert (header.end(), comment.begin(), comment.end());
        bytes[4] &= 0x7f;
        // The insertion point is offset 42: 4 bytes of file marker, 4 of block header and 34 of
        // stream info.
        bytes.insert (bytes.begin() + 4 + 4 + 34, header.begin(), header.end());
        ASSERT_TRUE (writeBytes (tagged, bytes));
    }

    // given is the caller's hint; bpm, beats and source are what the analyser must see.
    struct Case { juce::File file; TempoHint given; double bpm; double beats; TempoSource source; };
    // The rows show the order of precedence: the caller's project hint beats the tags in the same
    // acid file, tags beat the name (92.5 over 100 in the FLAC file), and the name beats nothing.
    // With no hint at all the source is Length and both numbers are 0.
    const Case cases[] = {
        { acid, {}, 0.0, 8.0, TempoSource::Tags },
        { named, {}, 140.0, 0.0, TempoSource::FileName },
        { tagged, {}, 92.5, 0.0, TempoSource::Tags },
        { groove, {}, 120.0, 0.0, TempoSource::FileName },
        { plain, {}, 0.0, 0.0, TempoSource::Length },
        { acid, TempoHint::fromTempo (99.0, 0.0, TempoSource::Project), 99.0, 0.0, TempoSource::Project },
    };

    for (const auto& c : cases)
    {
        AnalysisSpy spy;
        const auto result = loadLoopFile (c.file.getFullPathName(), rate, 0.0, c.given, spy.analyser());
        ASSERT_NE (result.loop, nullptr) << result.error;
        EXPECT_NEAR (spy.hint.bpm, c.bpm, 1e-9) << c.file.getFileName();
        EXPECT_DOUBLE_EQ (spy.hint.beats, c.beats) << c.file.getFileName();
        EXPECT_EQ (spy.hint.source, c.source) << c.file.getFileName();
    }

    // The key in the name wins over whatever the analysis heard.
    const auto keyed = loadLoopFile (named.getFullPathName(), rate, 0.0, {}, [] (auto&&...) {
        // The analyser claims root 4, a value the name does not give, so the check below can tell
        // which of the two won.
        LoopAnalysis heard;
        heard.keyRoot = 4;
        heard.heardKeyRoot = 4;
        return heard;
    });
    ASSERT_NE (keyed.loop, nullptr);
    // The name ends in "Am": A is nine semitones above C, which counts as 0. The name replaces the
    // heard root and mode as well as the key in use, and keyFromName records where they came from.
    EXPECT_EQ (keyed.loop->analysis.keyRoot, 9);
    EXPECT_EQ (keyed.loop->analysis.heardKeyRoot, 9);
    EXPECT_TRUE (keyed.loop->analysis.minor);
    EXPECT_TRUE (keyed.loop->analysis.heardMinor);
    EXPECT_TRUE (keyed.loop->analysis.keyFromName);
}

TEST (LoopLoader, StoredCopyDecodesBackToTheLoop)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    // The peak of 1.5 lies beyond full scale. Writing the file as 32-bit float keeps it, so the
    // loader really receives samples above 1.
    auto loud = makeSine (2, 8000, 44100.0, 441.0, 1.5f);
    const auto file = temp.file ("loud.wav");
    ASSERT_TRUE (writeAudioFile (wav, file, loud, 44100.0, 32));

    const auto result = loadLoopFile (file.getFullPathName(), 48000.0, 0.0, {});
    ASSERT_NE (result.loop, nullptr) << result.error;
    const auto& loop = *result.loop;
    ASSERT_NE (loop.storedCopy, nullptr);
    // The gain brings the peak down to full scale for the stored copy: 1 / 1.5 is about 0.667.
    EXPECT_NEAR (loop.loopGain, 1.0f / 1.5f, 1e-4f);

    juce::AudioBuffer<float> decoded;
    double rate = 0.0;
    ASSERT_TRUE (readStoredCopy (*loop.storedCopy, decoded, rate));
    // The stored copy is kept at the file's rate and not at the host's 48000, so a restored loop
    // can be resampled for whatever rate the host then uses.
    EXPECT_DOUBLE_EQ (rate, 44100.0);
    // The stored samples are scaled by loopGain, so dividing by it restores the original level: a
    // stored peak of 1 becomes 1.5 again. Without this the comparison below would be off by a
    // third.
    decoded.applyGain (1.0f / loop.loopGain);

    // Rebuild as the restore road does and compare with the loaded loop.
    const auto restored = buildLoop (decoded, rate, 48000.0, 0.0, loop.name, {}, false);
    ASSERT_EQ (restored->fileAudio.getNumSamples(), loop.fileAudio.getNumSamples());
    EXPECT_LT (maxDifference (loop.fileAudio, 0, restored->fileAudio, 0), 4.0e-7f);
    EXPECT_LT (maxDifference (loop.fileAudio, 1, restored->fileAudio, 1), 4.0e-7f);
    EXPECT_LT (maxDifference (loop.audio, 0, restored->audio, 0), 1.0e-6f);
}

TEST (LoopLoader, NonFiniteSamplesBecomeSilence)
{
    juce::AudioBuffer<float> buffer (1, 1000);
    buffer.clear();
    buffer.setSample (0, 10, std::numeric_limits<float>::quiet_NaN());
    buffer.setSample (0, 11, std::numeric_limits<float>::infinity());
    buffer.setSample (0, 12, 0.25f);
    // The bad samples must be cleared before resampling. A resampler mixes neighbouring samples,
    // so one NaN would spread to the outputs around it; this is why the whole resampled buffer is
    // checked below. The input is mono, so channel 1 of the result is its copy.
    const auto loop = buildLoop (buffer, 44100.0, 48000.0, 0.0, "x", {}, false);
    EXPECT_EQ (loop->fileAudio.getSample (0, 10), 0.0f);
    EXPECT_EQ (loop->fileAudio.getSample (1, 11), 0.0f);
    EXPECT_EQ (loop->fileAudio.getSample (1, 12), 0.25f);

    for (int i = 0; i < loop->audio.getNumSamples(); ++i)
        ASSERT_TRUE (std::isfinite (loop->audio.getSample (0, i)));
}
} // namespace
} // namespace dravo

namespace dravo
{
namespace
{
using namespace dravo::test;

// Returns the index of the loudest sample in channel 0 from from up to, but not including, to,
// stopping at the buffer's end. Ties go to the earliest. from must not be negative; if it lies
// past the end nothing is read and from itself comes back.
int loudestSample (const juce::AudioBuffer<float>& b, int from, int to)
{
    int best = from;
    for (int i = from; i < to && i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > std::abs (b.getSample (0, best)))
            best = i;
    return best;
}

TEST (LoopLoader, Mp3IsTrimmedToItsGaplessRange)
{
    const auto lame = findLame();
    if (lame == juce::File())
        GTEST_SKIP() << "lame is not installed: no MP3 fixture can be made";

    TempFolder temp;
    const double rate = 44100.0;
    const int length = 44100;
    juce::AudioBuffer<float> audio (2, length);
    audio.clear();
    // Single loud samples in silence have an exact position, so a wrong trim shows as a shift. One
    // is near the start and one far in, which would also reveal a drift.
    const int clicks[] = { 5000, 30000 };
    for (auto c : clicks)
        for (int ch = 0; ch < 2; ++ch)
            audio.setSample (ch, c, 0.9f);

    const auto wavFile = temp.file ("clicks.wav");
    const auto mp3File = temp.file ("clicks.mp3");
    juce::WavAudioFormat wav;
    ASSERT_TRUE (writeAudioFile (wav, wavFile, audio, rate, 16));
    ASSERT_TRUE (encodeMp3 (lame, wavFile, mp3File));

    juce::MP3AudioFormat mp3;
    std::unique_ptr<juce::AudioFormatReader> reader (mp3.createReaderFor (new juce::FileInputStream (mp3File), true));
    ASSERT_NE (reader, nullptr);
    // A second stream on the same file, so that reading the header bytes does not move the
    // position the decoder works from.
    juce::FileInputStream mp3Bytes (mp3File);
    const auto range = readMp3GaplessRange (mp3Bytes, reader->lengthInSamples);
    // 576 samples of encoder delay plus the 529 that an MP3 decoder adds, 1105 in total.
    EXPECT_EQ (range.start, 576 + 529);

    const auto result = loadLoopFile (mp3File.getFullPathName(), rate, 0.0, {});
    ASSERT_NE (result.loop, nullptr) << result.error;
    const auto& loaded = result.loop->fileAudio;
    std::cout << "[ mp3 ] decoded stream " << reader->lengthInSamples << " samples, range [" << range.start << ", "
              << range.end << "), loop " << loaded.getNumSamples() << " samples for " << length << "\n";

    EXPECT_NEAR (loaded.getNumSamples(), length, 2);

    for (auto c : clicks)
    {
        // The window is 200 samples to either side. Without the trim the first click would sit
        // near 5000 + 1105 = 6105, outside 4800 to 5200, so it could not be found by luck.
        const auto found = loudestSample (loaded, c - 200, c + 200);
        std::cout << "[ mp3 ] click at " << c << " found at " << found << "\n";
        EXPECT_NEAR (found, c, 2);
    }

    // The encoder's ID3v2 tag (tempo in UTF-16) comes before the name and does not move the range.
    const auto tagged = temp.file ("clicks 90bpm.mp3");
    // The tag says 128 while the file name says 90, so the tempo seen below tells which one was
    // used.
    ASSERT_TRUE (encodeMp3 (lame, wavFile, tagged, { "--tv", "TBPM=128", "--id3v2-only" }));
    TempoHint seen;
    const auto tagResult = loadLoopFile (tagged.getFullPathName(), rate, 0.0, {},
                                         [&seen] (const juce::AudioBuffer<float>&, double, double, bool, const TempoHint& h, bool, const StopCheck&)
                                         {
                                             seen = h;
                                             return LoopAnalysis {};
                                         });
    ASSERT_NE (tagResult.loop, nullptr) << tagResult.error;
    EXPECT_DOUBLE_EQ (seen.bpm, 128.0);
    EXPECT_EQ (seen.source, TempoSource::Tags);
    EXPECT_NEAR (tagResult.loop->fileAudio.getNumSamples(), length, 2);
    EXPECT_NEAR (loudestSample (tagResult.loop->fileAudio, clicks[0] - 200, clicks[0] + 200), clicks[0], 2);
}

TEST (LoopLoader, Mp3GaplessRangeFromHeaderBytes)
{
    // Builds the start of an MP3 stream: an optional ID3 tag, gap zero bytes, then one frame
    // header with its Xing or Info block and the encoder's tag. A negative id3Size leaves the ID3
    // tag out. xing must be a text and encoder must have at least four characters, since four are
    // copied.
    const auto makeMp3 = [] (int id3Size, bool footer, bool mpeg1, bool mono, const char* xing, int flags,
                             const char* encoder, int delay, int padding, int gap = 0)
    {
        Bytes b;
        if (id3Size >= 0)
        {
            putText (b, "ID3");
            b.push_back (3); b.push_back (0); b.push_back (footer ? 16 : 0);
            putSyncsafe (b, (std::uint32_t) id3Size);
            // The size field of an ID3 tag leaves out the footer, so these 10 bytes come on top of
            // id3Size. A reader that forgets them looks for the first frame 10 bytes too early.
            b.insert (b.end(), (size_t) id3Size + (footer ? 10 : 0), 0);
        }
        b.insert (b.end(), (size_t) gap, 0);
        b.push_back (0xFF);
        b.push_back (mpeg1 ? 0xFB : 0xF3);
        b.push_back (0x90);
        b.push_back (mono ? 0xC0 : 0x00);
        // The Xing or Info block follows the side information, whose length depends on version and
        // channels: 32 bytes for MPEG-1 stereo, 17 for MPEG-1 mono and MPEG-2 stereo, 9 for MPEG-2
        // mono.
        b.insert (b.end(), (size_t) (mono ? (mpeg1 ? 17 : 9) : (mpeg1 ? 32 : 17)), 0);
        putText (b, xing);
        putBE32 (b, (std::uint32_t) flags);
        // Each flag announces an optional field before the encoder's tag: frame count, byte count,
        // a 100-byte seek table and quality. With flags of 15 the tag is pushed back by 4 + 4 +
        // 100 + 4 = 112 bytes.
        const int extra = ((flags & 1) ? 4 : 0) + ((flags & 2) ? 4 : 0) + ((flags & 4) ? 100 : 0) + ((flags & 8) ? 4 : 0);
        b.insert (b.end(), (size_t) extra, 0);
        Bytes tag (36, 0);
        std::memcpy (tag.data(), encoder, 4);
        // Delay and padding are 12 bits each, packed into three bytes. 576 is 0x240 and 1152 is
        // 0x480, which gives 0x24, 0x04, 0x80.
        tag[21] = (std::uint8_t) (delay >> 4);
        tag[22] = (std::uint8_t) (((delay & 15) << 4) | ((padding >> 8) & 15));
        tag[23] = (std::uint8_t) (padding & 255);
        b.insert (b.end(), tag.begin(), tag.end());
        b.insert (b.end(), 500, 0);
        return b;
    };

    const juce::int64 n = 100000;
    struct Case { const char* what; Bytes bytes; juce::int64 start, end; };
    // The start is delay + 529 and the end is n - (padding - 529): 576 and 1152 give 1105 and n -
    // 623, and a padding of 2000 gives n - 1471. Padding of 529 or less takes nothing off the end.
    // Where no known encoder tag is found near the start, the range is the whole stream.
    const Case cases[] = {
        { "LAME after ID3", makeMp3 (300, false, true, false, "Info", 15, "LAME", 576, 1152), 1105, n - 623 },
        { "ID3 footer", makeMp3 (300, true, true, false, "Xing", 0, "LAME", 576, 1152), 1105, n - 623 },
        { "no ID3", makeMp3 (-1, false, true, false, "Xing", 3, "Lavc", 576, 1152), 1105, n - 623 },
        { "Lavf, mono MPEG-2", makeMp3 (-1, false, false, true, "Info", 8, "Lavf", 100, 0), 629, n },
        { "mono MPEG-1", makeMp3 (-1, false, true, true, "Info", 0, "LAME", 576, 529), 1105, n },
        { "stereo MPEG-2", makeMp3 (-1, false, false, false, "Info", 0, "LAME", 576, 2000), 1105, n - 1471 },
        { "unknown encoder", makeMp3 (-1, false, true, false, "Info", 0, "XXXX", 576, 1152), 0, n },
        { "no Xing", makeMp3 (-1, false, true, false, "Abcd", 0, "LAME", 576, 1152), 0, n },
        { "frame beyond 4096 bytes", makeMp3 (10, false, true, false, "Info", 0, "LAME", 576, 1152, 4100), 0, n },
        { "tag size past the file", [&] { auto b = makeMp3 (10, false, true, false, "Info", 0, "LAME", 576, 1152);
                                          // Bytes 6 to 9 are the tag's size with seven bits in
                                          // each, so four times 0x7f claims 268435455 bytes, far
                                          // past the end of this small buffer.
                                          b[6] = b[7] = b[8] = b[9] = 0x7f; return b; }(), 0, n },
        { "garbage", Bytes (3000, 0xff), 0, n },
        { "nothing", Bytes {}, 0, n },
    };

    for (const auto& c : cases)
    {
        // The stream reads the case's bytes in place without copying them, so they must stay alive
        // as long as it does.
        juce::MemoryInputStream stream (c.bytes.data(), c.bytes.size(), false);
        const auto range = readMp3GaplessRange (stream, n);
        EXPECT_EQ (range.start, c.start) << c.what;
        EXPECT_EQ (range.end, c.end) << c.what;
    }

    // A delay reaching past the end of a short stream: the whole stream.
    const auto shortOne = makeMp3 (-1, false, true, false, "Info", 0, "LAME", 4095, 0);
    juce::MemoryInputStream stream (shortOne.data(), shortOne.size(), false);
    // 4095 is the largest delay 12 bits can hold. The start would be 4095 + 529 = 4624, past the
    // 3000 samples there are, so the range must fall back to the whole stream instead of being
    // empty or reversed.
    const auto range = readMp3GaplessRange (stream, 3000);
    EXPECT_EQ (range.start, 0);
    EXPECT_EQ (range.end, 3000);
}

TEST (LoopLoader, Mp3CutEndFromFrameHeaders)
{
    // Layer III frames with silent payloads: MPEG-1 at 128 kbps and 44.1 kHz (417 bytes, 1152
    // samples), MPEG-2 at 64 kbps and 22.05 kHz (208 bytes, 576 samples).
    const auto frames = [] (int count, bool mpeg1, bool info = false)
    {
        Bytes b;
        for (int i = 0; i < count; ++i)
        {
            const Bytes header { 0xFF, (std::uint8_t) (mpeg1 ? 0xFB : 0xF3), (std::uint8_t) (mpeg1 ? 0x90 : 0x80), 0x00 };
            // The frame sizes follow from bit rate and sample rate, rounded down: 144 * 128000 /
            // 44100 is 417.9 and 72 * 64000 / 22050 is 208.9. They must match the header bytes,
            // since a reader steps from frame to frame by the computed size.
            Bytes frame (mpeg1 ? 417 : 208, 0);
            std::copy (header.begin(), header.end(), frame.begin());
            // Marks the first frame as an information frame: the text sits after the 4 header
            // bytes and the side information of a stereo frame, 32 or 17 bytes.
            if (info && i == 0)
                std::memcpy (frame.data() + 4 + (mpeg1 ? 32 : 17), "Info", 4);
            b.insert (b.end(), frame.begin(), frame.end());
        }
        return b;
    };
    const auto plus = [] (Bytes a, const Bytes& b) { a.insert (a.end(), b.begin(), b.end()); return a; };
    const auto cut = [] (Bytes b, size_t keep) { b.resize (keep); return b; };
    const auto id3 = id3Tag (3, id3Frame (3, "TBPM", latin1Text ("120")));

    // enough is the number of samples the caller needs. end is the sample where a cut stream
    // stops, or no value when there is no cut that matters.
    struct Case { const char* what; Bytes bytes; juce::int64 enough; std::optional<juce::int64> end; };
    // The end counts whole frames: 11 frames kept to 10 * 417 + 200 bytes leave ten, so 10 * 1152
    // samples. With an Info frame five whole frames remain, but the first has no audio, leaving
    // four. A 128-byte TAG block at the end must not be taken for a broken frame. When 3 * 1152
    // samples are enough, a cut after the tenth frame is not reported.
    const Case cases[] = {
        { "whole frames", frames (10, true), 1 << 20, std::nullopt },
        { "the last frame cut", cut (frames (11, true), 10 * 417 + 200), 1 << 20, 10 * 1152 },
        { "cut in a header", cut (frames (11, true), 10 * 417 + 2), 1 << 20, 10 * 1152 },
        { "after an ID3 tag", plus (id3, cut (frames (8, true), 7 * 417 + 9)), 1 << 20, 7 * 1152 },
        { "an Info frame holds no audio", cut (frames (6, true, true), 5 * 417 + 300), 1 << 20, 4 * 1152 },
        { "MPEG-2", cut (frames (5, false), 4 * 208 + 100), 1 << 20, 4 * 576 },
        { "a tag after the frames", plus (frames (10, true), plus ({ 'T', 'A', 'G' }, Bytes (125, 0))), 1 << 20, std::nullopt },
        { "cut beyond what is needed", cut (frames (11, true), 10 * 417 + 200), 3 * 1152, std::nullopt },
        { "no frames", Bytes (3000, 0x11), 1 << 20, std::nullopt },
        { "nothing", Bytes {}, 1 << 20, std::nullopt },
    };

    for (const auto& c : cases)
    {
        juce::MemoryInputStream stream (c.bytes.data(), c.bytes.size(), false);
        EXPECT_EQ (readMp3CutEnd (stream, c.enough), c.end) << c.what;
    }
}
} // namespace
// Every long step of a load looks at its stop check between its chunks, and once it says stop
// gives up after a look or two, with nothing to show: a newer load or a closing plug-in need
// not wait for it.
TEST (LoopLoader, EveryLongStepGivesUpWhenToldToStop)
{
    TempFolder temp;
    const double rate = 44100.0;
    const auto audio = makeSine (2, 10 * (int) rate, rate, 220.0, 0.5f);
    juce::WavAudioFormat wav;
    const auto file = temp.file ("ten seconds.wav");
    ASSERT_TRUE (writeAudioFile (wav, file, audio, rate, 24));

    // This loop is put together by hand with equal file and host rates, so the steps below can be
    // run on it one at a time. Its stored copy has to exist first, because one of the cases
    // decodes it.
    Loop::Ptr loop (new Loop());
    loop->fileAudio.makeCopyOf (audio);
    loop->fileRate = rate;
    loop->rate = rate;
    loop->audio.makeCopyOf (audio);
    loop->makeStoredCopy();
    ASSERT_NE (loop->storedCopy, nullptr);

    // Clicks every half second: hits to find unless told to stop.
    std::vector<float> clicks ((size_t) audio.getNumSamples(), 0.0f);
    for (size_t i = 0; i < clicks.size(); i += (size_t) rate / 2)
        clicks[i] = 0.9f;
    // Proves that these clicks do yield hits when nothing stops the search: 441000 samples with
    // one click in each 22050 make 20. Without it, an empty result in the last case would show
    // nothing.
    ASSERT_FALSE (findHits (clicks.data(), (int) clicks.size(), rate).positions.empty());

    struct Case
    {
        const char* step;
        // Runs the step with the given stop check and returns true if it came back empty-handed.
        std::function<bool (const StopCheck&)> givesNothing;
    };

    const Case cases[] = {
        { "reading and decoding", [&] (const StopCheck& stop)
          {
              const auto read = readLoopFile (file.getFullPathName(), {}, stop);
              // Being stopped is not a failure, so the error must stay empty as well; otherwise a
              // load replaced by a newer one would show a message.
              return read.audio.getNumSamples() == 0 && read.error.isEmpty();
          } },
        { "a whole load", [&] (const StopCheck& stop)
          {
              // The host rate differs from the file's 44100 so that the load also has to go
              // through resampling.
              const auto result = loadLoopFile (file.getFullPathName(), 48000.0, 120.0, {}, analyseLoop, stop);
              return result.loop == nullptr && result.error.isEmpty();
          } },
        { "building", [&] (const StopCheck& stop)
          { return buildLoop (audio, rate, 48000.0, 120.0, "x", {}, false, analyseLoop, stop) == nullptr; } },
        { "resampling", [&] (const StopCheck& stop) { return resampleBuffer (audio, rate, 48000.0, stop).getNumSamples() == 0; } },
        { "copying", [&] (const StopCheck& stop) { return toStereo (audio, stop).getNumSamples() == 0; } },
        { "resampling a loop", [&] (const StopCheck& stop) { return loop->resampledTo (48000.0, stop) == nullptr; } },
        { "decoding a stored copy", [&] (const StopCheck& stop)
          {
              juce::AudioBuffer<float> decoded;
              double decodedRate = 0.0;
              return ! readStoredCopy (*loop->storedCopy, decoded, decodedRate, stop) && decoded.getNumSamples() == 0;
          } },
        { "encoding a stored copy", [&] (const StopCheck& stop)
          {
              // Works on a copy, whose stored copy is dropped first: a block left over from the
              // original would otherwise look like the result of this call. The original keeps its
              // own for the decoding case.
              Loop::Ptr copy (new Loop (*loop));
              copy->storedCopy.reset();
              copy->makeStoredCopy (stop);
              return copy->storedCopy == nullptr;
          } },
        { "analysing", [&] (const StopCheck& stop)
          { return analyseLoop (audio, rate, 120.0, true, {}, false, stop).hits.empty(); } },
        { "finding hits", [&] (const StopCheck& stop)
          { return findHits (clicks.data(), (int) clicks.size(), rate, {}, stop).positions.empty(); } },
    };

    for (const auto& c : cases)
    {
        // With 0 the very first look says stop. With 1 the first look lets the step begin, so it
        // has to give up halfway and discard what it has already made.
        for (const int allowed : { 0, 1 })
        {
            StopAfter stop (allowed);
            EXPECT_TRUE (c.givesNothing (stop.check())) << c.step << " after " << allowed;
            // More looks than allowed means the step really was told to stop. Without this, a step
            // that came back empty for some other reason would pass.
            EXPECT_GT (stop.looks(), allowed) << c.step << ": it never asked";
            // The four extra looks leave room for nested steps that each ask once more on the way
            // out. A step that ignored the answer and worked on through its chunks would go past
            // this.
            EXPECT_LE (stop.looks(), allowed + 4) << c.step << ": it went on after it was told";
        }
    }
}

// Read threads stuck in the kernel are bounded; past the bound a load fails at once and says why.
TEST (LoopLoader, PastTheBoundOfStuckReadsALoadSaysWhy)
{
    TempFolder temp;
    juce::WavAudioFormat wav;
    const auto file = temp.file ("next.wav");
    ASSERT_TRUE (writeAudioFile (wav, file, makeSine (2, 4410, 44100.0, 440.0, 0.5f), 44100.0, 16));

    {
        // The block limits how long the stalled opens last: stuck is destroyed first and stall
        // after it, before the wait for the threads to end.
        StalledOpens stall;
        std::vector<std::unique_ptr<OffThreadFile>> stuck;

        // Files of their own, on the loop's device: asks for one file would join its one thread,
        // and reads on another device would not hold this one up.
        for (int i = 0; i < OffThreadFile::maxThreads; ++i)
            stuck.push_back (std::make_unique<OffThreadFile> (temp.file ("stalled-" + juce::String (i) + ".wav").getFullPathName(),
                                                              stall.opener()));

        // The opens happen on threads of their own, so the test has to wait until the full number
        // is stuck. A load started earlier could still find room and succeed.
        ASSERT_TRUE (stall.waitUntilStalled (OffThreadFile::maxThreads));
        const auto result = loadLoopFile (file.getFullPathName(), 48000.0, 120.0, {}, analyseNothingHeard);
        EXPECT_EQ (result.loop, nullptr);
        // The text differs from the usual read error because the file itself is fine, and the same
        // load works later.
        EXPECT_EQ (result.error, "Can't read next.wav now: too many files aren't answering");
    }

    // The threads end some time after their opens are released, so the count is polled. Once it is
    // 0 the same file must load, which shows that the refusal does not last.
    ASSERT_TRUE (test::waitUntil ([] { return OffThreadFile::getLiveThreads() == 0; }));
    EXPECT_NE (loadLoopFile (file.getFullPathName(), 48000.0, 120.0, {}, analyseNothingHeard).loop, nullptr);
}
} // namespace dravo
