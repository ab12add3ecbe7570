// Tag, file-name and MP3 header parsers on arbitrary bytes.
#include "loop/FileNameHints.h"
#include "loop/LoopLoader.h"
#include "loop/TempoTags.h"

#include <cmath>
#include <cstdlib>

namespace
{
void check (double tempo)
{
    // Every tempo a reader gives is 0 or within the tag range.
    if (! (tempo == 0.0 || (tempo >= dravo::minTagTempo && tempo <= dravo::maxTagTempo)))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    using namespace dravo;

    check (parseTempoText (data, size));
    check (readVorbisCommentTempo (data, size));

    {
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
        if (range.start < 0 || range.end > length || range.start >= range.end)
            std::abort();
    }

    const auto name = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) std::min (size, (std::size_t) 4096));
    const auto seconds = size > 0 ? (double) data[0] / 4.0 : 0.0;
    const auto hint = tempoFromName (name, seconds);

    if (hint.bpm != 0.0)
        check (hint.bpm);

    int root = -1;
    bool minor = false;
    if (keyFromName (name, root, minor) && (root < 0 || root > 11))
        std::abort();

    return 0;
}
