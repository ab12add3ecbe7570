/*
 * Adds echoes to a stereo signal in place, from two delay lines that share one write index. Each
 * sample is read behind that index at a gliding delay; the tap goes to the output scaled by the
 * amount, and also back into the lines, cross-mixed, scaled by the feedback and band-limited,
 * together with the input. Until prepare has sized the lines, process leaves the audio as it is.
 */
#include "playback/TrailsLens.h"

#include "base/Sse2.h"
#include "base/WideClones.h"
#include "playback/LensLimits.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
double trailsDelayBeats (int timeIndex) noexcept
{
    static constexpr double delays[] = { 0.25, 0.5, 0.75, 1.0, 1.5, 2.0 };
    return delays[limitChoice (timeIndex)];
}

void TrailsLens::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    amountRamp.prepare (lensAmountRampSeconds, sampleRate);

    // Room for the longest echo: 2 beats at 30 BPM.
    const auto length = (size_t) (int) (4.0 * sampleRate) + 8;
    lineL.assign (length, 0.0f);
    lineR.assign (length, 0.0f);
    // Both are one-pole coefficients exp (-2 pi f / sampleRate): 31415.928 is 2 pi times 5000 Hz,
    // 942.47784 is 2 pi times 150 Hz.
    lpCoef = (float) std::exp (-31415.928 / sampleRate);
    hpCoef = (float) std::exp (-942.47784 / sampleRate);
    reset();
}

void TrailsLens::reset()
{
    amountRamp.setCurrentAndTarget (0.0f);
    std::fill (lineL.begin(), lineL.end(), 0.0f);
    std::fill (lineR.begin(), lineR.end(), 0.0f);
    writeIndex = 0;
    // 0 marks the delay as not yet set: the next process call then starts right at its target
    // instead of gliding up from 0.
    smoothedDelay = 0.0;
    lpL = lpR = hpL = hpR = 0.0f;
}

void TrailsLens::setTargets (float amount)
{
    amountRamp.setTarget (limitSetting (amount, 0.0f, 1.0f, 0.0f));
}

DRAVO_WIDE_CLONES
void TrailsLens::process (float* left, float* right, int numSamples, int time, float feedback,
                          double tempoBpm) noexcept
{
    const auto length = (int) lineL.size();

    if (length < 8)
        return;

    // Half a beat at 120 BPM and 48 kHz is 0.5 * 60 / 120 * 48000 = 12000 samples.
    auto delay = trailsDelayBeats (time) * 60.0 / tempoBpm * sampleRate;
    // The floor of 1 keeps the tap on samples already written; the cap keeps it inside the line
    // when the tempo is too slow for its length.
    delay = delay < 1.0 ? 1.0 : std::min (delay, (double) (length - 4));

    if (smoothedDelay <= 0.0)
        smoothedDelay = delay;

    const auto fb = limitSetting (feedback, 0.0f, 0.9f, 0.4f);
    const auto lpK = 1.0f - lpCoef;
    const auto hpK = 1.0f - hpCoef;
    auto* dataL = lineL.data();
    auto* dataR = lineR.data();

#if DRAVO_SSE2
    // The two channels side by side (left in lane 0, right in lane 1).
    auto lp = _mm_setr_ps (lpL, lpR, 0.0f, 0.0f), hp = _mm_setr_ps (hpL, hpR, 0.0f, 0.0f);
    const auto fbLanes = _mm_set1_ps (fb), lowK = _mm_set1_ps (lpK), highK = _mm_set1_ps (hpK);
#endif

    // The ramp in a local, kept out of memory that the output and the lines could overwrite.
    auto ramp = amountRamp;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = ramp.next();
        // Covers 1/2000 of the remaining distance per sample, so a new tempo or time glides in,
        // about 63% of the way after 2000 samples.
        smoothedDelay += (delay - smoothedDelay) * 0.0005;

        auto readPos = (double) writeIndex - smoothedDelay;

        while (readPos < 0.0)
            readPos += length;

        // With a length of 1000, writeIndex 100 and a delay of 250.25, readPos wraps from -150.25
        // to 849.75: index 849, frac 0.75.
        auto index = (int) readPos;
        const auto frac = (float) (readPos - index);

        // Adding the length to a read position just below 0 can round up to the length itself.
        if (index >= length)
            index -= length;

        const auto next = index + 1 < length ? index + 1 : 0;

#if DRAVO_SSE2
        const auto here = _mm_setr_ps (dataL[index], dataR[index], 0.0f, 0.0f);
        const auto there = _mm_setr_ps (dataL[next], dataR[next], 0.0f, 0.0f);
        const auto tap = _mm_add_ps (here, _mm_mul_ps (_mm_sub_ps (there, here), _mm_set1_ps (frac)));
        // Swaps lanes 0 and 1, so each channel feeds back 0.7 of its own tap and 0.3 of the
        // other's.
        const auto crossed = _mm_shuffle_ps (tap, tap, _MM_SHUFFLE (3, 2, 0, 1));
        const auto mixed = _mm_add_ps (_mm_mul_ps (_mm_set1_ps (0.7f), tap), _mm_mul_ps (_mm_set1_ps (0.3f), crossed));
        lp = _mm_add_ps (lp, _mm_mul_ps (_mm_sub_ps (_mm_mul_ps (mixed, fbLanes), lp), lowK));
        hp = _mm_add_ps (hp, _mm_mul_ps (_mm_sub_ps (lp, hp), highK));

        const auto in = _mm_setr_ps (left[i], right[i], 0.0f, 0.0f);
        alignas (16) float written[4], out[4];
        // lp - hp is the band between the two corners. Only this feedback path is filtered; the
        // output takes the plain tap, so the first echo has the full range and later ones are
        // narrowed.
        _mm_store_ps (written, _mm_add_ps (_mm_sub_ps (lp, hp), in));
        _mm_store_ps (out, _mm_add_ps (in, _mm_mul_ps (_mm_set1_ps (1.2f * a), tap)));
        dataL[writeIndex] = written[0];
        dataR[writeIndex] = written[1];
        left[i] = out[0];
        right[i] = out[1];
#else
        const auto tapL = dataL[index] + (dataL[next] - dataL[index]) * frac;
        const auto tapR = dataR[index] + (dataR[next] - dataR[index]) * frac;

        lpL += ((0.7f * tapL + 0.3f * tapR) * fb - lpL) * lpK;
        lpR += ((0.7f * tapR + 0.3f * tapL) * fb - lpR) * lpK;
        hpL += (lpL - hpL) * hpK;
        hpR += (lpR - hpR) * hpK;

        const auto inL = left[i];
        const auto inR = right[i];
        dataL[writeIndex] = (lpL - hpL) + inL;
        dataR[writeIndex] = (lpR - hpR) + inR;
        left[i] = inL + 1.2f * a * tapL;
        right[i] = inR + 1.2f * a * tapR;
#endif

        if (++writeIndex >= length)
            writeIndex = 0;
    }

    amountRamp = ramp;

#if DRAVO_SSE2
    // Hands the filter states back to the members, from which the next block carries on.
    alignas (16) float state[2][4];
    _mm_store_ps (state[0], lp);
    _mm_store_ps (state[1], hp);
    lpL = state[0][0];
    lpR = state[0][1];
    hpL = state[1][0];
    hpR = state[1][1];
#endif
}
} // namespace dravo
