#pragma once

#include "loop/SoundMaskSource.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <functional>
#include <vector>

namespace dravo
{
/** Band counts a split takes; counts from outside are clamped into this range. */
constexpr int minBandCount = 1;
constexpr int maxBandCount = 16;

/** One buffer per layer, each with the channels and length of the split audio. */
using BandLayers = std::vector<juce::AudioBuffer<float>>;

/** How a split ended. */
enum class SplitOutcome
{
    done,
    stopped,      // the caller's stop check asked it to give up
    outOfMemory   // a buffer could not be had; nothing is kept
};

struct BandSplitResult
{
    BandLayers layers;   // empty unless done
    SplitOutcome outcome = SplitOutcome::done;
};

/** Asked on the splitting thread between frames and between the Sound split's iterations;
    returning true makes the split give up. May be empty. */
using SplitStop = std::function<bool()>;

/** count empty buffers. */
BandLayers makeBandBuffers (int count);

/** The circular short-time Fourier splitter: every frame of every channel is transformed,
    multiplied by each band's masks, transformed back and overlap-added, and each layer is
    divided by the window energy at each sample (0 where there is none). masks holds
    1025 x bandCount gains, entry [k bandCount + b] for bin k and band b; where the masks of
    every bin sum to 1 the layers sum back to the audio. Audio of no samples gives empty
    layers. Allocates the layers and its work buffers; any thread but the audio thread.
*/
BandSplitResult splitBandsByMasks (const juce::AudioBuffer<float>& audio, int bandCount,
                                   const std::vector<float>& masks, const SplitStop& stop = {});

/** The same with masks that change from frame to frame, asked of the source once per frame. */
BandSplitResult splitBandsByFrameMasks (const juce::AudioBuffer<float>& audio, int bandCount,
                                        const SoundMaskSource& source, const SplitStop& stop = {});

/** Runs a split, turning a failed allocation into SplitOutcome::outOfMemory. */
BandSplitResult guardedSplit (const std::function<BandSplitResult()>& split);
} // namespace dravo
