#pragma once

#include "loop/BandSplitter.h"

#include <vector>

namespace dravo
{
/** The Freq split's lowest and highest crossover. */
constexpr double lowestCrossoverHz = 120.0;
constexpr double highestCrossoverHz = 8000.0;

/** The bandCount - 1 crossovers in Hz, evenly spaced in log frequency from 120 Hz to 8 kHz;
    two bands meet at their geometric mean, about 979.8 Hz. */
std::vector<double> crossoverFrequencies (int bandCount);

/** How much of a frequency lies above a crossover: 0 below, 1 above, a raised cosine over
    the third of an octave centred on it. */
double crossoverWeight (double frequency, double edge) noexcept;

/** The Freq split's mask matrix (1025 x bandCount, entry [k bandCount + b]): each bin's
    gains, summing to 1. */
std::vector<float> crossoverMasks (int bandCount, double sampleRate);

/** Splits audio into frequency bands (the count clamped to 1 .. 16), lowest first; one band
    is a plain copy. Any thread but the audio thread. */
BandSplitResult splitByFrequency (const juce::AudioBuffer<float>& audio, double sampleRate, int bandCount,
                                  const SplitStop& stop = {});
} // namespace dravo
