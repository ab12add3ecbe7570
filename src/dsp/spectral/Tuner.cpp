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

void Tuner::setLoopHits (const std::int32_t* hits, int numHits, int length) noexcept
{
    loopHits = hits;
    numLoopHits = hits != nullptr ? numHits : 0;
    loopLength = length;
}

void Tuner::process (float*, float*, const double*, int) {}

void Tuner::process (float* left, float* right, const double* positions, int numSamples, const Settings& newSettings)
{
    setSettings (newSettings);
    process (left, right, positions, numSamples);
}
} // namespace dravo
