/*
 * Makes sets of key slices without ever changing an existing one. resized and withSlice copy the
 * list of pointers and return a new set, so both sets share the slice objects. cutRaw builds a set
 * straight from a source loop's samples, taking the number of slices and their boundaries from the
 * arranged loop.
 */
#include "playback/KeysRender.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
KeysRender::KeysRender (std::vector<KeySlice::Ptr> entries, KeysCut cutOf)
    : slices (std::move (entries)), cut (std::move (cutOf))
{
}

const KeySlice* KeysRender::getSlice (int index) const noexcept
{
    return index >= 0 && index < size() ? slices[(size_t) index].get() : nullptr;
}

KeysRender::Ptr KeysRender::resized (int n, KeysCut cutOf) const
{
    std::vector<KeySlice::Ptr> entries ((size_t) std::max (0, n));

    for (size_t i = 0; i < entries.size() && i < slices.size(); ++i)
        entries[i] = slices[i];

    return new KeysRender (std::move (entries), std::move (cutOf));
}

KeysRender::Ptr KeysRender::withSlice (int index, KeySlice::Ptr slice) const
{
    jassert (index >= 0 && index < size());
    auto entries = slices;

    if (index >= 0 && index < size())
        entries[(size_t) index] = std::move (slice);

    return new KeysRender (std::move (entries), cut);
}

KeysRender::Ptr KeysRender::cutRaw (const Loop& source, const Loop& arranged, double cropStart, double cropEnd)
{
    const auto total = source.getNumSamples();
    const auto channels = source.audio.getNumChannels();

    if (total <= 0 || channels <= 0)
        return nullptr;

    const auto& fractions = arranged.slices.startFractions;
    const auto t = std::max (1, (int) arranged.slices.sourceSliceCount);
    const auto span = cropEnd - cropStart;

    // Start fraction i - 1 belongs to boundary i, as boundary 0 is fixed at 0; with 4 slices and
    // no fractions, boundary 1 falls at 0.25.
    const auto boundary = [&] (int i)
    {
        if (i <= 0)
            return 0.0;
        if (i >= t)
            return 1.0;
        return i - 1 < (int) fractions.size() ? fractions[(size_t) (i - 1)] : (double) i / t;
    };
    const auto sampleAt = [&] (double fraction, juce::int64 lowest)
    {
        // A crop of 0.25 to 0.75 puts fraction 0.5 of a 1000-sample source at sample 500. The
        // lower limit keeps an end from falling before its start, so no length is negative.
        return juce::jlimit<juce::int64> (lowest, total, (juce::int64) std::llround ((cropStart + span * fraction) * total));
    };

    std::vector<KeySlice::Ptr> entries;
    entries.reserve ((size_t) t);

    for (int i = 0; i < t; ++i)
    {
        const auto e = sampleAt (boundary (i), 0);
        const auto g = sampleAt (boundary (i + 1), e);
        const auto length = (int) (g - e);

        Loop::Ptr audio (new Loop());
        audio->name = source.name;
        audio->rate = source.rate;
        // An empty slice still gets a buffer of one silent sample, while its stated length stays
        // 0.
        audio->audio.setSize (2, std::max (1, length));
        audio->audio.clear();

        for (int ch = 0; ch < 2; ++ch)
            audio->audio.copyFrom (ch, 0, source.audio, std::min (ch, channels - 1), (int) e, length);

        entries.push_back (new KeySlice (std::move (audio), length, false));
    }

    return new KeysRender (std::move (entries), KeysCut (arranged));
}
} // namespace dravo
