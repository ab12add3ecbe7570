#pragma once

#include "loop/BandSplitter.h"
#include "loop/SoundMaskSource.h"

#include <optional>
#include <vector>

namespace dravo
{
/** Multiplicative updates the Sound split runs. */
constexpr int soundSplitIterations = 80;

/** A loop's magnitude spectrogram with its bins gathered into groups a quarter of a
    semitone (and at least one bin) wide, channels added up. */
struct SoundSpectrogram
{
    std::vector<int> binGroup;            // 1025 entries, rising
    std::vector<double> groupFrequency;   // where each group opens, at least 1 Hz
    std::vector<float> magnitudes;        // groups x frames, row-major by group
    int groups = 0, frames = 0;
};

/** The grouped spectrogram of the circular frames of audio (at least one sample); none when
    stop asked to give up. */
std::optional<SoundSpectrogram> soundSpectrogram (const juce::AudioBuffer<float>& audio, double sampleRate,
                                                  const SplitStop& stop = {});

/** Factorises the spectrogram into componentCount sounds (1 .. 16) with 80 Kullback-Leibler
    updates from start values drawn with the seed, and orders them by their mean log
    frequency, lowest first. The same spectrogram, count and seed always give the same
    result. None when stop asked to give up (it is asked before every update). */
std::optional<SoundMaskSource> findSounds (const SoundSpectrogram& spectrogram, int componentCount, int seed,
                                           const SplitStop& stop = {});

/** Splits audio into the sounds found in it (the count clamped to 1 .. 16), lowest first.
    A count of 1 or less, or audio shorter than one frame (2048 samples), gets the Freq split
    instead. Takes seconds on a long loop: any thread but the audio or message thread.
*/
BandSplitResult splitBySound (const juce::AudioBuffer<float>& audio, double sampleRate, int bandCount, int seed,
                              const SplitStop& stop = {});
} // namespace dravo
