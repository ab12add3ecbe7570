#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>

namespace dravo::test
{
/** A host's play head: a tempo, a position that moves with the blocks while it plays, and
    whether it says anything at all. Like many hosts it may report its position rounded down
    to whole ticks of its tempo map (ticksPerBeat, 0 for the exact position), while the song
    itself runs on exactly. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! present)
            return {};

        PositionInfo info;
        if (bpm > 0.0)
            info.setBpm (bpm);
        info.setPpqPosition (reportedPpq());
        info.setIsPlaying (playing);
        return info;
    }

    /** The position as the host reports it. */
    double reportedPpq() const { return ticksPerBeat > 0.0 ? std::floor (ppq * ticksPerBeat) / ticksPerBeat : ppq; }

    /** Moves on by a block, as a playing host does. */
    void advance (int samples, double rate) { if (playing) ppq += samples * bpm / (60.0 * rate); }

    bool present = true, playing = true;
    double bpm = 128.0, ppq = 0.0;
    double ticksPerBeat = 0.0;
};
} // namespace dravo::test
