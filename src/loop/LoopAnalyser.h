#pragma once

#include "base/StopCheck.h"
#include "loop/LoopAnalysis.h"
#include "loop/TempoHint.h"

#include <juce_audio_basics/juce_audio_basics.h>

namespace dravo
{
/** Shorter loops are not listened to: they keep the analysis defaults. */
constexpr int minAnalysedSamples = 1024;

/** Listens to a loop's audio: tuning and key, then hits, then tempo. With full false only
    the hits are found and every other field keeps its default. A pure function of its
    inputs; it allocates its own buffers. Looks at stop between its steps (each some tens of
    milliseconds for a minute at 48 kHz); stopped, it gives what it has, which the caller drops. */
LoopAnalysis analyseLoop (const juce::AudioBuffer<float>& audio, double rate, double songBpm, bool full,
                          const TempoHint& hint, bool cut, const StopCheck& stop = {});

/** The hits alone (an arranged loop's rendering asks for these). */
LoopAnalysis analyseHits (const juce::AudioBuffer<float>& audio, double rate);

/** The channels summed with weight 1 / channel count; a buffer marked silent gives zeros. */
juce::AudioBuffer<float> mixToMono (const juce::AudioBuffer<float>& buffer);
} // namespace dravo
