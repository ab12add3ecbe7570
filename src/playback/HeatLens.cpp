#include "playback/HeatLens.h"

#include "playback/LensLimits.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
void HeatLens::prepare (double sampleRate)
{
    amountRamp.prepare (lensAmountRampSeconds, sampleRate);
    colourRamp.setRampLength ((int) std::floor (0.05 * sampleRate));
    colourRamp.setCurrentAndTarget (colourRamp.getTarget());
    levelGain.setRampLength ((int) std::floor (0.1 * sampleRate));
    holdLength = (int) (0.1 * sampleRate);
    fastCoef = (float) std::exp (-1.0 / (0.01 * sampleRate));
    slowCoef = (float) std::exp (-1.0 / (0.3 * sampleRate));
    dcCoef = (float) (1.0 - 62.831856 / sampleRate);
    reset();
}

void HeatLens::reset()
{
    amountRamp.setCurrentAndTarget (0.0f);
    holdCounter = holdLength;
    inPower = outPower = 0.0f;
    levelGain.setCurrentAndTarget (1.0f);
    wasActive = false;
    dcLastIn[0] = dcLastIn[1] = dcLastOut[0] = dcLastOut[1] = 0.0f;
}

void HeatLens::setTargets (float amount, float colour)
{
    amountRamp.setTarget (limitSetting (amount, 0.0f, 1.0f, 0.0f));
    colourRamp.setTarget (limitSetting (colour, -1.0f, 1.0f, 0.0f));
}

void HeatLens::process (float* left, float* right, int numSamples) noexcept
{
    // Resting at zero the lens is a bit-exact bypass; only the colour ramp moves on.
    if (amountRamp.restsAtZero())
    {
        colourRamp.skip (numSamples);
        wasActive = false;
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto u = amountRamp.next();
        const auto c = colourRamp.next();
        const auto wet = std::min (6.0f * u, 1.0f);

        if (wet > 0.0f && ! wasActive)
        {
            holdCounter = holdLength;
            inPower = outPower = 0.0f;
        }

        wasActive = wet > 0.0f;

        if (! wasActive)
            continue;

        const auto drive = 1.0f + 4.0f * u * u;
        const auto bias = 0.6f * std::max (-c, 0.0f);
        const auto hard = std::max (c, 0.0f);
        const auto tanhBias = std::tanh (bias);

        const float x[2] = { left[i], right[i] };
        float out[2];

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto y = drive * x[ch];
            const auto soft = std::tanh (y + bias) - tanhBias;
            const auto y2 = y * y;
            const auto knee = y / std::sqrt (std::sqrt (1.0f + y2 * y2));
            const auto shaped = soft + (knee - soft) * hard;

            out[ch] = shaped - dcLastIn[ch] + dcCoef * dcLastOut[ch];
            dcLastIn[ch] = shaped;
            dcLastOut[ch] = out[ch];
        }

        const auto a = holdCounter >= 1 ? fastCoef : slowCoef;
        inPower = (x[0] * x[0] + x[1] * x[1]) * (1.0f - a) + a * inPower;
        outPower = (out[0] * out[0] + out[1] * out[1]) * (1.0f - a) + a * outPower;

        if (outPower > 1e-10f)
        {
            const auto ratio = std::clamp (std::sqrt (inPower / outPower), 0.05f, 2.0f);

            if (holdCounter >= 1)
            {
                levelGain.setCurrentAndTarget (ratio);
                --holdCounter;
            }
            else
            {
                levelGain.setTarget (ratio);
            }
        }

        const auto gain = levelGain.next();
        left[i] = x[0] + wet * (gain * out[0] - x[0]);
        right[i] = x[1] + wet * (gain * out[1] - x[1]);
    }
}
} // namespace dravo
