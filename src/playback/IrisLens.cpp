#include "playback/IrisLens.h"

#include "base/MathConstants.h"
#include "playback/LensLimits.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
    constexpr double butterworthQ = 0.70710677;
} // namespace

double IrisLens::lowPassCorner (float cut) noexcept
{
    return 20000.0 * std::pow (0.01, std::clamp ((double) -cut, 0.0, 1.0));
}

double IrisLens::highPassCorner (float cut) noexcept
{
    return 10.0 * std::pow (300.0, std::clamp ((double) cut, 0.0, 1.0));
}

void IrisLens::prepare (double newSampleRate)
{
    sampleRate = newSampleRate;
    amountRamp.prepare (lensAmountRampSeconds, sampleRate);
    cutRamp.setRampLength ((int) std::floor (0.05 * sampleRate));
    cutRamp.setCurrentAndTarget (cutRamp.getTarget());
    tiltRamp.setRampLength ((int) std::floor (0.05 * sampleRate));
    tiltRamp.setCurrentAndTarget (tiltRamp.getTarget());
    reset();
}

void IrisLens::clearState() noexcept
{
    lowPass.reset();
    highPass.reset();
    tiltState[0] = tiltState[1] = 0.0f;
}

void IrisLens::reset()
{
    amountRamp.setCurrentAndTarget (0.0f);
    clearState();
    madeForCut = madeForTilt = 2.0f;
    idle = true;
}

void IrisLens::setTargets (float amount)
{
    amountRamp.setTarget (limitSetting (amount, 0.0f, 1.0f, 0.0f));
}

void IrisLens::updateCoefficients (float cut, float tilt) noexcept
{
    madeForCut = cut;
    madeForTilt = tilt;
    lowPass.setCoefficients (svfCoefficients (sampleRate, lowPassCorner (cut), butterworthQ));
    highPass.setCoefficients (svfCoefficients (sampleRate, highPassCorner (cut), butterworthQ));

    tiltGain = std::exp (0.6907755f * tilt);
    const auto corner = std::clamp (1000.0 * tiltGain, 10.0, 0.45 * sampleRate);
    const auto t = (float) std::tan (pi<double> * corner / sampleRate);
    tiltCoef = t / (1.0f + t);
}

void IrisLens::process (float* left, float* right, int numSamples, float amount, float cut, float tilt) noexcept
{
    cutRamp.setTarget (limitSetting (cut, -1.0f, 1.0f, 0.0f));
    tiltRamp.setTarget (limitSetting (tilt, -1.0f, 1.0f, 0.0f));

    const auto active = lensIsActive (amount, amountRamp);

    if (! active)
    {
        if (! idle)
            clearState();

        idle = true;
        cutRamp.setCurrentAndTarget (cutRamp.getTarget());
        tiltRamp.setCurrentAndTarget (tiltRamp.getTarget());
        return;
    }

    idle = false;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto c = cutRamp.next();
        const auto t = tiltRamp.next();

        if (c != madeForCut || t != madeForTilt)
            updateCoefficients (c, t);

        const auto a = amountRamp.next();
        const auto invGain = 1.0f / tiltGain;

        for (int ch = 0; ch < 2; ++ch)
        {
            auto* data = ch == 0 ? left : right;
            const auto x = data[i];
            const auto lp = lowPass.lowPass (ch, x);
            const auto h = highPass.highPass (ch, lp);

            auto& s = tiltState[ch];
            const auto v = (h - s) * tiltCoef;
            const auto low = v + s;
            s = low + v;
            const auto high = h - low;

            data[i] = x + a * (high * tiltGain + low * invGain - x);
        }
    }
}
} // namespace dravo
