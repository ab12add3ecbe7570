#include "playback/LiftLens.h"

#include "base/MathConstants.h"
#include "playback/LensLimits.h"
#include "playback/LensMath.h"

#include <algorithm>
#include <cmath>

#include <emmintrin.h>

namespace dravo
{
namespace
{
    constexpr float sqrt2 = 1.41421356f;

    float follow (float env, float power, float attack, float release) noexcept
    {
        return env + (power - env) * (power > env ? attack : release);
    }

    /** Within low..high, branch-free so that the gains' loop runs on vectors. */
    float limit (float x, float low, float high) noexcept
    {
        return lensmath::select (x < low, low, lensmath::select (x > high, high, x));
    }
} // namespace

void LiftLens::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    amountRamp.prepare (lensAmountRampSeconds, sampleRate);

    const auto lowCoeffs = svfCoefficients (sampleRate, std::min (120.0, 0.45 * sampleRate), 1.0 / sqrt2);
    const auto highCoeffs = svfCoefficients (sampleRate, std::min (2500.0, 0.45 * sampleRate), 1.0 / sqrt2);

    for (auto* s : { &low1, &low2, &low3 })
        s->setCoefficients (lowCoeffs);

    for (auto* s : { &high1, &high2, &high3 })
        s->setCoefficients (highCoeffs);

    lowShelf.g = (float) std::tan (pi<double> * std::min (120.0, 0.45 * sampleRate) / sampleRate);
    highShelf.g = (float) std::tan (pi<double> * std::min (2500.0, 0.45 * sampleRate) / sampleRate);
    lowShelf.clear();
    highShelf.clear();

    statsCoef = (float) (1.0 - std::exp (-1.0 / sampleRate));
    powerCoef = (float) (1.0 - std::exp (-1.0 / (1.5 * sampleRate)));
    biasRamp.setRampLength ((int) std::floor (0.05 * sampleRate));
    biasRamp.setCurrentAndTarget (biasRamp.getTarget());
    levelGain.setRampLength ((int) std::floor (0.1 * sampleRate));
    reset();
}

void LiftLens::clearStatistics() noexcept
{
    envLow = envMid = envHigh = 0.0f;
    peakLow = peakMid = peakHigh = 0.0f;
    avgSum = norm = avgLow = avgMid = avgHigh = 0.0f;
}

void LiftLens::reset()
{
    amountRamp.setCurrentAndTarget (0.0f);

    for (auto* s : { &low1, &low2, &low3, &high1, &high2, &high3 })
        s->reset();

    lowShelf.clear();
    highShelf.clear();
    idle = true;
    rememberedLoop = nullptr;
    holdCounter = 0;
    clearStatistics();
    inPower = outPower = 0.0f;
    levelGain.setCurrentAndTarget (1.0f);
}

void LiftLens::setTargets (float amount, float bias)
{
    amountRamp.setTarget (limitSetting (amount, 0.0f, 1.0f, 0.0f));
    biasRamp.setTarget (limitSetting (bias, -1.0f, 1.0f, 0.0f));
}

void LiftLens::process (float* left, float* right, int numSamples, float amount, float speed,
                        bool adapt, const void* loop) noexcept
{
    if (loop != rememberedLoop)
    {
        rememberedLoop = loop;
        clearStatistics();

        for (auto* s : { &low1, &low2, &low3, &high1, &high2, &high3 })
            s->reset();

        holdCounter = (int) (0.03 * sampleRate);
    }

    const auto active = lensIsActive (amount, amountRamp);

    if (! active)
    {
        levelGain.setCurrentAndTarget (1.0f);

        if (! idle)
        {
            lowShelf.clear();
            highShelf.clear();
        }
    }

    idle = ! active;

    const auto s = limitSetting (speed, 0.0f, 1.0f, 0.5f);
    const auto attackMs = std::pow (0.0666667f, s) * 30.0f;
    const auto releaseMs = std::pow (0.12f, s) * 500.0f;
    const auto sr = (float) sampleRate;
    const auto coef = [sr] (float ms) { return 1.0f - std::exp (-1000.0f / (ms * sr)); };

    const float envAttack[3] = { coef (2.0f * attackMs), coef (1.25f * attackMs), coef (attackMs) };
    const float envRelease[3] = { coef (2.0f * releaseMs), coef (1.25f * releaseMs), coef (releaseMs) };
    const float peakAttack[3] = { coef (2.0f), coef (1.25f), coef (1.0f) };

    for (int offset = 0; offset < numSamples; offset += pieceLength)
    {
        const auto n = std::min (pieceLength, numSamples - offset);
        Piece piece;
        followBands (left + offset, right + offset, n, envAttack, envRelease, peakAttack, adapt, piece);

        if (! active)
        {
            outPower = inPower;
            continue;
        }

        for (int i = 0; i < n; ++i)
        {
            piece.amount[i] = amountRamp.next();
            piece.bias[i] = biasRamp.next();
        }

        computeGains (n, piece);
        applyGains (left + offset, right + offset, n, piece);
    }
}

namespace
{
    /** One filter section for both channels at once (lanes 0 and 1): SvfSection::tick's
        operations, in its order. */
    struct StereoSection
    {
        explicit StereoSection (SvfSection& s) : section (s)
        {
            const auto& c = s.getCoefficients();
            a1 = _mm_set1_ps (c.a1);
            a2 = _mm_set1_ps (c.a2);
            a3 = _mm_set1_ps (c.a3);
            k = _mm_set1_ps (c.k);
            float s1[2], s2[2];
            s.getState (s1, s2);
            ic1 = _mm_setr_ps (s1[0], s1[1], 0.0f, 0.0f);
            ic2 = _mm_setr_ps (s2[0], s2[1], 0.0f, 0.0f);
        }

        ~StereoSection()
        {
            alignas (16) float s1[4], s2[4];
            _mm_store_ps (s1, ic1);
            _mm_store_ps (s2, ic2);
            section.setState (s1, s2);
        }

        void tick (__m128 x, __m128& band, __m128& low) noexcept
        {
            const auto d = _mm_sub_ps (x, ic2);
            band = _mm_add_ps (_mm_mul_ps (a1, ic1), _mm_mul_ps (a2, d));
            low = _mm_add_ps (_mm_add_ps (ic2, _mm_mul_ps (a2, ic1)), _mm_mul_ps (a3, d));
            ic1 = _mm_sub_ps (_mm_add_ps (band, band), ic1);
            ic2 = _mm_sub_ps (_mm_add_ps (low, low), ic2);
        }

        /** x - k band - low */
        __m128 highOf (__m128 x, __m128 band, __m128 low) const noexcept
        {
            return _mm_sub_ps (_mm_sub_ps (x, _mm_mul_ps (k, band)), low);
        }

        __m128 lowPass (__m128 x) noexcept
        {
            __m128 band, low;
            tick (x, band, low);
            return low;
        }

        __m128 highPass (__m128 x) noexcept
        {
            __m128 band, low;
            tick (x, band, low);
            return highOf (x, band, low);
        }

        SvfSection& section;
        __m128 a1, a2, a3, k, ic1, ic2;
    };
} // namespace

// Band split, envelopes and what is learnt: one sample after the other, the band split of
// both channels side by side.
void LiftLens::followBands (const float* left, const float* right, int n, const float* envAttack,
                            const float* envRelease, const float* peakAttack, bool adapt, Piece& piece) noexcept
{
    StereoSection l1 (low1), l2 (low2), l3 (low3), h1 (high1), h2 (high2), h3 (high3);

    for (int i = 0; i < n; ++i)
    {
        const float x[2] = { left[i], right[i] };
        const auto input = _mm_setr_ps (x[0], x[1], 0.0f, 0.0f);

        __m128 band, lp1;
        l1.tick (input, band, lp1);
        const auto hp1 = l1.highOf (input, band, lp1);
        const auto lo = l2.lowPass (lp1);
        const auto rest = l3.highPass (hp1);

        __m128 lp4;
        h1.tick (rest, band, lp4);
        const auto hp4 = h1.highOf (rest, band, lp4);
        const auto mid = h2.lowPass (lp4);
        const auto hi = h3.highPass (hp4);

        // Powers summed over the channels, left first.
        alignas (16) float powers[3][4];
        _mm_store_ps (powers[0], _mm_mul_ps (lo, lo));
        _mm_store_ps (powers[1], _mm_mul_ps (mid, mid));
        _mm_store_ps (powers[2], _mm_mul_ps (hi, hi));
        const auto pLow = powers[0][0] + powers[0][1];
        const auto pMid = powers[1][0] + powers[1][1];
        const auto pHigh = powers[2][0] + powers[2][1];

        envLow = follow (envLow, pLow, envAttack[0], envRelease[0]);
        envMid = follow (envMid, pMid, envAttack[1], envRelease[1]);
        envHigh = follow (envHigh, pHigh, envAttack[2], envRelease[2]);
        peakLow = follow (peakLow, pLow, peakAttack[0], envRelease[0]);
        peakMid = follow (peakMid, pMid, peakAttack[1], envRelease[1]);
        peakHigh = follow (peakHigh, pHigh, peakAttack[2], envRelease[2]);

        if (holdCounter > 0)
        {
            --holdCounter;
        }
        else
        {
            const auto sum = envLow + envMid + envHigh;

            if (adapt && sum > 1e-12f)
            {
                avgSum += (sum - avgSum) * statsCoef;
                norm += (1.0f - norm) * statsCoef;
                avgLow += (envLow - avgLow) * statsCoef;
                avgMid += (envMid - avgMid) * statsCoef;
                avgHigh += (envHigh - avgHigh) * statsCoef;
            }
        }

        inPower += (x[0] * x[0] + x[1] * x[1] - inPower) * powerCoef;

        piece.env[0][i] = envLow;
        piece.env[1][i] = envMid;
        piece.env[2][i] = envHigh;
        piece.peak[0][i] = peakLow;
        piece.peak[1][i] = peakMid;
        piece.peak[2][i] = peakHigh;
        piece.avg[0][i] = avgLow;
        piece.avg[1][i] = avgMid;
        piece.avg[2][i] = avgHigh;
        piece.avgSum[i] = avgSum;
        piece.norm[i] = norm;
        piece.inPower[i] = inPower;
    }
}

// Band gains and shelf coefficients of every sample, with no sample depending on another:
// this loop runs on whole vectors of samples.
void LiftLens::computeGains (int n, Piece& piece) const noexcept
{
    const auto lowG = lowShelf.g, highG = highShelf.g;

    for (int i = 0; i < n; ++i)
    {
        const auto e = piece.amount[i];
        const auto b = piece.bias[i];
        const auto boostWeight = lensmath::select (1.0f + b < 1.0f, 1.0f + b, 1.0f);
        const auto cutWeight = lensmath::select (1.0f - b < 1.0f, 1.0f - b, 1.0f);

        // With nothing learnt yet (norm 0) every gain is 0 dB.
        const auto learnt = piece.norm[i] > 0.0f;
        const auto normaliser = lensmath::select (learnt, piece.norm[i], 1.0f);
        const auto mean = piece.avgSum[i] / normaliser + 1e-10f;

        float gain[3];

        for (int band = 0; band < 3; ++band)
        {
            const auto share = lensmath::powerToDb ((piece.env[band][i] + 1e-10f) / mean);
            const auto boost = limit (0.6f * (-12.0f - share), 0.0f, 12.0f) * (band == 1 ? 1.0f : 0.5f);
            const auto crest = lensmath::powerToDb ((piece.peak[band][i] + 1e-10f) / (piece.avg[band][i] / normaliser + 1e-10f));
            const auto cut = limit (0.6f * (crest + 6.0f), 0.0f, 12.0f);
            gain[band] = lensmath::select (learnt, (boost * boostWeight - cut * cutWeight) * e, 0.0f);
        }

        // The shelves' gains A = 10^(dB / 40) and their square roots, each straight from the dB.
        const auto lowA = lensmath::exp ((gain[0] - gain[1]) * 0.05756463f);
        const auto highA = lensmath::exp ((gain[2] - gain[1]) * 0.05756463f);
        const auto gLow = lowG / lensmath::exp ((gain[0] - gain[1]) * 0.028782315f);
        const auto gHigh = highG * lensmath::exp ((gain[2] - gain[1]) * 0.028782315f);
        piece.lowA[i] = lowA;
        piece.highA[i] = highA;
        piece.lowA1[i] = 1.0f / (1.0f + gLow * (gLow + sqrt2));
        piece.lowA2[i] = gLow * piece.lowA1[i];
        piece.lowA3[i] = gLow * piece.lowA2[i];
        piece.highA1[i] = 1.0f / (1.0f + gHigh * (gHigh + sqrt2));
        piece.highA2[i] = gHigh * piece.highA1[i];
        piece.highA3[i] = gHigh * piece.highA2[i];
        piece.midGain[i] = lensmath::exp (gain[1] * 0.11512925f);
    }
}

// The two shelves, the mid gain and the level match: one sample after the other.
void LiftLens::applyGains (float* left, float* right, int n, const Piece& piece) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const float x[2] = { left[i], right[i] };
        const auto lowA = piece.lowA[i], highA = piece.highA[i];
        float y[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            auto& l1 = lowShelf.ic1[ch];
            auto& l2 = lowShelf.ic2[ch];
            auto d = x[ch] - l2;
            auto band = piece.lowA1[i] * l1 + piece.lowA2[i] * d;
            auto low = l2 + piece.lowA2[i] * l1 + piece.lowA3[i] * d;
            l1 = 2.0f * band - l1;
            l2 = 2.0f * low - l2;
            const auto afterLow = x[ch] + sqrt2 * (lowA - 1.0f) * band + (lowA * lowA - 1.0f) * low;

            auto& h1 = highShelf.ic1[ch];
            auto& h2 = highShelf.ic2[ch];
            d = afterLow - h2;
            band = piece.highA1[i] * h1 + piece.highA2[i] * d;
            low = h2 + piece.highA2[i] * h1 + piece.highA3[i] * d;
            h1 = 2.0f * band - h1;
            h2 = 2.0f * low - h2;
            const auto afterHigh = highA * highA * afterLow + sqrt2 * highA * (1.0f - highA) * band
                                   + (1.0f - highA * highA) * low;

            y[ch] = afterHigh * piece.midGain[i];
        }

        outPower += (y[0] * y[0] + y[1] * y[1] - outPower) * powerCoef;

        if (outPower > 1e-10f)
            levelGain.setTarget (std::clamp (std::sqrt (piece.inPower[i] / outPower), 0.25f, 4.0f));

        const auto gain = levelGain.next();
        const auto wet = std::min (6.0f * piece.amount[i], 1.0f);
        left[i] = x[0] + wet * (gain * y[0] - x[0]);
        right[i] = x[1] + wet * (gain * y[1] - x[1]);
    }
}
} // namespace dravo
