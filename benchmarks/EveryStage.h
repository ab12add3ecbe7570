#pragma once

#include "core/ReferenceScenario.h"
#include "loop/NoteSlices.h"
#include "support/TestPlayHead.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <array>
#include <memory>
#include <utility>
#include <vector>

namespace dravo::bench
{
/** A stage the every-stage processor can run without, one at a time. */
enum class Stage
{
    none,
    stretch,
    tuner,
    bloom,
    lenses,
    motionAndField,
    cuts,
    stutter,
    punch,
    bands,
    keys,
    count
};

inline const char* stageName (Stage stage)
{
    static constexpr std::array<const char*, (size_t) Stage::count> names {
        "none", "stretch", "tuner", "bloom", "lenses", "motion+field", "cuts", "stutter", "punch", "bands", "keys",
    };
    return names[(size_t) stage];
}

/** A live processor with every stage on: the reference scenario (stretch 1.5, shift, grain,
    spray, punch, resync, slice edits, the tuner, Bloom with motion, the cuts, all six lenses
    with motion and the field, a moved lens order, keys in Slices mode), with stutter (POST
    replay included) and four frequency bands besides, played by PLAY under a play head at
    124 BPM, and eight keys held long enough that every one sustains through its freeze voice.

    Built and warmed up in the constructor (seconds: the band split, the keys renderer's
    slices); then processBlock renders the next host block. One stage can be left out.
*/
class EveryStage
{
public:
    static constexpr double tempo = 124.0;
    static constexpr int firstKey = 60, numKeys = 8;

    EveryStage (double sampleRate, int blockSize, Stage off = Stage::none)
        : rate (sampleRate), processor (std::make_unique<DravoProcessor> (false)), buffer (2, blockSize)
    {
        processor->prepareToPlay (rate, blockSize);
        head.bpm = tempo;
        processor->setPlayHead (&head);
        test::ReferenceScenario::setUp (*processor, rate);

        for (const auto& [id, value] : stageValues (off))
            processor->setParameterById (id, value);

        processor->waitForJobs (60000);
        processor->arrangeNow();
        processor->waitForJobs (60000);

        // The keys renderer works from what the blocks publish (the host's tempo among it):
        // blocks run until it has rendered the slices of the held keys.
        ready = renderKeys (off == Stage::keys ? 0 : numKeys);

        if (off != Stage::keys)
        {
            for (int k = 0; k < numKeys; ++k)
                midi.addEvent (juce::MidiMessage::noteOn (1, firstKey + k, 0.8f), 0);
        }

        // Every held key reaches the end of its slice and sustains; the start has landed.
        for (int done = 0; done < longestKeySlice + (int) (1.5 * rate); done += blockSize)
            processBlock();

        ready = ready && processor->isSounding();
    }

    ~EveryStage()
    {
        processor->setPlayHead (nullptr);
    }

    /** Renders the next host block. */
    void processBlock()
    {
        buffer.clear();
        processor->processBlock (buffer, midi);
        midi.clear();
        head.advance (buffer.getNumSamples(), rate);
    }

    /** Blocks of one second of audio (rounded up to whole blocks). */
    int blocksPerSecond() const { return (int) std::ceil (rate / buffer.getNumSamples()); }

    /** The slices of the held keys were rendered and the loop plays. */
    bool isReady() const noexcept { return ready; }

    const float* output (int channel) const { return buffer.getReadPointer (channel); }
    DravoProcessor& getProcessor() { return *processor; }

private:
    /** What the every-stage run sets beyond the reference scenario, then what leaves a stage out. */
    static std::vector<std::pair<const char*, float>> stageValues (Stage off)
    {
        std::vector<std::pair<const char*, float>> values {
            { "stutterLoop", 0.5f }, { "stutterPos", 0.25f }, { "stutterRamp", 0.3f }, { "stutterPost", 1.0f },
            { "bandsOn", 1.0f }, { "band2Level", 0.6f }, { "band3Shift", 0.4f }, { "fieldTurn", 0.2f },
        };

        const auto add = [&values] (std::initializer_list<std::pair<const char*, float>> more)
        {
            values.insert (values.end(), more.begin(), more.end());
        };

        switch (off)
        {
            case Stage::stretch:        add ({ { "stretch", test::ReferenceScenario::stretchValue (1.0) } }); break;
            case Stage::tuner:          add ({ { "tune", 0.0f } }); break;
            case Stage::bloom:          add ({ { "bloomAmt", 0.0f } }); break;
            case Stage::lenses:         add ({ { "heatAmt", 0.0f }, { "liftAmt", 0.0f }, { "irisAmt", 0.0f },
                                               { "flickerAmt", 0.0f }, { "trailsAmt", 0.0f }, { "hazeAmt", 0.0f } }); break;
            case Stage::motionAndField: add ({ { "bloomMoShape", 0.0f }, { "heatMoShape", 0.0f }, { "irisMoShape", 0.0f },
                                               { "fieldRate", 0.0f }, { "fieldDepth", 0.0f } }); break;
            case Stage::cuts:           add ({ { "lowCut", 20.0f }, { "highCut", 20000.0f } }); break;
            case Stage::stutter:        add ({ { "stutterLoop", 0.0f }, { "stutterRamp", 0.0f } }); break;
            case Stage::punch:          add ({ { "punch", 0.0f } }); break;
            case Stage::bands:          add ({ { "bandsOn", 0.0f } }); break;
            case Stage::none:
            case Stage::keys:
            case Stage::count:          break;
        }

        return values;
    }

    /** Plays blocks until the keys renderer has published a set for the arranged loop with
        the slices of the first `keys` keys (letting it work between them); false when that
        takes longer than a generous deadline. Notes the longest of those slices. */
    bool renderKeys (int keys)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + 120000u;

        for (;;)
        {
            processBlock();

            const auto arranged = processor->getArrangedLoop();
            const auto render = processor->getKeysRender();
            bool complete = arranged != nullptr && render != nullptr && render->isCutOf (*arranged);
            longestKeySlice = 0;

            for (int k = 0; complete && k < keys; ++k)
                if (const auto slice = playableSlice (*arranged, firstKey + k); slice >= 0)
                {
                    const auto* entry = render->getSlice (slice);
                    complete = entry != nullptr;
                    longestKeySlice = complete ? std::max (longestKeySlice, entry->length) : 0;
                }

            if (complete)
                return true;

            if (juce::Time::getMillisecondCounter() > deadline)
                return false;

            juce::Thread::sleep (2);
        }
    }

    double rate;
    std::unique_ptr<DravoProcessor> processor;
    test::TestPlayHead head;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    int longestKeySlice = 0;
    bool ready = false;
};
} // namespace dravo::bench
