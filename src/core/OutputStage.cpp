/*
 * Blends Bloom into the dry signal, then applies mix, gain, fold, compare and bypass, and meters
 * the result. After prepare, each block runs beginBlock, then its chunks, then endBlock. Within a
 * chunk mixAndFold must come before finishChunk, because it fills the bypassGain array that
 * finishChunk multiplies by. Ramps, filter states and power averages carry over between blocks, so
 * a skipped step also leaves its ramps standing still.
 */
#include "core/OutputStage.h"

#include "base/FiniteValues.h"
#include "base/WideClones.h"
#include "core/OutputCurves.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
// Rounds down to whole samples: 0.05 s at 22050 Hz is 1102.5, so the ramp takes 1102.
int rampSamples (double seconds, double sampleRate)
{
    return static_cast<int> (std::floor (seconds * sampleRate));
}

// Sets the ramp's length, then places it at rest on the value, so playback does not open with a
// fade from an older setting.
void setRamp (juce::LinearSmoothedValue<float>& ramp, double seconds, double sampleRate, float value)
{
    ramp.reset (rampSamples (seconds, sampleRate));
    ramp.setCurrentAndTargetValue (value);
}
} // namespace

void OutputStage::prepare (double newSampleRate, const Settings& initial)
{
    sampleRate = newSampleRate;

    cutFilters.prepare (sampleRate);
    // At 44100 Hz the limit is 19845 Hz, so a high cut of 20000 is brought down to that.
    cutFilters.setCutoffs (juce::jlimit (1.0f, (float) (0.45 * sampleRate), initial.lowCut),
                           juce::jlimit (1.0f, (float) (0.45 * sampleRate), initial.highCut));
    lowCutOn = highCutOn = false;

    bandPower = bloomPower = sumBand = sumBloom = 0.0;
    sumCount = 0;

    setRamp (bloomAmount, 0.05, sampleRate, initial.bloomAmount);
    // The level match starts at unity and moves over 0.4 s, far slower than the other ramps, so
    // corrections of level stay gradual.
    setRamp (levelCompensation, 0.4, sampleRate, 1.0f);
    setRamp (mixRamp, 0.05, sampleRate, initial.mix);
    setRamp (outputRamp, 0.05, sampleRate, initial.outputGain);
    setRamp (bypassRamp, 0.02, sampleRate, initial.bypassed ? 1.0f : 0.0f);
    setRamp (compareRamp, 0.02, sampleRate, initial.compare ? 1.0f : 0.0f);
    compareActive = false;
    // No amount from 0 up equals -1, so the first sample afterwards has to compute the crossfade
    // gains.
    lastAmount = -1.0f;

    bypassGain.fill (1.0f);
    chunkPeak = blockPeak = peak = 0.0f;
}

bool OutputStage::beginBlock (const Settings& s) noexcept
{
    // The switches test the settings as given, before any limiting. A NaN fails both comparisons,
    // which leaves that cut off.
    lowCutOn = s.lowCut > 20.5f;
    highCutOn = s.highCut < 19900.0f;

    // The filters want a cutoff below Nyquist; at low host rates the top of the range is
    // out of reach, and the cut is then simply as high as the rate allows.
    const auto top = (float) (0.45 * sampleRate);
    cutFilters.setCutoffs (juce::jlimit (1.0f, top, std::isfinite (s.lowCut) ? s.lowCut : 20.0f),
                           juce::jlimit (1.0f, top, std::isfinite (s.highCut) ? s.highCut : 20000.0f));

    mixRamp.setTargetValue (s.mix);
    outputRamp.setTargetValue (s.outputGain);
    bypassRamp.setTargetValue (s.bypassed ? 1.0f : 0.0f);

    compareRamp.setTargetValue (s.compare ? 1.0f : 0.0f);
    // Stays true after compare is switched off until the ramp has come to rest at 0, so the fade
    // back is heard in full.
    compareActive = compareRamp.getTargetValue() > 0.0f || compareRamp.isSmoothing();

    blockPeak = 0.0f;
    return compareActive;
}

// Splits the dry signal into the band between the cuts and the removed rest, and fades only the
// band against Bloom. With an amount of 0 the gains are 1 and 0, and band plus removed gives the
// dry signal back; at 0.5 both are about 0.707, before the level match scales Bloom.
DRAVO_WIDE_CLONES
void OutputStage::crossfadeBloom (const float* dryL, const float* dryR, const float* bloomL, const float* bloomR,
                                  float* outL, float* outR, int numSamples) noexcept
{
    constexpr auto halfPi = juce::MathConstants<float>::halfPi;

    for (int offset = 0; offset < numSamples; offset += maxChunkSize)
    {
        const auto n = std::min (maxChunkSize, numSamples - offset);

        // A broken sample from a stage before must not poison the filters for good.
        // Both filters run every sample, so switching a cut on starts from a live state.
        std::array<float, maxChunkSize> dry[2], low[2], high[2];
        for (int i = 0; i < n; ++i)
        {
            dry[0][(size_t) i] = finiteOrZero (dryL[offset + i]);
            dry[1][(size_t) i] = finiteOrZero (dryR[offset + i]);
        }

        cutFilters.process (dry[0].data(), dry[1].data(), low[0].data(), low[1].data(), high[0].data(), high[1].data(), n);

        // The ramps first, so that only the two sums run from one sample to the next below.
        std::array<float, maxChunkSize> keep, wet;
        for (size_t k = 0; k < (size_t) n; ++k)
        {
            // The equal-power pair only changes while the amount moves.
            const auto a = bloomAmount.getNextValue();
            if (a != lastAmount)
            {
                lastAmount = a;
                keepGain = std::cos (a * halfPi);
                bloomGain = std::sin (a * halfPi);
            }

            keep[k] = keepGain;
            wet[k] = levelCompensation.getNextValue() * bloomGain;
        }

        const bool highOn = highCutOn, lowOn = lowCutOn;
        auto bandSum = sumBand, bloomSum = sumBloom;

        for (int i = 0; i < n; ++i)
        {
            const auto k = (size_t) i;
            const float wetIn[2] { finiteOrZero (bloomL[offset + i]), finiteOrZero (bloomR[offset + i]) };
            float removed[2], band[2];

            for (size_t c = 0; c < 2; ++c)
            {
                // With both cuts off nothing is removed, and the band is the whole dry signal.
                removed[c] = (highOn ? high[c][k] : 0.0f) + (lowOn ? low[c][k] : 0.0f);
                band[c] = dry[c][k] - removed[c];
            }

            // Both powers are measured before the crossfade gains and the level match, so the
            // match neither depends on the Bloom amount nor feeds back into itself.
            bandSum += (double) band[0] * band[0] + (double) band[1] * band[1];
            bloomSum += (double) wetIn[0] * wetIn[0] + (double) wetIn[1] * wetIn[1];

            outL[offset + i] = keep[k] * band[0] + removed[0] + wet[k] * wetIn[0];
            outR[offset + i] = keep[k] * band[1] + removed[1] + wet[k] * wetIn[1];
        }

        sumBand = bandSum;
        sumBloom = bloomSum;
        sumCount += n;
    }

    // The powers are averaged every maxChunkSize samples of the stream, whatever the chunks,
    // so the level match does not depend on the host's block size.
    if (sumCount < maxChunkSize)
        return;

    // The average has a time constant of 1.5 s. A sum over 480 samples at 48 kHz gives e =
    // exp(-480 / 72000), about 0.993, so the new power weighs about 0.7 %.
    const auto e = std::exp (-sumCount / (1.5 * sampleRate));
    bandPower = (1.0 - e) * sumBand / sumCount + e * bandPower;
    bloomPower = (1.0 - e) * sumBloom / sumCount + e * bloomPower;
    sumBand = sumBloom = 0.0;
    sumCount = 0;

    // The root turns a power ratio into a gain: powers of 0.04 and 0.01 give 2. When either signal
    // is close to silence the last target stays, as the ratio would then mean little.
    if (bandPower > 1e-7 && bloomPower > 1e-9 && std::isfinite (bandPower) && std::isfinite (bloomPower))
        levelCompensation.setTargetValue ((float) juce::jlimit (0.25, 4.0, std::sqrt (bandPower / bloomPower)));
}

// Works in place on the output: a mix of 0 gives the dry signal, 1 keeps what was there. The gain
// comes before the fold, so a raised output is bounded too; a result of 4 folds to about 3.52.
void OutputStage::mixAndFold (const float* dryL, const float* dryR, float* outL, float* outR, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto mix = mixRamp.getNextValue();
        const auto gain = outputRamp.getNextValue();
        bypassGain[(size_t) i] = 1.0f - bypassRamp.getNextValue();

        outL[i] = softFold ((dryL[i] + mix * (outL[i] - dryL[i])) * gain);
        outR[i] = softFold ((dryR[i] + mix * (outR[i] - dryR[i])) * gain);
    }
}

void OutputStage::mixCompare (float* outL, float* outR, const float* sourceL, const float* sourceR,
                              const float* keysL, const float* keysR, int numSamples) noexcept
{
    if (! compareActive)
        return;

    // Without a source the fade goes towards the compare keys alone. The ramp is read but not
    // advanced, so the fade resumes from the same point once the source sounds.
    if (sourceL == nullptr || sourceR == nullptr)
    {
        const auto c = compareRamp.getCurrentValue();

        for (int i = 0; i < numSamples; ++i)
        {
            outL[i] += c * (keysL[i] - outL[i]);
            outR[i] += c * (keysR[i] - outR[i]);
        }
        return;
    }

    for (int i = 0; i < numSamples; ++i)
    {
        const auto c = compareRamp.getNextValue();
        outL[i] += c * (sourceL[i] + keysL[i] - outL[i]);
        outR[i] += c * (sourceR[i] + keysR[i] - outR[i]);
    }
}

// In mono only outL is written, with the mean of both sides: 0.8 and 0.4 give 0.6. The peak is
// taken after the bypass gain, so the meter follows what leaves the plug-in.
void OutputStage::finishChunk (float* outL, float* outR, bool mono, int numSamples) noexcept
{
    auto y = 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto g = bypassGain[(size_t) i];

        if (mono)
        {
            outL[i] = finiteOrZero ((outL[i] + outR[i]) * 0.5f * g);
            y = std::max (y, std::abs (outL[i]));
        }
        else
        {
            outL[i] = finiteOrZero (outL[i] * g);
            outR[i] = finiteOrZero (outR[i] * g);
            y = std::max (y, std::max (std::abs (outL[i]), std::abs (outR[i])));
        }
    }

    chunkPeak = y;
    blockPeak = std::max (blockPeak, y);
}

float OutputStage::endBlock (int numSamples) noexcept
{
    // The fall depends on the block's length, so the meter drops equally fast at any block size:
    // 480 samples at 48 kHz keep about 0.967 of the old peak.
    peak = std::max (peak * std::exp (-(float) numSamples / (float) (0.3 * sampleRate)), blockPeak);
    blockPeak = 0.0f;
    return peak;
}
} // namespace dravo
