/*
 * Runs audio through a chain of lenses in a chosen order and crossfades over 20 ms when that order
 * changes. Two chains take turns: at a change the active one's state is copied to the other, which
 * becomes active with the new order while the old one plays out the old order. process cuts the
 * fade into pieces that fit the buffers, and processCrossfadePiece runs both chains and blends
 * them. prepare must come first, since it sizes those buffers.
 */
#include "playback/LightPath.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
void LightPath::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = (std::isfinite (newSampleRate) && newSampleRate >= 1000.0) ? newSampleRate : 48000.0;
    blockSize = std::max (1, maxBlockSize);

    for (auto& chain : chains)
        chain.prepare (sampleRate);

    scratch.setSize (2, blockSize);
    capture.setSize (12, blockSize);
    fadeLength = std::max (1, (int) (0.02 * sampleRate));
    reset();
}

void LightPath::reset()
{
    for (auto& chain : chains)
        chain.reset();

    fadeSamplesLeft = 0;
    first = true;
}

void LightPath::process (float* left, float* right, int numSamples, const LensChain::Settings& settings,
                         double bpm, double songBeat)
{
    if (numSamples <= 0 || left == nullptr || right == nullptr)
        return;

    const juce::ScopedNoDenormals noDenormals;

    // A change that arrives during a fade waits until the fade is over, because both chains are
    // then in use. The first block after a reset takes its order without a fade.
    if (fadeSamplesLeft == 0 && settings.order != currentOrder)
    {
        if (first)
        {
            currentOrder = settings.order;
        }
        else
        {
            // Both orders start from the same state, so every lens goes on smoothly.
            const auto other = 1 - active;
            chains[(size_t) other] = chains[(size_t) active];
            previousOrder = currentOrder;
            currentOrder = settings.order;
            active = other;
            fadeSamplesLeft = fadeLength;
        }
    }

    first = false;

    bpm = std::isfinite (bpm) ? std::clamp (bpm, 30.0, 300.0) : 120.0;

    if (! std::isfinite (songBeat))
        songBeat = 0.0;

    // At 120 bpm and 48000 Hz this is 1/24000 beat; it gives each later piece of the block its own
    // start beat.
    const auto beatsPerSample = bpm / (60.0 * sampleRate);

    auto working = settings;
    working.order = currentOrder;

    auto& activeChain = chains[(size_t) active];

    if (fadeSamplesLeft == 0)
    {
        activeChain.process (left, right, numSamples, working, bpm, songBeat);
        return;
    }

    activeChain.setTargets (working);
    chains[(size_t) (1 - active)].setTargets (working);

    int offset = 0;

    while (offset < numSamples && fadeSamplesLeft > 0)
    {
        const auto n = std::min (blockSize, numSamples - offset);
        processCrossfadePiece (left + offset, right + offset, n, working, bpm, songBeat + offset * beatsPerSample);
        fadeSamplesLeft = std::max (0, fadeSamplesLeft - n);
        offset += n;
    }

    if (offset < numSamples)
        activeChain.process (left + offset, right + offset, numSamples - offset, working, bpm,
                             songBeat + offset * beatsPerSample);
}

void LightPath::processCrossfadePiece (float* left, float* right, int n, const LensChain::Settings& settings,
                                       double bpm, double beat)
{
    auto& newChain = chains[(size_t) active];
    auto& oldChain = chains[(size_t) (1 - active)];
    const auto startLeft = fadeSamplesLeft;
    const auto invLength = 1.0f / (float) fadeLength;
    const auto weight = [startLeft, invLength] (int j)
    {
        // Continues across pieces through fadeSamplesLeft: in a fade of 960 samples the weight is
        // 0 at the first sample and 0.5 after 480, and past the end it stays at 1.
        return 1.0f - (float) std::max (startLeft - j, 0) * invLength;
    };

    auto* oldL = scratch.getWritePointer (0);
    auto* oldR = scratch.getWritePointer (1);
    std::copy (left, left + n, oldL);
    std::copy (right, right + n, oldR);

    // The old order must run first: it records the input each lens had, filed by lens and not by
    // place, for the loop below.
    for (auto lens : previousOrder)
    {
        if (lens < LensChain::numLenses)
        {
            std::copy (oldL, oldL + n, capture.getWritePointer (2 * lens));
            std::copy (oldR, oldR + n, capture.getWritePointer (2 * lens + 1));
        }

        oldChain.processLens ((int) lens, oldL, oldR, n, settings, bpm, beat);
    }

    // Each lens's input slides from the one it had in the old order to its new one, so the copied
    // state meets no sudden jump at the start of the fade.
    for (auto lens : currentOrder)
    {
        if (lens < LensChain::numLenses)
        {
            const auto* capL = capture.getReadPointer (2 * lens);
            const auto* capR = capture.getReadPointer (2 * lens + 1);

            for (int j = 0; j < n; ++j)
            {
                const auto w = weight (j);
                left[j] = capL[j] + (left[j] - capL[j]) * w;
                right[j] = capR[j] + (right[j] - capR[j]) * w;
            }
        }

        newChain.processLens ((int) lens, left, right, n, settings, bpm, beat);
    }

    for (int j = 0; j < n; ++j)
    {
        const auto w = weight (j);
        left[j] = oldL[j] + (left[j] - oldL[j]) * w;
        right[j] = oldR[j] + (right[j] - oldR[j]) * w;
    }
}
} // namespace dravo
