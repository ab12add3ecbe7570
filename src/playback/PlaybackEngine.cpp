#include "playback/PlaybackEngine.h"

#include <algorithm>

namespace dravo
{
void PlaybackEngine::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    reset();
}

void PlaybackEngine::reset()
{
    hasStarted = false;
}

void PlaybackEngine::render (const Loop* loop, float* left, float* right, int numSamples,
                             double startBeat, double bpm, bool playing, const Settings& settings,
                             double* positions)
{
    for (int done = 0; done < numSamples;)
    {
        const auto n = std::min (maxBlockSize, numSamples - done);
        renderBlock (loop, left + done, right + done, n, startBeat, bpm, playing, settings,
                     positions != nullptr ? positions + done : nullptr);
        done += n;
    }
}

void PlaybackEngine::renderBlock (const Loop*, float* left, float* right, int numSamples,
                                  double, double, bool, const Settings&, double* positions)
{
    std::fill (left, left + numSamples, 0.0f);
    std::fill (right, right + numSamples, 0.0f);

    if (positions != nullptr)
        std::fill (positions, positions + numSamples, -1.0);

    hasStarted = false;
}
} // namespace dravo
