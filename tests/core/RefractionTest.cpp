#include "core/DravoProcessor.h"
#include "core/ParameterLayout.h"
#include "core/RefractLensGroup.h"
#include "core/Refraction.h"
#include "support/GestureRecorder.h"
#include "support/ProcessorTestSeam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

namespace
{
using dravo::ParamId;
using dravo::Refraction;
using dravo::test::GestureRecorder;

const char* idOf (ParamId p) { return dravo::rowOf (p).id; }

const auto& lensGroups = dravo::refractLensGroups();

/** Everything REFRACT may write: playback, stutter, direction and the seven lens groups. */
std::set<ParamId> refractedParameters()
{
    std::set<ParamId> params { ParamId::stretch, ParamId::grain, ParamId::spray, ParamId::direction,
                               ParamId::stutterLoop, ParamId::stutterPos, ParamId::stutterRamp };

    for (const auto& group : lensGroups)
    {
        params.insert (group.amount);
        params.insert (group.companions.begin(), group.companions.end());
    }

    return params;
}

const std::set<ParamId> refracted = refractedParameters();

/** Seeds spread over the generator's 48 bits: neighbouring small seeds start out alike. */
std::vector<juce::int64> seedTable()
{
    std::vector<juce::int64> seeds;

    for (juce::uint64 i = 1; i <= 100; ++i)
        seeds.push_back ((juce::int64) ((i * 0x9e3779b97f4a7c15ull) >> 16));

    return seeds;
}

const std::vector<juce::int64> seeds = seedTable();

struct Strength
{
    bool full;
    const char* name;
};

constexpr Strength bothStrengths[] { { true, "full" }, { false, "subtle" } };

bool isStutterLoopValue (float value)
{
    return std::any_of (Refraction::stutterLoopValues.begin(), Refraction::stutterLoopValues.end(),
                        [value] (float v) { return std::abs (v - value) < 1.0e-6f; });
}

/** The generator steps a full REFRACT makes for the stutter, told from what it wrote:
    none-or-loop, the loop, ramp-or-not, the ramp's sign and size, position-or-not and the
    position. Every draw is one step of the generator, whatever it is read as. */
int stutterSteps (float loop, float ramp, float pos)
{
    return 1 + (loop > 0.0f ? 1 : 0) + 1 + (ramp != 0.0f ? 2 : 0) + (loop > 0.0f ? 1 + (pos != 0.0f ? 1 : 0) : 0);
}

/** A generator from the seed, steps further on. */
juce::Random generatorAfter (juce::int64 seed, int steps)
{
    juce::Random random (seed);
    while (--steps >= 0)
        random.nextInt();
    return random;
}

//==============================================================================
class RefractTest : public ::testing::Test
{
protected:
    juce::RangedAudioParameter& parameter (ParamId p) { return dravo::parameterOf (processor, p); }
    float plain (ParamId p) const { return processor.getLiveParameters().value (p); }
    float normalised (ParamId p) { return parameter (p).getValue(); }
    void set (ParamId p, float plainValue) { processor.setParameterById (idOf (p), plainValue); }

    /** Every parameter REFRACT may write back at its default, and no padlocks. */
    void startAfresh()
    {
        for (auto p : refracted)
            set (p, dravo::rowOf (p).defaultValue);

        DravoProcessor::TestSeam::setLockedIds (processor, {});
    }

    void lock (std::initializer_list<ParamId> params)
    {
        for (auto p : params)
            processor.setLocked (idOf (p), true);
    }

    void lockEverything()
    {
        for (const auto& row : dravo::parameterTable)
            processor.setLocked (row.id, true);
    }

    void lightLenses (std::initializer_list<std::pair<ParamId, float>> amounts)
    {
        for (const auto& [p, amount] : amounts)
            set (p, amount);
    }

    void refract (bool full, juce::int64 seed)
    {
        juce::Random random (seed);
        processor.refract (full, random);
    }

    std::vector<float> allNormalised()
    {
        std::vector<float> values;
        for (auto* p : processor.getParameters())
            values.push_back (p->getValue());
        return values;
    }

    std::map<ParamId, float> lensAmounts() const
    {
        std::map<ParamId, float> amounts;
        for (const auto& group : lensGroups)
            amounts[group.amount] = plain (group.amount);
        return amounts;
    }

    int lensesOn() const
    {
        int on = 0;
        for (const auto& group : lensGroups)
            on += plain (group.amount) > 0.0f ? 1 : 0;
        return on;
    }

    /** Parameters REFRACT never writes kept their values and saw no gesture; every write that
        was made came inside a gesture of its own. */
    void expectOnlyRefractedMovedInGestures (const std::vector<float>& before, const GestureRecorder& gestures)
    {
        EXPECT_EQ (gestures.problems(), "");

        for (int i = 0; i < dravo::numParameters; ++i)
        {
            const auto p = (ParamId) i;
            EXPECT_EQ (gestures.changesOutsideGestures (idOf (p)), 0) << idOf (p);

            if (refracted.count (p) == 0)
            {
                EXPECT_EQ (gestures.gestures (idOf (p)), 0) << idOf (p);
                EXPECT_EQ (normalised (p), before[(size_t) i]) << idOf (p);
            }
        }
    }

    DravoProcessor processor { true };
};

//==============================================================================
TEST_F (RefractTest, WithEveryIdPadlockedNothingChangesAndTheHostSeesNoGesture)
{
    auto fresh = [] {};
    auto busy = [this]
    {
        set (ParamId::stutterLoop, 0.25f);
        set (ParamId::stutterRamp, -0.5f);
        lightLenses ({ { ParamId::bloomAmt, 0.6f }, { ParamId::heatAmt, 0.3f }, { ParamId::trailsAmt, 0.5f } });
    };

    for (const std::function<void()>& moveOff : { std::function<void()> (fresh), std::function<void()> (busy) })
        for (const auto& strength : bothStrengths)
            for (auto seed : seeds)
            {
                SCOPED_TRACE (juce::String (strength.name) + " seed " + juce::String (seed));
                startAfresh();
                moveOff();
                lockEverything();
                const auto before = allNormalised();

                GestureRecorder gestures (processor);
                refract (strength.full, seed);

                EXPECT_EQ (allNormalised(), before);
                for (const auto& row : dravo::parameterTable)
                {
                    EXPECT_EQ (gestures.gestures (row.id), 0) << row.id;
                    EXPECT_EQ (gestures.valueChanges (row.id), 0) << row.id;
                }
            }
}

TEST_F (RefractTest, FullStaysOffFreezeNeverStopsAndThrowsANewStutter)
{
    // From the defaults, and from everything at the far end: freeze, "Stop", the longest
    // loop, the steepest falling ramp.
    for (const auto atEnds : { false, true })
    {
        int withoutLoop = 0, withRamp = 0;

        for (auto seed : seeds)
        {
            SCOPED_TRACE ("seed " + juce::String (seed));
            startAfresh();
            if (atEnds)
            {
                set (ParamId::stretch, 1.0f);
                set (ParamId::direction, dravo::choiceValue (dravo::Direction::stop));
                set (ParamId::stutterLoop, 1.0f);
                set (ParamId::stutterRamp, -1.0f);
                set (ParamId::stutterPos, 0.7f);
            }
            const auto posBefore = plain (ParamId::stutterPos);
            const auto before = allNormalised();

            GestureRecorder gestures (processor);
            refract (true, seed);
            expectOnlyRefractedMovedInGestures (before, gestures);

            EXPECT_LT (normalised (ParamId::stretch), 0.9f);

            const auto loop = plain (ParamId::stutterLoop);
            const auto ramp = plain (ParamId::stutterRamp);

            // The direction as drawn after playback and stutter: Forward below 0.55, Reverse
            // below 0.7, Bounce below 0.85, else Random; never "Stop".
            const auto r = generatorAfter (seed, 3 + stutterSteps (loop, ramp, plain (ParamId::stutterPos))).nextFloat();
            const auto direction = r < 0.55f ? dravo::Direction::forward
                                 : r < 0.7f  ? dravo::Direction::reverse
                                 : r < 0.85f ? dravo::Direction::bounce
                                             : dravo::Direction::random;
            EXPECT_EQ (plain (ParamId::direction), dravo::choiceValue (direction)) << r;
            EXPECT_TRUE (loop == 0.0f || isStutterLoopValue (loop)) << loop;
            EXPECT_TRUE (ramp == 0.0f || (std::abs (ramp) >= 0.2f - 1.0e-6f && std::abs (ramp) <= 0.8f + 1.0e-6f)) << ramp;

            // Without a loop the position is left where it was.
            if (loop == 0.0f)
            {
                EXPECT_EQ (plain (ParamId::stutterPos), posBefore);
            }

            withoutLoop += loop == 0.0f ? 1 : 0;
            withRamp += ramp != 0.0f ? 1 : 0;
        }

        // About half the time no loop; a ramp somewhat less often.
        EXPECT_GT (withoutLoop, (int) seeds.size() / 4);
        EXPECT_LT (withoutLoop, (int) seeds.size() * 3 / 4);
        EXPECT_GT (withRamp, (int) seeds.size() / 5);
        EXPECT_LT (withRamp, (int) seeds.size() * 3 / 4);
    }
}


TEST_F (RefractTest, FullLightsOneToThreeLensesAsDrawnCountingPadlockedOnes)
{
    struct Case
    {
        const char* what;
        std::vector<ParamId> lockedOn;   // lit at 0.5 and padlocked
        bool allLit;                     // every other lens lit beforehand
        int fewest, most;
    };

    const std::vector<Case> cases {
        { "nothing lit", {}, false, 1, 3 },
        { "every lens lit", {}, true, 1, 3 },
        { "two padlocked lenses lit", { ParamId::heatAmt, ParamId::hazeAmt }, false, 0, 1 },
    };

    for (const auto& c : cases)
    {
        std::map<int, int> seen;

        for (auto seed : seeds)
        {
            SCOPED_TRACE (juce::String (c.what) + ", seed " + juce::String (seed));
            startAfresh();
            for (const auto& group : lensGroups)
                if (c.allLit)
                    set (group.amount, 0.35f);
            for (auto p : c.lockedOn)
            {
                set (p, 0.5f);
                lock ({ p });
            }

            refract (true, seed);

            int lit = 0;
            for (const auto& group : lensGroups)
            {
                const auto amount = plain (group.amount);
                const auto padlocked = std::find (c.lockedOn.begin(), c.lockedOn.end(), group.amount) != c.lockedOn.end();

                if (padlocked)
                    EXPECT_EQ (amount, 0.5f);
                else if (amount > 0.0f)
                {
                    ++lit;
                    EXPECT_GE (amount, 0.1f - 1.0e-6f);
                    EXPECT_LE (amount, 0.7f + 1.0e-6f);
                }
            }

            // Exactly 1 + nextInt (3), less the padlocked lenses lit, drawn after playback, the
            // stutter, the direction and the shuffle of the groups not padlocked.
            const auto listed = dravo::numRefractLensGroups - (int) c.lockedOn.size();
            auto twin = generatorAfter (seed, 3 + stutterSteps (plain (ParamId::stutterLoop), plain (ParamId::stutterRamp),
                                                                plain (ParamId::stutterPos))
                                                  + 1 + (listed - 1));

            EXPECT_EQ (lit, std::max (0, 1 + twin.nextInt (3) - (int) c.lockedOn.size()));
            EXPECT_GE (lit, c.fewest);
            EXPECT_LE (lit, c.most);
            ++seen[lit];
        }

        // Every count the case allows comes up over the table.
        for (int n = c.fewest; n <= c.most; ++n)
            EXPECT_GT (seen[n], 0) << c.what << ": never " << n;
    }
}

TEST_F (RefractTest, APadlockedLensKeepsItsAmountAndItsCompanions)
{
    // Iris padlocked, lit or not, its companions away from their defaults.
    for (const auto irisAmount : { 0.0f, 0.45f })
        for (const auto& strength : bothStrengths)
            for (auto seed : seeds)
            {
                SCOPED_TRACE (juce::String (strength.name) + " iris " + juce::String (irisAmount) + " seed " + juce::String (seed));
                startAfresh();
                set (ParamId::irisAmt, irisAmount);
                set (ParamId::irisCut, 0.65f);
                set (ParamId::irisTilt, -0.4f);
                lightLenses ({ { ParamId::liftAmt, 0.3f } });
                lock ({ ParamId::irisAmt });
                const auto before = allNormalised();

                GestureRecorder gestures (processor);
                refract (strength.full, seed);

                for (auto p : { ParamId::irisAmt, ParamId::irisCut, ParamId::irisTilt })
                {
                    EXPECT_EQ (normalised (p), before[(size_t) p]) << idOf (p);
                    EXPECT_EQ (gestures.gestures (idOf (p)), 0) << idOf (p);
                }
            }
}

TEST_F (RefractTest, SubtleOnAnEmptySoundAddsOneLensOrAStutterNeverBoth)
{
    int addedLens = 0, addedStutter = 0;

    for (auto seed : seeds)
    {
        SCOPED_TRACE ("seed " + juce::String (seed));
        startAfresh();
        const auto before = allNormalised();

        GestureRecorder gestures (processor);
        refract (false, seed);
        expectOnlyRefractedMovedInGestures (before, gestures);

        const auto loop = plain (ParamId::stutterLoop);
        const auto lit = lensesOn();

        if (lit == 1)
        {
            ++addedLens;
            EXPECT_EQ (loop, 0.0f);
            EXPECT_EQ (plain (ParamId::stutterRamp), 0.0f);

            for (const auto& group : lensGroups)
            {
                const auto amount = plain (group.amount);
                if (amount > 0.0f)
                {
                    EXPECT_GE (amount, 0.2f - 1.0e-6f);
                    EXPECT_LE (amount, 0.5f + 1.0e-6f);
                }
                else
                {
                    // The lenses left off keep their companions.
                    for (auto companion : group.companions)
                        EXPECT_EQ (gestures.gestures (idOf (companion)), 0) << idOf (companion);
                }
            }
        }
        else
        {
            ++addedStutter;
            EXPECT_EQ (lit, 0);
            EXPECT_TRUE (isStutterLoopValue (loop)) << loop;   // never 0
        }
    }

    // A lens three times as often as a stutter.
    EXPECT_GT (addedLens, addedStutter);
    EXPECT_GT (addedStutter, 0);
}

TEST_F (RefractTest, SubtleWithTheStutterPadlockedAlwaysAddsALens)
{
    for (auto padlocked : { ParamId::stutterLoop, ParamId::stutterRamp })
        for (auto seed : seeds)
        {
            SCOPED_TRACE (juce::String (idOf (padlocked)) + " seed " + juce::String (seed));
            startAfresh();
            lock ({ padlocked });

            refract (false, seed);

            EXPECT_EQ (lensesOn(), 1);
            EXPECT_EQ (plain (ParamId::stutterLoop), 0.0f);
            EXPECT_EQ (plain (ParamId::stutterRamp), 0.0f);
            EXPECT_EQ (plain (ParamId::stutterPos), 0.0f);
        }
}

TEST_F (RefractTest, SubtleAddsNoLensWhenThreePadlockedLensesAreLit)
{
    // Three lit, none of them free to switch off: no lens can be added. A free stutter is
    // given a loop instead; a padlocked one leaves nothing to do but the playback.
    for (const auto stutterFree : { true, false })
        for (auto seed : seeds)
        {
            SCOPED_TRACE (juce::String (stutterFree ? "stutter free" : "stutter padlocked") + ", seed " + juce::String (seed));
            startAfresh();
            lightLenses ({ { ParamId::heatAmt, 0.3f }, { ParamId::liftAmt, 0.4f }, { ParamId::hazeAmt, 0.5f } });
            lock ({ ParamId::heatAmt, ParamId::liftAmt, ParamId::hazeAmt });
            if (! stutterFree)
                lock ({ ParamId::stutterRamp });
            const auto before = lensAmounts();

            refract (false, seed);

            EXPECT_EQ (lensAmounts(), before);
            const auto loop = plain (ParamId::stutterLoop);
            EXPECT_TRUE (stutterFree ? isStutterLoopValue (loop) : loop == 0.0f) << loop;
        }
}

TEST_F (RefractTest, SubtleOnAnActiveStutterNudgesTheLensesAndSwapsOneWhenCrowded)
{
    struct Case
    {
        std::vector<ParamId> lit;
        int switchedOff;
    };

    const std::vector<Case> cases {
        { { ParamId::bloomAmt, ParamId::heatAmt, ParamId::trailsAmt }, 1 },
        { { ParamId::liftAmt, ParamId::irisAmt, ParamId::flickerAmt, ParamId::hazeAmt }, 1 },
        { { ParamId::heatAmt, ParamId::hazeAmt }, 0 },   // room for one more
    };

    for (const auto& c : cases)
        for (auto seed : seeds)
        {
            SCOPED_TRACE ("lenses lit " + juce::String ((int) c.lit.size()) + ", seed " + juce::String (seed));
            startAfresh();
            set (ParamId::stutterLoop, 0.5f);
            for (auto p : c.lit)
                set (p, 0.4f);
            const auto before = lensAmounts();
            const auto all = allNormalised();

            GestureRecorder gestures (processor);
            refract (false, seed);
            expectOnlyRefractedMovedInGestures (all, gestures);

            int switchedOff = 0, switchedOn = 0;

            for (const auto& [p, amountBefore] : before)
            {
                const auto amount = plain (p);

                if (amountBefore > 0.0f && amount == 0.0f)
                {
                    ++switchedOff;
                    EXPECT_EQ (gestures.gestures (idOf (p)), 2) << idOf (p);   // nudged, then switched off
                }
                else if (amountBefore > 0.0f)
                {
                    EXPECT_NEAR (amount, amountBefore, 0.12f + 1.0e-6f) << idOf (p);
                    EXPECT_GE (amount, 0.02f) << idOf (p);
                }
                else if (amount > 0.0f)
                {
                    ++switchedOn;
                    EXPECT_GE (amount, 0.2f - 1.0e-6f);
                    EXPECT_LE (amount, 0.5f + 1.0e-6f);
                }
            }

            EXPECT_EQ (switchedOff, c.switchedOff);
            EXPECT_EQ (switchedOn, 1);
            EXPECT_NEAR (plain (ParamId::stutterLoop), 0.5f, 0.08f + 1.0e-6f);
        }
}

TEST_F (RefractTest, SubtleWithEveryLensLitOnlyNudgesThemAndStuttersWhenFree)
{
    for (const auto stutterActive : { true, false })
        for (auto seed : seeds)
        {
            SCOPED_TRACE (juce::String (stutterActive ? "stutter active" : "stutter free") + ", seed " + juce::String (seed));
            startAfresh();
            if (stutterActive)
                set (ParamId::stutterLoop, 0.5f);

            // At both ends of what a lit lens may be nudged to, and between.
            const float amounts[] { 0.02f, 1.0f, 0.5f, 0.05f, 0.98f, 0.3f, 0.7f };
            for (size_t i = 0; i < lensGroups.size(); ++i)
                set (lensGroups[i].amount, amounts[i]);

            refract (false, seed);

            for (size_t i = 0; i < lensGroups.size(); ++i)
            {
                const auto amount = plain (lensGroups[i].amount);
                EXPECT_GE (amount, 0.02f - 1.0e-6f);
                EXPECT_LE (amount, 1.0f);
                EXPECT_NEAR (amount, amounts[i], 0.12f + 1.0e-6f);
            }

            const auto loop = plain (ParamId::stutterLoop);
            if (stutterActive)
                EXPECT_NEAR (loop, 0.5f, 0.08f + 1.0e-6f);
            else
                EXPECT_TRUE (isStutterLoopValue (loop)) << loop;
        }
}

TEST_F (RefractTest, SubtleKeepsAShortLoopAtItsFloorAndLeavesAFlatRamp)
{
    for (auto seed : seeds)
    {
        SCOPED_TRACE ("seed " + juce::String (seed));
        startAfresh();
        set (ParamId::stutterLoop, 0.1f);
        set (ParamId::stutterPos, 0.5f);

        GestureRecorder gestures (processor);
        refract (false, seed);

        const auto loop = plain (ParamId::stutterLoop);
        EXPECT_GE (loop, 0.05f);
        EXPECT_LE (loop, 0.1f + 0.08f + 1.0e-6f);
        EXPECT_NEAR (plain (ParamId::stutterPos), 0.5f, 0.15f + 1.0e-6f);
        EXPECT_EQ (plain (ParamId::stutterRamp), 0.0f);
        EXPECT_EQ (gestures.gestures ("stutterRamp"), 0);
    }

    // Active by its ramp alone: the ramp moves; no loop, so neither loop nor position.
    for (auto seed : seeds)
    {
        SCOPED_TRACE ("ramp only, seed " + juce::String (seed));
        startAfresh();
        set (ParamId::stutterRamp, 0.95f);

        GestureRecorder gestures (processor);
        refract (false, seed);

        EXPECT_NEAR (plain (ParamId::stutterRamp), 0.95f, 0.15f + 1.0e-6f);
        EXPECT_LE (plain (ParamId::stutterRamp), 1.0f);
        EXPECT_EQ (gestures.gestures ("stutterLoop"), 0);
        EXPECT_EQ (gestures.gestures ("stutterPos"), 0);
    }
}

TEST_F (RefractTest, FullWritesEachOfItsParametersInOneGestureAndThePresetReadsModified)
{
    for (auto seed : seeds)
    {
        SCOPED_TRACE ("seed " + juce::String (seed));
        startAfresh();
        processor.setCurrentProgram (0);
        ASSERT_FALSE (processor.isPresetModified());
        lock ({ ParamId::spray, ParamId::swell });
        const auto before = allNormalised();

        GestureRecorder gestures (processor);
        refract (true, seed);
        expectOnlyRefractedMovedInGestures (before, gestures);
        EXPECT_TRUE (processor.isPresetModified());

        // Written: playback and direction, the stutter's loop and ramp (and its position with a
        // loop), every lens amount, and the companions of the lenses lit; none padlocked.
        std::set<ParamId> written { ParamId::stretch, ParamId::grain, ParamId::direction,
                                    ParamId::stutterLoop, ParamId::stutterRamp };
        if (plain (ParamId::stutterLoop) > 0.0f)
            written.insert (ParamId::stutterPos);

        for (const auto& group : lensGroups)
        {
            written.insert (group.amount);
            if (plain (group.amount) > 0.0f)
                written.insert (group.companions.begin(), group.companions.end());
        }

        written.erase (ParamId::swell);

        for (auto p : refracted)
            EXPECT_EQ (gestures.gestures (idOf (p)), written.count (p) > 0 ? 1 : 0) << idOf (p);
    }
}

TEST_F (RefractTest, SubtleMakesThePresetReadModified)
{
    for (auto seed : seeds)
    {
        SCOPED_TRACE ("seed " + juce::String (seed));
        startAfresh();
        processor.setCurrentProgram (0);
        ASSERT_FALSE (processor.isPresetModified());

        refract (false, seed);
        EXPECT_TRUE (processor.isPresetModified());
    }
}

//==============================================================================
/** A host handing the parameters values that are not numbers, as its parameter queues may. */
void sendNotANumberFromTheHost (DravoProcessor& processor, const std::vector<ParamId>& params)
{
    for (auto p : params)
        dravo::parameterOf (processor, p).setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
}

TEST_F (RefractTest, ValuesAtOrPastTheirEndsOrNotANumberAreWrittenInsideTheRanges)
{
    std::vector<ParamId> floats;
    for (auto p : refracted)
        if (dravo::rowOf (p).kind == dravo::ParameterKind::floating)
            floats.push_back (p);

    struct Case
    {
        const char* what;
        std::function<void()> setUp;
    };

    const std::vector<Case> cases {
        { "every value at its start", [&] { for (auto p : refracted) set (p, dravo::rowOf (p).min); } },
        { "every value at its end", [&] { for (auto p : refracted) set (p, dravo::rowOf (p).max); } },
        { "every value past its end", [&] { for (auto p : refracted) set (p, dravo::rowOf (p).max * 10.0f + 10.0f); } },
        { "not a number from the host", [&] { sendNotANumberFromTheHost (processor, floats); } },
    };

    for (const auto& c : cases)
        for (const auto& strength : bothStrengths)
            for (auto seed : seeds)
            {
                SCOPED_TRACE (juce::String (c.what) + ", " + strength.name + " seed " + juce::String (seed));
                startAfresh();
                c.setUp();

                if (juce::String (c.what).startsWith ("not"))
                {
                    ASSERT_EQ (plain (ParamId::stretch), dravo::rowOf (ParamId::stretch).min);
                }

                GestureRecorder gestures (processor);
                EXPECT_NO_THROW (refract (strength.full, seed));
                EXPECT_EQ (gestures.problems(), "");

                for (auto p : refracted)
                {
                    if (gestures.gestures (idOf (p)) == 0)
                        continue;

                    const auto& row = dravo::rowOf (p);
                    EXPECT_TRUE (std::isfinite (normalised (p))) << row.id;
                    EXPECT_GE (normalised (p), 0.0f) << row.id;
                    EXPECT_LE (normalised (p), 1.0f) << row.id;
                    EXPECT_GE (plain (p), row.min) << row.id;
                    EXPECT_LE (plain (p), row.max) << row.id;
                }

                if (strength.full)
                {
                    EXPECT_LT (normalised (ParamId::stretch), 0.9f);
                }
            }

    // A value that is not a number reads as its range's start: no lens lit, no loop, the
    // ramp at -1 (so the stutter counts as active), the playback knobs jittered from 0.
    for (auto seed : seeds)
    {
        startAfresh();
        sendNotANumberFromTheHost (processor, floats);
        refract (false, seed);

        EXPECT_LE (normalised (ParamId::stretch), 0.06f);
        EXPECT_LE (plain (ParamId::stutterRamp), -1.0f + 0.15f + 1.0e-6f);
        EXPECT_EQ (plain (ParamId::stutterLoop), dravo::rowOf (ParamId::stutterLoop).min);   // no loop: left alone
        EXPECT_EQ (lensesOn(), 1);                                                           // the stutter is not free
    }
}

TEST_F (RefractTest, PadlockListsFromOutsideAreHarmless)
{
    // 10,000 entries: ids of no parameter, empty and blank ones, other cases, and two real ones.
    juce::StringArray junk;
    for (int i = 0; i < 9994; ++i)
        junk.add ("noSuchParameter" + juce::String (i));
    junk.addArray ({ "", " ", "Stretch", "HEATAMT", "stretch", "heatAmt" });
    ASSERT_EQ (junk.size(), 10000);

    DravoProcessor::TestSeam::setLockedIds (processor, junk);
    EXPECT_EQ (processor.getPadlocks().getIds().size(), 10000);

    for (const auto& strength : bothStrengths)
        for (auto seed : seeds)
        {
            SCOPED_TRACE (juce::String (strength.name) + " seed " + juce::String (seed));

            for (auto p : refracted)
                set (p, dravo::rowOf (p).defaultValue);
            set (ParamId::heatAmt, 0.4f);
            const auto before = allNormalised();

            GestureRecorder gestures (processor);
            EXPECT_NO_THROW (refract (strength.full, seed));

            EXPECT_EQ (gestures.gestures ("stretch"), 0);
            EXPECT_EQ (gestures.gestures ("heatAmt"), 0);
            EXPECT_EQ (normalised (ParamId::heatColor), before[(size_t) ParamId::heatColor]);
            EXPECT_NE (allNormalised(), before);
        }

    // Through the settings record (a restored state) only the ids of parameters stay, once each.
    auto record = processor.captureSettings();
    record.locks = junk;
    processor.applySettings (record);
    EXPECT_EQ (processor.getPadlocks().getIds(), (juce::StringArray { "stretch", "heatAmt" }));
}

TEST_F (RefractTest, ThePlainCallSeedsAfreshEveryTime)
{
    startAfresh();
    processor.refract (true);
    const auto first = allNormalised();

    startAfresh();
    processor.refract (true);
    EXPECT_NE (allNormalised(), first);
}

//==============================================================================
/** The generator's 32-bit outputs for one seed, worked out by hand from its rule (seed =
    seed * 0x5deece66d + 11, kept to 48 bits; the output is the seed's top 32 bits), read the
    three ways REFRACT reads them: r = output / 2^32, nextInt (n) = output * n / 2^32 rounded
    down, nextBool = bit 30. */
class HandDraws
{
public:
    HandDraws (juce::int64 s, std::vector<juce::uint32> o) : seed (s), outputs (std::move (o)) {}

    float r() { return (float) next() / 4294967296.0f; }
    int nextInt (int n) { return (int) (((juce::uint64) next() * (juce::uint64) n) >> 32); }
    bool nextBool() { return (next() & 0x40000000u) != 0; }

    /** The generator gives these outputs for this seed. */
    void expectTheGeneratorAgrees() const
    {
        juce::Random random (seed);
        for (auto output : outputs)
            ASSERT_EQ ((juce::uint32) random.nextInt(), output);
    }

    /** A generator that ran from the seed made exactly the draws read so far. */
    void expectReadAsFarAs (juce::Random& random) const
    {
        ASSERT_LT (used, outputs.size());
        EXPECT_EQ ((juce::uint32) random.nextInt(), outputs[used]) << "after " << used << " draws";
    }

private:
    juce::uint32 next() { return outputs.at (used++); }

    juce::int64 seed;
    std::vector<juce::uint32> outputs;
    size_t used = 0;
};

class RefractPinnedTest : public RefractTest
{
protected:
    /** The normalised value a plain one is written as. */
    float normalisedFor (ParamId p, float plainValue) { return parameter (p).convertTo0to1 (plainValue); }

    /** A normalised value as a switch or choice keeps it. */
    float stepOf (ParamId p, float x) { return parameter (p).convertTo0to1 (parameter (p).convertFrom0to1 (x)); }

    /** Every parameter as expected (normalised), the others as they were. */
    void expectResult (const std::vector<float>& before, const std::map<ParamId, float>& expected)
    {
        for (int i = 0; i < dravo::numParameters; ++i)
        {
            const auto p = (ParamId) i;
            const auto found = expected.find (p);

            if (found != expected.end())
                EXPECT_NEAR (normalised (p), found->second, 1.0e-6f) << idOf (p);
            else
                EXPECT_EQ (normalised (p), before[(size_t) i]) << idOf (p);
        }
    }
};

TEST_F (RefractPinnedTest, OneFullResultFollowsTheDrawsInTheirOrder)
{
    HandDraws d (1742, { 670232583u, 1489762740u, 2986259348u, 2877121459u, 3893362215u, 1440458909u,
                         1548209183u, 2430940827u, 2662212005u, 3347175301u, 186802247u, 433462395u,
                         676515982u, 2110444408u, 3884956098u, 3987711848u, 1243209583u, 1510727615u,
                         2196183916u, 1475658415u, 4157987952u, 2330850659u, 355067005u });
    d.expectTheGeneratorAgrees();

    // Heat lit; Iris lit and padlocked; Grain, the direction and Lift's speed padlocked.
    startAfresh();
    set (ParamId::heatAmt, 0.4f);
    set (ParamId::irisAmt, 0.5f);
    lock ({ ParamId::irisAmt, ParamId::grain, ParamId::direction, ParamId::liftSpeed });
    const auto before = allNormalised();

    juce::Random random (1742);
    processor.refract (true, random);

    std::map<ParamId, float> expected;

    // Playback: stretch r * 0.9, spray r; grain padlocked, so no draw.
    expected[ParamId::stretch] = d.r() * 0.9f;       // 0.156 -> 0.140
    expected[ParamId::spray] = d.r();                // 0.347

    // The stutter: a loop (r = 0.695, not below 0.5), value number 3; a rising ramp (r = 0.906,
    // not below 0.55; bit 30 set) of size r = 0.360; a position of its own (r = 0.566).
    ASSERT_GE (d.r(), 0.5f);
    ASSERT_EQ (d.nextInt (5), 3);
    expected[ParamId::stutterLoop] = normalisedFor (ParamId::stutterLoop, 0.5f);
    ASSERT_GE (d.r(), 0.55f);
    ASSERT_TRUE (d.nextBool());
    expected[ParamId::stutterRamp] = normalisedFor (ParamId::stutterRamp, 0.2f + 0.6f * d.r());
    ASSERT_GE (d.r(), 0.5f);
    expected[ParamId::stutterPos] = d.r();           // 0.620

    // Direction: r = 0.779 would be Bounce, but it is padlocked; drawn all the same.
    d.r();

    // The lenses: on (heat), then off (bloom, lift, flicker, trails, haze); iris stays out.
    // Shuffled: nextInt (6) = 0 swaps 5 and 0, nextInt (5) = 0 swaps 4 and 0, nextInt (4) = 0
    // swaps 3 and 0, nextInt (3) = 1 swaps 2 and 1, nextInt (2) = 1 leaves it:
    // flicker, lift, bloom, trails, haze, heat.
    ASSERT_EQ (d.nextInt (6), 0);
    ASSERT_EQ (d.nextInt (5), 0);
    ASSERT_EQ (d.nextInt (4), 0);
    ASSERT_EQ (d.nextInt (3), 1);
    ASSERT_EQ (d.nextInt (2), 1);

    // 1 + nextInt (3) = 3, less the padlocked iris: flicker and lift are lit.
    ASSERT_EQ (d.nextInt (3), 2);
    expected[ParamId::flickerAmt] = 0.1f + 0.6f * d.r();
    expected[ParamId::flickerRate] = stepOf (ParamId::flickerRate, d.r());
    expected[ParamId::flickerShape] = d.r();
    expected[ParamId::flickerInvert] = stepOf (ParamId::flickerInvert, d.r());   // 0.344: off
    expected[ParamId::liftAmt] = 0.1f + 0.6f * d.r();
    expected[ParamId::liftBias] = d.r();                                          // speed padlocked

    for (auto p : { ParamId::bloomAmt, ParamId::trailsAmt, ParamId::hazeAmt, ParamId::heatAmt })
        expected[p] = 0.0f;

    expectResult (before, expected);
    d.expectReadAsFarAs (random);
}

TEST_F (RefractPinnedTest, OneSubtleResultFollowsTheDrawsInTheirOrder)
{
    HandDraws d (594, { 228540846u, 841161478u, 1427044170u, 1402140857u, 2611056172u, 616544847u,
                        1795102047u, 2671479270u, 2669923703u, 2176105113u, 2281914286u, 1095368117u,
                        1260360496u, 3959678422u, 1167903607u, 3121028910u, 1579207600u, 2684107863u,
                        3124932211u, 2141112656u, 1190069854u, 2240156308u, 255345485u });
    d.expectTheGeneratorAgrees();

    // An active stutter and three lenses lit; Spray, the stutter's loop and Bloom's shimmer
    // padlocked.
    startAfresh();
    set (ParamId::stutterLoop, 0.25f);
    set (ParamId::stutterRamp, -0.3f);
    set (ParamId::stutterPos, 0.5f);
    lightLenses ({ { ParamId::bloomAmt, 0.6f }, { ParamId::heatAmt, 0.3f }, { ParamId::trailsAmt, 0.5f } });
    lock ({ ParamId::spray, ParamId::stutterLoop, ParamId::shimmer });
    const auto before = allNormalised();
    auto was = [&] (ParamId p) { return before[(size_t) p]; };

    juce::Random random (594);
    GestureRecorder gestures (processor);
    processor.refract (false, random);

    std::map<ParamId, float> expected;
    auto jittered = [&] (ParamId p, float amount) { return stepOf (p, juce::jlimit (0.0f, 1.0f, was (p) + (2.0f * d.r() - 1.0f) * amount)); };
    auto nudged = [&] (ParamId p, float from, float amount, float lowest, float highest)
    {
        return normalisedFor (p, juce::jlimit (lowest, highest, from + (2.0f * d.r() - 1.0f) * amount));
    };

    // Playback jittered; spray padlocked, so no draw.
    expected[ParamId::stretch] = jittered (ParamId::stretch, 0.06f);
    expected[ParamId::grain] = jittered (ParamId::grain, 0.15f);

    // The stutter nudged: loop (drawn although padlocked, and not written), ramp, then position.
    d.r();
    expected[ParamId::stutterRamp] = nudged (ParamId::stutterRamp, -0.3f, 0.15f, -1.0f, 1.0f);
    expected[ParamId::stutterPos] = nudged (ParamId::stutterPos, 0.5f, 0.15f, 0.0f, 1.0f);

    // The lenses lit, in table order, each amount then its companions (shimmer padlocked).
    expected[ParamId::bloomAmt] = nudged (ParamId::bloomAmt, 0.6f, 0.12f, 0.02f, 1.0f);
    for (auto p : { ParamId::blur, ParamId::swell, ParamId::focus, ParamId::diffuse, ParamId::motion })
        expected[p] = jittered (p, 0.1f);
    nudged (ParamId::heatAmt, 0.3f, 0.12f, 0.02f, 1.0f);   // switched off below
    expected[ParamId::heatColor] = jittered (ParamId::heatColor, 0.1f);
    expected[ParamId::trailsAmt] = nudged (ParamId::trailsAmt, 0.5f, 0.12f, 0.02f, 1.0f);
    expected[ParamId::trailsTime] = jittered (ParamId::trailsTime, 0.1f);
    expected[ParamId::trailsFeedback] = jittered (ParamId::trailsFeedback, 0.1f);

    // Three lit and the stutter not free: add a lens. Lit are bloom, heat, trails:
    // nextInt (3) = 1 switches heat off; off are lift, iris, flicker, haze: nextInt (4) = 2
    // lights flicker between 0.2 and 0.5, its companions anywhere.
    ASSERT_EQ (d.nextInt (3), 1);
    expected[ParamId::heatAmt] = 0.0f;
    ASSERT_EQ (d.nextInt (4), 2);
    expected[ParamId::flickerAmt] = 0.2f + 0.3f * d.r();
    expected[ParamId::flickerRate] = stepOf (ParamId::flickerRate, d.r());
    expected[ParamId::flickerShape] = d.r();
    expected[ParamId::flickerInvert] = stepOf (ParamId::flickerInvert, d.r());   // 0.522: on

    expectResult (before, expected);
    d.expectReadAsFarAs (random);

    // Heat was written twice, each time in a gesture of its own.
    EXPECT_EQ (gestures.gestures ("heatAmt"), 2);
    EXPECT_EQ (gestures.problems(), "");
}
} // namespace
