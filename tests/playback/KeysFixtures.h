#pragma once

#include "playback/KeyPlayer.h"
#include "playback/KeysRender.h"
#include "playback/KeysRenderer.h"
#include "support/TestLoop.h"

#include <functional>
#include <vector>

namespace dravo::test
{
constexpr double keysRate = 48000.0;

/** A key slice of length samples (at least one stored) whose channels come from sample. */
inline KeySlice::Ptr makeKeySlice (int length, const std::function<float (int channel, int index)>& sample,
                                   bool truncated = false, std::vector<float> positions = {})
{
    Loop::Ptr audio (new Loop());
    audio->rate = keysRate;
    audio->audio.setSize (2, std::max (1, length));
    audio->audio.clear();

    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < length; ++i)
            audio->audio.setSample (ch, i, sample (ch, i));

    return new KeySlice (std::move (audio), length, truncated, std::move (positions));
}

/** A slice holding value on the left and half of it on the right. */
inline KeySlice::Ptr constantSlice (int length, float value, bool truncated = false)
{
    return makeKeySlice (length, [value] (int ch, int) { return ch == 0 ? value : 0.5f * value; }, truncated);
}

/** A set of the given slices; of no cut unless one is given. */
inline KeysRender::Ptr makeRender (std::vector<KeySlice::Ptr> slices, KeysCut cut = {})
{
    return new KeysRender (std::move (slices), std::move (cut));
}

/** Gives a loop the slice table of an arrangement in play order: slices starting at the
    given samples, each playing the source slice of its own index. */
inline Loop::Ptr withSlices (Loop::Ptr loop, std::vector<std::int32_t> starts)
{
    const auto n = (int) starts.size();
    loop->slices.starts = starts;
    loop->slices.sources.clear();
    loop->slices.startFractions.clear();

    for (int i = 0; i < n; ++i)
    {
        loop->slices.sources.push_back (i);
        if (i > 0)
            loop->slices.startFractions.push_back ((double) starts[(size_t) i] / loop->getNumSamples());
    }

    loop->slices.sourceSliceCount = n;
    return loop;
}

/** n equal slices. */
inline Loop::Ptr withEqualSlices (Loop::Ptr loop, int n)
{
    std::vector<std::int32_t> starts;
    for (int i = 0; i < n; ++i)
        starts.push_back ((std::int32_t) ((juce::int64) loop->getNumSamples() * i / n));
    return withSlices (std::move (loop), std::move (starts));
}

/** A renderer's settings for a loop played at its own tempo with nothing changing its sound. */
inline KeysRenderer::Settings plainSettings (Loop::Ptr loop)
{
    KeysRenderer::Settings s;
    s.tempo = loop->analysis.bpm;
    loop->cutSourceSerial = 1;   // as if arranged from source loop 1
    s.loop = std::move (loop);
    s.playback.punch = 0.0f;
    return s;
}

/** One slice rendered with fresh engine and tuner, so that equal settings render equal sound. */
inline KeySlice::Ptr renderFresh (const KeysRenderer::Settings& settings, int j, int maxLength, double rate = keysRate)
{
    PlaybackEngine engine;
    Tuner tuner;
    engine.prepare (rate);
    tuner.prepare (rate);
    return KeysRenderer::renderSlice (settings, j, rate, maxLength, engine, tuner, {});
}
} // namespace dravo::test
