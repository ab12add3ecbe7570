#pragma once

namespace dravo
{
/** The audio path works in chunks of at most this many samples, whatever the host's block:
    the engines, the lenses and the output stage size their buffers for it. */
constexpr int maxChunkSize = 512;
} // namespace dravo
