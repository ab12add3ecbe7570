#pragma once

#include "dsp/spectral/Stft.h"

#if DRAVO_BENCHMARK_RUBBERBAND
 #include <rubberband/RubberBandStretcher.h>
#endif

#include <cmath>
#include <cstddef>
#include <memory>

// What the spectral benchmarks time beside their own engines, on the same input and blocks.
namespace dravo::bench
{
/** The bare short-time transform at an engine's frame length and hop: both channels analysed
    and resynthesised unchanged every hop, the floor of any engine built on such a transform. */
class BareStft
{
public:
    BareStft (int frameSize, int frameHop) : hop (frameHop)
    {
        stft.prepare (2, frameSize, frameSize);
        stft.setInterval (hop);
        stft.reset (1.0f);
    }

    /** Takes a block of both channels and writes the block that comes out; the output may be
        the input itself. */
    void process (const float* inLeft, const float* inRight, float* outLeft, float* outRight, int blockSize)
    {
        stft.storeInput (0, blockSize, inLeft);
        stft.storeInput (1, blockSize, inRight);
        stft.advanceInput (blockSize);
        sinceFrame += blockSize;

        if (sinceFrame >= hop)
        {
            sinceFrame = 0;
            for (int c = 0; c < 2; ++c)
                stft.analyse (c, 0);
            for (int c = 0; c < 2; ++c)
                stft.synthesise (c);
        }

        for (int i = 0; i < blockSize; ++i)
        {
            outLeft[i] = stft.outputSample (0);
            outRight[i] = stft.outputSample (1);
            stft.advanceOutput (1);
        }
    }

private:
    Stft stft;
    int hop, sinceFrame = 0;
};

#if DRAVO_BENCHMARK_RUBBERBAND
/** Rubber Band's stretcher in real-time mode on two channels, run on the calling thread, with
    the engine and any further options given, taking at most maxProcessSize samples a call. */
inline std::unique_ptr<RubberBand::RubberBandStretcher> realTimeRubberBand (double sampleRate, int options,
                                                                          double timeRatio, double semitones,
                                                                          size_t maxProcessSize)
{
    using RB = RubberBand::RubberBandStretcher;
    auto stretcher = std::make_unique<RB> ((size_t) sampleRate, 2,
                                           RB::OptionProcessRealTime | RB::OptionThreadingNever | options,
                                           timeRatio, std::pow (2.0, semitones / 12.0));
    stretcher->setMaxProcessSize (maxProcessSize);
    return stretcher;
}
#endif
} // namespace dravo::bench
