#pragma once

#include "base/FileNames.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_core/juce_core.h>

#include <vector>

/** The last steps of an export: the file's name (its pieces cleaned by safeFileName), limiting
    and fading the rendered audio, the overview the export panel draws and the WAV file.
    Pure functions, any thread. */
namespace dravo
{
constexpr int exportOverviewColumns = 192;
constexpr float exportPeakCeiling = 0.96605088f;  // -0.3 dBFS
constexpr int exportFadeSamples = 144;

/** "<name>.wav" in the folder, or the first of "<name>2.wav", "<name>3.wav", ... that does
    not exist yet. The name is always a single entry of the folder, whatever it starts with. */
juce::File freeExportFile (const juce::File& folder, const juce::String& name);

/** Scales both channels down so that the peak is the ceiling (never up), then ramps the
    first and last min(144, numSamples / 2) samples in from and out to silence. */
void finishExportAudio (juce::AudioBuffer<float>& audio, int numSamples);

/** Per column the smallest (at most 0) and largest (at least 0) value of the channels'
    mean: 2 x 192 values, lowest first. Empty for no samples. */
std::vector<float> makeExportOverview (const juce::AudioBuffer<float>& audio, int numSamples);

/** Writes the samples as a 24-bit stereo 48 kHz WAV, replacing the file. On failure the
    partly written file is removed and false returned. */
bool writeExportWav (const juce::File& file, const juce::AudioBuffer<float>& audio, int numSamples);
} // namespace dravo
