/*
 * Derives new loops from a finished one, leaving the source unwritten, and works out where slices
 * begin. A crop turns fractions into a half-open sample range, copies that part of the audio and
 * hands it to copyWithAudio, which lets shareFileAudio attach the file audio. The beats and hits
 * are then refitted to the shorter length. Slice starts are computed separately and only read the
 * loop.
 */
#include "loop/LoopRanges.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
void shareFileAudio (Loop& target, const Loop& from)
{
    // Only a loop held by counted references can be kept alive; any other gets a copy.
    if (from.fileAudioOwner == nullptr && from.getReferenceCount() == 0)
    {
        target.fileAudio = from.fileAudio;
        target.fileAudioOwner = nullptr;
        return;
    }

    // Published loops are never written, so the samples can be read through another buffer.
    auto* owner = from.fileAudioOwner != nullptr ? from.fileAudioOwner.get() : const_cast<Loop*> (&from);
    auto& samples = owner->fileAudio;
    // This copies no samples, so the buffer stays valid only while fileAudioOwner holds the loop
    // that owns them. Taking the source's own owner first means a copy of a copy points at the
    // original holder.
    target.fileAudio.setDataToReferTo (samples.getArrayOfWritePointers(), samples.getNumChannels(), samples.getNumSamples());
    target.fileAudioOwner = owner;
}

Loop::Ptr copyWithAudio (const Loop& loop, juce::AudioBuffer<float>&& audio)
{
    Loop::Ptr copy (new Loop());
    copy->copyDetailsFrom (loop);
    shareFileAudio (*copy, loop);
    copy->audio = std::move (audio);
    return copy;
}

Loop::Ptr croppedLoop (const Loop& loop, double start, double end)
{
    const auto n = (juce::int64) loop.getNumSamples();
    start = std::isfinite (start) ? start : 0.0;
    end = std::isfinite (end) ? end : 1.0;

    juce::int64 s = 0, e = n;

    if (n > 1)
    {
        // Limiting the fraction before the multiplication keeps llrint in range, and the cap at n
        // - 1 leaves at least one sample to keep.
        s = juce::jlimit ((juce::int64) 0, n - 1, (juce::int64) std::llrint (juce::jlimit (-1.0, 2.0, start) * (double) n));
        const auto wanted = std::min (n, (juce::int64) std::llrint (juce::jlimit (-1.0, 2.0, end) * (double) n));
        // A reversed or empty range still gives one sample: with n = 1000, start 0.5 and end 0.2,
        // s is 500 and e is 501.
        e = wanted >= s + 1 ? wanted : s + 1;
    }

    if (s == 0 && e == n)
        return copyWithAudio (loop, juce::AudioBuffer<float> (loop.audio));

    const auto count = (int) (e - s);
    juce::AudioBuffer<float> part (loop.audio.getNumChannels(), count);
    for (int ch = 0; ch < part.getNumChannels(); ++ch)
        part.copyFrom (ch, 0, loop.audio, ch, (int) s, count);

    auto result = copyWithAudio (loop, std::move (part));
    result->slices = {};
    result->wholeLoop = false;
    // Beats scale with the samples, so the tempo stays: 8 beats over 1000 samples cut to 250 leave
    // 2.
    result->analysis.beats = (double) (e - s) * loop.analysis.beats / (double) n;

    auto& hits = result->analysis.hits;
    auto& strengths = result->analysis.hitStrengths;
    hits.clear();
    strengths.clear();

    const auto& oldHits = loop.analysis.hits;
    const auto& oldStrengths = loop.analysis.hitStrengths;

    for (size_t i = 0; i < oldHits.size(); ++i)
    {
        if (oldHits[i] >= s && oldHits[i] < e)
        {
            hits.push_back ((std::int32_t) (oldHits[i] - s));
            // A missing strength becomes 0 so that both lists stay equally long.
            strengths.push_back (i < oldStrengths.size() ? oldStrengths[i] : 0.0f);
        }
    }

    return result;
}

std::vector<std::int32_t> sliceStartSamples (const Loop& loop, int mode)
{
    const auto n = loop.getNumSamples();
    std::vector<std::int32_t> starts;

    if (n <= 0)
        return starts;

    if (mode < 1)
    {
        // The 1/64 share takes over once a loop is longer than 3.84 seconds.
        const auto minGap = std::max ((int) (0.06 * loop.rate), n / 64);
        starts.push_back (0);

        for (auto h : loop.analysis.hits)
            if (h - starts.back() >= minGap && n - h >= minGap)
                starts.push_back (h);

        return starts;
    }

    starts.reserve ((size_t) mode);
    // Each start is computed from i, so rounding errors don't add up: n = 1000 in 3 slices gives
    // 0, 333, 667.
    for (int i = 0; i < mode; ++i)
        starts.push_back ((std::int32_t) std::llrint ((double) i * (double) n / (double) mode));

    return starts;
}
} // namespace dravo
