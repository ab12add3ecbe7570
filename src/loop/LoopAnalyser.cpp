/*
 * Turns a loop's samples into tuning, key, hits and tempo, working on one mono mix that the
 * detectors read. Tuning is measured first because both chroma passes take it, and the hit search
 * leaves a curve that the tempo step takes in turn. A stop is looked for between the steps, and a
 * stopped run returns the fields filled so far.
 */
#include "loop/LoopAnalyser.h"

#include "loop/HitDetector.h"
#include "loop/KeyDetector.h"
#include "loop/LoopTempo.h"
#include "loop/TuningMeter.h"

#include <cmath>
#include <numeric>

namespace dravo
{
juce::AudioBuffer<float> mixToMono (const juce::AudioBuffer<float>& buffer)
{
    const auto n = buffer.getNumSamples();
    const auto channels = buffer.getNumChannels();
    juce::AudioBuffer<float> mono (1, n);
    mono.clear();

    if (buffer.hasBeenCleared() || channels == 0)
        return mono;

    // The weights add up to 1, so the mix can't exceed the loudest channel: 0.8 and 0.4 give 0.6.
    const auto weight = 1.0f / (float) channels;
    auto* out = mono.getWritePointer (0);

    for (int ch = 0; ch < channels; ++ch)
    {
        const auto* in = buffer.getReadPointer (ch);

        for (int i = 0; i < n; ++i)
            out[i] += in[i] * weight;
    }

    return mono;
}

LoopAnalysis analyseLoop (const juce::AudioBuffer<float>& audio, double rate, double songBpm, bool full,
                          const TempoHint& hint, bool cut, const StopCheck& stop)
{
    LoopAnalysis analysis;
    const auto n = audio.getNumSamples();

    // The negated comparison catches a NaN rate too, which a plain rate <= 0 would let through.
    if (n < minAnalysedSamples || ! (rate > 0.0) || ! std::isfinite (rate))
        return analysis;

    if (stopAsked (stop))
        return analysis;

    auto mono = mixToMono (audio);
    auto* samples = mono.getWritePointer (0);

    // One bad sample would poison every sum below.
    for (int i = 0; i < n; ++i)
        if (! std::isfinite (samples[i]))
            samples[i] = 0.0f;

    if (full)
    {
        // Heard without its offset: a windowed constant lies in the lowest two bins only, but
        // its rounding noise reaches every bin and would be heard as notes in a DC loop.
        const auto offset = (float) (std::accumulate (samples, samples + n, 0.0) / n);

        TuningSums tuning;
        analysis.tuningCents = measureTuning (samples, n, rate, tuning, offset);

        Chroma bass, chroma;

        if (stopAsked (stop))
            return analysis;

        accumulateBassChroma (samples, n, rate, analysis.tuningCents, bass, offset);

        if (stopAsked (stop))
            return analysis;

        accumulateChroma (samples, n, rate, analysis.tuningCents, chroma, offset);
        // Needs both chromas complete: a stop before this point leaves the key at its defaults,
        // though the tuning is already set.
        decideKey (bass, chroma, analysis);
    }

    if (stopAsked (stop))
        return analysis;

    auto hits = findHits (samples, n, rate, {}, stop);
    analysis.hits = std::move (hits.positions);
    analysis.hitStrengths = std::move (hits.strengths);

    if (full && ! stopAsked (stop))
        settleTempo (analysis, samples, n, rate, songBpm, hint, cut, hits.curve);

    return analysis;
}

LoopAnalysis analyseHits (const juce::AudioBuffer<float>& audio, double rate)
{
    // With full false the tempo step is skipped, so the zero song tempo, the empty hint and the
    // cut flag are never used.
    return analyseLoop (audio, rate, 0.0, false, {}, false);
}
} // namespace dravo
