#pragma once

#include "loop/Loop.h"
#include "playback/PlaybackEngine.h"
#include "support/TestLoop.h"

#include <cmath>
#include <functional>
#include <vector>

namespace dravo::test
{
constexpr double engineRate = 48000.0;

/** A loop of length samples at 48 kHz whose beats fit the length at bpm. */
inline Loop::Ptr makeEngineLoop (int length, double bpm, int channels,
                                 const std::function<float (int channel, int index)>& sample)
{
    return TestLoop (engineRate).samples (length).channels (channels).fill (sample).tempo (bpm).build();
}

/** Stereo white noise, different in each channel: every sample tells where it came from. */
inline Loop::Ptr makeNoiseLoop (int length, double bpm, int channels = 2, unsigned seed = 5)
{
    return TestLoop (engineRate).samples (length).channels (channels).noise (seed).tempo (bpm).build();
}

/** Left rises from 0 to 1 across the loop, right falls: the value gives the index. */
inline Loop::Ptr makeRampLoop (int length, double bpm)
{
    return TestLoop (engineRate).samples (length).ramp().tempo (bpm).build();
}

/** Drives an engine the way a host does: consecutive blocks, the song beat advancing with the
    tempo; everything it rendered is kept.
*/
struct EnginePlayer
{
    explicit EnginePlayer (const Loop* l, double tempo = 120.0, double firstBeat = 0.0)
        : loop (l), bpm (tempo), beat (firstBeat)
    {
        engine.prepare (engineRate);
    }

    double beatsPerSample() const { return bpm / (engineRate * 60.0); }

    /** Renders count samples in host blocks of block samples. */
    void play (int count, int block = 512)
    {
        for (int done = 0; done < count;)
        {
            const int n = std::min (block, count - done);
            const auto at = left.size();
            left.resize (at + (size_t) n);
            right.resize (at + (size_t) n);
            positions.resize (at + (size_t) n);
            engine.render (loop, left.data() + at, right.data() + at, n, beat, bpm, playing, settings,
                           positions.data() + at);
            beat += n * beatsPerSample();
            done += n;
        }
    }

    int rendered() const { return (int) left.size(); }

    /** Room for this many rendered samples in all, so that playing allocates nothing. */
    void reserve (int samples)
    {
        left.reserve ((size_t) samples);
        right.reserve ((size_t) samples);
        positions.reserve ((size_t) samples);
    }

    PlaybackEngine engine;
    const Loop* loop;
    double bpm;
    double beat;
    bool playing = true;
    PlaybackEngine::Settings settings;
    std::vector<float> left, right;
    std::vector<double> positions;
};

/** Distance between two positions on a loop of the given length, the short way round. */
inline double loopDistance (double a, double b, double length)
{
    const double d = std::fmod (std::abs (a - b), length);
    return std::min (d, length - d);
}
} // namespace dravo::test
