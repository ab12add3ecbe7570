/*
 * Builds the constant table that describes the parameters, and the ids that index it. Each builder
 * function makes a row for one sort of parameter and fills the fields that sort does not use with
 * neutral values. A ParamId is both a name and an array position: rowOf and ParameterPointers cast
 * it straight to an index, so enum and rows must stay in step. noteParam, bandLevelParam and
 * bandShiftParam do arithmetic on ids and rely on the order of the note and band entries.
 * ParameterTable.cpp asserts row order, unique ids, ranges and preset slots at compile time.
 */
#pragma once

#include "base/ParameterChoices.h"
#include "base/StretchCurve.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <optional>

/** The plug-in's 111 parameters, written once: an id per parameter and one row each, in
    the order hosts list them. The layout, the live-value cache and the list of the
    parameters that presets carry are all made from these rows.

    The rows are constant; any thread may read them.
*/
namespace dravo
{
// Each id's number is its row's index in the table and its place in ParameterPointers. Insert an
// id and its row at the same position: with an id but no row, the array's last element stays
// zeroed and names stretch, which rowsStandInIdOrder rejects.
enum class ParamId
{
    // Being first, stretch is also what a zero-initialised ParamId means.
    stretch, grain, spray, punch, resync, orbit, orbitSteps, fit, slices, direction,
    stutterLoop, stutterPos, stutterRamp, stutterPost,
    fieldX, fieldY, fieldDepth, fieldRate, fieldShape, fieldSize, fieldTurn,
    bloomMoShape, bloomMoRate, bloomMoDepth, heatMoShape, heatMoRate, heatMoDepth,
    liftMoShape, liftMoRate, liftMoDepth, irisMoShape, irisMoRate, irisMoDepth,
    flickerMoShape, flickerMoRate, flickerMoDepth, trailsMoShape, trailsMoRate, trailsMoDepth,
    hazeMoShape, hazeMoRate, hazeMoDepth,
    bandsOn, bandsMode, bandsCount,
    band1Level, band1Shift, band2Level, band2Shift, band3Level, band3Shift, band4Level, band4Shift,
    band5Level, band5Shift, band6Level, band6Shift, band7Level, band7Shift, band8Level, band8Shift,
    tune, tuneMode, shift, autoShift, glide,
    bloomAmt, blur, swell, shimmer, focus, diffuse, motion,
    lowCut, highCut, mix, output, bypass,
    heatAmt, heatColor, liftAmt, liftBias, liftSpeed, irisAmt, irisCut, irisTilt,
    flickerAmt, flickerRate, flickerShape, flickerInvert, trailsAmt, trailsTime, trailsFeedback,
    hazeAmt, hazeSize, hazeDecay,
    midiMode, envAttack, envRelease,
    note0, note1, note2, note3, note4, note5, note6, note7, note8, note9, note10, note11
};

// Counts from the last enumerator, so note11 must stay last: an id added after it would not be
// counted, and rowOf would read past the table for it. With note11 at 110 this gives 111.
constexpr int numParameters = (int) ParamId::note11 + 1;

// Tells which of a row's other fields matter. Mapping, centre and text form vary only among
// floating rows; the other kinds get linear and standard from their builders, and only a choice
// carries texts.
enum class ParameterKind
{
    floating,   // continuous between min and max, never snapped
    choice,     // an index into the row's texts
    toggle,     // off or on
    integer     // whole numbers from min to max
};

/** How a floating parameter spreads over the host's 0..1. */
enum class Mapping
{
    // Equal steps of the host's value give equal steps of the plain one: Output at 0.5 is -24 +
    // 0.5 * 36 = -6 dB.
    linear,
    // Gives one part of the range more travel: Grain runs from 10 to 400 ms with centre 80, so the
    // lower half of the travel covers 70 ms and the upper half 320 ms.
    skewed,       // the row's centre sits at 0.5
    // Steps are ratios, so min must be above 0. Low Cut runs from 20 to 2000 Hz, and 0.5 gives 20
    // * 100^0.5 = 200 Hz.
    logarithmic   // every octave takes the same share
};

/** How a floating parameter's value is written for the host and read back from typed
    text; the other kinds use the framework's own texts. */
enum class TextForm
{
    // What the choice, toggle and integer builders set; the floating rows of the table each name
    // another form.
    standard,
    stretch,
    percent,
    milliseconds,
    signedPercent,
    semitones,
    decibels,
    tiltDecibels,   // the iris tilt, -1..1 shown as -6..6 dB
    lowCutoff,
    highCutoff,
    heatColour,
    liftBias,
    irisCut,
    flickerShape,
    hazeDecay,
    release
};

/** A row's place among the parameters that programs, preset files and the preset snapshot
    carry (the order preset files write them in), or noPreset: presets leave it alone. */
constexpr int noPreset = -1;
// Slots run from 0 to 89 without gaps; the other 21 rows have noPreset, among them Fit to Tempo,
// Mix, Bypass and the twelve notes. Giving one of them a slot means raising this count too, or
// everyPresetSlotIsTakenOnce fails, on a slot out of range or one taken twice.
constexpr int numPresetParameters = 90;

// Plain constant data: the strings are pointers to literals, so nothing owns or frees them. The
// builders fill the fields by position, so a change to their order here has to be made in every
// builder as well.
struct ParameterRow
{
    // Equal to the row's own index in the table; rowOf depends on it.
    ParamId param;
    // The key ParameterPointers finds the live value by, so it must be unique and match the id in
    // the tree exactly.
    const char* id;
    // May differ from the id (motion shows as "Drift") and may repeat: bandsOn and bandsCount are
    // both "Bands".
    const char* name;
    ParameterKind kind;
    // Plain units, both ends included, with min below max. ParameterPointers::index also takes max
    // as the highest index it may return.
    float min, max;
    float defaultValue;   // plain units: a choice's index, a toggle's 0 or 1
    Mapping mapping;
    float centre;         // skewed rows: the value at the middle of the range
    TextForm text;
    // Empty unless the row is a choice; defaultsLieInTheirRanges holds kind and texts to each
    // other.
    ChoiceTexts choices;
    // Independent of the row's position: direction stands before the stutter rows but has slot 12,
    // after their 8 to 11.
    int presetSlot;       // see noPreset
};

// A linear float. Its centre is set to min, which under addFloatParameter's rule (skewed only with
// a centre above min) means no skew.
constexpr ParameterRow floatRow (ParamId p, const char* id, const char* name, float min, float max,
                                 float defaultValue, TextForm text, int presetSlot)
{
    return { p, id, name, ParameterKind::floating, min, max, defaultValue, Mapping::linear, min, text, {}, presetSlot };
}

// The centre must lie strictly between min and max, or the build fails. It is separate from the
// default: Attack has its centre at 60 ms but starts at 0, whereas Grain uses 80 ms for both.
constexpr ParameterRow skewedRow (ParamId p, const char* id, const char* name, float min, float max,
                                  float defaultValue, float centre, TextForm text, int presetSlot)
{
    return { p, id, name, ParameterKind::floating, min, max, defaultValue, Mapping::skewed, centre, text, {}, presetSlot };
}

// The default is still in plain units, not a place on the logarithmic scale: High Cut's 20000 is
// its upper end, where the normalised value is 1. A new row must bring a min above 0 itself; the
// table's checks compare min only with the row's other values.
constexpr ParameterRow logRow (ParamId p, const char* id, const char* name, float min, float max,
                               float defaultValue, TextForm text, int presetSlot)
{
    return { p, id, name, ParameterKind::floating, min, max, defaultValue, Mapping::logarithmic, min, text, {}, presetSlot };
}

// The range comes from the texts: n texts give 0 to n - 1, so adding one widens it by itself. A
// single text would give 0 to 0, which fails the check that min is below max. Appending a text
// keeps the earlier indices; inserting one shifts those after it, and the default index may then
// name another text.
constexpr ParameterRow choiceRow (ParamId p, const char* id, const char* name, ChoiceTexts texts,
                                  int defaultIndex, int presetSlot)
{
    return { p, id, name, ParameterKind::choice, 0.0f, (float) (texts.size - 1), (float) defaultIndex,
             Mapping::linear, 0.0f, TextForm::standard, texts, presetSlot };
}

// The state is stored as 0 or 1 so that toggles share the float fields; ParameterPointers::isOn
// splits them at 0.5.
constexpr ParameterRow toggleRow (ParamId p, const char* id, const char* name, bool on, int presetSlot)
{
    return { p, id, name, ParameterKind::toggle, 0.0f, 1.0f, on ? 1.0f : 0.0f,
             Mapping::linear, 0.0f, TextForm::standard, {}, presetSlot };
}

// The limits become floats, which hold whole numbers exactly up to 16777216; the band shifts' -8
// to 8 are far inside that.
constexpr ParameterRow integerRow (ParamId p, const char* id, const char* name, int min, int max,
                                   int defaultValue, int presetSlot)
{
    return { p, id, name, ParameterKind::integer, (float) min, (float) max, (float) defaultValue,
             Mapping::linear, (float) min, TextForm::standard, {}, presetSlot };
}

//==============================================================================
namespace parameterRows
{
using P = ParamId;

// Each row: its id, the id text, the name hosts show, then min, max, default (and the skew
// centre) with the text form for floats, or the texts and default index for choices, and
// last the place in preset files. The note defaults are the white keys: the default key,
// A minor.
inline constexpr std::array<ParameterRow, numParameters> table { {
    floatRow (P::stretch, "stretch", "Stretch", 0.0f, 1.0f, unityStretchValue, TextForm::stretch, 0),
    skewedRow (P::grain, "grain", "Grain", 10.0f, 400.0f, 80.0f, 80.0f, TextForm::milliseconds, 1),
    floatRow (P::spray, "spray", "Spray", 0.0f, 1.0f, 0.0f, TextForm::percent, 2),
    floatRow (P::punch, "punch", "Punch", 0.0f, 1.0f, 1.0f, TextForm::percent, 3),
    choiceRow (P::resync, "resync", "Resync", resyncTexts, 5, 4),
    choiceRow (P::orbit, "orbit", "Orbit", orbitTexts, 0, 5),
    choiceRow (P::orbitSteps, "orbitSteps", "Orbit Lap", orbitLapTexts, 1, 6),
    toggleRow (P::fit, "fit", "Fit to Tempo", true, noPreset),
    choiceRow (P::slices, "slices", "Slices", slicesTexts, 2, 7),
    choiceRow (P::direction, "direction", "Direction", directionTexts, 0, 12),
    floatRow (P::stutterLoop, "stutterLoop", "Stutter Loop", 0.0f, 1.0f, 0.0f, TextForm::percent, 8),
    floatRow (P::stutterPos, "stutterPos", "Stutter Pos", 0.0f, 1.0f, 0.0f, TextForm::percent, 9),
    floatRow (P::stutterRamp, "stutterRamp", "Stutter Ramp", -1.0f, 1.0f, 0.0f, TextForm::signedPercent, 10),
    toggleRow (P::stutterPost, "stutterPost", "Stutter Post", true, 11),
    floatRow (P::fieldX, "fieldX", "Field X", 0.0f, 1.0f, 0.5f, TextForm::percent, 18),
    floatRow (P::fieldY, "fieldY", "Field Y", 0.0f, 1.0f, 0.5f, TextForm::percent, 19),
    floatRow (P::fieldDepth, "fieldDepth", "Field Depth", 0.0f, 1.0f, 0.8f, TextForm::percent, 20),
    choiceRow (P::fieldRate, "fieldRate", "Field Rate", fieldRateTexts, 0, 21),
    choiceRow (P::fieldShape, "fieldShape", "Field Shape", fieldShapeTexts, 0, 22),
    floatRow (P::fieldSize, "fieldSize", "Field Size", 0.0f, 1.0f, 0.55f, TextForm::percent, 23),
    floatRow (P::fieldTurn, "fieldTurn", "Field Turn", 0.0f, 1.0f, 0.0f, TextForm::percent, 24),
    choiceRow (P::bloomMoShape, "bloomMoShape", "Bloom Motion", motionShapeTexts, 0, 69),
    choiceRow (P::bloomMoRate, "bloomMoRate", "Bloom Motion Rate", motionRateTexts, 4, 76),
    floatRow (P::bloomMoDepth, "bloomMoDepth", "Bloom Motion Depth", 0.0f, 1.0f, 0.5f, TextForm::percent, 83),
    choiceRow (P::heatMoShape, "heatMoShape", "Heat Motion", motionShapeTexts, 0, 70),
    choiceRow (P::heatMoRate, "heatMoRate", "Heat Motion Rate", motionRateTexts, 4, 77),
    floatRow (P::heatMoDepth, "heatMoDepth", "Heat Motion Depth", 0.0f, 1.0f, 0.5f, TextForm::percent, 84),
    choiceRow (P::liftMoShape, "liftMoShape", "Lift Motion", motionShapeTexts, 0, 71),
    choiceRow (P::liftMoRate, "liftMoRate", "Lift Motion Rate", motionRateTexts, 4, 78),
    floatRow (P::liftMoDepth, "liftMoDepth", "Lift Motion Depth", 0.0f, 1.0f, 0.5f, TextForm::percent, 85),
    choiceRow (P::irisMoShape, "irisMoShape", "Iris Motion", motionShapeTexts, 0, 72),
    choiceRow (P::irisMoRate, "irisMoRate", "Iris Motion Rate", motionRateTexts, 4, 79),
    floatRow (P::irisMoDepth, "irisMoDepth", "Iris Motion Depth", 0.0f, 1.0f, 0.5f, TextForm::percent, 86),
    choiceRow (P::flickerMoShape, "flickerMoShape", "Flicker Motion", motionShapeTexts, 0, 73),
    choiceRow (P::flickerMoRate, "flickerMoRate", "Flicker Motion Rate", motionRateTexts, 4, 80),
    floatRow (P::flickerMoDepth, "flickerMoDepth", "Flicker Motion Depth", 0.0f, 1.0f, 0.5f, TextForm::percent, 87),
    choiceRow (P::trailsMoShape, "trailsMoShape", "Trails Motion", motionShapeTexts, 0, 74),
    choiceRow (P::trailsMoRate, "trailsMoRate", "Trails Motion Rate", motionRateTexts, 4, 81),
    floatRow (P::trailsMoDepth, "trailsMoDepth", "Trails Motion Depth", 0.0f, 1.0f, 0.5f, TextForm::percent, 88),
    choiceRow (P::hazeMoShape, "hazeMoShape", "Haze Motion", motionShapeTexts, 0, 75),
    choiceRow (P::hazeMoRate, "hazeMoRate", "Haze Motion Rate", motionRateTexts, 4, 82),
    floatRow (P::hazeMoDepth, "hazeMoDepth", "Haze Motion Depth", 0.0f, 1.0f, 0.5f, TextForm::percent, 89),
    toggleRow (P::bandsOn, "bandsOn", "Bands", false, 15),
    choiceRow (P::bandsMode, "bandsMode", "Bands Split", bandsModeTexts, 0, 16),
    choiceRow (P::bandsCount, "bandsCount", "Bands", bandsCountTexts, 0, 17),
    floatRow (P::band1Level, "band1Level", "Band 1 Level", 0.0f, 1.0f, 1.0f, TextForm::percent, 25),
    integerRow (P::band1Shift, "band1Shift", "Band 1 Shift", -8, 8, 0, 33),
    floatRow (P::band2Level, "band2Level", "Band 2 Level", 0.0f, 1.0f, 1.0f, TextForm::percent, 26),
    integerRow (P::band2Shift, "band2Shift", "Band 2 Shift", -8, 8, 0, 34),
    floatRow (P::band3Level, "band3Level", "Band 3 Level", 0.0f, 1.0f, 1.0f, TextForm::percent, 27),
    integerRow (P::band3Shift, "band3Shift", "Band 3 Shift", -8, 8, 0, 35),
    floatRow (P::band4Level, "band4Level", "Band 4 Level", 0.0f, 1.0f, 1.0f, TextForm::percent, 28),
    integerRow (P::band4Shift, "band4Shift", "Band 4 Shift", -8, 8, 0, 36),
    floatRow (P::band5Level, "band5Level", "Band 5 Level", 0.0f, 1.0f, 1.0f, TextForm::percent, 29),
    integerRow (P::band5Shift, "band5Shift", "Band 5 Shift", -8, 8, 0, 37),
    floatRow (P::band6Level, "band6Level", "Band 6 Level", 0.0f, 1.0f, 1.0f, TextForm::percent, 30),
    integerRow (P::band6Shift, "band6Shift", "Band 6 Shift", -8, 8, 0, 38),
    floatRow (P::band7Level, "band7Level", "Band 7 Level", 0.0f, 1.0f, 1.0f, TextForm::percent, 31),
    integerRow (P::band7Shift, "band7Shift", "Band 7 Shift", -8, 8, 0, 39),
    floatRow (P::band8Level, "band8Level", "Band 8 Level", 0.0f, 1.0f, 1.0f, TextForm::percent, 32),
    integerRow (P::band8Shift, "band8Shift", "Band 8 Shift", -8, 8, 0, 40),
    floatRow (P::tune, "tune", "Tune", 0.0f, 1.0f, 0.0f, TextForm::percent, 41),
    choiceRow (P::tuneMode, "tuneMode", "Tune Mode", tuneModeTexts, 2, 42),
    floatRow (P::shift, "shift", "Shift", -12.0f, 12.0f, 0.0f, TextForm::semitones, noPreset),
    toggleRow (P::autoShift, "autoShift", "Auto Shift", true, noPreset),
    skewedRow (P::glide, "glide", "Glide", 0.0f, 400.0f, 100.0f, 100.0f, TextForm::milliseconds, 43),
    floatRow (P::bloomAmt, "bloomAmt", "Bloom", 0.0f, 1.0f, 0.0f, TextForm::percent, 44),
    floatRow (P::blur, "blur", "Blur", 0.0f, 1.0f, 0.45f, TextForm::percent, 45),
    floatRow (P::swell, "swell", "Swell", 0.0f, 1.0f, 0.6f, TextForm::percent, 46),
    floatRow (P::shimmer, "shimmer", "Shimmer", 0.0f, 1.0f, 0.25f, TextForm::percent, 47),
    floatRow (P::focus, "focus", "Focus", -1.0f, 1.0f, 0.2f, TextForm::signedPercent, 48),
    floatRow (P::diffuse, "diffuse", "Diffuse", 0.0f, 1.0f, 0.15f, TextForm::percent, 49),
    floatRow (P::motion, "motion", "Drift", 0.0f, 1.0f, 0.3f, TextForm::percent, 50),
    logRow (P::lowCut, "lowCut", "Low Cut", 20.0f, 2000.0f, 20.0f, TextForm::lowCutoff, noPreset),
    logRow (P::highCut, "highCut", "High Cut", 500.0f, 20000.0f, 20000.0f, TextForm::highCutoff, noPreset),
    floatRow (P::mix, "mix", "Mix", 0.0f, 1.0f, 1.0f, TextForm::percent, noPreset),
    floatRow (P::output, "output", "Output", -24.0f, 12.0f, 0.0f, TextForm::decibels, noPreset),
    toggleRow (P::bypass, "bypass", "Bypass", false, noPreset),
    floatRow (P::heatAmt, "heatAmt", "Heat", 0.0f, 1.0f, 0.0f, TextForm::percent, 51),
    floatRow (P::heatColor, "heatColor", "Heat Color", -1.0f, 1.0f, 0.0f, TextForm::heatColour, 52),
    floatRow (P::liftAmt, "liftAmt", "Lift", 0.0f, 1.0f, 0.0f, TextForm::percent, 53),
    floatRow (P::liftBias, "liftBias", "Lift Bias", -1.0f, 1.0f, 0.4f, TextForm::liftBias, 54),
    floatRow (P::liftSpeed, "liftSpeed", "Lift Speed", 0.0f, 1.0f, 0.5f, TextForm::percent, 55),
    floatRow (P::irisAmt, "irisAmt", "Iris", 0.0f, 1.0f, 0.0f, TextForm::percent, 56),
    floatRow (P::irisCut, "irisCut", "Iris Cut", -1.0f, 1.0f, -0.3f, TextForm::irisCut, 57),
    floatRow (P::irisTilt, "irisTilt", "Iris Tilt", -1.0f, 1.0f, 0.0f, TextForm::tiltDecibels, 58),
    floatRow (P::flickerAmt, "flickerAmt", "Flicker", 0.0f, 1.0f, 0.0f, TextForm::percent, 59),
    choiceRow (P::flickerRate, "flickerRate", "Flicker Rate", flickerRateTexts, 3, 60),
    floatRow (P::flickerShape, "flickerShape", "Flicker Shape", 0.0f, 1.0f, 0.3f, TextForm::flickerShape, 61),
    toggleRow (P::flickerInvert, "flickerInvert", "Flicker Invert", false, 62),
    floatRow (P::trailsAmt, "trailsAmt", "Trails", 0.0f, 1.0f, 0.0f, TextForm::percent, 63),
    choiceRow (P::trailsTime, "trailsTime", "Trails Time", trailsTimeTexts, 2, 64),
    floatRow (P::trailsFeedback, "trailsFeedback", "Trails Feedback", 0.0f, 0.9f, 0.4f, TextForm::percent, 65),
    floatRow (P::hazeAmt, "hazeAmt", "Haze", 0.0f, 1.0f, 0.0f, TextForm::percent, 66),
    floatRow (P::hazeSize, "hazeSize", "Haze Size", 0.0f, 1.0f, 0.6f, TextForm::percent, 67),
    floatRow (P::hazeDecay, "hazeDecay", "Haze Decay", 0.0f, 1.0f, 0.5f, TextForm::hazeDecay, 68),
    choiceRow (P::midiMode, "midiMode", "MIDI Mode", midiModeTexts, 1, noPreset),
    skewedRow (P::envAttack, "envAttack", "Attack", 0.0f, 500.0f, 0.0f, 60.0f, TextForm::milliseconds, 13),
    skewedRow (P::envRelease, "envRelease", "Release", 0.0f, 5000.0f, 0.0f, 600.0f, TextForm::release, 14),
    toggleRow (P::note0, "note0", "Note C", true, noPreset),
    toggleRow (P::note1, "note1", "Note C#", false, noPreset),
    toggleRow (P::note2, "note2", "Note D", true, noPreset),
    toggleRow (P::note3, "note3", "Note D#", false, noPreset),
    toggleRow (P::note4, "note4", "Note E", true, noPreset),
    toggleRow (P::note5, "note5", "Note F", true, noPreset),
    toggleRow (P::note6, "note6", "Note F#", false, noPreset),
    toggleRow (P::note7, "note7", "Note G", true, noPreset),
    toggleRow (P::note8, "note8", "Note G#", false, noPreset),
    toggleRow (P::note9, "note9", "Note A", true, noPreset),
    toggleRow (P::note10, "note10", "Note A#", false, noPreset),
    toggleRow (P::note11, "note11", "Note B", true, noPreset)
} };
} // namespace parameterRows

// A reference to the one array, not a copy. Other code can leave out the parameterRows scope, and
// the short alias P stays inside it.
inline constexpr const auto& parameterTable = parameterRows::table;

// Indexes directly, with no search and no bounds check, so p must be a real id. The result is the
// right row only because row i holds id i, which rowsStandInIdOrder asserts.
constexpr const ParameterRow& rowOf (ParamId p) noexcept { return parameterTable[(std::size_t) p]; }

/** note0 .. note11 by pitch class (0 = C). */
constexpr ParamId noteParam (int pitchClass) noexcept { return (ParamId) ((int) ParamId::note0 + pitchClass); }

/** The level and shift of band 1 .. 8. */
constexpr ParamId bandLevelParam (int band) noexcept { return (ParamId) ((int) ParamId::band1Level + 2 * (band - 1)); }
// Levels and shifts alternate in ParamId, so each band lies two places after the last: band 3
// gives band1Shift + 4, which is band3Shift. The argument is not checked, and bands count from 1;
// a 0 would name bandsCount.
constexpr ParamId bandShiftParam (int band) noexcept { return (ParamId) ((int) ParamId::band1Shift + 2 * (band - 1)); }

/** The parameter an id text names, if any (exact, case-sensitive). */
std::optional<ParamId> findParameter (const juce::String& id);

/** The parameters presets carry, in the order preset files write them. */
const std::array<ParamId, numPresetParameters>& presetParameters() noexcept;
} // namespace dravo
