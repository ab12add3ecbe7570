/*
 * Compares the factory preset table, and the slice texts that a builder writes for it, with
 * literal values kept here. Tests reach an entry by name through presetNamed, or by position where
 * the order itself matters, and overrideOf turns a parameter id into the optional value the preset
 * gives it. The table is checked first: names, override ranges, chosen values, slice texts, and
 * which entries went through the builder. The last two tests drive the builder and its list
 * helpers directly. Nothing here changes the table, so the tests can run in whatever order.
 */
#include "core/FactoryPreset.h"
#include "core/SliceStateBuilder.h"
#include "loop/StutterLists.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using dravo::FactoryPreset;
using dravo::getFactoryPresets;
using dravo::ParamId;
using dravo::SliceStateBuilder;
using L = SliceStateBuilder::List;

// Returns a reference into the table, which stays valid because getFactoryPresets hands out the
// same object at each call. A name that isn't there throws, and GoogleTest reports that as a
// failure of the calling test.
const FactoryPreset& presetNamed (const juce::String& name)
{
    for (const auto& preset : getFactoryPresets())
        if (name == preset.name)
            return preset;

    throw std::runtime_error (("no factory preset " + name).toStdString());
}

// The parameter's row gives the index into the preset's values, so the id must have a preset slot
// and not noPreset. An empty result means that the preset has no override for the parameter, which
// is not the same as an override equal to the default.
std::optional<float> overrideOf (const FactoryPreset& preset, ParamId id)
{
    return preset.parameterValues()[(size_t) dravo::rowOf (id).presetSlot];
}

//==============================================================================
TEST (FactoryPresets, SixtySevenNamesInElevenContiguousCategoriesAfterInit)
{
    // Eleven groups of six make 66 names; Init in front of them brings the table to the 67 entries
    // asserted below.
    const std::vector<std::pair<const char*, std::vector<const char*>>> expected {
        { "Simple", { "Key Swap", "Turnaround", "Back Beat", "Half Time", "Double Time", "Dropout" } },
        { "Stutter", { "Roll Call", "Machine", "Speed Up", "Glitch Grid", "Stammer", "Rolling" } },
        { "Stagger", { "Staircase", "Scanner", "Domino", "Ladder", "Ripple", "Tumble" } },
        { "Odd Time", { "Seven Eight", "Waltz", "Six Eight", "Skip", "Limp", "Stumble" } },
        { "FX Stutter", { "Echo Steps", "Hot Glitch", "Gate Stutter", "Filter Rolls", "Dub Stutter", "Laser" } },
        { "Reverse", { "Mirror", "Flip Side", "Backspin", "Boomerang", "Undertow", "Inside Out" } },
        { "Chop", { "Skip Beat", "Stop Start", "Half Gate", "Accents", "Chopper", "Morse" } },
        { "Pitch", { "Octave Jump", "Chipmunk Rolls", "Drop", "Tape Slow", "Snap", "Rising Roll" } },
        { "Rebuild", { "Reshuffle", "Remix", "Dice", "Ping Pong", "Hit List", "Layer Drift" } },
        { "Time", { "Slow Motion", "Freeze", "Smear", "Drift", "Sweep", "Swing Time" } },
        { "Space", { "Cloud", "Deep Field", "Long Shadow", "First Light", "Snowfall", "Slow Bloom" } },
    };

    const auto& table = getFactoryPresets();
    // Has to be an ASSERT: the loop below indexes the table up to 66 and would run past the end of
    // a shorter one.
    ASSERT_EQ (table.size(), 67u);
    // A table built anew for each call would leave the references from presetNamed dangling.
    EXPECT_EQ (&table, &getFactoryPresets());

    EXPECT_STREQ (table[0].name, "Init");
    EXPECT_STREQ (table[0].category, "");
    EXPECT_TRUE (table[0].overrides.empty());
    EXPECT_EQ (table[0].slices, dravo::SliceState());

    // Starts behind Init and is not reset between categories, which is what proves the categories
    // contiguous: Key Swap is at 1, Dropout at 6, Roll Call at 7. A preset inserted or moved makes
    // the entries it shifts fail as well.
    size_t index = 1;
    for (const auto& [category, names] : expected)
    {
        for (const auto* name : names)
        {
            SCOPED_TRACE (index);
            EXPECT_STREQ (table[index].name, name);
            EXPECT_STREQ (table[index].category, category);
            ++index;
        }
    }
}

TEST (FactoryPresets, OverridesNamePresetParametersOnceEachAndStayInRange)
{
    for (const auto& preset : getFactoryPresets())
    {
        SCOPED_TRACE (preset.name);
        // A fresh set for each preset: two presets may override the same parameter, but one preset
        // may not do so twice. On the second insert of an id, the returned flag is false.
        std::set<ParamId> seen;

        for (const auto& o : preset.overrides)
        {
            const auto& row = dravo::rowOf (o.id);
            // The slot is the index that overrideOf uses, so an override of a parameter without
            // one would have no place among the preset's values.
            EXPECT_NE (row.presetSlot, dravo::noPreset) << row.id;
            EXPECT_TRUE (seen.insert (o.id).second) << row.id << " twice";
            EXPECT_GE (o.value, row.min) << row.id;
            EXPECT_LE (o.value, row.max) << row.id;

            // Parameters of the other kinds also travel as floats but must hold whole numbers,
            // such as 3.0 for the "16" choice of slices; 3.5 would lie between two choices.
            if (row.kind != dravo::ParameterKind::floating)
            {
                EXPECT_EQ (o.value, std::round (o.value)) << row.id;
            }
        }
    }
}

TEST (FactoryPresets, OverridesAsTheTableGivesThem)
{
    struct Case { const char* preset; ParamId id; float value; };
    // Values are in the form the table stores: for a choice, the zero-based index of the text in
    // the comment; for stretch, a position on a logarithmic curve. By the formula at the end of
    // this test, 0.189021 is the position of the factor 0.5 and 0.617989 that of 4. Freeze's 1.0
    // lies above the 0.95 that a factor of 20 gives.
    const Case cases[] {
        { "Key Swap", ParamId::tune, 0.35f },
        { "Half Time", ParamId::stretch, 0.475f },
        { "Double Time", ParamId::stretch, 0.189021f },
        { "Drift", ParamId::stretch, 0.415654f },
        { "Long Shadow", ParamId::stretch, 0.558643f },
        { "Slow Motion", ParamId::stretch, 0.617989f },
        { "Cloud", ParamId::stretch, 0.701633f },
        { "Deep Field", ParamId::stretch, 0.760979f },
        { "Slow Bloom", ParamId::stretch, 0.903968f },
        { "Freeze", ParamId::stretch, 1.0f },
        { "Machine", ParamId::slices, 3.0f },         // "16"
        { "Rolling", ParamId::slices, 4.0f },         // "32"
        { "Hit List", ParamId::slices, 5.0f },        // "Attacks"
        { "Mirror", ParamId::direction, 1.0f },       // "Reverse"
        { "Boomerang", ParamId::direction, 2.0f },    // "Bounce"
        { "Inside Out", ParamId::direction, 3.0f },   // "Random"
        { "Scanner", ParamId::trailsTime, 0.0f },     // "1/16"
        { "Echo Steps", ParamId::trailsTime, 1.0f },  // "1/8"
        { "Dub Stutter", ParamId::trailsTime, 4.0f }, // "1/4."
        { "Ripple", ParamId::irisMoShape, 1.0f },     // "Sin"
        { "Ripple", ParamId::irisMoRate, 5.0f },      // "2 bars"
        { "Hot Glitch", ParamId::irisMoShape, 5.0f }, // "Sqr"
        { "Hot Glitch", ParamId::irisMoRate, 2.0f },  // "1/4"
        { "Filter Rolls", ParamId::irisMoShape, 3.0f }, // "Rise"
        { "Filter Rolls", ParamId::irisMoRate, 4.0f },  // "1 bar"
        { "Gate Stutter", ParamId::flickerRate, 4.0f }, // "1/16"
        { "Snap", ParamId::tuneMode, 1.0f },          // "Snap"
        { "Drift", ParamId::orbit, 3.0f },            // "Drift"
        { "Drift", ParamId::orbitSteps, 2.0f },       // "16 steps"
        { "Sweep", ParamId::orbit, 1.0f },
        { "Sweep", ParamId::orbitSteps, 1.0f },       // "8 steps"
        { "Swing Time", ParamId::orbit, 2.0f },
        { "Layer Drift", ParamId::band3Shift, -1.0f },
        { "Undertow", ParamId::grain, 200.0f },
        { "Slow Bloom", ParamId::focus, -0.2f },
        { "Rolling", ParamId::stutterRamp, -0.35f },
    };

    for (const auto& c : cases)
    {
        const auto value = overrideOf (presetNamed (c.preset), c.id);
        // Stops the test here if the override is gone, because the next line dereferences the
        // optional.
        ASSERT_TRUE (value.has_value()) << c.preset << " " << dravo::rowOf (c.id).id;
        EXPECT_NEAR (*value, c.value, 1.0e-6f) << c.preset << " " << dravo::rowOf (c.id).id;
    }

    // The stretch factors are stored as the curve's values rounded to float.
    EXPECT_EQ (*overrideOf (presetNamed ("Half Time"), ParamId::stretch),
               (float) (0.95 * std::log (2.0 / 0.2) / std::log (100.0)));
    // A parameter the preset doesn't override must come back empty rather than as a default value.
    EXPECT_FALSE (overrideOf (presetNamed ("Half Time"), ParamId::slices).has_value());
}

TEST (FactoryPresets, SliceTextsAsTheBuilderWritesThem)
{
    struct Case { const char* preset; const char* marks; const char* pitch; const char* level; const char* stutter; const char* order; };
    // In the texts, position is the slice: "......m" marks the seventh, and "0,0,0,0,0,12" sets
    // the sixth. Lists stop at the last slice that was set, so trailing slices are simply absent.
    // Once the builder has run, the four stutter keys are there even when their lists are empty,
    // as in Remix; Mirror and Key Swap never went through it and have no keys at all.
    const Case cases[] {
        { "Dropout", "......m", "", "", "chopOff=;loop=0,0,0,0,0,0,0,50;pos=;ramp=", "" },
        { "Glitch Grid", "......r", "0,0,0,0,0,12", "",
          "chopOff=;loop=0,0,50,0,0,25,0,0,0,0,25,0,0,12.5;pos=;ramp=0,0,0,0,0,0,0,0,0,0,40,0,0,0,0,-90", "" },
        { "Reshuffle", "", "", "", "chopOff=;loop=;pos=;ramp=", "0,2,1,3,4,6,5,7" },
        { "Remix", "", "", "", "chopOff=;loop=;pos=;ramp=", "" },
        { "Dice", "", "", "", "chopOff=;loop=;pos=;ramp=", "" },
        { "Hit List", "", "", "", "chopOff=;loop=;pos=;ramp=", "" },
        { "Cloud", "", "", "", "chopOff=;loop=;pos=;ramp=", "" },
        { "Staircase", "", "", "", "chopOff=;loop=50,33.33,25,16.67,12.5,10,8.33,6.25;pos=;ramp=0,0,0,0,0,0,0,-50", "" },
        { "Accents", "", "", "0,-9,-4,-9,0,-9,-4,-9,0,-9,-4,-9,0,-9,-4,-9", "chopOff=;loop=;pos=;ramp=", "" },
        { "Rolling", "", "", "", "chopOff=100,0,0,0,100,0,0,0,100,0,0,0,100,0,0,0,100,0,0,0,100,0,0,0,100,0,0,0,100;loop=;pos=;ramp=", "" },
        { "Ripple", "", "", "", "chopOff=;loop=25,12.5,25,12.5,25,12.5,25,12.5,25,12.5,25,12.5,25,12.5,25,12.5;"
                                "pos=0,50,0,50,0,50,0,50,0,50,0,50,0,50,0,50;ramp=", "" },
        { "Stop Start", "......mm......mm......mm......mm", "", "", "chopOff=;loop=;pos=;ramp=", "" },
        { "Morse", ".m..m.mm.m..m.mm.m..m.mm.m..m.mm", "", "", "chopOff=;loop=25,0,0,0,0,0,0,0,25,0,0,0,0,0,0,0,25,0,0,0,0,0,0,0,25;pos=;ramp=", "" },
        { "Tape Slow", "", "0,0,0,0,0,-2,-5,-9", "", "chopOff=;loop=;pos=;ramp=", "" },
        { "Snowfall", "", "", "",
          "chopOff=;loop=12.5,12.5,12.5,12.5,12.5,12.5,12.5,12.5,12.5,12.5,12.5,12.5,12.5,12.5,12.5,12.5;"
          "pos=0,6.25,12.5,18.75,0,6.25,12.5,18.75,0,6.25,12.5,18.75,0,6.25,12.5,18.75;ramp=", "" },
        { "Mirror", "", "", "", "", "" },
        { "Key Swap", "", "", "", "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.preset);
        const auto& s = presetNamed (c.preset).slices;
        EXPECT_EQ (s.marks, c.marks);
        EXPECT_EQ (s.pitch, c.pitch);
        EXPECT_EQ (s.level, c.level);
        EXPECT_EQ (s.stutter, c.stutter);
        EXPECT_EQ (s.order, c.order);
    }

    // Scramble and seed are separate from the five texts: Remix, Dice, Hit List and Cloud have
    // identical texts above, so only these lines would notice a change to their numbers.
    EXPECT_EQ (presetNamed ("Remix").slices.scramble, 0.45f);
    EXPECT_EQ (presetNamed ("Inside Out").slices.seed, 7);
    EXPECT_EQ (presetNamed ("Dice").slices.seed, 3);
    EXPECT_EQ (presetNamed ("Hit List").slices.seed, 5);
    EXPECT_EQ (presetNamed ("Cloud").slices.seed, 11);
    EXPECT_EQ (presetNamed ("Dropout").slices.seed, 1);
}

TEST (FactoryPresets, BuilderEntriesCarryFourStutterKeysAndTheRestNone)
{
    // The entries the builder writes; every other one has the empty state.
    std::set<int> built { 2, 3, 32, 33, 34, 49, 50, 51, 53, 61, 65 };
    // The numbers are positions in the table with Init at 0, so 6 to 30 runs from Dropout to
    // Laser. A preset added or moved in the table shifts them, and this set has to follow.
    for (int i = 6; i <= 30; ++i)
        built.insert (i);
    for (int i = 36; i <= 46; ++i)
        built.insert (i);
    // Rising Roll. Position 47, Snap, is left out because it has the empty state.
    built.insert (48);

    const auto& table = getFactoryPresets();
    for (int i = 0; i < (int) table.size(); ++i)
    {
        SCOPED_TRACE (table[(size_t) i].name);
        const auto& stutter = table[(size_t) i].slices.stutter;

        // The two branches catch opposite mistakes: a built entry missing from the set fails the
        // second, since its keys make it differ from an empty state, and an entry listed without
        // having been built fails the first.
        if (built.count (i) > 0)
            EXPECT_TRUE (stutter.startsWith ("chopOff=") && stutter.contains (";loop=")
                         && stutter.contains (";pos=") && stutter.contains (";ramp=")) << stutter;
        else
            EXPECT_EQ (table[(size_t) i].slices, dravo::SliceState());
    }
}

//==============================================================================
TEST (SliceStateBuilder, ListTextsAndPairs)
{
    struct Case { std::vector<double> values; const char* text; };
    // Numbers carry at most six significant digits and no trailing zeros, so 1/3 becomes 0.333333
    // and 1234567 goes over to exponent form. An empty list gives an empty text, not "0".
    const Case cases[] {
        { {}, "" },
        { { 0.0 }, "0" },
        { { 12.5, 100.0, -60.0, 33.33, 0.0 }, "12.5,100,-60,33.33,0" },
        { { 16.67, 6.25, 8.33 }, "16.67,6.25,8.33" },
        { { 1.0 / 3.0, 1234567.0 }, "0.333333,1.23457e+06" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (dravo::sliceListText (c.values), c.text);

    // Slices count from 1, both ends are included, and the step is 1 when it is left out.
    EXPECT_EQ (dravo::sliceRange (1, 29, 4), (std::vector<int> { 1, 5, 9, 13, 17, 21, 25, 29 }));
    EXPECT_EQ (dravo::sliceRange (2, 8, 2), (std::vector<int> { 2, 4, 6, 8 }));
    EXPECT_EQ (dravo::sliceRange (5, 8), (std::vector<int> { 5, 6, 7, 8 }));

    // Gives slices 4, 8, 12 and 16 the same value, here 12.5.
    const auto pairs = dravo::slicePairs (4, 16, 4, 12.5);
    ASSERT_EQ (pairs.size(), 4u);
    EXPECT_EQ (pairs.back().slice, 16);
    EXPECT_EQ (pairs.back().value, 12.5);
}

TEST (SliceStateBuilder, LaterPairsReplaceAndMarksPad)
{
    // The order of the calls matters: slice 3 is given a level twice and a mark twice, and the
    // later call has to win each time.
    const auto s = SliceStateBuilder()
                       .setEntries (L::level, { { 3, -6 }, { 1, 2 } })
                       .setEntries (L::level, { { 3, -3 } })
                       .setEntries (L::pitch, { { 2, 7 } })
                       .markMuted ({ 3 })
                       .markReversed ({ 1 })
                       .setMark (5, 'x')
                       .markReversed ({ 3 })
                       .setOrder ({ 2, 1 })
                       .setScramble (0.25f)
                       .setSeed (9)
                       .build();

    // Slice 3 holds -3 instead of -6, and slice 2, which was never set, is filled with 0 so that
    // slice 3 keeps its place.
    EXPECT_EQ (s.level, "2,0,-3");
    EXPECT_EQ (s.pitch, "0,7");
    EXPECT_EQ (s.marks, "r.r.x");
    // Slice 3 was muted first and reversed later, so it reads r; slices 2 and 4 are padded with
    // dots up to the mark on 5.
    EXPECT_EQ (s.order, "1,0");
    EXPECT_EQ (s.stutter, "chopOff=;loop=;pos=;ramp=");
    // The order goes in counted from 1 and is written counted from 0, so { 2, 1 } above became
    // "1,0".
    EXPECT_EQ (s.scramble, 0.25f);
    EXPECT_EQ (s.seed, 9);

    // The four keys read back into the slice edits' six lists.
    const auto lists = dravo::StutterLists::parse (presetNamed ("Domino").slices.stutter);
    EXPECT_EQ (lists[dravo::SliceList::ramp], "0,0,0,-30,0,0,0,-50,0,0,0,-70,0,0,0,-90");
    EXPECT_EQ (lists[dravo::SliceList::loop], "0,0,0,25,0,0,0,25,0,0,0,12.5,0,0,0,12.5");
    // A list whose key is not in the text comes back empty instead of failing the parse.
    EXPECT_TRUE (lists[dravo::SliceList::fieldX].isEmpty());
}
} // namespace
