#pragma once

#include "core/ChunkPlan.h"
#include "core/CutFilters.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

namespace dravo
{
/** The end of the main path, chunk by chunk: the low and high cut that keep Bloom to a band
    (with the Bloom level matched to that band and crossfaded in by the Bloom amount), then
    dry/wet mix, output gain and soft fold, the BYPASS compare crossfade, mono fold-down,
    the host bypass ramp and the peak meter. Chunks are at most maxChunkSize samples.

    Everything is sized in prepare; nothing allocates afterwards.
*/
class OutputStage
{
public:
    struct Settings
    {
        float lowCut = 20.0f;       // Hz; on above 20.5
        float highCut = 20000.0f;   // Hz; on below 19900
        float mix = 1.0f;
        float outputGain = 1.0f;    // factor
        bool bypassed = false;      // host bypass: fade to silence
        bool compare = false;       // top bar's BYPASS: fade to the untouched source
        float bloomAmount = 0.0f;   // only used to start the Bloom ramp in prepare
    };

    /** Prepares the filters at the rate and puts every ramp at its settings' value. */
    void prepare (double sampleRate, const Settings& initial);

    /** Once per block, before the chunks: cut switches and cutoffs, ramp targets. Returns
        whether the compare path is active in this block. */
    bool beginBlock (const Settings& settings) noexcept;

    bool isCompareActive() const noexcept { return compareActive; }

    /** The Bloom amount the crossfade moves towards. Bloom counts as active while this is
        above 1e-4 or the amount is still moving. */
    void setBloomAmountTarget (float amount) noexcept { bloomAmount.setTargetValue (amount); }
    bool isBloomActive() const noexcept { return bloomAmount.getTargetValue() > 1e-4f || bloomAmount.isSmoothing(); }

    /** Cut filters, level matching and the equal-power Bloom crossfade: the bands outside
        the cuts pass dry, Bloom replaces the band between them. */
    void crossfadeBloom (const float* dryL, const float* dryR, const float* bloomL, const float* bloomR,
                         float* outL, float* outR, int numSamples) noexcept;

    /** Dry/wet mix, output gain and soft fold, after the lenses. Also advances the host
        bypass ramp for finishChunk. */
    void mixAndFold (const float* dryL, const float* dryR, float* outL, float* outR, int numSamples) noexcept;

    /** Crossfades towards the untouched source (engine B, null while it is silent) plus the
        compare keys. While engine B is silent the ramp holds its value. */
    void mixCompare (float* outL, float* outR, const float* sourceL, const float* sourceR,
                     const float* keysL, const float* keysR, int numSamples) noexcept;

    /** Mono fold-down when outR is for a single output channel, the host bypass gain and the
        peak; non-finite samples become silence. */
    void finishChunk (float* outL, float* outR, bool mono, int numSamples) noexcept;

    /** The meter after a block of numSamples: falls over 0.3 s, rises at once. */
    float endBlock (int numSamples) noexcept;

    float getPeak() const noexcept { return peak; }
    float getLevelCompensation() const noexcept { return levelCompensation.getCurrentValue(); }
    float getLevelTarget() const noexcept { return levelCompensation.getTargetValue(); }
    bool isLowCutOn() const noexcept { return lowCutOn; }
    bool isHighCutOn() const noexcept { return highCutOn; }

private:
    double sampleRate = 48000.0;
    CutFilters cutFilters;
    bool lowCutOn = false, highCutOn = false;
    double bandPower = 0.0, bloomPower = 0.0, sumBand = 0.0, sumBloom = 0.0;
    int sumCount = 0;

    juce::LinearSmoothedValue<float> bloomAmount, levelCompensation, mixRamp, outputRamp, bypassRamp, compareRamp;
    bool compareActive = false;
    float lastAmount = -1.0f, keepGain = 1.0f, bloomGain = 0.0f;

    std::array<float, maxChunkSize> bypassGain {};
    float chunkPeak = 0.0f, blockPeak = 0.0f, peak = 0.0f;
};
} // namespace dravo
