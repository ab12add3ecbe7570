/*
 * Changes a loop's sample rate by weighting 32 neighbouring source samples for each output sample.
 * A windowed sinc is tabulated once for the cutoff, rearranged into per-phase rows, and each
 * output blends two rows and takes their product sum with the source. Outputs are computed from
 * their own index, so a channel can be cut into chunks with a stop check between them and still
 * come out as in one pass. Buffer copies and the two-channel conversion use the same
 * chunk-and-check pattern, and a stopped job drops its partial result.
 */
#include "loop/Resampler.h"

#include "base/Sse2.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace dravo
{
namespace
{
/** The 32-tap product sum, taken in double precision. */
inline double dotInDouble (const float* w, const float* x) noexcept
{
   #if DRAVO_SSE2
    // Four independent two-lane sums keep the adds from waiting on each other.
    __m128d acc[4] = { _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd(), _mm_setzero_pd() };

    for (int t = 0; t < resampleTaps; t += 8)
    {
        for (int k = 0; k < 2; ++k)
        {
            // Each pass takes four taps; the conversion widens only the low two floats, so the
            // high pair is moved down and summed in its own accumulator.
            const auto w4 = _mm_loadu_ps (w + t + 4 * k);
            const auto x4 = _mm_loadu_ps (x + t + 4 * k);
            acc[2 * k] = _mm_add_pd (acc[2 * k], _mm_mul_pd (_mm_cvtps_pd (w4), _mm_cvtps_pd (x4)));
            acc[2 * k + 1] = _mm_add_pd (acc[2 * k + 1], _mm_mul_pd (_mm_cvtps_pd (_mm_movehl_ps (w4, w4)),
                                                                     _mm_cvtps_pd (_mm_movehl_ps (x4, x4))));
        }
    }

    const auto total = _mm_add_pd (_mm_add_pd (acc[0], acc[1]), _mm_add_pd (acc[2], acc[3]));
    double lanes[2];
    _mm_storeu_pd (lanes, total);
    return lanes[0] + lanes[1];
   #else
    double partial[4] = {};

    for (int t = 0; t < resampleTaps; t += 4)
        for (int k = 0; k < 4; ++k)
            partial[k] += (double) w[t + k] * (double) x[t + k];

    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
   #endif
}
} // namespace

double resamplerBesselI0 (double z) noexcept
{
    const auto half = z / 2.0;
    double sum = 1.0;
    double term = 1.0;   // (z/2)^j / j!

    for (int j = 1; j <= 29; ++j)
    {
        // Updating the term from the last one avoids separate powers and factorials, which would
        // grow large. For z = 8, the largest argument used here, the terms have faded far below
        // double precision by j = 29.
        term *= half / (double) j;
        sum += term * term;
    }

    return sum;
}

std::vector<float> makeResampleKernel (double cutoff)
{
    std::vector<float> kernel ((size_t) resampleKernelSize);
    const auto i0Beta = resamplerBesselI0 (8.0);
    const auto halfWidth = (double) resampleTaps / 2.0;

    for (int k = 0; k < resampleKernelSize; ++k)
    {
        // The table spans -16 .. +16 source samples in steps of 1/256, with its centre at k =
        // 4096.
        const auto t = (double) k / (double) resampleKernelPointsPerZero - halfWidth;
        const auto x = juce::MathConstants<double>::pi * t * cutoff;
        // At the centre sin (x) / x would be 0 / 0, so its limit is put in directly.
        const auto sinc = std::abs (t) < 1e-9 ? 1.0 : std::sin (x) / x;
        const auto r = t / halfWidth;
        // The clamp keeps rounding near the table's ends from handing the square root a negative
        // number.
        const auto window = resamplerBesselI0 (8.0 * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        // Scaling by the cutoff offsets the wider sinc a lower cutoff gives, so the weights still
        // add up to about one and the level holds.
        kernel[(size_t) k] = (float) (sinc * window * cutoff);
    }

    return kernel;
}

namespace
{
/** The kernel laid out by phase: the taps of one output sample sit whole zero crossings apart,
    so they share one table fraction and their table positions step by 256. Each output's 32
    weights are then contiguous. Taps past the table's end get weight 0 (skipped). */
struct PhaseTables
{
    // One row more than the 256 steps, because a position exactly on a source sample lands on
    // phase 256, not 0.
    static constexpr int phases = resampleKernelPointsPerZero + 1;

    explicit PhaseTables (const std::vector<float>& kernel)
        : here ((size_t) (phases * resampleTaps)), next ((size_t) (phases * resampleTaps))
    {
        constexpr int lastPoint = resampleKernelSize - 2;   // 8191: the table point after it is read too
        const auto* table = kernel.data();

        for (int phase = 0; phase < phases; ++phase)
        {
            for (int t = 0; t < resampleTaps; ++t)
            {
                const auto qi = phase + t * resampleKernelPointsPerZero;
                // Only the last tap of phase 256 falls outside: 256 + 31 x 256 = 8192, whose
                // following point would be past the table.
                const bool used = qi <= lastPoint;
                here[(size_t) (phase * resampleTaps + t)] = used ? table[qi] : 0.0f;
                next[(size_t) (phase * resampleTaps + t)] = used ? table[qi + 1] : 0.0f;
            }
        }
    }

    std::vector<float> here, next;
};

bool usableInput (const float* source, int sourceCount, double step, const std::vector<float>& kernel)
{
    // The kernel must cover every point the phase tables read. A step of 0 or more means positions
    // never run backwards, which the early exit in resampleRange relies on; the finite test also
    // rejects NaN.
    return source != nullptr && sourceCount > 0 && kernel.size() >= (size_t) resampleKernelSize
        && std::isfinite (step) && step >= 0.0;
}

/** Output samples [first, last) of a channel; each depends on its own index only. */
void resampleRange (const float* source, int sourceCount, double step, bool circular, float* destination,
                    int first, int last, const PhaseTables& tables)
{
    const auto count = (juce::int64) sourceCount;
    constexpr int firstTap = 1 - resampleTaps / 2;   // -15
    constexpr int lastTap = resampleTaps / 2;        // +16
    constexpr int phases = PhaseTables::phases;

    float weights[resampleTaps];

    for (int i = first; i < last; ++i)
    {
        // Multiplying by the index, rather than adding up steps, keeps rounding errors from
        // accumulating and makes the result independent of where the range begins.
        const auto p = (double) i * step;
        const auto fd = std::floor (p);
        const auto f = (juce::int64) fd;
        const auto e = p - fd;

        // Once every tap lies past the source's end, later outputs do too, so the rest of the
        // range is filled with silence in one go.
        if (! circular && f - resampleTaps / 2 >= count)
        {
            std::fill (destination + i, destination + last, 0.0f);
            return;
        }

        // This comes to (1 - e) x 256, in (0, 256]. For e = 0.3 it is 179.2: row 179 with a blend
        // of 0.2 towards the next table points. For e = 0 it is 256, which puts tap 15, the
        // kernel's centre, on source sample f.
        const auto qFirst = ((double) firstTap - e + (double) (resampleTaps / 2)) * (double) resampleKernelPointsPerZero;
        const auto phase = juce::jlimit (0, phases - 1, (int) std::floor (qFirst));
        const auto frac = (float) (qFirst - (double) phase);
        const auto* a = tables.here.data() + phase * resampleTaps;
        const auto* b = tables.next.data() + phase * resampleTaps;

        for (int t = 0; t < resampleTaps; ++t)
            weights[t] = a[t] + (b[t] - a[t]) * frac;

        double sum = 0.0;

        // All 32 samples from f - 15 to f + 16 exist, so they can be read as one contiguous run;
        // only outputs near the ends need the tap-by-tap path.
        if (f + firstTap >= 0 && f + lastTap < count)
        {
            sum = dotInDouble (weights, source + (f + firstTap));
        }
        else
        {
            for (int t = 0; t < resampleTaps; ++t)
            {
                auto index = f + firstTap + t;

                if (circular)
                {
                    // The remainder of a negative index is negative in C++, hence the added count.
                    // Taking a remainder, not a single subtraction, also serves loops shorter than
                    // the 32 taps, which are wrapped several times.
                    index %= count;
                    if (index < 0)
                        index += count;
                }
                else if (index < 0 || index >= count)
                {
                    continue;
                }

                sum += (double) weights[t] * (double) source[index];
            }
        }

        destination[i] = (float) sum;
    }
}

/** Copies a channel's samples [0, count) in chunks; false when stop said so. */
bool copyInChunks (float* destination, const float* source, int count, const StopCheck& stop)
{
    constexpr int chunk = 1 << 20;

    for (int done = 0; done < count; done += chunk)
    {
        // Asked before each chunk of about a million samples, so a stop can leave the destination
        // partly written; callers must discard it when this returns false.
        if (stopAsked (stop))
            return false;

        std::copy (source + done, source + std::min (count, done + chunk), destination + done);
    }

    return true;
}
} // namespace

void resampleChannel (const float* source, int sourceCount, double step, bool circular,
                      float* destination, int outputCount, const std::vector<float>& kernel)
{
    if (outputCount <= 0)
        return;

    // Unusable input still leaves a defined output: silence over the full requested length.
    if (! usableInput (source, sourceCount, step, kernel))
    {
        std::fill (destination, destination + outputCount, 0.0f);
        return;
    }

    resampleRange (source, sourceCount, step, circular, destination, 0, outputCount, PhaseTables (kernel));
}

juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& buffer, double fromRate, double toRate,
                                         const StopCheck& stop)
{
    juce::AudioBuffer<float> result;
    const auto length = buffer.getNumSamples();

    if (length == 0 || buffer.getNumChannels() == 0 || std::abs (fromRate - toRate) < 1e-6
        || ! (fromRate > 0.0) || ! (toRate > 0.0) || ! std::isfinite (fromRate) || ! std::isfinite (toRate))
        return copyBuffer (buffer, stop);

    const auto ratio = fromRate / toRate;
    // Rounded to the nearest sample but never 0: 3 samples going from 192000 to 8000 would
    // otherwise round 0.125 down to nothing.
    const auto outLength = std::max ((long long) 1, std::llrint ((double) length / ratio));

    if (outLength > (long long) std::numeric_limits<int>::max() / 2)
        return result;   // no loop gets this long; an empty result is refused by the caller

    // When the rate drops, the cutoff follows the new Nyquist so that higher content does not
    // alias: 96000 to 48000 gives 0.475. The 0.95 leaves room for the filter's slope.
    const auto kernel = makeResampleKernel (0.95 * std::min (1.0, toRate / fromRate));
    const PhaseTables tables (kernel);
    result.setSize (buffer.getNumChannels(), (int) outLength);

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        // The limit on outLength to half the int range also keeps first + resampleChunk from
        // overflowing.
        for (int first = 0; first < (int) outLength; first += resampleChunk)
        {
            if (stopAsked (stop))
                return {};

            resampleRange (buffer.getReadPointer (ch), length, ratio, true, result.getWritePointer (ch), first,
                           std::min ((int) outLength, first + resampleChunk), tables);
        }
    }

    return result;
}

juce::AudioBuffer<float> copyBuffer (const juce::AudioBuffer<float>& buffer, const StopCheck& stop)
{
    juce::AudioBuffer<float> result;

    // A buffer flagged as cleared needs no chunked reading; makeCopyOf carries over its size and
    // its silence.
    if (buffer.hasBeenCleared() || buffer.getNumSamples() == 0)
    {
        result.makeCopyOf (buffer);
        return result;
    }

    result.setSize (buffer.getNumChannels(), buffer.getNumSamples());

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        if (! copyInChunks (result.getWritePointer (ch), buffer.getReadPointer (ch), buffer.getNumSamples(), stop))
            return {};

    return result;
}

juce::AudioBuffer<float> toStereo (const juce::AudioBuffer<float>& buffer, const StopCheck& stop)
{
    const auto length = buffer.getNumSamples();
    juce::AudioBuffer<float> result (2, length);

    if (buffer.getNumChannels() == 0 || buffer.hasBeenCleared())
    {
        // A newly sized buffer holds undefined samples, so silence has to be written explicitly.
        result.clear();
        return result;
    }

    for (int ch = 0; ch < 2; ++ch)
        if (! copyInChunks (result.getWritePointer (ch), buffer.getReadPointer (std::min (ch, buffer.getNumChannels() - 1)),
                            length, stop))
            return {};

    return result;
}

juce::AudioBuffer<float> toStereo (juce::AudioBuffer<float>&& buffer, const StopCheck& stop)
{
    // A move involves no copying, so stop is not consulted here. Everything else, a cleared stereo
    // buffer included, goes through the copying overload.
    if (buffer.getNumChannels() == 2 && ! buffer.hasBeenCleared())
        return std::move (buffer);

    return toStereo (static_cast<const juce::AudioBuffer<float>&> (buffer), stop);
}
} // namespace dravo
