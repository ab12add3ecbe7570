#include "dsp/spectral/BloomEngine.h"

namespace dravo
{
void BloomEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void BloomEngine::reset() {}

void BloomEngine::process (float*, float*, int, const Settings&) {}

void BloomEngine::process (float*, float*, int) {}
} // namespace dravo
