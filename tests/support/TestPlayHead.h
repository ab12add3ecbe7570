#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace dravo::test
{
/** A host's play head: a tempo, a position that moves with the blocks while it plays, and
    whether it says anything at all. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};

        PositionInfo info;
        if (bpm > 0.0)
            info.setBpm (bpm);
        info.setPpqPosition (ppq);
        info.setIsPlaying (playing);
        return info;
    }

    /** Moves on by a block, as a playing host does. */
    void advance (int samples, double rate) { if (playing) ppq += samples * bpm / (60.0 * rate); }

    bool present = true, playing = true;
    double bpm = 128.0, ppq = 0.0;
};
} // namespace dravo::test
