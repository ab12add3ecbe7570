/*
 * Takes over a slice's audio and position table, and looks up source positions by sample, 64
 * samples to an entry.
 */
#include "playback/KeySlice.h"

#include <algorithm>

namespace dravo
{
KeySlice::KeySlice (Loop::Ptr sliceAudio, int sliceLength, bool isTruncated, std::vector<float> sourcePositions)
    : audio (std::move (sliceAudio)),
      length (std::max (0, sliceLength)),
      truncated (isTruncated),
      positions (std::move (sourcePositions))
{
    jassert (audio != nullptr && audio->getNumSamples() >= std::max (1, length) && audio->audio.getNumChannels() == 2);
}

double KeySlice::positionAt (std::int64_t sample) const noexcept
{
    if (positions.empty())
        return -1.0;

    // With length 200 and four entries, sample 130 reads entry 2; sample 500 is clamped to 199,
    // entry 3.
    const auto q = std::max<std::int64_t> (0, std::min<std::int64_t> (length - 1, sample)) / positionStep;
    return positions[(size_t) std::min<std::int64_t> (q, (std::int64_t) positions.size() - 1)];
}
} // namespace dravo
