#include "core/FramePhase.h"

#include <algorithm>

namespace dravo
{
namespace
{
/** x mod m in 0 .. m - 1, for negative x too. */
int wrap (long long x, int m) noexcept
{
    const auto r = (int) (x % m);
    return r < 0 ? r + m : r;
}
} // namespace

int tunerPhaseForStart (int tunerHop, int bloomHop, int bloomHopCounter, int bloomLatency, int primedSamples) noexcept
{
    if (tunerHop <= 0 || bloomHop <= 0)
        return 0;

    // Samples until Bloom's next frame, and where that frame falls after the priming feed.
    const auto untilBloomFrame = bloomHop - bloomHopCounter;
    const auto afterFeed = wrap ((long long) untilBloomFrame - bloomLatency, bloomHop);
    return wrap (-(long long) (tunerHop / 2) - afterFeed - primedSamples, tunerHop);
}

int bloomHopCounterForRestart (int tunerHop, int tunerHopCounter, int bloomHop, int chunkLength) noexcept
{
    if (tunerHop <= 0 || bloomHop <= 0)
        return 0;

    // Samples from the chunk's start to Bloom's first frame: half a tuner hop after a tuner frame.
    auto untilBloomFrame = wrap ((long long) tunerHop / 2 + chunkLength + tunerHop - tunerHopCounter, tunerHop);
    if (untilBloomFrame == 0)
        untilBloomFrame = tunerHop;

    return std::clamp (bloomHop - untilBloomFrame, 0, bloomHop - 1);
}
} // namespace dravo
