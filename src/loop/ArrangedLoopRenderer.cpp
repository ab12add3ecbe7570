/*
 * Renders a plan of slices into new audio in two passes. The first drops entries with nothing to
 * play and adds up the output length, so the buffer is allocated once. The second takes each kept
 * slice through a scratch buffer, where it is reversed, pitched and levelled before its stutter
 * segments are laid out. The slice table and a parallel list record each placed slot, and a last
 * loop reads them to fade the boundaries where the audio jumps.
 */
#include "loop/ArrangedLoopRenderer.h"

#include "loop/LoopRanges.h"
#include "loop/Resampler.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
constexpr juce::int64 maxTotal = (1 << 30) - 1;

template <typename T>
T entryOr0 (const std::vector<T>& list, int index)
{
    return index >= 0 && index < (int) list.size() ? list[(size_t) index] : T {};
}

float clampedOr0 (float value, double low, double high)
{
    return std::isfinite (value) ? (float) juce::jlimit (low, high, (double) value) : 0.0f;
}

// Raised cosine rising from 0 over `length` samples, sampled at t (t = 0 gives 0).
float edgeWeight (int t, int length)
{
    return 0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::pi * t / length);
}

// One entry per kept slice, parallel to the slice table. The flags tell the edge fades whether the
// stutter segments begin and finish at the slice's real ends.
struct Played
{
    int sourceIndex = 0;
    int start = 0, length = 0;   // clamped source range
    bool startsAtOwnStart = true, endsAtOwnEnd = true;
};
} // namespace

ArrangedLoopRenderer::ArrangedLoopRenderer (LoopAnalyser analyserToUse) : analyser (std::move (analyserToUse)) {}

// The cutoff falls as the pitch rises, to hold back content that would alias: +12 semitones gives
// 0.95 * 0.5 = 0.475, while 0 or lower stays at 0.95. The key must not be NaN, which the map
// cannot order; render() passes a clamped, finite pitch.
const std::vector<float>& ArrangedLoopRenderer::kernelFor (float semitones)
{
    auto found = kernels.find (semitones);
    if (found == kernels.end())
        found = kernels.emplace (semitones, makeResampleKernel (0.95 * std::min (1.0, std::pow (2.0, -semitones / 12.0)))).first;
    return found->second;
}

Loop::Ptr ArrangedLoopRenderer::render (const Loop& loop, const ArrangementPlan& plan)
{
    const auto n = loop.getNumSamples();
    const auto channels = loop.audio.getNumChannels();
    const auto rate = loop.rate;
    const auto numSlices = (int) plan.slices.size();

    // Both passes read slices through this, as the plan's ranges may exceed the loop. With n =
    // 1000, a slice at 900 of length 200 gives (900, 100); a negative length gives 0.
    auto clampedSlice = [&] (int index)
    {
        const auto& slice = plan.slices[(size_t) index];
        const auto start = juce::jlimit (0, n, (int) slice.start);
        const auto length = slice.length < 0 ? 0 : std::min ((int) slice.length, n - start);
        return std::make_pair (start, length);
    };

    // First pass: what plays, and how long the output is.
    std::vector<int> kept;
    juce::int64 total = 0;

    for (auto index : plan.order)
    {
        if (index < 0 || index >= numSlices || clampedSlice (index).second <= 0)
            continue;

        const auto length = clampedSlice (index).second;
        kept.push_back (index);
        // This sum has to match the segment lengths that move pos in the second pass, or the end
        // of the output is cut or left silent.
        total += length - stutterPosOffset (length, entryOr0 (plan.stutters, index), rate);
    }

    total = std::min (total, maxTotal);

    // With nothing playable the input comes back as a copy, before any table, beats or hits are
    // set here.
    if (kept.empty() || total < 1)
        return copyWithAudio (loop, juce::AudioBuffer<float> (loop.audio));

    const auto totalSamples = (int) total;
    juce::AudioBuffer<float> output (channels, totalSamples);
    output.clear();

    // At 44100 Hz these are 88 and 132 samples.
    const auto fadeJoin = std::max (1, (int) (0.002 * rate));
    const auto fadeEdge = std::max (1, (int) (0.003 * rate));

    SliceTable table;
    table.sourceSliceCount = numSlices;
    std::vector<Played> played;
    played.reserve (kept.size());

    std::vector<float> slice, pitched;
    int pos = 0;

    for (auto index : kept)
    {
        const auto [start, length] = clampedSlice (index);
        const auto mark = entryOr0 (plan.marks, index);
        const auto pitch = clampedOr0 (entryOr0 (plan.pitches, index), -pitchLimit, pitchLimit);
        const auto level = clampedOr0 (entryOr0 (plan.levels, index), levelLowest, levelHighest);

        table.starts.push_back (pos);
        table.sources.push_back (index);
        table.marks.push_back (mark);
        table.pitches.push_back (pitch);
        table.levels.push_back (level);

        const auto segments = stutterSegments (length, entryOr0 (plan.stutters, index), rate);
        const auto segmentsLength = planLength (segments);
        // Room left in the output. Once the total has been capped this can fall to zero or below,
        // and the segment loop then stops at once.
        const auto usable = std::min (segmentsLength, totalSamples - pos);

        Played p;
        p.sourceIndex = index;
        p.start = start;
        p.length = length;
        p.startsAtOwnStart = segments.front().sourceStart == 0;
        p.endsAtOwnEnd = segments.back().sourceStart + segments.back().length == length;
        played.push_back (p);

        // A muted slice writes nothing: the buffer was cleared, and pos still moves on below, so
        // its time passes as silence.
        if (mark != 2)
        {
            slice.resize ((size_t) length);
            const auto gain = level != 0.0f ? std::pow (10.0f, level / 20.0f) : 1.0f;

            for (int ch = 0; ch < channels; ++ch)
            {
                const auto* in = loop.audio.getReadPointer (ch, start);

                // Reversing before resampling puts the silence left by a raised pitch after the
                // sound; the other way round, the slice would begin with it.
                if (mark == 1)
                    std::reverse_copy (in, in + length, slice.begin());
                else
                    std::copy (in, in + length, slice.begin());

                if (pitch != 0.0f)
                {
                    // Same length: higher plays faster and ends in silence, lower plays only the beginning.
                    pitched.resize ((size_t) length);
                    resampleChannel (slice.data(), length, std::pow (2.0, pitch / 12.0), false,
                                     pitched.data(), length, kernelFor (pitch));
                    slice.swap (pitched);
                }

                if (gain != 1.0f)
                    juce::FloatVectorOperations::multiply (slice.data(), gain, length);

                auto* out = output.getWritePointer (ch, pos);

                for (size_t k = 0; k < segments.size(); ++k)
                {
                    const auto& seg = segments[k];
                    const auto m = std::min ({ seg.length, usable - seg.start, length - seg.sourceStart });
                    if (m < 1)
                        break;

                    std::copy (slice.data() + seg.sourceStart, slice.data() + seg.sourceStart + m, out + seg.start);

                    if (k == 0)
                        continue;

                    const auto& previous = segments[k - 1];
                    const auto previousEnd = previous.sourceStart + previous.length;

                    if (previousEnd == seg.sourceStart)
                        continue;   // the audio runs straight on

                    // Half of either piece at most, so the fades at a segment's two ends do not
                    // overlap.
                    const auto f = std::min ({ m / 2, fadeJoin, previous.length / 2 });

                    for (int t = 0; t < f; ++t)
                    {
                        // Sampled at half steps, so the weights at mirrored positions add up to 1:
                        // with f = 4 the first is about 0.038 and the last about 0.962.
                        const auto w = 0.5f - 0.5f * (float) std::cos (juce::MathConstants<double>::pi * (t + 0.5) / f);

                        if (previousEnd + f <= length)
                        {
                            // The previous piece runs on and fades out under the new one.
                            out[seg.start + t] = w * out[seg.start + t] + (1.0f - w) * slice[(size_t) (previousEnd + t)];
                        }
                        else
                        {
                            // The source has too little left to run on, so both sides dip towards
                            // silence at the join, counted outwards from it.
                            out[seg.start + t] *= w;
                            out[seg.start - 1 - t] *= w;
                        }
                    }
                }
            }
        }

        pos += segmentsLength;
    }

    // Edge fades between arranged slices whose audio does not simply run on; the last slice
    // is followed by the first.
    const auto count = (int) played.size();

    auto isPlain = [&] (int i) { return table.marks[(size_t) i] == 0 && table.pitches[(size_t) i] == 0.0f
                                        && table.levels[(size_t) i] == 0.0f; };
    auto endOf = [&] (int i) { return i + 1 < count ? table.starts[(size_t) i + 1] : totalSamples; };

    // Each slot is once the left and once the right side of a boundary, so no end or start is
    // faded twice. A single slot is its own neighbour.
    for (int i = 0; i < count; ++i)
    {
        const auto j = (i + 1) % count;
        const auto& a = plan.slices[(size_t) played[(size_t) i].sourceIndex];
        const auto& b = plan.slices[(size_t) played[(size_t) j].sourceIndex];

        // Added in 64 bits because these are the plan's unclamped values. A whole loop also runs
        // on from its last sample to its first.
        const auto aEnd = (juce::int64) a.start + a.length;
        const bool contiguous = aEnd == b.start || (loop.wholeLoop && aEnd == n && b.start == 0);

        const bool needed = ! isPlain (i) || ! isPlain (j) || ! played[(size_t) i].endsAtOwnEnd
                            || ! played[(size_t) j].startsAtOwnStart || ! contiguous;
        if (! needed)
            continue;

        const auto endI = j == 0 ? totalSamples : table.starts[(size_t) j];
        const auto startJ = j == 0 ? 0 : table.starts[(size_t) j];
        // A quarter of the slot at most: at 44100 Hz a 200-sample slot gets 50-sample fades
        // instead of 132, and its middle keeps its level.
        const auto fadeOut = std::min (fadeEdge, (endI - table.starts[(size_t) i]) / 4);
        const auto fadeIn = std::min (fadeEdge, (endOf (j) - table.starts[(size_t) j]) / 4);

        for (int ch = 0; ch < channels; ++ch)
        {
            auto* out = output.getWritePointer (ch);

            // The weight at t = 0 is 0, so a fade silences the samples right at the boundary, on
            // both sides of it.
            for (int t = 0; t < fadeOut; ++t)
                out[endI - 1 - t] *= edgeWeight (t, fadeOut);

            for (int t = 0; t < fadeIn; ++t)
                out[startJ + t] *= edgeWeight (t, fadeIn);
        }
    }

    auto result = copyWithAudio (loop, std::move (output));
    result->slices = std::move (table);

    // Keeps the tempo while the length changes: 88200 samples with 4 beats, arranged to 176400,
    // become 8 beats.
    if (totalSamples != n && n > 0)
        result->analysis.beats = (double) totalSamples * loop.analysis.beats / (double) n;

    if (analyser)
    {
        // No song tempo, no tempo hint: only the hits are taken from what is heard.
        auto heard = analyser (result->audio, rate, 0.0, false, TempoHint(), false, {});
        result->analysis.hits = std::move (heard.hits);
        result->analysis.hitStrengths = std::move (heard.hitStrengths);
    }

    return result;
}

Loop::Ptr renderArrangement (const Loop& loop, const ArrangementPlan& plan, const LoopAnalyser& analyser)
{
    ArrangedLoopRenderer renderer (analyser);
    return renderer.render (loop, plan);
}
} // namespace dravo
