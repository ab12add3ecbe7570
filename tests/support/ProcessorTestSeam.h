#pragma once

#include "core/DravoProcessor.h"

#include <functional>
#include <utility>

/** The one way tests reach the processor's private state: what the audio thread or a restore
    would publish, set directly so a test can show a panel one exact state, and a hook inside
    the arrangement job. Message thread, with no block running unless a case says otherwise. */
struct DravoProcessor::TestSeam
{
    /** As the audio thread publishes it at the end of a block. */
    static void setCurrentBeat (DravoProcessor& p, double beat) { p.currentBeat.store (beat); }

    /** Stored as it is, without the wrap into the loop's beats. */
    static void setScanPosition (DravoProcessor& p, double beats) { p.scanPosition.store (beats); }

    /** Six 4-bit lens indices, stored as they are: a packed word a restore might bring. */
    static void setPackedLensOrder (DravoProcessor& p, std::uint32_t packed) { p.lensOrder.store (packed); }

    /** Replaces the padlocks as they are, unknown ids and all. */
    static void setLockedIds (DravoProcessor& p, const juce::StringArray& ids) { p.locks.setIds (ids); }

    /** Counts the audio thread's pick-ups of the published loops (one try of their lock per
        block) and its drops of them: a block that took the loops published before it raised it. */
    static std::uint32_t audioLoopEpoch (DravoProcessor& p) { return p.loopJobs.exchange().getAudioEpoch(); }

    /** Runs on the pool thread inside each arrangement job, between its gather and its build;
        set it while no job runs. */
    static void setArrangementJobGathered (DravoProcessor& p, std::function<void()> hook)
    {
        p.onArrangementJobGathered = std::move (hook);
    }
};
