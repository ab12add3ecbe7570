/*
 * Splits audio into layers by masking the spectrum of overlapping frames. Both public splitters
 * check their masks, then run splitFrames() inside guardedSplit(), and differ in the callback that
 * fills the interleaved masks. splitFrames() sums the window energy, adds up the masked frames and
 * has normalise() divide one by the other. Being stopped or running out of memory drops the layers
 * built so far.
 */
#include "loop/BandSplitter.h"

#include "loop/BandFrames.h"

#include <new>
#include <utility>

namespace dravo
{
namespace
{
constexpr float silentNorm = 1.0e-9f;
constexpr int interleavedFloats = bandFftSize + 2;

/** Band b's masks of one frame as the spectrum is packed: each gain twice, for both parts. */
void interleaveMasks (const float* masks, int bandCount, std::vector<float>& interleaved)
{
    for (int b = 0; b < bandCount; ++b)
    {
        auto* out = interleaved.data() + (size_t) b * interleavedFloats;

        // The input is ordered by bin, the output by band: with 3 bands, the gain of bin 2 and
        // band 1 is masks[7] and goes to floats 4 and 5 of band 1's block.
        for (int k = 0; k < bandBins; ++k)
            out[2 * k] = out[2 * k + 1] = masks[(size_t) k * (size_t) bandCount + (size_t) b];
    }
}

void normalise (BandLayers& layers, const std::vector<float>& norm)
{
    for (auto& layer : layers)
        for (int ch = 0; ch < layer.getNumChannels(); ++ch)
        {
            auto* samples = layer.getWritePointer (ch);

            // One norm serves every layer and channel, as it depends on the window and the loop
            // length alone. The threshold keeps a nearly zero energy from blowing up rounding
            // noise.
            for (size_t i = 0; i < norm.size(); ++i)
                samples[i] = norm[i] > silentNorm ? samples[i] / norm[i] : 0.0f;
        }
}

/** The splitter; masksOfFrame (j, interleaved) leaves the interleaved masks of frame j in
    interleaved, once per frame before its channels. */
template <typename MasksOfFrame>
BandSplitResult splitFrames (const juce::AudioBuffer<float>& audio, int bandCount, const SplitStop& stop,
                             MasksOfFrame&& masksOfFrame)
{
    BandSplitResult result;
    const auto channels = audio.getNumChannels();
    const auto length = audio.getNumSamples();

    result.layers = makeBandBuffers (bandCount);
    for (auto& layer : result.layers)
        layer.setSize (channels, length, false, true);   // zeroed

    // Must come before the frames are placed, since wrapping a position divides by the length.
    if (length < 1)
        return result;

    BandFrames frames;
    std::vector<float> norm ((size_t) length, 0.0f);
    std::vector<float> interleaved ((size_t) bandCount * interleavedFloats);
    const auto count = frameCount (length);

    // The energy is summed rather than taken as a constant because wrapped frames cover the loop
    // unevenly: at length 4096, frames 8 to 11 fall on the same places as frames 0 to 3.
    for (int j = 0; j < count; ++j)
        frames.addWindowEnergy (norm.data(), length, j);

    for (int j = 0; j < count; ++j)
    {
        if (stop && stop())
            return { {}, SplitOutcome::stopped };

        masksOfFrame (j, interleaved);

        for (int ch = 0; ch < channels; ++ch)
        {
            frames.analyse (audio.getReadPointer (ch), length, j);

            // The bands have to be handled before the next channel, whose analyse() replaces the
            // spectrum they share.
            for (int b = 0; b < bandCount; ++b)
                frames.addMaskedFrame (interleaved.data() + (size_t) b * interleavedFloats,
                                       result.layers[(size_t) b].getWritePointer (ch), length, j);
        }
    }

    normalise (result.layers, norm);
    return result;
}
} // namespace

BandLayers makeBandBuffers (int count)
{
    return BandLayers ((size_t) std::max (0, count));
}

BandSplitResult guardedSplit (const std::function<BandSplitResult()>& split)
{
    // Only a failed allocation becomes a result; another exception passes on to the caller.
    try
    {
        return split();
    }
    catch (const std::bad_alloc&)
    {
        return { {}, SplitOutcome::outOfMemory };
    }
}

BandSplitResult splitBandsByMasks (const juce::AudioBuffer<float>& audio, int bandCount,
                                   const std::vector<float>& masks, const SplitStop& stop)
{
    if (bandCount < 1 || masks.size() != (size_t) bandBins * (size_t) bandCount)
    {
        jassertfalse;   // a mask matrix of another size than the band count says
        return { makeBandBuffers (0), SplitOutcome::done };
    }

    return guardedSplit ([&]
    {
        // splitFrames() keeps one interleaved buffer for the whole split and only reads it, so
        // fixed masks are written at the first frame and stay valid for the rest.
        bool filled = false;
        return splitFrames (audio, bandCount, stop, [&] (int, std::vector<float>& interleaved)
        {
            if (! std::exchange (filled, true))
                interleaveMasks (masks.data(), bandCount, interleaved);
        });
    });
}

BandSplitResult splitBandsByFrameMasks (const juce::AudioBuffer<float>& audio, int bandCount,
                                        const SoundMaskSource& source, const SplitStop& stop)
{
    // The source is asked for each frame from 0 to frameCount() - 1, so its own frame count has to
    // agree with this audio's length.
    if (bandCount < 1 || bandCount != source.componentCount || source.binGroup.size() != (size_t) bandBins
        || source.frames != frameCount (audio.getNumSamples()))
    {
        jassertfalse;   // masks made for other audio or another band count
        return { makeBandBuffers (0), SplitOutcome::done };
    }

    return guardedSplit ([&]
    {
        // Allocated inside the guarded call, so that running out of memory here is reported too.
        std::vector<float> masks ((size_t) bandBins * (size_t) bandCount);
        return splitFrames (audio, bandCount, stop, [&] (int frame, std::vector<float>& interleaved)
        {
            source.masksForFrame (frame, masks.data());
            interleaveMasks (masks.data(), bandCount, interleaved);
        });
    });
}
} // namespace dravo
