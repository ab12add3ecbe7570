#include "playback/LightPath.h"

namespace dravo
{
void LightPath::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    chainA.prepare (newSampleRate, maxBlockSize);
    chainB.prepare (newSampleRate, maxBlockSize);
}

void LightPath::process (float*, float*, int, const LensChain::Settings&, double, double) {}
} // namespace dravo
