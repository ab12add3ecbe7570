#pragma once

#include "playback/LensChain.h"
#include "support/TestSignals.h"

#include <algorithm>

namespace dravo::test
{
/** Runs one lens of a chain over a whole signal in blocks. */
inline void runLens (LensChain& chain, int lens, Stereo& s, const LensChain::Settings& settings,
                     double bpm = 120.0, double startBeat = 0.0, int blockSize = 512)
{
    const auto beatsPerSample = bpm / (60.0 * chain.getSampleRate());

    for (int pos = 0; pos < s.size(); pos += blockSize)
    {
        const auto n = std::min (blockSize, s.size() - pos);
        chain.setTargets (settings);
        chain.processLens (lens, s.left.data() + pos, s.right.data() + pos, n, settings, bpm,
                           startBeat + pos * beatsPerSample);
    }
}

/** Runs a whole chain (settings.order) over a signal in blocks. */
inline void runChain (LensChain& chain, Stereo& s, const LensChain::Settings& settings,
                      double bpm = 120.0, int blockSize = 512)
{
    const auto beatsPerSample = bpm / (60.0 * chain.getSampleRate());

    for (int pos = 0; pos < s.size(); pos += blockSize)
    {
        const auto n = std::min (blockSize, s.size() - pos);
        chain.process (s.left.data() + pos, s.right.data() + pos, n, settings, bpm, pos * beatsPerSample);
    }
}
} // namespace dravo::test
