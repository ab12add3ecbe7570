#include "playback/HazeLens.h"

#include "base/MathConstants.h"
#include "playback/LensLimits.h"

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

    const auto roomSize = 1.2f * limitSetting (size, 0.0f, 1.0f, 0.6f) + 0.5f;
    const auto decaySamples = (9.4f * limitSetting (decay, 0.0f, 1.0f, 0.5f) + 0.6f) * (float) sampleRate;

    std::array<float, numLines> length {}, gain {};

    for (int i = 0; i < numLines; ++i)
    {
        const auto l = std::clamp (roomSize * baseLengthsMs[i] / 1000.0f * (float) sampleRate,
                                   8.0f, (float) (lineSize - 16));
        length[(size_t) i] = l;
        gain[(size_t) i] = std::pow (10.0f, -3.0f * l / decaySamples);
    }

    const auto dampK = 1.0f - dampingCoef;

    for (int n = 0; n < numSamples; ++n)
    {
        const auto a = amountRamp.next();
        const auto inL = left[n];
        const auto inR = right[n];

        preLine[(size_t) preWrite] = 0.5f * (inL + inR);

        if (++preWrite >= preSize)
            preWrite = 0;

        auto x = preLine[(size_t) preWrite];

        for (size_t k = 0; k < allpass.size(); ++k)
        {
            auto& line = allpass[k];
            auto& index = allpassIndex[k];
            const auto z = line[(size_t) index];
            const auto y = z - 0.6f * x;
            line[(size_t) index] = x + 0.6f * y;

            if (++index >= (int) line.size())
                index = 0;

            x = y;
        }

        const auto diffused = x;
        std::array<float, numLines> out;
        float sum = 0.0f;

        for (size_t i = 0; i < (size_t) numLines; ++i)
        {
            auto& ph = phase[i];
            ph += phaseStep[i];

            if (ph > twoPi<float>)
                ph -= twoPi<float>;

            auto readPos = (float) writeIndex[i] - (6.0f * std::sin (ph) + length[i]);

            while (readPos < 0.0f)
                readPos += (float) lineSize;

            auto index = (int) readPos;
            const auto frac = readPos - (float) index;
            index %= lineSize;
            const auto next = index + 1 < lineSize ? index + 1 : 0;
            const auto* data = lines[i].data();
            out[i] = data[index] + (data[next] - data[index]) * frac;
            sum += out[i];
        }

        for (size_t i = 0; i < (size_t) numLines; ++i)
        {
            damp[i] += ((out[i] - 0.25f * sum) * gain[i] - damp[i]) * dampK;
            lines[i][(size_t) writeIndex[i]] = damp[i] + ((i & 1) == 0 ? 0.35f : -0.35f) * diffused;

            if (++writeIndex[i] >= lineSize)
                writeIndex[i] = 0;
        }

        const auto wetL = out[0] + out[2] + out[4] + out[6];
        const auto wetR = out[1] + out[3] + out[5] + out[7];
        left[n] = inL + 0.45f * a * wetL;
        right[n] = inR + 0.45f * a * wetR;
    }
}
} // namespace dravo
