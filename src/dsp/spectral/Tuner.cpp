#include "dsp/spectral/Tuner.h"

namespace dravo
{
void Tuner::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void Tuner::reset() {}

void Tuner::process (float*, float*, int, const Settings&) {}
} // namespace dravo
