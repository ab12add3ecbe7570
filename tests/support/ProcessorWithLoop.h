#pragma once

#include "core/DravoProcessor.h"

namespace dravo::test
{
/** An offline processor for editor tests: no start-up thread and no timer, prepared at
    48 kHz with 512-sample blocks. installDrumLoop() builds a generated drum loop (kick,
    snare, hats and a pluck; tempo and beats given as if read from its tags), installs it and
    arranges it before returning, so its arranged loop and slices are there at once.

    Message thread. Nothing here is drawn or opened: the editor under test is given
    `processor`. */
struct ProcessorWithLoop
{
    ProcessorWithLoop();

    /** Installs a fresh drum loop and returns the source loop installed. */
    Loop::Ptr installDrumLoop (double bpm = 120.0, int beats = 8);

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    DravoProcessor processor { true };
};
} // namespace dravo::test
