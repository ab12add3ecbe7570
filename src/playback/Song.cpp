/*
 * Derives seconds and beats from the sample count, so the positions it reports agree.
 */
#include "playback/Song.h"

namespace dravo
{
juce::Optional<juce::AudioPlayHead::PositionInfo> Song::getPosition() const
{
    const auto seconds = (double) position / sampleRate;

    PositionInfo info;
    info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    info.setTimeInSamples (position);
    info.setTimeInSeconds (seconds);
    // At 120 BPM, 48000 samples are 1 s, hence 2 beats.
    info.setPpqPosition (tempo * seconds / 60.0);
    info.setBpm (tempo);
    info.setIsPlaying (playing);
    return info;
}
} // namespace dravo
