#include "playback/LiftLens.h"

#include "base/MathConstants.h"
#include "playback/LensLimits.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
    constexpr float sqrt2 = 1.41421356f;

    float follow (float env, float power, float attack, float release) noexcept
    {
        return env + (power - env) * (power > env ? attack : release);
    }

    float toDb (float ratio) noexcept
    {
        return 10.0f * std::log10 (ratio);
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
    lowShelf.coeffs = svfCoefficientsFromG (lowShelf.g, sqrt2);
    highShelf.coeffs = svfCoefficientsFromG (highShelf.g, sqrt2);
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

    for (int i = 0; i < numSamples; ++i)
    {
        const float x[2] = { left[i], right[i] };
        float pLow = 0.0f, pMid = 0.0f, pHigh = 0.0f;

        for (int ch = 0; ch < 2; ++ch)
        {
            float band, lp1;
            low1.tick (ch, x[ch], band, lp1);
            const auto hp1 = x[ch] - low1.getCoefficients().k * band - lp1;
            const auto lo = low2.lowPass (ch, lp1);
            const auto rest = low3.highPass (ch, hp1);

            float lp4;
            high1.tick (ch, rest, band, lp4);
            const auto hp4 = rest - high1.getCoefficients().k * band - lp4;
            const auto mid = high2.lowPass (ch, lp4);
            const auto hi = high3.highPass (ch, hp4);

            pLow += lo * lo;
            pMid += mid * mid;
            pHigh += hi * hi;
        }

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

        if (! active)
        {
            outPower = inPower;
            continue;
        }

        const auto e = amountRamp.next();
        const auto b = biasRamp.next();
        const auto boostWeight = std::min (1.0f + b, 1.0f);
        const auto cutWeight = std::min (1.0f - b, 1.0f);

        float gLow = 0.0f, gMid = 0.0f, gHigh = 0.0f;

        if (norm > 0.0f)
        {
            const auto mean = avgSum / norm + 1e-10f;

            const auto bandGain = [&] (float env, float peak, float avg, float boostScale)
            {
                const auto share = toDb ((env + 1e-10f) / mean);
                const auto boost = std::clamp (0.6f * (-12.0f - share), 0.0f, 12.0f) * boostScale;
                const auto crest = toDb ((peak + 1e-10f) / (avg / norm + 1e-10f));
                const auto cut = std::clamp (0.6f * (crest + 6.0f), 0.0f, 12.0f);
                return (boost * boostWeight - cut * cutWeight) * e;
            };

            gLow = bandGain (envLow, peakLow, avgLow, 0.5f);
            gMid = bandGain (envMid, peakMid, avgMid, 1.0f);
            gHigh = bandGain (envHigh, peakHigh, avgHigh, 0.5f);
        }

        const auto lowA = std::exp ((gLow - gMid) * 0.05756463f);
        const auto highA = std::exp ((gHigh - gMid) * 0.05756463f);
        lowShelf.coeffs = svfCoefficientsFromG (lowShelf.g / std::sqrt (lowA), sqrt2);
        highShelf.coeffs = svfCoefficientsFromG (highShelf.g * std::sqrt (highA), sqrt2);
        const auto midGain = std::exp (gMid * 0.11512925f);

        float y[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto shelfTick = [ch] (Shelf& sh, float in, float& band, float& low)
            {
                const auto d = in - sh.ic2[ch];
                band = sh.coeffs.a1 * sh.ic1[ch] + sh.coeffs.a2 * d;
                low = sh.ic2[ch] + sh.coeffs.a2 * sh.ic1[ch] + sh.coeffs.a3 * d;
                sh.ic1[ch] = 2.0f * band - sh.ic1[ch];
                sh.ic2[ch] = 2.0f * low - sh.ic2[ch];
            };

            float band, low;
            shelfTick (lowShelf, x[ch], band, low);
            const auto afterLow = x[ch] + sqrt2 * (lowA - 1.0f) * band + (lowA * lowA - 1.0f) * low;

            shelfTick (highShelf, afterLow, band, low);
            const auto afterHigh = highA * highA * afterLow + sqrt2 * highA * (1.0f - highA) * band
                                   + (1.0f - highA * highA) * low;

            y[ch] = afterHigh * midGain;
        }

        outPower += (y[0] * y[0] + y[1] * y[1] - outPower) * powerCoef;

        if (outPower > 1e-10f)
            levelGain.setTarget (std::clamp (std::sqrt (inPower / outPower), 0.25f, 4.0f));

        const auto gain = levelGain.next();
        const auto wet = std::min (6.0f * e, 1.0f);
        left[i] = x[0] + wet * (gain * y[0] - x[0]);
        right[i] = x[1] + wet * (gain * y[1] - x[1]);
    }
}
} // namespace dravo
