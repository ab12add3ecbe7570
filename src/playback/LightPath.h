#pragma once

#include "playback/ChunkSize.h"
#include "playback/LensChain.h"
#include "playback/LensOrder.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace dravo
{
/** The processor's lens stage: runs the six lenses in the user's order and, when the
    order changes, runs the old and the new order side by side for 20 ms and crossfades,
    so a reorder never clicks. Both chains are sized in prepare; a reorder copies one
    chain into the other without allocating.
*/
class LightPath
{
public:
    void prepare (double sampleRate, int maxBlockSize);
    void reset();

    /** Processes a stereo block in place. settings.order is the order wanted now; bpm is
        the song tempo (held within 30..300), songBeat the song position at the first
        sample. A block longer than the prepared size is fine. */
    void process (float* left, float* right, int numSamples, const LensChain::Settings& settings,
                  double bpm, double songBeat);

    const LensOrder& getCurrentOrder() const noexcept { return currentOrder; }
    bool isCrossfading() const noexcept { return fadeSamplesLeft > 0; }
    int getCrossfadeLength() const noexcept { return fadeLength; }

    /** The chain that now carries the sound. */
    const LensChain& getActiveChain() const noexcept { return chains[(size_t) active]; }

private:
    void processCrossfadePiece (float* left, float* right, int numSamples, const LensChain::Settings& settings,
                                double bpm, double beat);

    std::array<LensChain, 2> chains;
    int active = 0;
    double sampleRate = 48000.0;
    int blockSize = maxChunkSize;
    int fadeLength = 960, fadeSamplesLeft = 0;
    bool first = true;
    LensOrder currentOrder = defaultLensOrder(), previousOrder = defaultLensOrder();
    juce::AudioBuffer<float> scratch { 2, 512 }, capture { 12, 512 };
};
} // namespace dravo
