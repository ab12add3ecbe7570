#include "core/PostReplay.h"

#include "base/WideClones.h"
#include "core/SliceLookup.h"
#include "loop/Loop.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
    /** Slice j (of ascending starts) still holds the position: its start is not above the
        position's sample and the next one is. Mostly true from one sample to the next, and
        far cheaper than the search. */
    bool stillIn (const std::vector<std::int32_t>& starts, int j, double position) noexcept
    {
        // For whole starts, start <= floor (p) exactly when start <= p, and likewise below.
        const auto count = (int) starts.size();
        return j >= 0 && j < count && (double) starts[(size_t) j] <= position
               && (j + 1 == count || position < (double) starts[(size_t) j + 1]);
    }

    /** index (above -length) folded into 0 .. length - 1. */
    int wrapped (int index, int length) noexcept
    {
        return index < 0 ? index + length : index;
    }
} // namespace

void PostReplay::prepare (double sampleRate)
{
    history.setSize (2, std::max (1, static_cast<int> (8.0 * sampleRate)));
    history.clear();
    writeIndex = filled = 0;
    crossfadeLength = std::max (1, static_cast<int> (0.002 * sampleRate));
    rate = 1.0;
    trackedLoop = 0;
    resetTracking();
}

void PostReplay::resetTracking() noexcept
{
    lastSlice = -1;
    currentLag = previousLag = countdown = 0;
    segment = 0;
    lastPosition = -1.0;
}

long PostReplay::lagFor (double span) noexcept
{
    // The rate creeps by the last bits from sample to sample. A rounded quotient is monotone
    // in the divisor, so any rate between two that gave the same lag gives it too.
    if (span == lagSpan && rate >= lagRateLow && rate <= lagRateHigh)
        return lagWanted;

    const auto wanted = std::lround (span / rate);

    if (span == lagSpan && wanted == lagWanted)
    {
        lagRateLow = std::min (lagRateLow, rate);
        lagRateHigh = std::max (lagRateHigh, rate);
    }
    else
    {
        lagSpan = span;
        lagWanted = wanted;
        lagRateLow = lagRateHigh = rate;
    }

    return wanted;
}

DRAVO_WIDE_CLONES
void PostReplay::process (float* left, float* right, const double* positions, int numSamples,
                          const Loop* arranged) noexcept
{
    const auto length = history.getNumSamples();
    auto* histL = history.getWritePointer (0);
    auto* histR = history.getWritePointer (1);

    const bool useLists = arranged != nullptr && ! arranged->postRolls.empty();

    // A new arranged loop (any slice edit) keeps playing without a restart; where it was in
    // the old loop's segment lists means nothing in the new one. The running lag is kept so
    // that a change of it still crossfades.
    const auto serial = arranged != nullptr ? arranged->getSerial() : 0;
    if (serial != trackedLoop)
    {
        trackedLoop = serial;
        lastSlice = -1;
        segment = 0;
        sliceStart = 0.0;
        lastPosition = -1.0;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        histL[writeIndex] = left[i];
        histR[writeIndex] = right[i];
        filled = std::min (filled + 1, length);

        int lag = 0;
        const auto pos = positions[i] >= 0.0 ? positions[i] + 1e-4 : -1.0;

        if (useLists && pos >= 0.0)
        {
            const auto& starts = arranged->slices.starts;
            const auto j = stillIn (starts, lastSlice, pos) ? lastSlice : arrangedSliceAt (starts, pos);

            if (lastPosition >= 0.0 && pos - lastPosition > 0.0 && pos - lastPosition < 8.0)
                rate += (pos - lastPosition - rate) * 0.01;

            if (j != lastSlice || pos < lastPosition - 1.0)
            {
                lastSlice = j;
                sliceStart = starts.empty() ? 0.0 : (double) starts[(size_t) j];
                segment = 0;
            }

            lastPosition = pos;

            if (j < (int) arranged->postRolls.size() && ! arranged->postRolls[(size_t) j].empty())
            {
                const auto& list = arranged->postRolls[(size_t) j];
                const auto rel = pos - sliceStart;
                segment = std::min<std::uint64_t> (segment, list.size() - 1);

                while (segment + 1 < list.size()
                       && rel >= (double) list[segment].start + (double) list[segment].length)
                    ++segment;

                if (rate > 0.05)
                {
                    const auto wanted = lagFor ((double) list[segment].start - (double) list[segment].sourceStart);
                    lag = wanted > 0 && wanted < filled ? (int) wanted : 0;
                }
            }
        }
        else
        {
            lastSlice = -1;
        }

        if (lag != currentLag)
        {
            previousLag = currentLag;
            currentLag = lag;
            countdown = crossfadeLength;
        }

        if (currentLag > 0 || countdown > 0)
        {
            const auto at = wrapped (writeIndex - currentLag, length);
            auto a0 = histL[at], a1 = histR[at];

            if (countdown > 0)
            {
                const auto from = wrapped (writeIndex - previousLag, length);
                const auto t = (float) (0.5 - 0.5 * std::cos ((1.0 - (countdown - 0.5) / crossfadeLength)
                                                              * juce::MathConstants<double>::pi));
                --countdown;
                a0 = (1.0f - t) * histL[from] + t * a0;
                a1 = (1.0f - t) * histR[from] + t * a1;
            }

            left[i] = a0;
            right[i] = a1;
        }

        if (++writeIndex == length)
            writeIndex = 0;
    }
}
} // namespace dravo
