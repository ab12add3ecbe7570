#pragma once

#include "playback/LensChain.h"

namespace dravo
{
/** Runs the lenses in the user's order. Until the lenses are built this is a stand-in
    that leaves the audio untouched.
*/
class LightPath
{
public:
    void prepare (double sampleRate, int maxBlockSize);

    void process (float* left, float* right, int numSamples, const LensChain::Settings& settings,
                  double bpm, double songBeat);

private:
    LensChain chainA, chainB;
    double sampleRate = 48000.0;
};
} // namespace dravo
