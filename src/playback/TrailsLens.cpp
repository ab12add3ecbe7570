#include "playback/TrailsLens.h"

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
    smoothedDelay = 0.0;
    lpL = lpR = hpL = hpR = 0.0f;
}

void TrailsLens::setTargets (float amount)
{
    amountRamp.setTarget (limitSetting (amount, 0.0f, 1.0f, 0.0f));
}

void TrailsLens::process (float* left, float* right, int numSamples, int time, float feedback,
                          double tempoBpm) noexcept
{
    const auto length = (int) lineL.size();

    if (length < 8)
        return;

    auto delay = trailsDelayBeats (time) * 60.0 / tempoBpm * sampleRate;
    delay = delay < 1.0 ? 1.0 : std::min (delay, (double) (length - 4));

    if (smoothedDelay <= 0.0)
        smoothedDelay = delay;

    const auto fb = limitSetting (feedback, 0.0f, 0.9f, 0.4f);
    const auto lpK = 1.0f - lpCoef;
    const auto hpK = 1.0f - hpCoef;
    auto* dataL = lineL.data();
    auto* dataR = lineR.data();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto a = amountRamp.next();
        smoothedDelay += (delay - smoothedDelay) * 0.0005;

        auto readPos = (double) writeIndex - smoothedDelay;

        while (readPos < 0.0)
            readPos += length;

        auto index = (int) readPos;
        const auto frac = (float) (readPos - index);

        // Adding the length to a read position just below 0 can round up to the length itself.
        if (index >= length)
            index -= length;

        const auto next = index + 1 < length ? index + 1 : 0;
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

        if (++writeIndex >= length)
            writeIndex = 0;

        left[i] = inL + 1.2f * a * tapL;
        right[i] = inR + 1.2f * a * tapR;
    }
}
} // namespace dravo
