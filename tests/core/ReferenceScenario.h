#pragma once

#include "core/DravoProcessor.h"
#include "loop/AnalysisFixtures.h"
#include "loop/LoopLoader.h"
#include "support/BitIdentical.h"
#include "support/ProcessorTestSeam.h"
#include "support/StreamKeys.h"
#include "support/TestPlayHead.h"
#include "support/WaitUntil.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dravo::test
{
/** A fixed render that touches every stage of the main path: a generated drum loop with
    slice edits, stretch 1.5, a shift, a moved lens, Bloom, the cuts, all six lenses with
    motion and the field, keys in Slices mode and a stretch of BYPASS compare. Its output
    is pinned bit for bit, so a change that only moves code can be shown to change nothing.
*/
struct ReferenceScenario
{
    static constexpr double rate = 48000.0;
    static constexpr int seconds = 20;
    static constexpr int totalSamples = (int) rate * seconds;
    static constexpr int compareOnAt = 12 * (int) rate, compareOffAt = 16 * (int) rate;

    /** Eight beats at 120 BPM, analysed the way a loaded file is. */
    static Loop::Ptr makeLoop (double loopRate = rate)
    {
        const auto audio = drumLoop (120.0, 8, loopRate);
        return buildLoop (audio, loopRate, loopRate, 120.0, "scenario", {}, false);
    }

    /** The stretch parameter's value for a factor (inverse of the stretch curve). */
    static float stretchValue (double factor)
    {
        return (float) (0.95 * std::log (factor / 0.2) / std::log (100.0));
    }

    /** Parameter values of the scenario, in plain units. */
    static std::vector<std::pair<const char*, float>> parameterValues()
    {
        return {
            { "stretch", stretchValue (1.5) }, { "shift", 3.4f }, { "grain", 60.0f }, { "spray", 0.2f },
            { "punch", 0.3f }, { "resync", 2.0f }, { "slices", 2.0f }, { "midiMode", 1.0f }, { "tune", 0.5f },
            { "bloomAmt", 0.6f }, { "lowCut", 200.0f }, { "highCut", 8000.0f }, { "mix", 0.8f }, { "output", 3.0f },
            { "heatAmt", 0.5f }, { "liftAmt", 0.5f }, { "irisAmt", 0.5f }, { "flickerAmt", 0.5f },
            { "trailsAmt", 0.5f }, { "hazeAmt", 0.5f }, { "bloomMoShape", 1.0f }, { "bloomMoDepth", 0.5f },
            { "heatMoShape", 3.0f }, { "heatMoDepth", 0.7f }, { "irisMoShape", 9.0f }, { "irisMoDepth", 0.4f },
            { "fieldRate", 2.0f }, { "fieldSize", 0.6f }, { "fieldDepth", 0.8f },
            { "envAttack", 5.0f }, { "envRelease", 80.0f },
        };
    }

    /** Sets up a prepared processor: the loop (made at the processor's rate), the
        parameters, the slice edits and the lens order, arranged at once. */
    static void setUp (DravoProcessor& processor, double loopRate = rate)
    {
        for (const auto& [id, value] : parameterValues())
            processor.setParameterById (id, value);

        processor.installLoop (makeLoop (loopRate), true);
        processor.waitForJobs (dravo::test::hangGuardMs);

        {
            const juce::ScopedLock sl (processor.getSettingsLock());
            processor.setSliceOrder ("7,2,1,4,3,6,5,0");
            processor.setSliceMarksText (".r..m..r");
            processor.setSlicePitch (2, 5);
            processor.setSliceLevel (4, -6.0f);
        }

        processor.waitForJobs (dravo::test::hangGuardMs);
        processor.arrangeNow();
        processor.moveLens (5, 0);
        processor.moveLens (1, 4);
        processor.setPreviewPlaying (true);
    }

    /** A key held for 0.75 s every two seconds, from half a second in. */
    static void addKeys (juce::MidiBuffer& midi, int done, int n)
    {
        addStreamKeys (midi, done, n, 24000, 96000, 60000, 96000);
    }

    /** Renders the first `total` samples of the scenario through a processor in host blocks
        of blockSize; left then right. */
    static std::vector<float> render (int blockSize, int total = totalSamples)
    {
        DravoProcessor processor (true);
        processor.prepareToPlay (rate, blockSize);
        setUp (processor);

        return play (processor, blockSize, total, [&processor] (int done, int n, juce::MidiBuffer& midi)
        {
            if (done <= compareOnAt && compareOnAt < done + n)
                processor.setBypassCompare (true);
            if (done <= compareOffAt && compareOffAt < done + n)
                processor.setBypassCompare (false);

            addKeys (midi, done, n);
        });
    }

    //==============================================================================
    // The frozen scenario: the same set-up, in the stretch's slow mode after half a second and
    // frozen after one and a half, with a key held throughout on its slice rendered before it
    // starts, so that it sustains through a freeze voice of its own. With the whole scenario's
    // first four seconds it reaches every function compiled twice; the freeze voices only here.
    static constexpr int frozenSamples = 3 * (int) rate;
    static constexpr int slowAt = (int) rate / 2, freezeAt = 3 * (int) rate / 2;

    static std::vector<float> renderFrozen (int blockSize, int total = frozenSamples)
    {
        DravoProcessor processor (true);
        processor.prepareToPlay (rate, blockSize);
        setUp (processor);
        DravoProcessor::TestSeam::renderKeysNow (processor, 1);   // middle C's

        return play (processor, blockSize, total, [&processor, total] (int done, int n, juce::MidiBuffer& midi)
        {
            if (done <= slowAt && slowAt < done + n)
                processor.setParameterById ("stretch", stretchValue (5.0));
            if (done <= freezeAt && freezeAt < done + n)
                processor.setParameterById ("stretch", 1.0f);

            addStreamKeys (midi, done, n, 2400, total, total - 4800, total);
        });
    }

    /** Plays a set-up processor for `total` samples in host blocks of blockSize, with the play
        head at 124 BPM; before each block, beforeBlock (done, n, midi) changes what it will and
        adds the block's keys. Left then right. */
    template <typename BeforeBlock>
    static std::vector<float> play (DravoProcessor& processor, int blockSize, int total, BeforeBlock&& beforeBlock)
    {
        TestPlayHead head;
        head.bpm = 124.0;
        processor.setPlayHead (&head);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        std::vector<float> out ((size_t) total * 2);

        for (int done = 0; done < total; done += blockSize)
        {
            const auto n = std::min (blockSize, total - done);
            juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
            view.clear();
            midi.clear();
            beforeBlock (done, n, midi);
            processor.processBlock (view, midi);
            head.advance (n, rate);

            std::copy (view.getReadPointer (0), view.getReadPointer (0) + n, out.begin() + done);
            std::copy (view.getReadPointer (1), view.getReadPointer (1) + n, out.begin() + total + done);
        }

        processor.setPlayHead (nullptr);
        return out;
    }

    /** FNV-1a over the samples' bits. */
    static std::uint64_t hash (const std::vector<float>& samples)
    {
        return sampleBitsHash (samples);
    }
};
} // namespace dravo::test
