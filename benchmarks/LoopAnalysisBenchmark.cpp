// Listening to a 60-second stereo loop at 48 kHz: the full analysis (tuning, key, hits,
// tempo), the hits alone (what every arrangement pays again) and each pass on its own.
// Run beside the loop loading benchmark, whose whole road now includes the full analysis.
// The hit picking with its floors runs beside the picking without them (every candidate of
// the curve a hit, as before the floors), on the drum loop and on a sustained pad, whose
// many candidates each take the floors' full measure.
#include "base/MathConstants.h"
#include "loop/HitDetector.h"
#include "loop/KeyDetector.h"
#include "loop/LoopAnalyser.h"
#include "loop/TuningMeter.h"

#include <benchmark/benchmark.h>
#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace
{
constexpr double rate = 48000.0;
constexpr int sixtySeconds = 60 * 48000;

/** Drums every eighth at 120 BPM over a chord and some noise. */
juce::AudioBuffer<float> makeLoop()
{
    juce::AudioBuffer<float> audio (2, sixtySeconds);
    juce::Random random (11);
    const auto eighth = (int) (rate / 4.0);

    for (int i = 0; i < sixtySeconds; ++i)
    {
        const auto t = i / rate;
        const auto sinceHit = (i % eighth) / rate;
        const auto hit = (float) std::exp (-sinceHit / 0.03) * (random.nextFloat() - 0.5f);
        const auto chord = 0.1f * (float) (std::sin (dravo::twoPi<double> * 220.0 * t)
                                           + std::sin (dravo::twoPi<double> * 277.18 * t)
                                           + std::sin (dravo::twoPi<double> * 329.63 * t));
        audio.setSample (0, i, hit + chord + 0.01f * (random.nextFloat() - 0.5f));
        audio.setSample (1, i, hit + chord);
    }

    return audio;
}

const juce::AudioBuffer<float>& loop()
{
    static const auto audio = makeLoop();
    return audio;
}

const juce::AudioBuffer<float>& mono()
{
    static const auto m = dravo::mixToMono (loop());   // also makes the loop
    return m;
}

/** Four chords a bar long, over and over: five detuned saws a note under a slow vibrato. */
juce::AudioBuffer<float> makePadMono()
{
    juce::AudioBuffer<float> mono (1, sixtySeconds);
    mono.clear();
    auto* out = mono.getWritePointer (0);
    const int chords[4][3] = { { 57, 60, 64 }, { 53, 57, 60 }, { 48, 55, 60 }, { 55, 59, 62 } };
    const auto bar = (int) (2.0 * rate);

    for (int start = 0, c = 0; start < sixtySeconds; start += bar, c = (c + 1) % 4)
    {
        for (const auto note : chords[c])
        {
            for (int voice = 0; voice < 5; ++voice)
            {
                const auto hz = 440.0 * std::pow (2.0, (note - 69 + (voice - 2) * 0.06) / 12.0);
                double phase = 0.1 * voice;

                for (int i = 0; i < bar && start + i < sixtySeconds; ++i)
                {
                    const auto t = i / rate;
                    phase += hz * (1.0 + 0.006 * std::sin (dravo::twoPi<double> * (3.5 + 0.2 * voice) * t)) / rate;
                    phase -= std::floor (phase);
                    out[start + i] += (float) (0.03 * std::min (1.0, t / 0.3) * (2.0 * phase - 1.0));
                }
            }
        }
    }

    return mono;
}

const juce::AudioBuffer<float>& padMono()
{
    static const auto m = makePadMono();
    return m;
}

void HitPicking60s (benchmark::State& state, const juce::AudioBuffer<float>& (*signal)(), bool floored)
{
    const auto& m = signal();   // made outside the timing
    const auto floors = floored ? dravo::HitFloors {} : dravo::HitFloors::none();

    for (auto _ : state)
    {
        auto hits = dravo::findHits (m.getReadPointer (0), sixtySeconds, rate, floors);
        benchmark::DoNotOptimize (hits.positions.data());
        state.counters["hits"] = (double) hits.positions.size();
    }
}

void LoopAnalysis_Full60s (benchmark::State& state)
{
    mono();   // make the fixture outside the timing
    for (auto _ : state)
    {
        auto a = dravo::analyseLoop (loop(), rate, 0.0, true, {}, false);
        benchmark::DoNotOptimize (a.hits.data());
    }
}

void LoopAnalysis_HitsOnly60s (benchmark::State& state)
{
    mono();
    for (auto _ : state)
    {
        auto a = dravo::analyseHits (loop(), rate);
        benchmark::DoNotOptimize (a.hits.data());
    }
}

void LoopAnalysis_TuningPass60s (benchmark::State& state)
{
    mono();
    for (auto _ : state)
    {
        dravo::TuningSums sums;
        benchmark::DoNotOptimize (dravo::measureTuning (mono().getReadPointer (0), sixtySeconds, rate, sums));
    }
}

void LoopAnalysis_ChromaPasses60s (benchmark::State& state)
{
    mono();
    for (auto _ : state)
    {
        dravo::Chroma bass, chroma;
        dravo::accumulateBassChroma (mono().getReadPointer (0), sixtySeconds, rate, 0.0f, bass);
        dravo::accumulateChroma (mono().getReadPointer (0), sixtySeconds, rate, 0.0f, chroma);
        benchmark::DoNotOptimize (chroma.energy);
    }
}

void LoopAnalysis_OnsetCurve60s (benchmark::State& state)
{
    mono();
    std::vector<float> curve;

    for (auto _ : state)
    {
        dravo::onsetStrength (mono().getReadPointer (0), sixtySeconds, curve);
        benchmark::DoNotOptimize (curve.data());
    }
}
} // namespace

BENCHMARK (LoopAnalysis_Full60s)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (LoopAnalysis_HitsOnly60s)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (LoopAnalysis_TuningPass60s)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (LoopAnalysis_ChromaPasses60s)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (LoopAnalysis_OnsetCurve60s)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (HitPicking60s, drums_everyCandidate, &mono, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (HitPicking60s, drums_floored, &mono, true)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (HitPicking60s, pad_everyCandidate, &padMono, false)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE (HitPicking60s, pad_floored, &padMono, true)->Unit (benchmark::kMillisecond)->UseRealTime();
