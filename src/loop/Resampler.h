#pragma once

#include "base/StopCheck.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <vector>

namespace dravo
{
/** Kaiser-windowed sinc resampling (beta 8, 32 taps, 256 table points per zero crossing). */

constexpr int resampleKernelSize = 8193;
constexpr int resampleTaps = 32;
constexpr int resampleKernelPointsPerZero = 256;

/** Modified Bessel function of the first kind, order 0, as a fixed 29-term series: the
    resampling kernel keeps its own, exact-to-double form apart from the STFT window's. */
double resamplerBesselI0 (double z) noexcept;

/** The kernel table for a cutoff relative to the source rate (1 = the source's Nyquist). */
std::vector<float> makeResampleKernel (double cutoff);

/** Resamples one channel. step = source samples per output sample. In circular mode the
    source is treated as periodic; otherwise it is silent outside its samples.
*/
void resampleChannel (const float* source, int sourceCount, double step, bool circular,
                      float* destination, int outputCount, const std::vector<float>& kernel);

/** Output samples resampled between two looks at a stop check. */
constexpr int resampleChunk = 1 << 16;

/** Resamples every channel of a loop (circular). Equal rates, an empty buffer or unusable rates
    give a copy. Looks at stop before each chunk of output; stopped, it gives an empty buffer.
*/
juce::AudioBuffer<float> resampleBuffer (const juce::AudioBuffer<float>& buffer, double fromRate, double toRate,
                                         const StopCheck& stop = {});

/** A copy, made in chunks, looking at stop before each; stopped, an empty buffer. */
juce::AudioBuffer<float> copyBuffer (const juce::AudioBuffer<float>& buffer, const StopCheck& stop = {});

/** A two-channel copy: a mono buffer is doubled, channels past the second are dropped. Copies in
    chunks, looking at stop before each; stopped, it gives an empty buffer. */
juce::AudioBuffer<float> toStereo (const juce::AudioBuffer<float>& buffer, const StopCheck& stop = {});

/** The same, taking the buffer: one of two channels is given back as it is, without a copy. */
juce::AudioBuffer<float> toStereo (juce::AudioBuffer<float>&& buffer, const StopCheck& stop = {});
} // namespace dravo
