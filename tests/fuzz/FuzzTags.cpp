// Tag, file-name and MP3 header parsers on arbitrary bytes. The seeds are tags of each kind
// and file names (see FuzzSeeds.h).
#include "FuzzSeeds.h"
#include "loop/FileNameHints.h"
#include "loop/LoopFixtures.h"
#include "loop/LoopLoader.h"
#include "loop/TempoTags.h"

#include <cmath>
#include <cstdlib>

namespace
{
// The accepted cases are spelled out and then negated, so a NaN, which fails every comparison,
// aborts too.
void check (double tempo)
{
    // Every tempo a reader gives is 0 or within the tag range.
    if (! (tempo == 0.0 || (tempo >= dravo::minTagTempo && tempo <= dravo::maxTagTempo)))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    using namespace dravo::test;
    const auto folder = dravo::fuzz::seedFolder();

    Bytes fileName;
    putText (fileName, "Drum Loop 124bpm Am");

    const std::pair<const char*, Bytes> seeds[] {
        { "id3v2.3", id3Tag (3, id3Frame (3, "TBPM", latin1Text ("128"))) },
        { "id3v2.4-utf16", id3Tag (4, id3Frame (4, "TBPM", utf16Text ("96.5"))) },
        { "id3v2.2", id3Tag (2, id3Frame (2, "TBP", latin1Text ("140"))) },
        { "vorbis-comment", vorbisComments ({ "TITLE=loop", "BPM=120" }) },
        { "mp4", mp4WithTempo (174) },
        { "wav-acid", makeWavBytes (2, 44100, 16, 64, acidChunk (8, 120.0f)) },
        { "name", fileName },
    };

    for (const auto& [name, bytes] : seeds)
        dravo::fuzz::writeSeed (folder, name, bytes.data(), bytes.size());

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace dravo;

    check (parseTempoText (data, size));
    check (readVorbisCommentTempo (data, size));

    {
        // Each reader gets a stream of its own, starting at the first byte, because reading moves
        // the position. The false leaves the bytes uncopied; they outlive the stream.
        juce::MemoryInputStream stream (data, size, false);
        check (readTempoFromTagBytes (stream));
    }
    {
        juce::MemoryInputStream stream (data, size, false);
        check (readId3Tempo (stream));
    }
    {
        juce::MemoryInputStream stream (data, size, false);
        check (readMp4Tempo (stream, 0, (std::int64_t) size, 0));
    }
    {
        juce::MemoryInputStream stream (data, size, false);
        const juce::int64 length = 1000000;
        const auto range = readMp3GaplessRange (stream, length);
        // An empty range fails as well: whatever the bytes say, at least one sample of the 1000000
        // must be left to play.
        if (range.start < 0 || range.end > length || range.start >= range.end)
            std::abort();
    }
    {
        juce::MemoryInputStream stream (data, size, false);
        const juce::int64 enough = 1000000;
        const auto cutEnd = readMp3CutEnd (stream, enough);
        // No value is a valid answer. A given end may pass the limit by up to 1152, so 1001152 is
        // accepted and 1001153 aborts.
        if (cutEnd.has_value() && (*cutEnd < 0 || *cutEnd > enough + 1152))
            std::abort();
    }

    // The name is built from at most the first 4096 bytes, while the readers above get the whole
    // input.
    const auto name = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) std::min (size, (std::size_t) 4096));
    // The first byte also serves as the length, in quarter seconds from 0 to 63.75; an empty input
    // has no byte to read and gives 0.
    const auto seconds = size > 0 ? (double) data[0] / 4.0 : 0.0;
    const auto hint = tempoFromName (name, seconds);

    if (hint.bpm != 0.0)
        check (hint.bpm);

    int root = -1;
    bool minor = false;
    // The root is judged only when a key was reported.
    if (keyFromName (name, root, minor) && (root < 0 || root > 11))
        std::abort();

    return 0;
}
