#include "core/DravoProcessor.h"
#include "core/FactoryPreset.h"
#include "base/NumberLists.h"
#include "core/ParameterLayout.h"
#include "loop/LoopFixtures.h"
#include "loop/StutterLists.h"
#include "support/GestureRecorder.h"
#include "support/InsideBlock.h"
#include "support/ProcessorStates.h"
#include "support/ProcessorWithLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

namespace
{
using dravo::ParamId;

bool isPresetParameter (ParamId id)
{
    return dravo::rowOf (id).presetSlot != dravo::noPreset;
}

/** Every parameter's normalised value, in parameter order. */
std::vector<float> normalisedValues (DravoProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back (parameter->getValue());
    return values;
}

/** Every parameter, the lens order and the slice texts moved off what any program sets. */
void moveEverythingOff (DravoProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (parameter->getDefaultValue() < 0.5f ? 0.83f : 0.17f);

    processor.moveLens (5, 0);
    processor.setSliceMarksText ("mm.r");
    processor.setSlicePitchText ("3,0,-5");
    processor.setSliceStutterText ("chopOff=0,100;loop=25;pos=;ramp=0,-40;fieldX=;fieldY=");
    processor.setSliceOrder ("1,0,2");
}

/** What a program sets a preset parameter to, normalised: its override or its default. */
float expectedNormalised (DravoProcessor& processor, const dravo::FactoryPreset& preset, ParamId id)
{
    auto& parameter = dravo::parameterOf (processor, id);
    const auto value = preset.parameterValues()[(size_t) dravo::rowOf (id).presetSlot];

    if (! value.has_value())
        return parameter.getDefaultValue();

    const auto& range = parameter.getNormalisableRange();
    return range.convertTo0to1 (range.snapToLegalValue (*value));
}

/** The host as the processor tells it of a new program. A host may answer such a call on the
    spot, and may need a lock its other threads hold while they call the plug-in: so on every
    call another thread saves the plug-in's state, and the call waits for it (a bounded wait,
    counted as stuck when the plug-in held its state's lock while telling the host). */
struct HostDisplayListener : juce::AudioProcessorListener
{
    ~HostDisplayListener()
    {
        for (auto& thread : savers)
            thread.join();
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
    void audioProcessorChanged (juce::AudioProcessor* processor, const ChangeDetails& details) override
    {
        programChanges += details.programChanged ? 1 : 0;

        auto saved = std::make_shared<juce::WaitableEvent>();
        savers.emplace_back ([processor, saved]
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            saved->signal();
        });

        stuck += saved->wait (20000) ? 0 : 1;
    }

    int programChanges = 0, stuck = 0;
    std::vector<std::thread> savers;
};

//==============================================================================
TEST (Programs, CountNamesAndIndicesOutOfRange)
{
    DravoProcessor processor { true };
    EXPECT_EQ (processor.getNumPrograms(), 67);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getProgramName (0), "Init");
    EXPECT_EQ (processor.getProgramName (31), "Mirror");
    EXPECT_EQ (processor.getProgramName (66), "Slow Bloom");

    processor.setCurrentProgram (12);
    moveEverythingOff (processor);
    const auto values = normalisedValues (processor);
    const auto slices = processor.getSliceState();
    const auto counter = processor.getPresetChangeCount();

    for (auto index : { 67, -1, std::numeric_limits<int>::min(), std::numeric_limits<int>::max() })
    {
        SCOPED_TRACE (index);
        EXPECT_EQ (processor.getProgramName (index), "");

        processor.setCurrentProgram (index);
        processor.applyProgramFromEditor (index);

        EXPECT_EQ (processor.getCurrentProgram(), 12);
        EXPECT_EQ (normalisedValues (processor), values);
        EXPECT_EQ (processor.getSliceState(), slices);
        EXPECT_EQ (processor.getPresetChangeCount(), counter);
        EXPECT_EQ (processor.getPresetName(), "Rolling");
    }
}

// Each program in turn over a processor moved off every default: its overrides, defaults for
// the other preset parameters, its slice texts, the default lens order, and nothing else.
TEST (Programs, EveryProgramSetsItsValuesDefaultsAndSliceStateAndNothingElse)
{
    DravoProcessor processor { true };
    const auto& table = dravo::getFactoryPresets();

    for (int index = 0; index < (int) table.size(); ++index)
    {
        const auto& preset = table[(size_t) index];
        SCOPED_TRACE (preset.name);

        moveEverythingOff (processor);
        const auto before = normalisedValues (processor);
        const auto counter = processor.getPresetChangeCount();
        ASSERT_TRUE (processor.isPresetModified());

        processor.setCurrentProgram (index);

        for (int i = 0; i < dravo::numParameters; ++i)
        {
            const auto id = (ParamId) i;
            const auto now = dravo::parameterOf (processor, id).getValue();

            if (isPresetParameter (id))
                EXPECT_NEAR (now, expectedNormalised (processor, preset, id), 1.0e-6f) << dravo::rowOf (id).id;
            else
                EXPECT_EQ (now, before[(size_t) i]) << dravo::rowOf (id).id;
        }

        // Without a loop, a scramble makes no order; the texts are the program's (the stutter
        // text as the slice edits write its six lists).
        const auto s = processor.getSliceState();
        EXPECT_EQ (s.marks, preset.slices.marks);
        EXPECT_EQ (s.pitch, preset.slices.pitch);
        EXPECT_EQ (s.level, preset.slices.level);
        EXPECT_EQ (s.stutter, dravo::StutterLists::parse (preset.slices.stutter).format());
        EXPECT_EQ (s.order, dravo::normaliseOrderText (preset.slices.order));
        EXPECT_EQ (s.scramble, preset.slices.scramble);
        EXPECT_EQ (s.seed, preset.slices.seed);

        EXPECT_EQ (processor.getPackedLensOrder(), dravo::defaultPackedLensOrder);
        EXPECT_EQ (processor.getCurrentProgram(), index);
        EXPECT_EQ (processor.getPresetName(), preset.name);
        EXPECT_EQ (processor.getPresetFile(), "");
        EXPECT_EQ (processor.getPresetChangeCount(), counter + 1);
        EXPECT_FALSE (processor.isPresetModified());
    }
}

TEST (Programs, EachPresetParameterMovesInAGestureOfItsOwnAndTheHostHearsOnlyEditorChoices)
{
    DravoProcessor processor { true };
    moveEverythingOff (processor);

    HostDisplayListener host;
    processor.addListener (&host);

    {
        dravo::test::GestureRecorder gestures (processor);
        processor.setCurrentProgram (31);

        EXPECT_EQ (gestures.problems(), "");
        for (int i = 0; i < dravo::numParameters; ++i)
        {
            const auto* id = dravo::rowOf ((ParamId) i).id;
            EXPECT_EQ (gestures.gestures (id), isPresetParameter ((ParamId) i) ? 1 : 0) << id;
            EXPECT_EQ (gestures.changesOutsideGestures (id), 0) << id;
        }
    }

    // The host's own program change is not reported back to it; the editor's is.
    EXPECT_EQ (host.programChanges, 0);
    processor.applyProgramFromEditor (32);
    EXPECT_EQ (host.programChanges, 1);
    EXPECT_EQ (processor.getCurrentProgram(), 32);
    processor.resetToInit();
    EXPECT_EQ (host.programChanges, 2);
    EXPECT_EQ (host.stuck, 0) << "the host was told while the plug-in held its state's lock";

    processor.removeListener (&host);
}

// A host chooses programs from a thread of its own while the plug-in runs its messages on
// another, and goes on with a restore or parameter changes at once: the program has taken
// effect when the call returns.
TEST (Programs, AProgramChosenOnAnyThreadHasTakenEffectWhenTheCallReturns)
{
    DravoProcessor processor { true };
    std::thread ([&] { processor.setCurrentProgram (36); }).join();

    EXPECT_EQ (processor.getCurrentProgram(), 36);
    EXPECT_EQ (processor.getPresetName(), "Inside Out");
    EXPECT_EQ (processor.getParameterValue ("direction"), dravo::choiceValue (dravo::Direction::random));
    EXPECT_EQ (processor.getSliceEdits().getRandomSeed(), 7);
    EXPECT_EQ (processor.getPresetChangeCount(), 1);

    // Nothing is left for the timer.
    processor.timerCallback();
    EXPECT_EQ (processor.getPresetChangeCount(), 1);
}

// Chosen from inside a block (a host automating the program), a program only waits in its slot,
// with no lock or allocation there, for the next timer tick; the last choice is applied, once.
// A restore, a preset file or a program chosen in the editor comes first and cancels it; a
// saved state taken meanwhile holds it.
TEST (Programs, AProgramChosenInsideABlockWaitsForTheTickUnlessSomethingComesFirst)
{
    dravo::test::TempFolder temp;
    const auto presetFile = temp.file ("Backwards.karvelepreset");
    ASSERT_TRUE (presetFile.replaceWithText ("<DravoPreset name=\"Backwards\" version=\"4\">"
                                             "<Param id=\"direction\" value=\"1\"/></DravoPreset>"));

    struct Case
    {
        const char* what;
        std::function<void (DravoProcessor&, const juce::MemoryBlock& initState)> between;
        const char* presetName;
        dravo::Direction direction;
        int tickApplies;
    };

    const std::vector<Case> cases {
        { "nothing", [] (DravoProcessor&, const juce::MemoryBlock&) {}, "Inside Out", dravo::Direction::random, 1 },
        { "a restore", [] (DravoProcessor& p, const juce::MemoryBlock& init) { dravo::test::restore (p, init); },
          "Init", dravo::Direction::forward, 0 },
        { "a preset file", [&] (DravoProcessor& p, const juce::MemoryBlock&) { EXPECT_TRUE (p.loadPresetFile (presetFile)); },
          "Backwards", dravo::Direction::reverse, 0 },
        { "a program in the editor", [] (DravoProcessor& p, const juce::MemoryBlock&) { p.applyProgramFromEditor (31); },
          "Mirror", dravo::Direction::reverse, 0 },
        { "a saved state taken", [] (DravoProcessor& p, const juce::MemoryBlock&)
          {
              dravo::test::stateOf (p);
              EXPECT_EQ (p.getPresetName(), "Inside Out");
          },
          "Inside Out", dravo::Direction::random, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DravoProcessor processor { true };
        processor.prepareToPlay (48000.0, 512);
        const auto init = dravo::test::stateOf (processor);

        dravo::test::callInsideBlock (processor, [&] { processor.setCurrentProgram (3); processor.setCurrentProgram (36); });
        EXPECT_EQ (processor.getCurrentProgram(), 36);
        EXPECT_EQ (processor.getPresetName(), "Init");

        c.between (processor, init);
        const auto counter = processor.getPresetChangeCount();
        processor.timerCallback();

        EXPECT_EQ (processor.getPresetName(), c.presetName);
        EXPECT_EQ (processor.getParameterValue ("direction"), dravo::choiceValue (c.direction));
        EXPECT_EQ (processor.getPresetChangeCount(), counter + c.tickApplies);
    }
}

// A host may restore a state right after choosing a program inside a block, while the plug-in's
// message thread runs its timer: the waiting program is never applied over the restored state.
TEST (Programs, AWaitingProgramNeverLandsOverARestore)
{
    DravoProcessor processor { true };
    processor.prepareToPlay (48000.0, 512);
    moveEverythingOff (processor);
    const auto restored = dravo::test::stateOf (processor);
    dravo::test::restore (processor, restored);   // values as a state holds them, snapped to their steps
    const auto expected = normalisedValues (processor);

    std::atomic<bool> done { false };
    int mismatches = 0;
    constexpr int rounds = 300;

    std::thread host ([&]
    {
        for (int round = 0; round < rounds; ++round)
        {
            dravo::test::callInsideBlock (processor, [&] { processor.setCurrentProgram (1 + round % 66); });
            dravo::test::restore (processor, restored);
            mismatches += normalisedValues (processor) == expected ? 0 : 1;
        }

        done = true;
    });

    // The message thread's timer, as often as it can.
    while (! done.load())
        processor.timerCallback();

    host.join();
    EXPECT_EQ (mismatches, 0) << "of " << rounds << " rounds";
}

TEST (Programs, RollingThenInitLeavesNoSlicingOrEditBehind)
{
    DravoProcessor processor { true };
    processor.setCurrentProgram (12);
    ASSERT_EQ (processor.getParameterValue ("slices"), dravo::choiceValue (dravo::Slices::thirtyTwo));
    ASSERT_TRUE (processor.getSliceStutters (1));
    ASSERT_FALSE (processor.getSliceStutters (0));

    processor.setCurrentProgram (0);
    EXPECT_EQ (processor.getParameterValue ("slices"), dravo::choiceValue (dravo::Slices::eight));
    EXPECT_EQ (processor.getParameterValue ("stutterRamp"), 0.0f);
    EXPECT_TRUE (processor.getSliceStutters (0));
    EXPECT_TRUE (processor.getSliceEdits().getStored().lists.isEmpty());
    EXPECT_EQ (processor.getPresetName(), "Init");
}

TEST (Programs, TheSameProgramTwiceGivesTheSameStateAndCountsTwice)
{
    DravoProcessor processor { true };
    moveEverythingOff (processor);
    const auto counter = processor.getPresetChangeCount();

    processor.setCurrentProgram (26);
    const auto values = normalisedValues (processor);
    const auto slices = processor.getSliceState();
    const auto snapshot = processor.getPresetValues();

    processor.setCurrentProgram (26);
    EXPECT_EQ (normalisedValues (processor), values);
    EXPECT_EQ (processor.getSliceState(), slices);
    EXPECT_EQ (processor.getPresetValues(), snapshot);
    EXPECT_EQ (processor.getPresetChangeCount(), counter + 2);
}

// The program's slicing and direction are recorded with its slice state, so the next
// slices-choice check neither clears its edits nor draws a new seed.
TEST (Programs, TheNextSlicesChoiceCheckKeepsTheProgramsEditsAndSeed)
{
    DravoProcessor processor { true };
    processor.setCurrentProgram (36);   // Inside Out: Random, seed 7, three reversed slices
    processor.applySlicesChoice();

    EXPECT_EQ (processor.getSliceEdits().getRandomSeed(), 7);
    EXPECT_EQ (processor.getSliceMarksText(), "r.r..r");

    processor.setCurrentProgram (8);    // Machine: 16 slices, with per-slice loops
    processor.applySlicesChoice();
    EXPECT_EQ (processor.getSliceLoop (3), 0.125f);
}

TEST (Programs, RemixScramblesTheLoadedLoopsSixteenSlices)
{
    dravo::test::ProcessorWithLoop withLoop;
    auto& processor = withLoop.processor;
    withLoop.installDrumLoop();

    processor.setCurrentProgram (50);
    const auto order = dravo::parseNumbers (processor.getSliceOrderText());
    EXPECT_EQ (order.size(), 16u);
    EXPECT_EQ (processor.getScramble(), 0.45f);
    EXPECT_FALSE (processor.isPresetModified());

    processor.setCurrentProgram (49);   // Reshuffle: an order of its own, no scramble
    EXPECT_EQ (processor.getSliceOrderText(), "0,2,1,3,4,6,5,7");
    EXPECT_EQ (processor.getScramble(), 0.0f);
}

TEST (Programs, APadlockedParameterIsSetAnywayAndThePadlocksStay)
{
    DravoProcessor processor { true };
    moveEverythingOff (processor);
    processor.setLocked ("direction", true);
    processor.setLocked ("stretch", true);

    processor.setCurrentProgram (31);   // Mirror: Reverse, everything else at its default

    EXPECT_EQ (processor.getParameterValue ("direction"), dravo::choiceValue (dravo::Direction::reverse));
    EXPECT_EQ (processor.getParameterValue ("stretch"), dravo::rowOf (ParamId::stretch).defaultValue);
    EXPECT_EQ (processor.getPadlocks().getIds(), juce::StringArray ({ "direction", "stretch" }));
}

TEST (Programs, ResetToInitClearsCropFlagsCutsEditsAndScan)
{
    dravo::test::ProcessorWithLoop withLoop;
    auto& processor = withLoop.processor;
    withLoop.installDrumLoop();

    processor.setCurrentProgram (10);
    processor.setHandCuts ({ 0.2, 0.5, 0.7 });
    processor.setCrop (0.1, 0.8, false);
    processor.setFlags (0.2, 0.6);
    processor.setSliceMarksText ("rm");
    processor.setScramble (0.6f);
    processor.setScanPosition (3.5);
    processor.getSliceEdits().setBandsSeed (41);
    processor.moveLens (2, 5);
    processor.setLocked ("stretch", true);
    processor.setLocked ("heatAmt", true);
    ASSERT_EQ (processor.getParameterValue ("slices"), dravo::choiceValue (dravo::Slices::byHand));

    processor.resetToInit();

    EXPECT_EQ (processor.getParameterValue ("slices"), dravo::choiceValue (dravo::Slices::eight));
    EXPECT_EQ (processor.getScanPosition(), 0.0);
    EXPECT_EQ (processor.getCrop(), std::make_pair (0.0, 1.0));
    EXPECT_EQ (processor.getFlags(), std::make_pair (0.0, 1.0));
    EXPECT_TRUE (processor.getHandCuts().empty());
    EXPECT_EQ (processor.getScramble(), 0.0f);
    EXPECT_TRUE (processor.getPadlocks().getIds().isEmpty());

    const auto stored = processor.getSliceEdits().getStored();
    EXPECT_TRUE (stored.marks.isEmpty() && stored.order.isEmpty() && stored.pitch.isEmpty() && stored.level.isEmpty());
    EXPECT_TRUE (stored.lists.isEmpty());
    EXPECT_EQ (stored.bandsSeed, 41);

    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getPresetName(), "Init");
    EXPECT_EQ (processor.getPackedLensOrder(), dravo::defaultPackedLensOrder);
    EXPECT_FALSE (processor.isPresetModified());
}
} // namespace
