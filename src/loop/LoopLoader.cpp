/*
 * Reads a loop file into memory and builds a Loop from it. The reading half waits for the file to
 * open, decodes about a minute at most and looks for a tempo hint; the building half trims,
 * resamples and analyses that audio, then encodes the stored copy. Failures travel as text inside
 * the results, while a stop gives an empty result without text, so callers have to ask the stop
 * check before judging a result. The MP3 functions at the end read frame headers to find which
 * samples of a stream are worth playing.
 */
#include "loop/LoopLoader.h"

#include "base/OffThreadFile.h"
#include "base/OffThreadFileStream.h"
#include "loop/FileNameHints.h"
#include "loop/LoopDecoder.h"
#include "loop/Resampler.h"
#include "loop/TempoTags.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace dravo
{
namespace
{
constexpr double maxHostRate = 1.0e6;
constexpr double capSeconds = 60.0;

/** An open loop file as the decoders and the tag readers see it: streams over its one read
    thread, each ending when stop says so. */
struct FileSource
{
    // Shared by the streams made here, so an error from any of their reads can be asked of this
    // one object after decoding.
    std::shared_ptr<OffThreadFile> file;
    StopCheck stop;

    std::unique_ptr<OffThreadFileStream> stream() const { return std::make_unique<OffThreadFileStream> (file, stop); }
};

/** The samples a loop of this rate may have before it is cut. */
juce::int64 plainCapOf (double fileRate)
{
    // One sample more than the limit buildLoop trims to: at 44100 Hz this gives 2646001, against
    // 2646000 there.
    return 1 + (juce::int64) (capSeconds * fileRate);
}

/** In chunks, looking at stop before each; false when it said stop. */
bool replaceNonFiniteSamples (juce::AudioBuffer<float>& buffer, const StopCheck& stop)
{
    constexpr int chunk = 1 << 20;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        for (int from = 0; from < buffer.getNumSamples(); from += chunk)
        {
            if (stopAsked (stop))
                return false;

            for (int i = from; i < std::min (buffer.getNumSamples(), from + chunk); ++i)
                if (! std::isfinite (data[i]))
                    data[i] = 0.0f;
        }
    }

    return true;
}

juce::String readErrorFor (const juce::String& fileName)
{
    return "Can't read " + fileName + " (WAV, AIFF, FLAC, MP3 or Ogg)";
}

// An empty text means the read was stopped, not that it failed with something to show.
LoopFileAudio failedRead (juce::String error)
{
    LoopFileAudio failed;
    failed.error = std::move (error);
    return failed;
}

// The order matters: the sample rate bounds the buffer, the decode tells the real length, the
// length in seconds feeds the tempo hint, and the hint decides on which bar line a long file is
// cut.
LoopFileAudio readFromDecoder (LoopDecoder& decoder, const FileSource& source, const juce::String& fileName, TempoHint hint)
{
    const auto& reader = decoder.getReader();
    const auto fileRate = reader.sampleRate;

    if (! Loop::isUsableFileRate (fileRate))
        return failedRead (fileName + " has an unsupported sample rate");

    const auto streamLength = decoder.getLength();
    Mp3PlayRange range { 0, streamLength };

    const auto plainCap = plainCapOf (fileRate);

    if (decoder.isMp3())
    {
        // Each call of source.stream() makes a stream of its own, so these scans don't move the
        // position the decoder reads from.
        range = readMp3GaplessRange (*source.stream(), streamLength);

        // The scan counts from the start of the stream, so the skipped samples are added to the
        // cap: with a start of 1105 at 44100 Hz it asks for 2647106. No value leaves the range as
        // it was.
        if (const auto cutEnd = readMp3CutEnd (*source.stream(), range.start + plainCap))
            range.end = std::max (range.start, std::min (range.end, *cutEnd));
    }

    // What the header promises is decoded up to the cap (so the buffer stays bounded whatever it
    // claims); a file whose data end earlier is as long as its data. A stream that gives no
    // length is decoded one sample past the cap, which tells whether it is longer.
    const auto promised = range.end - range.start;
    // The cap keeps the cast to int in range: at the highest usable rate, 384000 Hz, it is
    // 23040001 samples.
    const auto decodable = (int) std::min (decoder.isLengthKnown() ? plainCap : plainCap + 1, promised);

    juce::AudioBuffer<float> decoded (reader.numChannels > 1 ? 2 : 1, decodable);
    const auto held = decoder.decode (range.start, decoded, source.stop);

    if (stopAsked (source.stop))
        return failedRead ({});

    // A buffer filled to its end says nothing of what follows, so the promised length counts then.
    // A 90 s file at 44100 Hz fills 2646001 samples but keeps the length 3969000, which is how the
    // cut is noticed below. Fewer samples held means the data ended early.
    const auto length = held < decodable ? (juce::int64) held : promised;

    const auto seconds = (double) length / fileRate;
    const auto name = loopNameFromFileName (fileName);

    // The caller's hint comes first, then the file's tags, then its name, read against the uncut
    // length in seconds.
    if (! hint.hasTempo())
    {
        hint = readTempoTags (decoder.getTags(), *source.stream());

        if (! hint.hasTempo())
            hint = tempoFromName (name, seconds);
    }

    // Not one sample less than the file holds without a word: a refused read is no end.
    if (const auto error = source.file->getReadError(); error != 0)
        return failedRead (OffThreadFile::refusedReadText (fileName, error));

    auto cap = plainCap;
    const bool cutAtCap = length > cap;

    if (cutAtCap && hint.hasTempo())
    {
        // End the shortened loop on a bar line.
        const auto bpm = hint.bpm > 0.0 ? hint.bpm : hint.beats * 60.0 / seconds;
        // A beat count taken over the whole file no longer fits the shortened audio, so only the
        // tempo is carried on: 180 beats in 90 s become 120 BPM.
        hint = TempoHint::fromTempo (bpm, 0.0, hint.source);
        // Counts the bars of four beats that fit into 60 s; the small addition keeps a whole
        // number that rounding left just below itself. At 130 BPM 32.5 bars fit, so 32 are kept:
        // 59.08 s, or 2605292 samples at 44100 Hz.
        const auto bars = std::floor (bpm * 60.0 / 240.0 + 1e-9);

        // Below 4 BPM not even one bar fits, and the plain cap stays.
        if (std::isfinite (bars) && bars >= 1.0)
            cap = (juce::int64) std::llrint (bars * 240.0 / bpm * fileRate);
    }

    const auto n = std::min (cap, length);

    if (n < minLoopSamples)
        return failedRead (fileName + " is too short");

    // Kept where it is, a copy would hold the audio twice; moved when most of the room was for
    // samples the file did not hold.
    decoded.setSize (decoded.getNumChannels(), (int) n, true, false, n * 2 > decodable);

    LoopFileAudio result;
    result.audio = std::move (decoded);
    result.rate = fileRate;
    result.name = name;
    result.hint = hint;
    result.cut = cutAtCap;
    return result;
}
} // namespace

// Takes the same arguments as analyseLoop, so it can be passed as the analyser where nothing
// should be listened to; the loop then keeps the defaults, 120 BPM and 4 beats.
LoopAnalysis analyseNothingHeard (const juce::AudioBuffer<float>&, double, double, bool, const TempoHint&, bool,
                                  const StopCheck&)
{
    return {};
}

juce::String busyReadError (const juce::String& fileName)
{
    return "Can't read " + fileName + " now: too many files aren't answering";
}

juce::String loopFileName (const juce::String& path)
{
    // Cut at either separator: a project saved on another platform may give a path with backslashes.
    const auto cutAt = std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\'));
    // Without a separator cutAt is -1, and the whole path is the name.
    return path.substring (cutAt + 1);
}

juce::String loopNameFromFileName (const juce::String& fileName)
{
    const auto point = fileName.lastIndexOfChar ('.');
    // A point in first place is no extension: ".wav" stays as it is, while "a.b.wav" becomes
    // "a.b".
    return point > 0 ? fileName.substring (0, point) : fileName;
}

LoopFileAudio readLoopFile (const juce::String& path, TempoHint hint, const StopCheck& stop,
                            const OffThreadFile::Opener& opener)
{
    const auto fileName = loopFileName (path);

    // Tested before juce::File is given the path below, as it expects an absolute one.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return failedRead ("Can't find " + fileName);

    const FileSource source { std::make_shared<OffThreadFile> (path, opener), stop };
    const auto opened = source.file->waitUntilOpen (stop);

    if (! opened.has_value())
        return failedRead ({});

    switch (*opened)
    {
        case OffThreadFile::Status::missing:
        case OffThreadFile::Status::folder:      return failedRead ("Can't find " + fileName);
        case OffThreadFile::Status::busy:        return failedRead (busyReadError (fileName));
        case OffThreadFile::Status::notRegular:  // never opened: opening may wait for ever
        case OffThreadFile::Status::unreadable:
        case OffThreadFile::Status::opening:     return failedRead (readErrorFor (fileName));
        case OffThreadFile::Status::open:        break;
    }

    try
    {
        // The limit for a stream without a length is one sample past the cap, as readFromDecoder
        // asks for; with the cap alone, a longer stream would look just like one that fits.
        const auto decoder = LoopDecoder::open (juce::File (path).getFileExtension(), [&source] { return source.stream(); },
                                                [] (double rate) { return plainCapOf (rate) + 1; });

        // Asked before the null test: a stopped stream ends early, which can leave no decoder
        // though the file is good.
        if (stopAsked (stop))
            return failedRead ({});

        if (decoder == nullptr)
        {
            // A refused read can also end in no decoder, so its own error text goes before the
            // general one.
            const auto error = source.file->getReadError();
            return failedRead (error != 0 ? OffThreadFile::refusedReadText (fileName, error) : readErrorFor (fileName));
        }

        auto read = readFromDecoder (*decoder, source, fileName, hint);
        read.path = path;
        return read;
    }
    catch (const std::bad_alloc&)
    {
        return failedRead (fileName + " is too large to load");
    }
}

LoopLoadResult makeLoopFromFile (LoopFileAudio file, double hostRate, double songBpm, const LoopAnalyser& analyser,
                                 const StopCheck& stop)
{
    // Has to come before the error test: a stopped read carries neither text nor audio and would
    // otherwise pass as a good one.
    if (stopAsked (stop))
        return {};

    if (file.error.isNotEmpty())
        return { {}, file.error };

    const auto fileName = loopFileName (file.path);

    // Written as a negated range so that a NaN rate is refused along with zero, negative and too
    // large ones.
    if (! (hostRate > 0.0 && hostRate <= maxHostRate))
        return { {}, fileName + " can't be played at this sample rate" };

    try
    {
        auto loop = buildLoop (std::move (file.audio), file.rate, hostRate, songBpm, file.name, file.hint, file.cut, analyser, stop);

        if (stopAsked (stop))
            return {};

        if (loop == nullptr || loop->audio.getNumSamples() == 0)
            return { {}, fileName + " can't be played at this sample rate" };

        loop->path = file.path;
        // Audio can be shortened in two places, at the cap while reading and at the limit in
        // buildLoop, and either one marks the loop.
        loop->cut = file.cut || loop->cut;
        loop->makeStoredCopy (stop);

        // A stop during the encoding leaves the stored copy empty, so the loop is dropped here. An
        // encoder that fails by itself does not prevent the loop from being returned.
        if (stopAsked (stop))
            return {};

        return { loop, {} };
    }
    catch (const std::bad_alloc&)
    {
        return { {}, fileName + " is too large to load" };
    }
}

LoopLoadResult loadLoopFile (const juce::String& path, double hostRate, double songBpm, TempoHint hint,
                             const LoopAnalyser& analyser, const StopCheck& stop)
{
    return makeLoopFromFile (readLoopFile (path, hint, stop), hostRate, songBpm, analyser, stop);
}

// Gives a null loop when stopped. It takes the buffer by value so that callers can move it in, and
// the samples are then passed along without keeping a second copy.
Loop::Ptr buildLoop (juce::AudioBuffer<float> decoded, double fileRate, double hostRate, double songBpm,
                     const juce::String& name, TempoHint hint, bool cut, const LoopAnalyser& analyser,
                     const StopCheck& stop)
{
    Loop::Ptr loop (new Loop());
    loop->name = name;
    loop->fileRate = fileRate;

    auto stereo = toStereo (std::move (decoded), stop);

    // Done before resampling, so that fileAudio and the audio made from it both start from finite
    // samples.
    if (stopAsked (stop) || ! replaceNonFiniteSamples (stereo, stop))
        return {};

    const auto limit = (juce::int64) (fileRate * capSeconds);

    if ((juce::int64) stereo.getNumSamples() > limit)
    {
        // Kept where it is: a copy would hold the audio twice.
        stereo.setSize (2, (int) std::max ((juce::int64) 0, limit), true, false, true);
        loop->cut = true;
        // The parameter is set along with the loop's own flag, because the tempo guess and the
        // analyser below go by the parameter.
        cut = true;
    }

    // A cut loop has lost its true length, and a name read against the wrong number of seconds
    // could give a wrong tempo.
    if (! hint.hasTempo() && ! cut)
        hint = tempoFromName (name, fileRate > 0.0 ? (double) stereo.getNumSamples() / fileRate : 0.0);

    loop->fileAudio = std::move (stereo);
    loop->rate = hostRate;
    loop->audio = resampleBuffer (loop->fileAudio, fileRate, hostRate, stop);

    if (stopAsked (stop))
        return {};

    loop->analysis = analyser ? analyser (loop->audio, hostRate, songBpm, true, hint, cut, stop) : LoopAnalysis {};

    if (stopAsked (stop))
        return {};

    int root = 0;
    bool minor = false;

    // A key given in the name replaces both the decided and the heard key. The confidence and the
    // tuning stay as the analyser left them.
    if (keyFromName (name, root, minor))
    {
        loop->analysis.keyRoot = root;
        loop->analysis.heardKeyRoot = root;
        loop->analysis.minor = minor;
        loop->analysis.heardMinor = minor;
        loop->analysis.keyFromName = true;
    }

    return loop;
}

namespace
{
/** The first bytes of an MP3's frames (after its ID3v2 tag) and where in them its first
    Layer III frame header lies. */
struct Mp3Start
{
    juce::int64 offset = 0;
    std::vector<std::uint8_t> bytes;
    juce::int64 frame = -1;
};

// Skips an ID3v2 tag if there is one and searches the next 4096 bytes. A result always has a valid
// frame index with at least four bytes from it on, which xingHeaderOf and mp3FrameAt rely on.
std::optional<Mp3Start> findFirstMp3Frame (juce::InputStream& stream)
{
    std::uint8_t header[10] = {};

    if (! stream.setPosition (0))
        return {};

    const auto headerRead = stream.read (header, 10);
    Mp3Start start;

    if (headerRead == 10 && std::memcmp (header, "ID3", 3) == 0)
    {
        // The tag's size holds seven bits in each byte and leaves out the 10-byte header and the
        // optional 10-byte footer. Size bytes 0, 0, 2, 1 mean 2 * 128 + 1 = 257, so the frames
        // start at 267 without a footer.
        start.offset = (juce::int64) *syncsafe32At (header, 10, 6) + 10 + ((header[5] & 16) != 0 ? 10 : 0);

        if (start.offset > stream.getTotalLength())
            return {};
    }

    if (! stream.setPosition (start.offset))
        return {};

    start.bytes.resize (4096);
    const auto got = stream.read (start.bytes.data(), (int) start.bytes.size());

    if (got <= 0)
        return {};

    start.bytes.resize ((size_t) got);
    const auto n = (juce::int64) got;
    const auto* b = start.bytes.data();

    for (juce::int64 i = 0; i + 4 <= n; ++i)
    {
        // Matches the sync bits and the Layer III bits in one mask and leaves out the reserved
        // version. A second byte of 0xFB passes: masked with 0xE6 it is 0xE2, and its version bits
        // are 0x18.
        if (b[i] == 0xFF && (b[i + 1] & 0xE6) == 0xE2 && (b[i + 1] & 0x18) != 0x08)
        {
            start.frame = i;
            return start;
        }
    }

    return {};
}

/** Where the Xing or Info header of the first frame lies in its bytes, or -1 when it has none. */
juce::int64 xingHeaderOf (const Mp3Start& start)
{
    const auto* b = start.bytes.data();
    const auto n = (juce::int64) start.bytes.size();
    const auto frame = start.frame;
    const bool mpeg1 = (b[frame + 1] & 0x18) == 0x18;
    // The channel mode is in the top two bits, and both set, 192 or more, means mono.
    const bool mono = b[frame + 3] > 191;
    // The header lies behind the frame's side information, whose size depends on version and
    // channels: in an MPEG-1 stereo frame it starts at byte 4 + 32 = 36.
    const int sideInfo = mono ? (mpeg1 ? 17 : 9) : (mpeg1 ? 32 : 17);
    const auto x = frame + 4 + sideInfo;

    // Eight bytes must be there, not four, because the caller reads the flags at x + 7.
    if (x + 8 > n || (std::memcmp (b + x, "Xing", 4) != 0 && std::memcmp (b + x, "Info", 4) != 0))
        return -1;

    return x;
}

/** A Layer III frame header: its length in bytes and the samples it decodes to. */
struct Mp3Frame
{
    int bytes = 0;
    int samples = 0;
};

std::optional<Mp3Frame> mp3FrameAt (const std::uint8_t* h)
{
    static constexpr int mpeg1Rates[] = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static constexpr int mpeg2Rates[] = { 0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160 };
    static constexpr int sampleRates[] = { 44100, 48000, 32000 };

    const auto version = (h[1] >> 3) & 3;   // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
    // Index 15 has no entry in the bitrate tables, nor has rate index 3 in sampleRates, so the
    // test below has to come before the lookups.
    const auto bitrateIndex = h[2] >> 4;
    const auto rateIndex = (h[2] >> 2) & 3;

    // Free-format frames (bitrate index 0) say nothing of their length.
    if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 3) != 1 || version == 1
        || bitrateIndex == 0 || bitrateIndex == 15 || rateIndex == 3)
        return {};

    const bool mpeg1 = version == 3;
    // MPEG-2 halves the rate and MPEG-2.5 quarters it: 44100 becomes 22050 or 11025.
    const auto rate = sampleRates[rateIndex] >> (mpeg1 ? 0 : (version == 2 ? 1 : 2));
    const auto kbps = (mpeg1 ? mpeg1Rates : mpeg2Rates)[bitrateIndex];
    const auto padding = (h[2] >> 1) & 1;

    // The division drops the fraction, and the padding bit adds a byte: MPEG-1 at 128 kbps and
    // 44100 Hz gives 417 bytes, or 418 with padding.
    return Mp3Frame { (mpeg1 ? 144000 : 72000) * kbps / rate + padding, mpeg1 ? 1152 : 576 };
}
} // namespace

// Whatever is absent or doesn't add up on the way gives the whole stream.
Mp3PlayRange readMp3GaplessRange (juce::InputStream& stream, juce::int64 streamLength)
{
    const Mp3PlayRange whole { 0, streamLength };
    const auto start = findFirstMp3Frame (stream);

    if (! start.has_value())
        return whole;

    const auto x = xingHeaderOf (*start);

    if (x < 0)
        return whole;

    const auto* b = start->bytes.data();
    const auto n = (juce::int64) start->bytes.size();
    const auto flags = b[x + 7];
    // The flags tell which optional fields come before the encoder's tag; with all four present it
    // starts at x + 120.
    auto t = x + 8;
    if ((flags & 1) != 0) t += 4;
    if ((flags & 2) != 0) t += 4;
    if ((flags & 4) != 0) t += 100;
    if ((flags & 8) != 0) t += 4;

    if (t + 24 > n
        || (std::memcmp (b + t, "LAME", 4) != 0 && std::memcmp (b + t, "Lavc", 4) != 0 && std::memcmp (b + t, "Lavf", 4) != 0))
        return whole;

    // Delay and padding are 12 bits each, packed into three bytes. With 0x24, 0x04, 0xB0 the delay
    // is 576 and the start 1105; the padding is 1200 and the end lies 671 samples before the
    // stream's.
    const auto delay = (juce::int64) (b[t + 21] * 16 + (b[t + 22] >> 4)) + 529;
    const auto padding = (juce::int64) ((b[t + 22] & 0x0F) * 256 + b[t + 23]);
    // With a padding below 529 the sum would lie past the stream's end, so it is held there.
    const auto end = std::min (streamLength, streamLength - padding + 529);

    if (delay < end)
        return { delay, end };

    return whole;
}

// Walks from frame header to frame header, adding up samples without decoding. It gives a count
// only when the file breaks off inside a frame before enough samples are reached; no value means
// there is no such cut, or that it can't be told.
std::optional<juce::int64> readMp3CutEnd (juce::InputStream& stream, juce::int64 enough)
{
    const auto start = findFirstMp3Frame (stream);

    if (! start.has_value())
        return {};

    const auto total = stream.getTotalLength();
    const auto* first = start->bytes.data() + start->frame;
    // Version and sample rate must stay the same through the stream, while bitrate and padding may
    // change from frame to frame.
    const auto firstVersion = first[1] & 0x18, firstRate = first[2] & 0x0C;
    auto position = start->offset + start->frame;
    juce::int64 samples = 0;

    // A Xing or Info frame holds no audio.
    if (const auto info = mp3FrameAt (first); info.has_value() && xingHeaderOf (*start) >= 0)
        position += info->bytes;

    while (samples < enough)
    {
        std::uint8_t h[4] = {};

        // One to three bytes left over are the start of a frame that was cut off. Ending exactly
        // at the total means that the last frame is whole, so there is no cut to report.
        if (! stream.setPosition (position) || stream.read (h, 4) < 4)
            return position < total ? std::optional<juce::int64> (samples) : std::nullopt;

        // Something else than a frame of this stream (a tag at the end, junk): no telling.
        const auto frame = mp3FrameAt (h);

        if (! frame.has_value() || (h[1] & 0x18) != firstVersion || (h[2] & 0x0C) != firstRate)
            return {};

        // This frame's end is beyond the file, so it isn't counted: 417 bytes from position 9900
        // would need 10317 of a 10000-byte file.
        if (position + frame->bytes > total)
            return samples;

        samples += frame->samples;
        position += frame->bytes;
    }

    // Enough whole frames were found, so a cut further on doesn't matter to the caller.
    return {};
}
} // namespace dravo
