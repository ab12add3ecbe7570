#pragma once

#include "core/DravoProcessor.h"

#include <cstdint>
#include <functional>
#include <utility>

/** The one way tests reach the processor's private state: what the audio thread or a restore
    would publish, set directly so a test can show a panel one exact state, a hook inside the
    arrangement job, the audio thread's pick-ups of the loops and key slices rendered at once.
    Message thread, with no block running unless a case says otherwise. */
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

    /** Replaces how the load and restore jobs read loop files (LoopJobs::setFileReader), to
        stall a read as a stalled network share does; set it while no job runs. */
    static void setLoopFileReader (DravoProcessor& p, dravo::LoopJobs::FileReader reader)
    {
        p.loopJobs.setFileReader (std::move (reader));
    }

    /** Replaces how restores decode their stored copies (LoopJobs::setCopyReader); set it
        while no job runs. */
    static void setLoopCopyReader (DravoProcessor& p, dravo::LoopJobs::CopyReader reader)
    {
        p.loopJobs.setCopyReader (std::move (reader));
    }

    /** Called at every look of a job's long step at its stop check (LoopJobs::setStepHook), to
        make a step as slow as a test needs; set it while no job runs. */
    static void setJobStepHook (DravoProcessor& p, dravo::LoopJobs::StepHook hook)
    {
        p.loopJobs.setStepHook (std::move (hook));
    }

    /** How preset files asked for with requestPresetFile from now on are opened
        (PresetReads::setOpener), to stall one as a network share does. */
    static void setPresetOpener (DravoProcessor& p, dravo::OffThreadFile::Opener opener)
    {
        p.presetReads.setOpener (std::move (opener));
    }

    /** How the presets folder is listed (PresetFolder::setSteps) and preset files are saved
        (PresetSaves::setWriter) from now on, to stall them as a network share does. */
    static void setPresetListingSteps (DravoProcessor& p, dravo::FolderListing::Steps steps)
    {
        p.userPresets.setSteps (std::move (steps));
    }

    static void setPresetWriter (DravoProcessor& p, dravo::OffThreadWrite::Writer writer)
    {
        p.presetSaves.setWriter (std::move (writer));
    }

    /** The most loads and restores that held audio at once so far. */
    static int peakLoadsHoldingAudio (const DravoProcessor& p) { return p.loopJobs.getPeakLoadsHoldingAudio(); }

    /** Counts the audio thread's pick-ups of the published loops (one try of their lock per
        block) and its drops of them: a block that took the loops published before it raised it. */
    static std::uint32_t audioLoopEpoch (DravoProcessor& p) { return p.loopJobs.exchange().getAudioEpoch(); }

    /** Renders the key slices of the arranged loop given by the mask (bit i: slice i) now, on
        this thread, as the keys renderer's thread would (an offline processor has none, and its
        keys wait for their slices for ever); no block may run meanwhile. */
    static void renderKeysNow (DravoProcessor& p, std::uint64_t slices)
    {
        const auto rendered = [&p, slices]
        {
            const auto render = p.getKeysRender();

            for (int i = 0; i < 64; ++i)
                if (((slices >> i) & 1u) != 0 && (render == nullptr || i >= render->size() || render->getSlice (i) == nullptr))
                    return false;

            return true;
        };

        p.keysRenderer.setSampleRateWithoutThread (p.getHostSampleRate());
        p.keysRenderer.setWantedSlices (slices);

        // One slice a step, the wanted ones first.
        while (! rendered() && p.keysRenderer.renderNext())
        {
        }
    }

    /** Runs on the pool thread inside each arrangement job, between its gather and its build;
        set it while no job runs. */
    static void setArrangementJobGathered (DravoProcessor& p, std::function<void()> hook)
    {
        p.onArrangementJobGathered = std::move (hook);
    }
};
