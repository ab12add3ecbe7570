#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace dravo
{
/** The play head an export drives its offline processor with: 4/4 at a fixed tempo and
    48 kHz, counting samples from 0. Only the export's own thread touches it.
*/
class Song : public juce::AudioPlayHead
{
public:
    static constexpr double sampleRate = 48000.0;

    void setTempo (double bpm) noexcept { tempo = bpm; }
    void setPosition (juce::int64 samples) noexcept { position = samples; }
    void setPlaying (bool shouldPlay) noexcept { playing = shouldPlay; }
    void advance (int numSamples) noexcept { position += numSamples; }

    double getTempo() const noexcept { return tempo; }
    juce::int64 getPositionInSamples() const noexcept { return position; }
    bool isPlaying() const noexcept { return playing; }

    juce::Optional<PositionInfo> getPosition() const override;

private:
    double tempo = 120.0;
    juce::int64 position = 0;
    bool playing = true;
};
} // namespace dravo
