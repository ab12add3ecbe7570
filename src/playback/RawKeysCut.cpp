/*
 * Compares a key built from both loops and the crop with the last one, and cuts and publishes only
 * on a difference.
 */
#include "playback/RawKeysCut.h"

namespace dravo
{
bool RawKeysCut::update (const Loop* source, const Loop* arranged, double cropStart, double cropEnd, std::uint32_t nowMs)
{
    Key next;

    if (source != nullptr && arranged != nullptr)
    {
        next.sourceSerial = source->getSerial();
        next.cropStart = cropStart;
        next.cropEnd = cropEnd;
        next.sliceCount = (int) arranged->slices.sourceSliceCount;
        next.fractions = arranged->slices.startFractions;
    }

    if (next == key)
        return false;

    key = std::move (next);
    // With a loop missing a null is published, which takes the place of the earlier cut.
    handOver.publish (key.sourceSerial != 0 ? KeysRender::cutRaw (*source, *arranged, cropStart, cropEnd) : nullptr, nowMs);
    return true;
}
} // namespace dravo
