/*
 * Builds the table of factory presets and turns one preset's overrides into values by place in the
 * preset order. Each category function returns its presets as ready-made values: parameter
 * overrides, plus a slice state put together by a SliceStateBuilder chain that ends in build(), or
 * {} for a default state. buildTable() puts "Init" first and moves the categories in behind it, so
 * the order of the functions and of the rows inside them is the program order. getFactoryPresets()
 * owns the one finished table. parameterValues() works from a preset's own overrides and touches
 * no shared state.
 */
#include "core/FactoryPreset.h"

#include "base/ParameterChoices.h"
#include "core/SliceStateBuilder.h"
#include "base/StretchCurve.h"

namespace dravo
{
namespace
{
using P = ParamId;
using L = SliceStateBuilder::List;
using B = SliceStateBuilder;

// The loop stops at the first difference or at the end of a, and the last comparison tells whether
// both texts ended together. A mere beginning therefore does not match: "1/4" against "1/4." stops
// at the terminator and the point, which differ. Neither text is read past its end.
constexpr bool sameText (const char* a, const char* b) noexcept
{
    while (*a != 0 && *a == *b)
    {
        ++a;
        ++b;
    }

    return *a == *b;
}

/** The index of a choice item by its text, for the choices without an enum; used in constant
    expressions only, so a text that is not there fails to compile. */
template <std::size_t n>
constexpr float choiceNamed (const std::array<const char*, n>& texts, const char* text)
{
    for (std::size_t i = 0; i < n; ++i)
        if (sameText (texts[i], text))
            return (float) i;

    // Reaching this throw is an error at compile time only because the callers initialise
    // constexpr variables. The same call in an ordinary run-time expression would compile and
    // throw a const char*.
    throw "no such choice";
}

// Each text is looked up in the list of the parameter it is meant for, since the index of "1/16"
// in one list says nothing about its index in another. Looking up by text keeps these right when a
// list is reordered; a renamed item stops the build here.
constexpr float trailsSixteenth = choiceNamed (trailsTimeTexts, "1/16");
constexpr float trailsEighth = choiceNamed (trailsTimeTexts, "1/8");
constexpr float trailsDottedQuarter = choiceNamed (trailsTimeTexts, "1/4.");
constexpr float flickerSixteenth = choiceNamed (flickerRateTexts, "1/16");
constexpr float motionQuarter = choiceNamed (motionRateTexts, "1/4");
constexpr float motionOneBar = choiceNamed (motionRateTexts, "1 bar");
constexpr float motionTwoBars = choiceNamed (motionRateTexts, "2 bars");

// Presets that do not override P::slices use slice numbers up to 8 only and so rely on the default
// grid having at least eight slices. Any preset that addresses a higher slice has to carry one of
// these two overrides as well.
constexpr float sixteenSlices = choiceValue (Slices::sixteen);
constexpr float thirtyTwoSlices = choiceValue (Slices::thirtyTwo);

/** A stretch given as its factor, as the parameter stores it. */
float stretch (double factor)
{
    return (float) stretchValueForFactor (factor);
}

// Already the stored parameter value, not a factor, so it goes into the "Freeze" row without
// passing through stretch().
constexpr float freezeStretch = 1.0f;

//==============================================================================
std::vector<FactoryPreset> simplePresets()
{
    // FactoryPreset keeps only the pointer to its category, which is fine for a literal because it
    // lives as long as the program. A category text built at run time would leave the presets with
    // a dangling pointer.
    const auto* c = "Simple";
    return {
        { "Key Swap", c, { { P::tune, 0.35f } }, {} },
        { "Turnaround", c, {}, B().setEntries (L::ramp, { { 8, -60 } }).build() },
        { "Back Beat", c, {}, B().markReversed ({ 4, 8 }).build() },
        { "Half Time", c, { { P::stretch, stretch (2.0) } }, {} },
        { "Double Time", c, { { P::stretch, stretch (0.5) } }, {} },
        { "Dropout", c, {}, B().markMuted ({ 7 }).setEntries (L::loop, { { 8, 50 } }).build() },
    };
}

// Slices are numbered from 1, and slicePairs takes first, last, step and value: (4, 16, 4, 12.5)
// in "Machine" gives slices 4, 8, 12 and 16 the value 12.5. In "Rolling", sliceRange (1, 29, 4)
// names 1, 5, 9 and so on to 29, the first slice of each group of four.
std::vector<FactoryPreset> stutterPresets()
{
    const auto* c = "Stutter";
    return {
        { "Roll Call", c, {},
          B().setEntries (L::loop, { { 4, 25 }, { 8, 12.5 } }).setEntries (L::ramp, { { 8, -70 } }).build() },
        { "Machine", c, { { P::slices, sixteenSlices } },
          B().setEntries (L::loop, slicePairs (4, 16, 4, 12.5)).setEntries (L::ramp, { { 16, -80 } }).build() },
        { "Speed Up", c, {},
          B().setEntries (L::loop, { { 5, 25 }, { 6, 12.5 }, { 7, 6.25 }, { 8, 6.25 } })
             .setEntries (L::ramp, { { 8, -60 } }).build() },
        { "Glitch Grid", c, { { P::slices, sixteenSlices } },
          B().setEntries (L::loop, { { 3, 50 }, { 6, 25 }, { 11, 25 }, { 14, 12.5 } })
             .setEntries (L::ramp, { { 11, 40 }, { 16, -90 } })
             .setEntries (L::pitch, { { 6, 12 } })
             .markReversed ({ 7 }).build() },
        { "Stammer", c, { { P::stutterLoop, 0.5f } },
          B().setEntries (L::loop, { { 4, 25 }, { 8, 25 } }).build() },
        { "Rolling", c, { { P::slices, thirtyTwoSlices }, { P::stutterRamp, -0.35f } },
          B().setChopOff (sliceRange (1, 29, 4)).build() },
    };
}

// "Scanner" fills one position list with three calls and relies on them adding up: slices 2, 6,
// 10, 14 get 12.5, the next ones 25 and the ones after those 37.5, while 1, 5, 9 and 13 have no
// entry. The ranges must not overlap, or one slice would be named twice. The loop values of
// "Staircase" are 100 divided by 2, 3, 4, 6, 8, 10, 12 and 16, rounded to two places.
std::vector<FactoryPreset> staggerPresets()
{
    const auto* c = "Stagger";
    return {
        { "Staircase", c, { { P::heatAmt, 0.2f } },
          B().setEntries (L::loop, { { 1, 50 }, { 2, 33.33 }, { 3, 25 }, { 4, 16.67 }, { 5, 12.5 }, { 6, 10 }, { 7, 8.33 }, { 8, 6.25 } })
             .setEntries (L::ramp, { { 8, -50 } }).build() },
        { "Scanner", c, { { P::slices, sixteenSlices }, { P::trailsAmt, 0.12f }, { P::trailsTime, trailsSixteenth } },
          B().setEntries (L::loop, slicePairs (1, 16, 1, 12.5))
             .setEntries (L::pos, slicePairs (2, 16, 4, 12.5))
             .setEntries (L::pos, slicePairs (3, 16, 4, 25))
             .setEntries (L::pos, slicePairs (4, 16, 4, 37.5)).build() },
        { "Domino", c, { { P::slices, sixteenSlices } },
          B().setEntries (L::ramp, { { 4, -30 }, { 8, -50 }, { 12, -70 }, { 16, -90 } })
             .setEntries (L::loop, { { 4, 25 }, { 8, 25 }, { 12, 12.5 }, { 16, 12.5 } }).build() },
        { "Ladder", c, { { P::slices, sixteenSlices }, { P::trailsAmt, 0.15f }, { P::trailsTime, trailsSixteenth } },
          B().setEntries (L::loop, slicePairs (1, 4, 1, 50))
             .setEntries (L::loop, slicePairs (5, 8, 1, 25))
             .setEntries (L::loop, slicePairs (9, 12, 1, 12.5))
             .setEntries (L::loop, slicePairs (13, 16, 1, 6.25))
             .setEntries (L::ramp, { { 16, -70 } }).build() },
        { "Ripple", c, { { P::slices, sixteenSlices }, { P::irisAmt, 1.0f }, { P::irisCut, -0.2f },
                         { P::irisMoShape, choiceValue (MotionShape::sine) }, { P::irisMoRate, motionTwoBars },
                         { P::irisMoDepth, 0.45f } },
          B().setEntries (L::loop, slicePairs (1, 16, 2, 25))
             .setEntries (L::loop, slicePairs (2, 16, 2, 12.5))
             .setEntries (L::pos, slicePairs (2, 16, 2, 50)).build() },
        { "Tumble", c, { { P::slices, sixteenSlices }, { P::heatAmt, 0.2f } },
          B().setEntries (L::pos, { { 13, 25 }, { 14, 50 }, { 15, 62.5 }, { 16, 75 } })
             .setEntries (L::loop, { { 13, 25 }, { 14, 12.5 }, { 15, 12.5 }, { 16, 6.25 } })
             .setEntries (L::ramp, { { 16, -60 } }).build() },
    };
}

// "Seven Eight" and "Waltz" mute exactly the slices whose position they set. In "Waltz" the two
// sets are written differently, slicePairs (4, 16, 4, 100) and { 4, 8, 12, 16 }, so a change to
// one needs the same change to the other.
std::vector<FactoryPreset> oddTimePresets()
{
    const auto* c = "Odd Time";
    return {
        { "Seven Eight", c, {}, B().setEntries (L::pos, { { 8, 100 } }).markMuted ({ 8 }).build() },
        { "Waltz", c, { { P::slices, sixteenSlices } },
          B().setEntries (L::pos, slicePairs (4, 16, 4, 100)).markMuted ({ 4, 8, 12, 16 }).build() },
        { "Six Eight", c, { { P::slices, sixteenSlices } }, B().setEntries (L::pos, slicePairs (2, 16, 2, 50)).build() },
        { "Skip", c, { { P::slices, sixteenSlices } }, B().setEntries (L::pos, { { 6, 50 }, { 14, 50 } }).build() },
        { "Limp", c, {}, B().setEntries (L::pos, slicePairs (2, 8, 2, 25)).build() },
        { "Stumble", c, { { P::slices, sixteenSlices }, { P::hazeAmt, 0.1f } },
          B().setEntries (L::pos, { { 3, 33.33 }, { 7, 50 }, { 11, 25 }, { 15, 66.67 } })
             .setEntries (L::loop, { { 3, 33.33 }, { 11, 12.5 } }).build() },
    };
}

// Choice indices, switches and amounts are all plain floats here, so the compiler does not notice
// a constant from the wrong list. P::trailsTime takes a trails constant, P::flickerRate a flicker
// one and P::irisMoRate a motion one.
std::vector<FactoryPreset> fxStutterPresets()
{
    const auto* c = "FX Stutter";
    return {
        { "Echo Steps", c, { { P::slices, sixteenSlices }, { P::trailsAmt, 0.35f }, { P::trailsTime, trailsEighth },
                             { P::trailsFeedback, 0.5f }, { P::hazeAmt, 0.15f } },
          B().setEntries (L::loop, { { 4, 25 }, { 8, 25 }, { 12, 25 }, { 16, 12.5 } })
             .setEntries (L::ramp, { { 16, -60 } }).build() },
        { "Hot Glitch", c, { { P::slices, sixteenSlices }, { P::heatAmt, 0.45f }, { P::heatColor, 0.4f },
                             { P::irisAmt, 1.0f }, { P::irisCut, 0.2f }, { P::irisMoShape, choiceValue (MotionShape::square) },
                             { P::irisMoRate, motionQuarter }, { P::irisMoDepth, 0.4f } },
          B().setEntries (L::loop, { { 2, 12.5 }, { 5, 25 }, { 7, 6.25 }, { 10, 50 }, { 13, 12.5 } })
             .setEntries (L::pos, { { 7, 50 }, { 13, 25 } })
             .setEntries (L::ramp, { { 16, -80 } }).build() },
        { "Gate Stutter", c, { { P::slices, sixteenSlices }, { P::flickerAmt, 0.5f }, { P::flickerRate, flickerSixteenth },
                               { P::flickerShape, 0.8f } },
          B().setEntries (L::loop, slicePairs (2, 16, 2, 12.5)).build() },
        { "Filter Rolls", c, { { P::slices, sixteenSlices }, { P::irisAmt, 1.0f }, { P::irisCut, -0.1f },
                               { P::irisMoShape, choiceValue (MotionShape::rise) }, { P::irisMoRate, motionOneBar },
                               { P::irisMoDepth, 0.6f } },
          B().setEntries (L::ramp, { { 4, -40 }, { 8, -60 }, { 12, -40 }, { 16, -80 } }).build() },
        { "Dub Stutter", c, { { P::trailsAmt, 0.4f }, { P::trailsTime, trailsDottedQuarter }, { P::trailsFeedback, 0.6f },
                              { P::irisAmt, 0.8f }, { P::irisCut, -0.3f }, { P::hazeAmt, 0.2f } },
          B().setEntries (L::loop, { { 4, 25 }, { 8, 12.5 } }).setEntries (L::ramp, { { 8, -50 } }).build() },
        { "Laser", c, { { P::slices, sixteenSlices }, { P::irisAmt, 0.7f }, { P::irisCut, 0.4f }, { P::heatAmt, 0.3f },
                        { P::heatColor, 0.6f } },
          B().setEntries (L::pitch, slicePairs (4, 16, 4, 12)).setEntries (L::loop, slicePairs (4, 16, 4, 6.25)).build() },
    };
}

// P::direction is a parameter, while markReversed belongs to the slice state, so a preset may use
// either or both, as "Boomerang" does. The presets in this table that choose Direction::random
// each store a seed too: 7 here, 3 and 5 under "Rebuild", 11 in "Cloud".
std::vector<FactoryPreset> reversePresets()
{
    const auto* c = "Reverse";
    return {
        { "Mirror", c, { { P::direction, choiceValue (Direction::reverse) } }, {} },
        { "Flip Side", c, { { P::slices, sixteenSlices } }, B().markReversed ({ 4, 8, 12, 16 }).build() },
        { "Backspin", c, {},
          B().markReversed ({ 8 }).setEntries (L::ramp, { { 8, -80 } }).setEntries (L::pitch, { { 8, -12 } }).build() },
        { "Boomerang", c, { { P::direction, choiceValue (Direction::bounce) } }, B().markReversed ({ 2, 4, 6, 8 }).build() },
        { "Undertow", c, { { P::direction, choiceValue (Direction::reverse) }, { P::stretch, stretch (2.0) },
                           { P::grain, 200.0f }, { P::spray, 0.15f }, { P::hazeAmt, 0.15f } }, {} },
        { "Inside Out", c, { { P::direction, choiceValue (Direction::random) } },
          B().markReversed ({ 1, 3, 6 }).setSeed (7).build() },
    };
}

std::vector<FactoryPreset> chopPresets()
{
    const auto* c = "Chop";

    // Collects slices 2, 5, 7 and 8 of every group of eight, sixteen in all, which leaves 1, 3, 4
    // and 6 sounding. The list is grouped by starting slice and not sorted: 2, 10, 18, 26, then 5,
    // 13, 21, 29 and so on.
    auto morseMutes = sliceRange (2, 32, 8);
    for (auto first : { 5, 7, 8 })
        for (auto s : sliceRange (first, 32, 8))
            morseMutes.push_back (s);

    // The two level ranges of "Accents" are disjoint: even slices get -9, slices 3, 7, 11 and 15
    // get -4, and 1, 5, 9 and 13 keep their default as the accented ones. "Stop Start" likewise
    // needs both markMuted calls to count, for slices 7 and 8 of every eight.
    return {
        { "Skip Beat", c, { { P::slices, thirtyTwoSlices } }, B().markMuted (sliceRange (4, 32, 4)).build() },
        { "Stop Start", c, { { P::slices, thirtyTwoSlices } },
          B().markMuted (sliceRange (7, 32, 8)).markMuted (sliceRange (8, 32, 8)).build() },
        { "Half Gate", c, { { P::slices, thirtyTwoSlices } }, B().markMuted (sliceRange (2, 32, 2)).build() },
        { "Accents", c, { { P::slices, sixteenSlices } },
          B().setEntries (L::level, slicePairs (2, 16, 2, -9)).setEntries (L::level, slicePairs (3, 16, 4, -4)).build() },
        { "Chopper", c, { { P::slices, thirtyTwoSlices }, { P::stutterLoop, 0.5f } },
          B().markMuted (sliceRange (3, 32, 4)).build() },
        { "Morse", c, { { P::slices, thirtyTwoSlices } },
          B().markMuted (morseMutes).setEntries (L::loop, slicePairs (1, 32, 8, 25)).build() },
    };
}

// Slices without a pitch entry keep the default, so "Drop" changes only the second half, slices 5
// to 8. "Snap" works through the tune parameters alone and has no slice settings.
std::vector<FactoryPreset> pitchPresets()
{
    const auto* c = "Pitch";
    return {
        { "Octave Jump", c, {},
          B().setEntries (L::pitch, { { 4, 12 }, { 8, 12 } }).setEntries (L::loop, { { 4, 50 }, { 8, 50 } }).build() },
        { "Chipmunk Rolls", c, { { P::slices, sixteenSlices } },
          B().setEntries (L::pitch, { { 8, 12 }, { 16, 12 } }).setEntries (L::loop, { { 8, 25 }, { 16, 25 } })
             .setEntries (L::ramp, { { 16, -50 } }).build() },
        { "Drop", c, {}, B().setEntries (L::pitch, slicePairs (5, 8, 1, -12)).build() },
        { "Tape Slow", c, {}, B().setEntries (L::pitch, { { 6, -2 }, { 7, -5 }, { 8, -9 } }).build() },
        { "Snap", c, { { P::tune, 0.85f }, { P::tuneMode, choiceValue (TuneMode::snap) } }, {} },
        { "Rising Roll", c, { { P::slices, sixteenSlices } },
          B().setEntries (L::pitch, { { 16, 12 } }).setEntries (L::loop, { { 16, 12.5 } })
             .setEntries (L::ramp, { { 16, -80 } }).build() },
    };
}

// The order in "Reshuffle" is a full permutation of 1 to 8 that swaps 2 with 3 and 6 with 7. "Hit
// List" takes its slices from Slices::attacks, not from a fixed count, and accordingly addresses
// no slice by number.
std::vector<FactoryPreset> rebuildPresets()
{
    const auto* c = "Rebuild";
    const auto random = choiceValue (Direction::random);
    return {
        { "Reshuffle", c, {}, B().setOrder ({ 1, 3, 2, 4, 5, 7, 6, 8 }).build() },
        { "Remix", c, { { P::slices, sixteenSlices } }, B().setScramble (0.45f).build() },
        { "Dice", c, { { P::direction, random }, { P::slices, sixteenSlices } }, B().setSeed (3).build() },
        { "Ping Pong", c, { { P::direction, choiceValue (Direction::bounce) }, { P::slices, sixteenSlices } }, {} },
        { "Hit List", c, { { P::direction, random }, { P::slices, choiceValue (Slices::attacks) } }, B().setSeed (5).build() },
        { "Layer Drift", c, { { P::bandsOn, 1.0f }, { P::band2Shift, 2.0f }, { P::band3Shift, -1.0f }, { P::band4Shift, 3.0f } }, {} },
    };
}

// stretch() takes a factor, so 4.0 and 1.5 are not the values that end up in the override. The
// grain values are plain milliseconds and need no conversion.
std::vector<FactoryPreset> timePresets()
{
    const auto* c = "Time";
    return {
        { "Slow Motion", c, { { P::stretch, stretch (4.0) }, { P::grain, 160.0f }, { P::spray, 0.15f } }, {} },
        { "Freeze", c, { { P::stretch, freezeStretch }, { P::punch, 0.0f }, { P::grain, 200.0f }, { P::spray, 0.25f } }, {} },
        { "Smear", c, { { P::punch, 0.0f }, { P::grain, 400.0f }, { P::spray, 0.5f } }, {} },
        { "Drift", c, { { P::orbit, choiceValue (Orbit::drift) }, { P::orbitSteps, choiceValue (OrbitLap::sixteenSteps) },
                        { P::stretch, stretch (1.5) }, { P::spray, 0.1f } }, {} },
        { "Sweep", c, { { P::orbit, choiceValue (Orbit::sweep) }, { P::orbitSteps, choiceValue (OrbitLap::eightSteps) } }, {} },
        { "Swing Time", c, { { P::orbit, choiceValue (Orbit::swing) }, { P::orbitSteps, choiceValue (OrbitLap::eightSteps) },
                             { P::stretch, stretch (2.0) } }, {} },
    };
}

// "Snowfall" uses the position figure of "Scanner" at half the step: 6.25, 12.5 and 18.75 on the
// second, third and fourth slice of each four, with the same loop value on all sixteen.
std::vector<FactoryPreset> spacePresets()
{
    const auto* c = "Space";
    return {
        { "Cloud", c, { { P::direction, choiceValue (Direction::random) }, { P::stretch, stretch (6.0) }, { P::grain, 250.0f },
                        { P::spray, 0.35f }, { P::hazeAmt, 0.4f }, { P::hazeSize, 0.8f }, { P::hazeDecay, 0.7f } },
          B().setSeed (11).build() },
        { "Deep Field", c, { { P::stretch, stretch (8.0) }, { P::grain, 300.0f }, { P::hazeAmt, 0.5f }, { P::irisAmt, 0.8f },
                             { P::irisCut, -0.5f } }, {} },
        { "Long Shadow", c, { { P::direction, choiceValue (Direction::reverse) }, { P::stretch, stretch (3.0) },
                              { P::hazeAmt, 0.35f }, { P::trailsAmt, 0.3f }, { P::trailsTime, trailsDottedQuarter },
                              { P::trailsFeedback, 0.55f } }, {} },
        { "First Light", c, { { P::bloomAmt, 1.0f }, { P::blur, 0.45f }, { P::swell, 0.7f }, { P::shimmer, 0.25f },
                              { P::focus, 0.2f }, { P::diffuse, 0.15f }, { P::motion, 0.3f }, { P::hazeAmt, 0.3f } }, {} },
        { "Snowfall", c, { { P::slices, sixteenSlices }, { P::stretch, stretch (2.0) }, { P::hazeAmt, 0.4f },
                           { P::hazeSize, 0.8f }, { P::trailsAmt, 0.2f }, { P::trailsTime, trailsEighth } },
          B().setEntries (L::loop, slicePairs (1, 16, 1, 12.5))
             .setEntries (L::pos, slicePairs (2, 16, 4, 6.25))
             .setEntries (L::pos, slicePairs (3, 16, 4, 12.5))
             .setEntries (L::pos, slicePairs (4, 16, 4, 18.75)).build() },
        { "Slow Bloom", c, { { P::stretch, stretch (16.0) }, { P::punch, 0.0f }, { P::bloomAmt, 0.8f }, { P::blur, 0.6f },
                             { P::swell, 0.7f }, { P::shimmer, 0.4f }, { P::focus, -0.2f }, { P::diffuse, 0.3f },
                             { P::motion, 0.5f }, { P::hazeAmt, 0.5f } }, {} },
    };
}

std::vector<FactoryPreset> buildTable()
{
    // "Init" has no overrides and a default slice state, so choosing it means every parameter at
    // its default. It must stay first to remain program 0.
    std::vector<FactoryPreset> table { { "Init", "", {}, {} } };

    // Works because all the functions share one signature and decay to the same pointer type. Each
    // returned vector lives until its inner loop ends, so its presets can be moved out instead of
    // copied. A new category has to be added to this list to appear, and anywhere but at the end
    // it shifts the programs behind it.
    for (auto category : { simplePresets, stutterPresets, staggerPresets, oddTimePresets, fxStutterPresets, reversePresets,
                           chopPresets, pitchPresets, rebuildPresets, timePresets, spacePresets })
        for (auto& preset : category())
            table.push_back (std::move (preset));

    return table;
}
} // namespace

PresetParameterValues FactoryPreset::parameterValues() const
{
    // Starts with every place empty, and only the overrides fill any: "Key Swap" yields a single
    // value, 0.35 in the place of P::tune, and "Init" yields none.
    PresetParameterValues values;

    for (const auto& o : overrides)
    {
        const auto slot = rowOf (o.id).presetSlot;
        // An override for a parameter outside the presets is a mistake in the table. Debug builds
        // stop here; release builds skip the entry, since noPreset must not be used as an index.
        jassert (slot != noPreset);

        if (slot != noPreset)
            values[(size_t) slot] = o.value;
    }

    return values;
}

const std::vector<FactoryPreset>& getFactoryPresets()
{
    // The language guards this initialisation: a thread that arrives while another is building
    // waits for it to finish. The first call therefore bears all the allocations, and later ones
    // only return the reference, which stays valid until the program's static objects are
    // destroyed.
    static const std::vector<FactoryPreset> table = buildTable();
    return table;
}
} // namespace dravo
