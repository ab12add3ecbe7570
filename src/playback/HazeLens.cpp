#include "playback/HazeLens.h"

#include "base/MathConstants.h"
#include "base/Sse2.h"
#include "base/WideClones.h"
#include "playback/LensLimits.h"
#include "playback/LensMath.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
    constexpr float baseLengthsMs[HazeLens::numLines] = { 31.3f, 37.9f, 41.1f, 44.7f, 49.3f, 53.9f, 59.1f, 67.3f };
    constexpr float allpassSeconds[4] = { 0.0047f, 0.0071f, 0.0113f, 0.0159f };
} // namespace

void HazeLens::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    amountRamp.prepare (lensAmountRampSeconds, sampleRate);

    preLine.assign ((size_t) (int) (0.015 * sampleRate) + 1, 0.0f);

    for (size_t i = 0; i < allpass.size(); ++i)
        allpass[i].assign ((size_t) std::max (1, (int) ((float) sampleRate * allpassSeconds[i])), 0.0f);

    const auto lineSize = (size_t) std::ceil (0.13 * sampleRate) + 32;

    for (int i = 0; i < numLines; ++i)
    {
        lines[(size_t) i].assign (lineSize, 0.0f);
        phaseStep[(size_t) i] = (float) ((0.07 + 0.031 * i) * twoPi<float> / sampleRate);
    }

    dampingCoef = (float) std::exp (-40840.707 / sampleRate);
    madeForSize = madeForDecay = -1.0f;   // the line settings belong to the rate
    reset();
}

void HazeLens::clearLines() noexcept
{
    std::fill (preLine.begin(), preLine.end(), 0.0f);
    preWrite = 0;

    for (size_t i = 0; i < allpass.size(); ++i)
    {
        std::fill (allpass[i].begin(), allpass[i].end(), 0.0f);
        allpassIndex[i] = 0;
    }

    for (size_t i = 0; i < lines.size(); ++i)
    {
        std::fill (lines[i].begin(), lines[i].end(), 0.0f);
        writeIndex[i] = 0;
        damp[i] = 0.0f;
    }
}

void HazeLens::reset()
{
    amountRamp.setCurrentAndTarget (0.0f);
    clearLines();

    for (int i = 0; i < numLines; ++i)
        phase[(size_t) i] = 0.9f * (float) i;

    idle = true;
}

void HazeLens::setTargets (float amount)
{
    amountRamp.setTarget (limitSetting (amount, 0.0f, 1.0f, 0.0f));
}

void HazeLens::makeLineSettings (float size, float decay) noexcept
{
    const auto lineSize = (int) lines[0].size();
    const auto roomSize = 1.2f * size + 0.5f;
    const auto decaySamples = (9.4f * decay + 0.6f) * (float) sampleRate;

    for (int i = 0; i < numLines; ++i)
    {
        const auto l = std::clamp (roomSize * baseLengthsMs[i] / 1000.0f * (float) sampleRate,
                                   8.0f, (float) (lineSize - 16));
        lineLengths[(size_t) i] = l;
        lineGains[(size_t) i] = std::pow (10.0f, -3.0f * l / decaySamples);
    }

    // Every line reads further back than its shortest length less the wobble; a piece shorter
    // than that reads nothing written within it, so all its reads can come before its writes.
    const auto shortest = *std::min_element (lineLengths.begin(), lineLengths.end());
    readAheadPiece = std::clamp ((int) shortest - 8, 1, pieceLength);
    madeForSize = size;
    madeForDecay = decay;
}

DRAVO_WIDE_CLONES
void HazeLens::process (float* left, float* right, int numSamples, float amount, float size, float decay) noexcept
{
    const auto active = lensIsActive (amount, amountRamp);

    if (! active)
    {
        if (! idle)
            clearLines();

        idle = true;
        return;
    }

    idle = false;

    const auto lineSize = (int) lines[0].size();
    const auto preSize = (int) preLine.size();

    if (lineSize < 32 || preSize < 1)
        return;

    const auto roomSetting = limitSetting (size, 0.0f, 1.0f, 0.6f);
    const auto decaySetting = limitSetting (decay, 0.0f, 1.0f, 0.5f);

    if (roomSetting != madeForSize || decaySetting != madeForDecay)
        makeLineSettings (roomSetting, decaySetting);

    const auto dampK = 1.0f - dampingCoef;
    const auto piece = readAheadPiece;

    float* lineData[numLines];

    for (size_t i = 0; i < (size_t) numLines; ++i)
        lineData[i] = lines[i].data();

    // The wobbles' phases, the damping and the line settings in locals, kept out of memory
    // that the output and the lines could overwrite.
    auto phases = phase;
    auto damped = damp;
    const auto length = lineLengths;
    const auto gain = lineGains;

    for (int offset = 0; offset < numSamples; offset += piece)
    {
        const auto n = std::min (piece, numSamples - offset);
        float amounts[pieceLength], diffused[pieceLength];
        float taps[pieceLength][numLines], feed[pieceLength][numLines], sums[pieceLength];

        amountRamp.fill (amounts, n);

        // Pre-delay: one sample after the other.
        for (int j = 0; j < n; ++j)
        {
            preLine[(size_t) preWrite] = 0.5f * (left[offset + j] + right[offset + j]);

            if (++preWrite >= preSize)
                preWrite = 0;

            diffused[j] = preLine[(size_t) preWrite];
        }

        // Diffusers: each sample reads and rewrites only its own slot, which was last written
        // a whole line ago, so every diffuser runs over the piece as vectors, in unbroken runs.
        for (size_t k = 0; k < allpass.size(); ++k)
        {
            auto* line = allpass[k].data();
            const auto allpassLength = (int) allpass[k].size();
            auto& index = allpassIndex[k];

            for (int j = 0; j < n;)
            {
                const auto run = std::min (n - j, allpassLength - index);
                auto* slot = line + index;
                auto* x = diffused + j;

                for (int r = 0; r < run; ++r)
                {
                    const auto y = slot[r] - 0.6f * x[r];
                    slot[r] = x[r] + 0.6f * y;
                    x[r] = y;
                }

                j += run;
                index += run;

                if (index >= allpassLength)
                    index = 0;
            }
        }

        // Over a piece the wobbles' phases move by far less than a quadrant. Where none of
        // them passes into the next quadrant or wraps, each line's sine sums only the series
        // its quadrant needs.
        float series[6][numLines], even[numLines];
        auto settled = true;

        for (size_t i = 0; i < (size_t) numLines; ++i)
        {
            const auto start = (double) phases[i];
            const auto end = start + (n + 1) * (double) phaseStep[i];
            const auto quadrant = std::floor (start / halfPi<double> + 0.5 - 1.0e-3);
            settled = settled && quadrant == std::floor (end / halfPi<double> + 0.5 + 1.0e-3)
                      && end < twoPi<double> - 1.0e-3;
            const auto odd = ((int) quadrant & 1) != 0;
            even[i] = odd ? 0.0f : 1.0f;

            for (size_t k = 0; k < 6; ++k)
                series[k][i] = odd ? lensmath::cosSeries[k] : (k == 0 ? 0.0f : lensmath::sinSeries[k - 1]);
        }

        // The read positions of the eight lines at a sample of the piece: the same arithmetic
        // on each line, so it runs as vectors.
        const auto positions = [&] (int sample, float* readPos, auto&& sine)
        {
            for (size_t i = 0; i < (size_t) numLines; ++i)
            {
                const auto ph = phases[i] + phaseStep[i];
                phases[i] = lensmath::select (ph > twoPi<float>, ph - twoPi<float>, ph);
                const auto write = writeIndex[i] + sample < lineSize ? writeIndex[i] + sample : writeIndex[i] + sample - lineSize;
                const auto pos = (float) write - (6.0f * sine (i) + length[i]);

                // Never as far back as a whole line (lengths stay 16 short of it).
                readPos[i] = lensmath::select (pos < 0.0f, pos + (float) lineSize, pos);
            }
        };

        const auto readPositions = [&] (int sample, float* readPos)
        {
            if (settled)
                positions (sample, readPos, [&] (size_t i)
                {
                    return lensmath::sinOfParity (phases[i], series[0][i], series[1][i], series[2][i], series[3][i],
                                                  series[4][i], series[5][i], even[i]);
                });
            else
                positions (sample, readPos, [&] (size_t i) { return lensmath::sin (phases[i]); });
        };

        {
            int j = 0;

#if DRAVO_SSE2
            const auto sizes = _mm_set1_epi32 (lineSize);
            const auto one = _mm_set1_epi32 (1);

            // Where one line reads at four samples, and its taps there.
            const auto interpolate = [&] (const float* data, __m128 pos)
            {
                const auto whole = _mm_cvttps_epi32 (pos);
                const auto frac = _mm_sub_ps (pos, _mm_cvtepi32_ps (whole));

                // Adding the size to a read position just below 0 can round up to the size itself.
                const auto at = _mm_sub_epi32 (whole, _mm_andnot_si128 (_mm_cmplt_epi32 (whole, sizes), sizes));
                __m128 here, there;

                // One line's reads at four samples in a row mostly step by one slot, clear of the end.
                const auto first = _mm_cvtsi128_si32 (at);

                if (first + 4 < lineSize
                    && _mm_movemask_epi8 (_mm_cmpeq_epi32 (at, _mm_add_epi32 (_mm_set1_epi32 (first), _mm_setr_epi32 (0, 1, 2, 3)))) == 0xffff)
                {
                    here = _mm_loadu_ps (data + first);
                    there = _mm_loadu_ps (data + first + 1);
                }
                else
                {
                    const auto after = _mm_add_epi32 (at, one);
                    alignas (16) int index[4], next[4];
                    _mm_store_si128 ((__m128i*) index, at);
                    _mm_store_si128 ((__m128i*) next, _mm_and_si128 (after, _mm_cmplt_epi32 (after, sizes)));
                    here = _mm_setr_ps (data[index[0]], data[index[1]], data[index[2]], data[index[3]]);
                    there = _mm_setr_ps (data[next[0]], data[next[1]], data[next[2]], data[next[3]]);
                }

                return _mm_add_ps (here, _mm_mul_ps (_mm_sub_ps (there, here), frac));
            };

            // Four samples at a time: the positions turned to run along each line, whose reads
            // then mostly load as whole vectors; the taps are summed and heard in that form and
            // turned back for the damping.
            for (; j + 4 <= n; j += 4)
            {
                alignas (16) float readPos[4][numLines];

                for (int s = 0; s < 4; ++s)
                    readPositions (j + s, readPos[s]);

                __m128 line[numLines];

                for (size_t h = 0; h < (size_t) numLines; h += 4)
                {
                    auto* v = line + h;

                    for (size_t s = 0; s < 4; ++s)
                        v[s] = _mm_load_ps (readPos[s] + h);

                    _MM_TRANSPOSE4_PS (v[0], v[1], v[2], v[3]);

                    for (size_t k = 0; k < 4; ++k)
                        v[k] = interpolate (lineData[h + k], v[k]);
                }

                // The sums of the taps and the output of the four samples, in the same order.
                auto sum = _mm_setzero_ps();

                for (size_t i = 0; i < (size_t) numLines; ++i)
                    sum = _mm_add_ps (sum, line[i]);

                _mm_storeu_ps (sums + j, sum);

                const auto wetL = _mm_add_ps (_mm_add_ps (_mm_add_ps (line[0], line[2]), line[4]), line[6]);
                const auto wetR = _mm_add_ps (_mm_add_ps (_mm_add_ps (line[1], line[3]), line[5]), line[7]);
                const auto scale = _mm_mul_ps (_mm_set1_ps (0.45f), _mm_loadu_ps (amounts + j));
                _mm_storeu_ps (left + offset + j, _mm_add_ps (_mm_loadu_ps (left + offset + j), _mm_mul_ps (scale, wetL)));
                _mm_storeu_ps (right + offset + j, _mm_add_ps (_mm_loadu_ps (right + offset + j), _mm_mul_ps (scale, wetR)));

                for (size_t h = 0; h < (size_t) numLines; h += 4)
                {
                    auto* v = line + h;
                    _MM_TRANSPOSE4_PS (v[0], v[1], v[2], v[3]);

                    for (size_t s = 0; s < 4; ++s)
                        _mm_storeu_ps (taps[(size_t) j + s] + h, v[s]);
                }
            }
#endif

            // The rest one sample at a time.
            for (; j < n; ++j)
            {
                float readPos[numLines];
                readPositions (j, readPos);

                for (size_t i = 0; i < (size_t) numLines; ++i)
                {
                    auto index = (int) readPos[i];
                    const auto frac = readPos[i] - (float) index;

                    // Adding the size to a read position just below 0 can round up to the size itself.
                    if (index >= lineSize)
                        index -= lineSize;

                    const auto next = index + 1 < lineSize ? index + 1 : 0;
                    const auto* data = lineData[i];
                    taps[j][i] = data[index] + (data[next] - data[index]) * frac;
                }

                const auto* out = taps[j];
                float sum = 0.0f;

                for (size_t i = 0; i < (size_t) numLines; ++i)
                    sum += out[i];

                sums[j] = sum;

                const auto wetL = out[0] + out[2] + out[4] + out[6];
                const auto wetR = out[1] + out[3] + out[5] + out[7];
                left[offset + j] += 0.45f * amounts[j] * wetL;
                right[offset + j] += 0.45f * amounts[j] * wetR;
            }
        }

        // Damping and feedback, one sample after the other.
        for (int j = 0; j < n; ++j)
        {
            const auto* out = taps[j];
            const auto sum = sums[j];

            for (size_t i = 0; i < (size_t) numLines; ++i)
            {
                damped[i] += ((out[i] - 0.25f * sum) * gain[i] - damped[i]) * dampK;
                feed[j][i] = damped[i] + ((i & 1) == 0 ? 0.35f : -0.35f) * diffused[j];
            }
        }

        // The feedback into the lines, in unbroken runs.
        int done = 0;

#if DRAVO_SSE2
        // Where no line wraps within the piece, four samples of the eight lines at a time,
        // turned to run along each line.
        const auto clearOfTheEnd = [&]
        {
            for (size_t i = 0; i < (size_t) numLines; ++i)
                if (writeIndex[i] + n > lineSize)
                    return false;

            return true;
        };

        if (clearOfTheEnd())
        {
            for (; done + 4 <= n; done += 4)
            {
                for (size_t h = 0; h < (size_t) numLines; h += 4)
                {
                    __m128 v[4];

                    for (size_t s = 0; s < 4; ++s)
                        v[s] = _mm_loadu_ps (feed[(size_t) done + s] + h);

                    _MM_TRANSPOSE4_PS (v[0], v[1], v[2], v[3]);

                    for (size_t k = 0; k < 4; ++k)
                        _mm_storeu_ps (lineData[h + k] + writeIndex[h + k] + done, v[k]);
                }
            }
        }
#endif

        for (size_t i = 0; i < (size_t) numLines; ++i)
        {
            auto* data = lineData[i];
            auto write = writeIndex[i] + done;

            if (write >= lineSize)
                write = 0;

            for (int j = done; j < n;)
            {
                const auto run = std::min (n - j, lineSize - write);

                for (int r = 0; r < run; ++r)
                    data[write + r] = feed[j + r][i];

                j += run;
                write += run;

                if (write >= lineSize)
                    write = 0;
            }

            writeIndex[i] = write;
        }
    }

    phase = phases;
    damp = damped;
}
} // namespace dravo
