#pragma once

#include "playback/ChunkSize.h"

#include <algorithm>

namespace dravo
{
/** Length of the chunk that starts at `offset` in a block of `numSamples` whose first
    `silentPrefix` samples stay silent: at most maxChunkSize, and never across the end of
    the silent prefix, so a chunk either renders the main engine throughout or not at all.

    `gridPhase` is how far the stream is past its last multiple of maxChunkSize; chunks also
    end there, so the work done once per chunk (motion, the FX field, the level match) falls
    on the same samples whatever the host's block size. */
constexpr int chunkLength (int numSamples, int silentPrefix, int offset, int gridPhase = 0) noexcept
{
    const auto m = std::min (maxChunkSize - gridPhase, numSamples - offset);
    return offset < silentPrefix ? std::min (m, silentPrefix - offset) : m;
}
} // namespace dravo
