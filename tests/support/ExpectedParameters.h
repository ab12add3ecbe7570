/*
 * Holds a compile-time table of what a host should be shown for each parameter, for tests to
 * compare the live ones with. Each row is one ExpectedParameter, and its Kind decides how the
 * numbers are read: a range and a value in it for Float and Int, an index into the joined texts
 * for Choice, 0 or 1 for Bool. A row's place in the array is data too, since no row carries its
 * own position. Inserting or moving a row therefore changes what is expected of those after it.
 */
#pragma once

#include <array>

// The 111 parameters as the host must see them, in host order. Plain data so that both the
// unit tests and the VST3 host test can use it.
namespace dravo::test
{
// Tells a test which fields of a row carry meaning. Float rows may be skewed or logarithmic; the
// other three are stepped, with max - min steps between their values. A Choice with max 5 thus has
// 5 steps and 6 texts, a Bool has 1 step, and the Int rows, the band shifts from -8 to 8, have 16
// steps and 17 values.
enum class Kind
{
    Float,
    Choice,
    Bool,
    Int
};

// One row of the table, an aggregate filled by position, so the order of the fields here is the
// order of the values in each row. Four floats stand side by side: swapping two of them, here or
// in a row, still compiles and only shows as a wrong expectation. The strings point at literals,
// which live as long as the program, so copies of a row are cheap and stay valid.
struct ExpectedParameter
{
    // Unique in the table, so this is the field to look a parameter up by. Compare the text, not
    // the pointer.
    const char* id;
    // The name shown to the user, which need not follow the id: "motion" is shown as "Drift" and
    // "orbitSteps" as "Orbit Lap". It is not unique either, since "bandsOn" and "bandsCount" are
    // both "Bands".
    const char* name;
    Kind kind;
    // In plain units, not normalised. Both ends are floats, so a bound such as 0.9f differs
    // slightly from the double 0.9; compare as float or with a tolerance.
    float min;          // choices: 0; bools: 0
    // For a choice this must be one less than the number of texts: "Off|Sweep|Swing|Drift" has
    // four, so max is 3. Adding a text means raising max in the same row.
    float max;          // choices: last index; bools: 1
    // Lies between min and max. To get the normalised default of an unskewed row, take
    // (defaultValue - min) / (max - min): "bloomMoRate" has index 4 of 0 to 8, so 0.5, and
    // "output" has 0 in -24 to 12, so 24 / 36, about 0.667. Skewed and logarithmic rows need their
    // own curve instead.
    float defaultValue; // plain value; a choice's index; a bool's 0 or 1
    // The rows that are not floats hold min here as well, so skewCentre != min picks out the
    // skewed ones without a look at the kind. "grain" runs from 10 to 400, whose linear middle is
    // 205; its centre of 80 gives the values from 10 to 80 half of the travel. Its default is 80
    // too, so it starts at normalised 0.5.
    float skewCentre;   // floats: the value at normalised 0.5 when skewed, else min
    // Set for the two cut frequencies, whose skewCentre stays at min. Their curve is told by this
    // flag, so a test must look at it before it takes skewCentre == min to mean a linear range.
    bool logarithmic;
    // An empty string, not null, in the rows of the other kinds, so it can be read without a
    // check. Split it at '|' to get the texts; a text may hold spaces, slashes or dots, as "1/8."
    // does, but not the separator.
    const char* choices; // choice texts joined with '|', index 0 first
};

// The size is written out, and the compiler checks it one way only: a row too many is an error,
// but a row too few leaves the last element zeroed, with null strings. Change the number together
// with the rows. Families of rows repeat one pattern (seven motions of shape, rate and depth;
// eight bands of level and shift), so a change to one member usually has to be looked for in the
// others. The twelve notes run up in semitones from C, and those on by default are C, D, E, F, G,
// A and B.
inline constexpr std::array<ExpectedParameter, 111> expectedParameters { {
    { "stretch", "Stretch", Kind::Float, 0.0f, 1.0f, 0.33201075f, 0.0f, false, "" },
    { "grain", "Grain", Kind::Float, 10.0f, 400.0f, 80.0f, 80.0f, false, "" },
    { "spray", "Spray", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "punch", "Punch", Kind::Float, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "resync", "Resync", Kind::Choice, 0.0f, 5.0f, 5.0f, 0.0f, false, "Loop|1/2 bar|1 bar|2 bars|4 bars|Free" },
    { "orbit", "Orbit", Kind::Choice, 0.0f, 3.0f, 0.0f, 0.0f, false, "Off|Sweep|Swing|Drift" },
    { "orbitSteps", "Orbit Lap", Kind::Choice, 0.0f, 3.0f, 1.0f, 0.0f, false, "4 steps|8 steps|16 steps|32 steps" },
    { "fit", "Fit to Tempo", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "slices", "Slices", Kind::Choice, 0.0f, 6.0f, 2.0f, 0.0f, false, "Off|4|8|16|32|Attacks|By hand" },
    { "direction", "Direction", Kind::Choice, 0.0f, 4.0f, 0.0f, 0.0f, false, "Forward|Reverse|Bounce|Random|Stop" },
    { "stutterLoop", "Stutter Loop", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "stutterPos", "Stutter Pos", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "stutterRamp", "Stutter Ramp", Kind::Float, -1.0f, 1.0f, 0.0f, -1.0f, false, "" },
    { "stutterPost", "Stutter Post", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "fieldX", "Field X", Kind::Float, 0.0f, 1.0f, 0.5f, 0.0f, false, "" },
    { "fieldY", "Field Y", Kind::Float, 0.0f, 1.0f, 0.5f, 0.0f, false, "" },
    { "fieldDepth", "Field Depth", Kind::Float, 0.0f, 1.0f, 0.8f, 0.0f, false, "" },
    { "fieldRate", "Field Rate", Kind::Choice, 0.0f, 7.0f, 0.0f, 0.0f, false, "Off|1/4 bar|1/2 bar|1 bar|2 bars|4 bars|8 bars|16 bars" },
    { "fieldShape", "Field Shape", Kind::Choice, 0.0f, 8.0f, 0.0f, 0.0f, false, "Circle|Figure 8|Square|Triangle|Line|Star|Rose|Heart|Spiral" },
    { "fieldSize", "Field Size", Kind::Float, 0.0f, 1.0f, 0.55f, 0.0f, false, "" },
    { "fieldTurn", "Field Turn", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "bloomMoShape", "Bloom Motion", Kind::Choice, 0.0f, 9.0f, 0.0f, 0.0f, false, "Off|Sin|Tri|Rise|Fall|Sqr|St+|St-|Zig|Rnd" },
    { "bloomMoRate", "Bloom Motion Rate", Kind::Choice, 0.0f, 8.0f, 4.0f, 0.0f, false, "1/16|1/8|1/4|1/2|1 bar|2 bars|4 bars|8 bars|16 bars" },
    { "bloomMoDepth", "Bloom Motion Depth", Kind::Float, 0.0f, 1.0f, 0.5f, 0.0f, false, "" },
    { "heatMoShape", "Heat Motion", Kind::Choice, 0.0f, 9.0f, 0.0f, 0.0f, false, "Off|Sin|Tri|Rise|Fall|Sqr|St+|St-|Zig|Rnd" },
    { "heatMoRate", "Heat Motion Rate", Kind::Choice, 0.0f, 8.0f, 4.0f, 0.0f, false, "1/16|1/8|1/4|1/2|1 bar|2 bars|4 bars|8 bars|16 bars" },
    { "heatMoDepth", "Heat Motion Depth", Kind::Float, 0.0f, 1.0f, 0.5f, 0.0f, false, "" },
    { "liftMoShape", "Lift Motion", Kind::Choice, 0.0f, 9.0f, 0.0f, 0.0f, false, "Off|Sin|Tri|Rise|Fall|Sqr|St+|St-|Zig|Rnd" },
    { "liftMoRate", "Lift Motion Rate", Kind::Choice, 0.0f, 8.0f, 4.0f, 0.0f, false, "1/16|1/8|1/4|1/2|1 bar|2 bars|4 bars|8 bars|16 bars" },
    { "liftMoDepth", "Lift Motion Depth", Kind::Float, 0.0f, 1.0f, 0.5f, 0.0f, false, "" },
    { "irisMoShape", "Iris Motion", Kind::Choice, 0.0f, 9.0f, 0.0f, 0.0f, false, "Off|Sin|Tri|Rise|Fall|Sqr|St+|St-|Zig|Rnd" },
    { "irisMoRate", "Iris Motion Rate", Kind::Choice, 0.0f, 8.0f, 4.0f, 0.0f, false, "1/16|1/8|1/4|1/2|1 bar|2 bars|4 bars|8 bars|16 bars" },
    { "irisMoDepth", "Iris Motion Depth", Kind::Float, 0.0f, 1.0f, 0.5f, 0.0f, false, "" },
    { "flickerMoShape", "Flicker Motion", Kind::Choice, 0.0f, 9.0f, 0.0f, 0.0f, false, "Off|Sin|Tri|Rise|Fall|Sqr|St+|St-|Zig|Rnd" },
    { "flickerMoRate", "Flicker Motion Rate", Kind::Choice, 0.0f, 8.0f, 4.0f, 0.0f, false, "1/16|1/8|1/4|1/2|1 bar|2 bars|4 bars|8 bars|16 bars" },
    { "flickerMoDepth", "Flicker Motion Depth", Kind::Float, 0.0f, 1.0f, 0.5f, 0.0f, false, "" },
    { "trailsMoShape", "Trails Motion", Kind::Choice, 0.0f, 9.0f, 0.0f, 0.0f, false, "Off|Sin|Tri|Rise|Fall|Sqr|St+|St-|Zig|Rnd" },
    { "trailsMoRate", "Trails Motion Rate", Kind::Choice, 0.0f, 8.0f, 4.0f, 0.0f, false, "1/16|1/8|1/4|1/2|1 bar|2 bars|4 bars|8 bars|16 bars" },
    { "trailsMoDepth", "Trails Motion Depth", Kind::Float, 0.0f, 1.0f, 0.5f, 0.0f, false, "" },
    { "hazeMoShape", "Haze Motion", Kind::Choice, 0.0f, 9.0f, 0.0f, 0.0f, false, "Off|Sin|Tri|Rise|Fall|Sqr|St+|St-|Zig|Rnd" },
    { "hazeMoRate", "Haze Motion Rate", Kind::Choice, 0.0f, 8.0f, 4.0f, 0.0f, false, "1/16|1/8|1/4|1/2|1 bar|2 bars|4 bars|8 bars|16 bars" },
    { "hazeMoDepth", "Haze Motion Depth", Kind::Float, 0.0f, 1.0f, 0.5f, 0.0f, false, "" },
    { "bandsOn", "Bands", Kind::Bool, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "bandsMode", "Bands Split", Kind::Choice, 0.0f, 1.0f, 0.0f, 0.0f, false, "Freq|Sound" },
    { "bandsCount", "Bands", Kind::Choice, 0.0f, 2.0f, 0.0f, 0.0f, false, "4|6|8" },
    { "band1Level", "Band 1 Level", Kind::Float, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "band1Shift", "Band 1 Shift", Kind::Int, -8.0f, 8.0f, 0.0f, -8.0f, false, "" },
    { "band2Level", "Band 2 Level", Kind::Float, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "band2Shift", "Band 2 Shift", Kind::Int, -8.0f, 8.0f, 0.0f, -8.0f, false, "" },
    { "band3Level", "Band 3 Level", Kind::Float, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "band3Shift", "Band 3 Shift", Kind::Int, -8.0f, 8.0f, 0.0f, -8.0f, false, "" },
    { "band4Level", "Band 4 Level", Kind::Float, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "band4Shift", "Band 4 Shift", Kind::Int, -8.0f, 8.0f, 0.0f, -8.0f, false, "" },
    { "band5Level", "Band 5 Level", Kind::Float, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "band5Shift", "Band 5 Shift", Kind::Int, -8.0f, 8.0f, 0.0f, -8.0f, false, "" },
    { "band6Level", "Band 6 Level", Kind::Float, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "band6Shift", "Band 6 Shift", Kind::Int, -8.0f, 8.0f, 0.0f, -8.0f, false, "" },
    { "band7Level", "Band 7 Level", Kind::Float, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "band7Shift", "Band 7 Shift", Kind::Int, -8.0f, 8.0f, 0.0f, -8.0f, false, "" },
    { "band8Level", "Band 8 Level", Kind::Float, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "band8Shift", "Band 8 Shift", Kind::Int, -8.0f, 8.0f, 0.0f, -8.0f, false, "" },
    { "tune", "Tune", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "tuneMode", "Tune Mode", Kind::Choice, 0.0f, 2.0f, 2.0f, 0.0f, false, "Pull|Snap|Filter" },
    { "shift", "Shift", Kind::Float, -12.0f, 12.0f, 0.0f, -12.0f, false, "" },
    { "autoShift", "Auto Shift", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "glide", "Glide", Kind::Float, 0.0f, 400.0f, 100.0f, 100.0f, false, "" },
    { "bloomAmt", "Bloom", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "blur", "Blur", Kind::Float, 0.0f, 1.0f, 0.45f, 0.0f, false, "" },
    { "swell", "Swell", Kind::Float, 0.0f, 1.0f, 0.6f, 0.0f, false, "" },
    { "shimmer", "Shimmer", Kind::Float, 0.0f, 1.0f, 0.25f, 0.0f, false, "" },
    { "focus", "Focus", Kind::Float, -1.0f, 1.0f, 0.2f, -1.0f, false, "" },
    { "diffuse", "Diffuse", Kind::Float, 0.0f, 1.0f, 0.15f, 0.0f, false, "" },
    { "motion", "Drift", Kind::Float, 0.0f, 1.0f, 0.3f, 0.0f, false, "" },
    { "lowCut", "Low Cut", Kind::Float, 20.0f, 2000.0f, 20.0f, 20.0f, true, "" },
    { "highCut", "High Cut", Kind::Float, 500.0f, 20000.0f, 20000.0f, 500.0f, true, "" },
    { "mix", "Mix", Kind::Float, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "output", "Output", Kind::Float, -24.0f, 12.0f, 0.0f, -24.0f, false, "" },
    { "bypass", "Bypass", Kind::Bool, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "heatAmt", "Heat", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "heatColor", "Heat Color", Kind::Float, -1.0f, 1.0f, 0.0f, -1.0f, false, "" },
    { "liftAmt", "Lift", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "liftBias", "Lift Bias", Kind::Float, -1.0f, 1.0f, 0.4f, -1.0f, false, "" },
    { "liftSpeed", "Lift Speed", Kind::Float, 0.0f, 1.0f, 0.5f, 0.0f, false, "" },
    { "irisAmt", "Iris", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "irisCut", "Iris Cut", Kind::Float, -1.0f, 1.0f, -0.3f, -1.0f, false, "" },
    { "irisTilt", "Iris Tilt", Kind::Float, -1.0f, 1.0f, 0.0f, -1.0f, false, "" },
    { "flickerAmt", "Flicker", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "flickerRate", "Flicker Rate", Kind::Choice, 0.0f, 5.0f, 3.0f, 0.0f, false, "1 bar|1/2|1/4|1/8|1/16|1/32" },
    { "flickerShape", "Flicker Shape", Kind::Float, 0.0f, 1.0f, 0.3f, 0.0f, false, "" },
    { "flickerInvert", "Flicker Invert", Kind::Bool, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "trailsAmt", "Trails", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "trailsTime", "Trails Time", Kind::Choice, 0.0f, 5.0f, 2.0f, 0.0f, false, "1/16|1/8|1/8.|1/4|1/4.|1/2" },
    { "trailsFeedback", "Trails Feedback", Kind::Float, 0.0f, 0.9f, 0.4f, 0.0f, false, "" },
    { "hazeAmt", "Haze", Kind::Float, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "hazeSize", "Haze Size", Kind::Float, 0.0f, 1.0f, 0.6f, 0.0f, false, "" },
    { "hazeDecay", "Haze Decay", Kind::Float, 0.0f, 1.0f, 0.5f, 0.0f, false, "" },
    { "midiMode", "MIDI Mode", Kind::Choice, 0.0f, 1.0f, 1.0f, 0.0f, false, "Chord|Slices" },
    { "envAttack", "Attack", Kind::Float, 0.0f, 500.0f, 0.0f, 60.0f, false, "" },
    { "envRelease", "Release", Kind::Float, 0.0f, 5000.0f, 0.0f, 600.0f, false, "" },
    { "note0", "Note C", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "note1", "Note C#", Kind::Bool, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "note2", "Note D", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "note3", "Note D#", Kind::Bool, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "note4", "Note E", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "note5", "Note F", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "note6", "Note F#", Kind::Bool, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "note7", "Note G", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "note8", "Note G#", Kind::Bool, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "note9", "Note A", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
    { "note10", "Note A#", Kind::Bool, 0.0f, 1.0f, 0.0f, 0.0f, false, "" },
    { "note11", "Note B", Kind::Bool, 0.0f, 1.0f, 1.0f, 0.0f, false, "" },
} };
} // namespace dravo::test
