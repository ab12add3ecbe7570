#include "loop/DecoderHeaderCheck.h"
#include "loop/Loop.h"
#include "loop/LoopFileFixtures.h"
#include "support/HangGuard.h"

#include <gtest/gtest.h>

#include <functional>

namespace dravo
{
namespace
{
using namespace dravo::test;

constexpr std::uint32_t rate = 44100;
constexpr std::uint32_t frames = 1000;

Bytes wavFile (const std::function<void (WavFormat&)>& change, const Bytes& extraChunks = {}, long long dataBytes = -1)
{
    WavFormat format;
    format.rate = rate;
    change (format);
    return makeWavBytes (format, frames, extraChunks, dataBytes);
}

/** A WAV whose format chunk is cut to its first 14 bytes: the decoder reads the rest of its
    fields from the chunk after it. */
Bytes wavWithShortFormat()
{
    const auto whole = wavFormatChunk (WavFormat {});
    Bytes body;
    putText (body, "WAVE");
    const auto fmt = riffChunk ("fmt ", Bytes (whole.begin() + 8, whole.begin() + 22));
    const auto data = riffChunk ("data", Bytes (frames * 4, 0x11));
    body.insert (body.end(), fmt.begin(), fmt.end());
    body.insert (body.end(), data.begin(), data.end());
    return riffChunk ("RIFF", body);
}

Bytes aiffFile (std::uint32_t channels, std::uint32_t bits, const std::string& compression = {})
{
    return makeAiffBytes (compression.empty() ? "AIFF" : "AIFC",
                          { aiffCommonChunk (channels, frames, bits, rate, compression),
                            aiffSoundChunk (frames * channels * bits / 8) });
}

Bytes formatVersionChunk (std::uint32_t version)
{
    Bytes body;
    putBE32 (body, version);
    return aiffChunk ("FVER", body);
}

Bytes bytesOf (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    const auto* b = static_cast<const std::uint8_t*> (block.getData());
    return Bytes (b, b + block.getSize());
}

Bytes operator+ (Bytes a, const Bytes& b)
{
    a.insert (a.end(), b.begin(), b.end());
    return a;
}

/** A WAV whose extensible format chunk claims 40 bytes and ends after its channel count: the
    decoder reads the rest as zeros. */
Bytes cutExtensibleWav (std::uint32_t channels)
{
    Bytes body;
    putText (body, "WAVE");
    putText (body, "fmt ");
    putLE32 (body, 40);
    putLE16 (body, 0xfffe);
    putLE16 (body, channels);
    return riffChunk ("RIFF", body);
}

juce::MemoryBlock flacStream (int channels)
{
    Loop::Ptr loop (new Loop());
    loop->fileAudio = makeSine (channels, (int) frames, rate, 440.0, 0.5f);
    loop->fileRate = rate;
    loop->makeStoredCopy();
    return loop->storedCopy != nullptr ? *loop->storedCopy : juce::MemoryBlock();
}
} // namespace

// Headers that give a sample size, channel count, frame or block alignment the decoder cannot
// read are refused with the loader's text before a sample is read, each next to a sound file
// of the same kind that loads. Rows marked as crashing brought the host down (a division by
// zero in the AIFF decoder, a read past the Ogg decoder's channel list); the others loaded
// silence, garbage or samples out of step.
TEST (DecoderHeaderCheck, LoopFilesWhoseHeaderTheirDecoderCannotReadAreRefused)
{
    TempFolder temp;
    const auto audio = makeSine (2, 4000, rate, 440.0, 0.5f);
    const auto mono = makeSine (1, 4000, rate, 440.0, 0.5f);
    const auto stereoOgg = bytesOf (writeLoopFile (temp, "ogg", audio, rate));
    const auto monoOgg = bytesOf (writeLoopFile (temp, "ogg", mono, rate));
    ASSERT_FALSE (stereoOgg.empty());
    ASSERT_FALSE (monoOgg.empty());

    auto flac = flacStream (2);
    ASSERT_GT (flac.getSize(), 0u);
    const auto* flacBytes = static_cast<const std::uint8_t*> (flac.getData());
    const Bytes soundFlac (flacBytes, flacBytes + flac.getSize());
    setFlacBitsPerSample (flac, 3);
    const Bytes threeBitFlac (flacBytes, flacBytes + flac.getSize());

    struct Case { const char* name; Bytes bytes; bool loads; };
    const Case cases[] = {
        // WAV: PCM, float and extensible
        { "pcm-16.wav", wavFile ([] (WavFormat&) {}), true },
        { "pcm-0-bits.wav", wavFile ([] (WavFormat& f) { f.bits = 0; }), false },
        { "pcm-4-bits-mono.wav", wavFile ([] (WavFormat& f) { f.channels = 1; f.bits = 4; }), false },
        { "pcm-12-bits.wav", wavFile ([] (WavFormat& f) { f.bits = 12; }), false },
        { "pcm-20-bits.wav", wavFile ([] (WavFormat& f) { f.bits = 20; }), false },
        { "pcm-block-align-2.wav", wavFile ([] (WavFormat& f) { f.blockAlign = 2; }), false },
        { "pcm-block-align-0.wav", wavFile ([] (WavFormat& f) { f.blockAlign = 0; }), false },
        { "pcm-size-from-byte-rate.wav", wavFile ([] (WavFormat& f) { f.bits = 0xffff; f.blockAlign = 4; f.bytesPerSecond = rate * 4; }, {}, frames * 4), false },
        // Crashed: a size above 64 bits, a rate of 0xffffffff and a byte rate of 0x80000000 made
        // the decoder's constructor divide INT_MIN by -1.
        { "pcm-size-from-overflowing-byte-rate.wav", wavFile ([] (WavFormat& f) { f.bits = 65; f.rate = 0xffffffff; f.bytesPerSecond = 0x80000000; }), false },
        { "pcm-short-format-chunk.wav", wavWithShortFormat(), false },
        { "pcm-second-format-disagrees.wav", wavFile ([] (WavFormat&) {}, wavFormatChunk (WavFormat { 1, 2, rate, 24 })), false },
        { "rf64-16.wav", rf64WavBytes (rate, frames), true },
        { "float-32.wav", wavFile ([] (WavFormat& f) { f.tag = 3; f.bits = 32; }), true },
        { "float-16.wav", wavFile ([] (WavFormat& f) { f.tag = 3; f.bits = 16; }), false },
        { "float-64.wav", wavFile ([] (WavFormat& f) { f.tag = 3; f.bits = 64; }), false },
        { "float-block-align-4.wav", wavFile ([] (WavFormat& f) { f.tag = 3; f.bits = 32; f.blockAlign = 4; }), false },
        { "extensible-24.wav", wavFile ([] (WavFormat& f) { f.tag = 0xfffe; f.bits = 24; }), true },
        { "extensible-float-32.wav", wavFile ([] (WavFormat& f) { f.tag = 0xfffe; f.subFormat = 3; f.bits = 32; }), true },
        { "extensible-12-bits.wav", wavFile ([] (WavFormat& f) { f.tag = 0xfffe; f.bits = 12; }), false },
        { "extensible-float-24.wav", wavFile ([] (WavFormat& f) { f.tag = 0xfffe; f.subFormat = 3; f.bits = 24; }), false },
        { "extensible-block-align-3.wav", wavFile ([] (WavFormat& f) { f.tag = 0xfffe; f.bits = 24; f.blockAlign = 3; }), false },
        { "extensible-128-channels.wav", wavFile ([] (WavFormat& f) { f.tag = 0xfffe; f.channels = 128; }), true },
        // The decoder's constructor named channel types that do not exist (fuzzing found it).
        { "extensible-129-channels.wav", wavFile ([] (WavFormat& f) { f.tag = 0xfffe; f.channels = 129; }), false },
        { "extensible-cut-after-its-channels.wav", cutExtensibleWav (129), false },
        // Crashed: an empty chunk the decoder knows by name (it walks on past it, where an
        // unknown one would end its walk), then a format chunk whose sizes make it divide
        // INT_MIN by -1.
        { "empty-bext-then-overflowing-format.wav",
          wavFile ([] (WavFormat&) {}, riffChunk ("bext", {}) + wavFormatChunk (WavFormat { 1, 2, 0xffffffff, 65, -1, 0x80000000 })), false },

        // AIFF and AIFC
        { "aiff-16.aiff", aiffFile (2, 16), true },
        { "aiff-8-mono.aiff", aiffFile (1, 8), true },
        // Crashed: two channels of 0 bits, the sound data before the common chunk.
        { "aiff-0-bits.aiff", makeAiffBytes ("AIFF", { aiffSoundChunk (10), aiffCommonChunk (2, frames, 0, rate) }), false },
        // Crashed: a frame of 0 bytes.
        { "aiff-4-bits-mono.aiff", makeAiffBytes ("AIFF", { aiffSoundChunk (500), aiffCommonChunk (1, frames, 4, rate) }), false },
        { "aiff-12-bits.aiff", aiffFile (2, 12), false },
        { "aiff-64-bits.aiff", aiffFile (2, 64), false },
        { "aiff-no-sound-data.aiff", makeAiffBytes ("AIFF", { aiffCommonChunk (2, frames, 16, rate) }), false },
        { "aiff-two-common-chunks.aiff", makeAiffBytes ("AIFF", { aiffCommonChunk (2, frames, 16, rate), aiffCommonChunk (1, frames, 16, rate),
                                                                  aiffSoundChunk (frames * 4) }), false },
        { "aifc-sowt-16.aiff", aiffFile (2, 16, "sowt"), true },
        { "aifc-float-32.aiff", aiffFile (2, 32, "fl32"), true },
        { "aifc-float-16.aiff", aiffFile (2, 16, "fl32"), false },
        { "aifc-version-known.aiff", makeAiffBytes ("AIFC", { formatVersionChunk (0xa2805140), aiffCommonChunk (2, frames, 16, rate, "NONE"),
                                                              aiffSoundChunk (frames * 4) }), true },
        { "aifc-version-unknown.aiff", makeAiffBytes ("AIFC", { aiffCommonChunk (2, frames, 16, rate, "NONE"), formatVersionChunk (1),
                                                                aiffSoundChunk (frames * 4) }), false },

        // FLAC
        { "flac-24.flac", soundFlac, true },
        { "flac-3-bits.flac", threeBitFlac, false },

        // Ogg Vorbis: chained streams. Crashed: a link with fewer channels than the first.
        { "ogg-stereo-then-stereo.ogg", stereoOgg + stereoOgg, true },
        { "ogg-mono-then-stereo.ogg", monoOgg + stereoOgg, true },
        { "ogg-stereo-then-mono.ogg", stereoOgg + monoOgg, false },
    };

    for (const auto& c : cases)
    {
        const auto file = temp.file (c.name);
        ASSERT_TRUE (writeBytes (file, c.bytes)) << c.name;
        const auto result = loadLoopFile (file.getFullPathName(), rate, 0.0, {}, analyseNothingHeard);
        EXPECT_EQ (result.error, c.loads ? juce::String() : readError (c.name)) << c.name;
    }
}

// Headers on which the framework decoder's walk through the file's parts never ended. Nothing
// but the format and the samples is shown to it: sample data claiming to run past the end of
// the file are cut to what it holds, and any other part running past it ends the walk there,
// so the samples before it play; with no samples before it the file is refused. Each load has
// a hang guard: told to stop after 20 s, the file's stream ends whatever walks it.
TEST (DecoderHeaderCheck, FilesWhoseWalkWouldNeverEndPlayWhatTheyHoldOrAreRefused)
{
    TempFolder temp;
    WavFormat mono8;
    mono8.channels = 1;
    mono8.rate = 8000;
    mono8.bits = 8;
    auto wholeList = cueListHead (16);
    putText (wholeList, "note");
    putLE32 (wholeList, 4);
    putLE32 (wholeList, 1);

    struct Case { const char* name; Bytes bytes; int samples; };   // samples -1: refused
    const Case cases[] = {
        { "cue-list-within-the-file.wav", wavWithTrailingBytes (mono8, 585, wholeList), 585 },
        // The two seen: 657 bytes, and a 1 s file cut after its trailing list's header.
        { "cue-list-past-the-end.wav", cueListPastTheEndWav(), 585 },
        { "cue-list-cut-after-its-header.wav", cueListCutAfterItsHeaderWav(), 44100 },
        { "cue-list-past-the-end-before-the-data.wav", wavFile ([] (WavFormat&) {}, cueListHead (1 << 20)), -1 },
        { "rf64-data-length-past-the-end.wav", rf64WavBytes (rate, frames, 0x7fffffffffff0000ULL), (int) frames },
        { "rf64-data-length-wraps.wav", rf64WavBytes (rate, frames, 0x7fffffffffffffffULL), (int) frames },
    };

    for (const auto& c : cases)
    {
        const auto file = temp.file (c.name);
        ASSERT_TRUE (writeBytes (file, c.bytes)) << c.name;
        const HangGuard guard;
        const auto result = loadLoopFile (file.getFullPathName(), 8000.0, 0.0, {}, analyseNothingHeard, guard.check());

        EXPECT_FALSE (guard.fired()) << c.name << ": the load went on for 20 s";
        EXPECT_EQ (result.error, c.samples < 0 ? readError (c.name) : juce::String()) << c.name;

        if (c.samples >= 0 && result.loop != nullptr)
        {
            EXPECT_EQ (result.loop->fileAudio.getNumSamples(), c.samples) << c.name;
        }
    }

    EXPECT_EQ (cueListPastTheEndWav().size(), 657u);
}

// The stored copy in a saved state goes through the same check: a stream information block
// that gives a size FLAC has no samples of is refused, and the restore falls back to the file.
TEST (DecoderHeaderCheck, AStoredCopyWhoseHeaderItsDecoderCannotReadIsRefused)
{
    for (int channels : { 1, 2 })
    {
        auto copy = flacStream (channels);
        ASSERT_GT (copy.getSize(), 0u);

        juce::AudioBuffer<float> buffer;
        double sampleRate = 0.0;
        EXPECT_TRUE (readStoredCopy (copy, buffer, sampleRate)) << channels;
        EXPECT_EQ (buffer.getNumSamples(), (int) frames);

        for (unsigned int bits : { 1u, 3u })
        {
            auto forged = copy;
            setFlacBitsPerSample (forged, bits);
            juce::AudioBuffer<float> untouched (1, 7);
            double untouchedRate = 1.0;
            EXPECT_FALSE (readStoredCopy (forged, untouched, untouchedRate)) << channels << " channels, " << bits << " bits";
            EXPECT_EQ (untouched.getNumSamples(), 7);
            EXPECT_EQ (untouchedRate, 1.0);
        }
    }
}
} // namespace dravo
