#include "playback/LensChain.h"

namespace dravo
{
void LensChain::prepare (double newSampleRate, int)
{
    sampleRate = newSampleRate;
    reset();
}

void LensChain::reset() {}
} // namespace dravo
