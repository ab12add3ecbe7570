#include "core/DravoProcessor.h"

#include "core/MusicalKey.h"
#include "core/ParameterLayout.h"
#include "core/ParameterText.h"

#include <cmath>

namespace
{
/** min * (max / min) ^ normalised, so every octave takes the same share of the knob. */
juce::NormalisableRange<float> logarithmicRange (float min, float max)
{
    return { min, max,
             [] (float start, float end, float normalised)
             {
                 return start * std::pow (end / start, juce::jlimit (0.0f, 1.0f, normalised));
             },
             [] (float start, float end, float value)
             {
                 const auto limited = juce::jlimit (start, end, value);
                 return juce::jlimit (0.0f, 1.0f, std::log (limited / start) / std::log (end / start));
             },
             [] (float start, float end, float value) { return juce::jlimit (start, end, value); } };
}

void addCutoffParameter (dravo::ParameterLayout& layout, const juce::String& id, const juce::String& name,
                         float min, float max, float defaultValue, bool isLow)
{
    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                             logarithmicRange (min, max), defaultValue,
                                                             dravo::cutoffAttributes (isLow)));
}

/** Pitch classes of the default key, A minor: the white keys. */
juce::uint16 defaultNoteMask()
{
    constexpr int root = 9;
    constexpr int minorIntervals[] { 0, 2, 3, 5, 7, 8, 10 };

    juce::uint16 mask = 0;
    for (auto interval : minorIntervals)
        mask = (juce::uint16) (mask | (1u << ((interval + root) % 12)));
    return mask;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout DravoProcessor::createParameterLayout()
{
    using namespace dravo;
    ParameterLayout layout;

    const auto percent = percentAttributes();
    const auto milliseconds = millisecondsAttributes();
    const auto signedPercent = signedUnitAttributes (0, "%", 100.0f);

    addFloatParameter (layout, "stretch", "Stretch", 0.0f, 1.0f, unityStretchValue, stretchAttributes());
    addFloatParameter (layout, "grain", "Grain", 10.0f, 400.0f, 80.0f, milliseconds, 80.0f);
    addFloatParameter (layout, "spray", "Spray", 0.0f, 1.0f, 0.0f, percent);
    addFloatParameter (layout, "punch", "Punch", 0.0f, 1.0f, 1.0f, percent);
    addChoiceParameter (layout, "resync", "Resync", { "Loop", "1/2 bar", "1 bar", "2 bars", "4 bars", "Free" }, 5);
    addChoiceParameter (layout, "orbit", "Orbit", { "Off", "Sweep", "Swing", "Drift" }, 0);
    addChoiceParameter (layout, "orbitSteps", "Orbit Lap", { "4 steps", "8 steps", "16 steps", "32 steps" }, 1);
    addBoolParameter (layout, "fit", "Fit to Tempo", true);
    addChoiceParameter (layout, "slices", "Slices", { "Off", "4", "8", "16", "32", "Attacks", "By hand" }, 2);
    addChoiceParameter (layout, "direction", "Direction", { "Forward", "Reverse", "Bounce", "Random", "Stop" }, 0);
    addFloatParameter (layout, "stutterLoop", "Stutter Loop", 0.0f, 1.0f, 0.0f, percent);
    addFloatParameter (layout, "stutterPos", "Stutter Pos", 0.0f, 1.0f, 0.0f, percent);
    addFloatParameter (layout, "stutterRamp", "Stutter Ramp", -1.0f, 1.0f, 0.0f, signedPercent);
    addBoolParameter (layout, "stutterPost", "Stutter Post", true);
    addFloatParameter (layout, "fieldX", "Field X", 0.0f, 1.0f, 0.5f, percent);
    addFloatParameter (layout, "fieldY", "Field Y", 0.0f, 1.0f, 0.5f, percent);
    addFloatParameter (layout, "fieldDepth", "Field Depth", 0.0f, 1.0f, 0.8f, percent);
    addChoiceParameter (layout, "fieldRate", "Field Rate",
                        { "Off", "1/4 bar", "1/2 bar", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars" }, 0);
    addChoiceParameter (layout, "fieldShape", "Field Shape", fieldShapeNames, 0);
    addFloatParameter (layout, "fieldSize", "Field Size", 0.0f, 1.0f, 0.55f, percent);
    addFloatParameter (layout, "fieldTurn", "Field Turn", 0.0f, 1.0f, 0.0f, percent);

    static constexpr const char* lensIds[] { "bloom", "heat", "lift", "iris", "flicker", "trails", "haze" };
    static constexpr const char* lensWords[] { "Bloom", "Heat", "Lift", "Iris", "Flicker", "Trails", "Haze" };

    for (size_t lens = 0; lens < std::size (lensIds); ++lens)
    {
        const juce::String id (lensIds[lens]), word (lensWords[lens]);
        addChoiceParameter (layout, id + "MoShape", word + " Motion", motionShapeNames, 0);
        addChoiceParameter (layout, id + "MoRate", word + " Motion Rate", motionRateNames, 4);
        addFloatParameter (layout, id + "MoDepth", word + " Motion Depth", 0.0f, 1.0f, 0.5f, percent);
    }

    addBoolParameter (layout, "bandsOn", "Bands", false);
    addChoiceParameter (layout, "bandsMode", "Bands Split", { "Freq", "Sound" }, 0);
    addChoiceParameter (layout, "bandsCount", "Bands", { "4", "6", "8" }, 0);

    for (int n = 1; n <= 8; ++n)
    {
        const auto band = "band" + juce::String (n);
        const auto word = "Band " + juce::String (n);
        addFloatParameter (layout, band + "Level", word + " Level", 0.0f, 1.0f, 1.0f, percent);
        addIntParameter (layout, band + "Shift", word + " Shift", -8, 8, 0);
    }

    addFloatParameter (layout, "tune", "Tune", 0.0f, 1.0f, 0.0f, percent);
    addChoiceParameter (layout, "tuneMode", "Tune Mode", { "Pull", "Snap", "Filter" }, 2);
    addFloatParameter (layout, "shift", "Shift", -12.0f, 12.0f, 0.0f, signedUnitAttributes (1, " st", 1.0f));
    addBoolParameter (layout, "autoShift", "Auto Shift", true);
    addFloatParameter (layout, "glide", "Glide", 0.0f, 400.0f, 100.0f, milliseconds, 100.0f);
    addFloatParameter (layout, "bloomAmt", "Bloom", 0.0f, 1.0f, 0.0f, percent);
    addFloatParameter (layout, "blur", "Blur", 0.0f, 1.0f, 0.45f, percent);
    addFloatParameter (layout, "swell", "Swell", 0.0f, 1.0f, 0.6f, percent);
    addFloatParameter (layout, "shimmer", "Shimmer", 0.0f, 1.0f, 0.25f, percent);
    addFloatParameter (layout, "focus", "Focus", -1.0f, 1.0f, 0.2f, signedPercent);
    addFloatParameter (layout, "diffuse", "Diffuse", 0.0f, 1.0f, 0.15f, percent);
    addFloatParameter (layout, "motion", "Drift", 0.0f, 1.0f, 0.3f, percent);
    addCutoffParameter (layout, "lowCut", "Low Cut", 20.0f, 2000.0f, 20.0f, true);
    addCutoffParameter (layout, "highCut", "High Cut", 500.0f, 20000.0f, 20000.0f, false);
    addFloatParameter (layout, "mix", "Mix", 0.0f, 1.0f, 1.0f, percent);
    addFloatParameter (layout, "output", "Output", -24.0f, 12.0f, 0.0f, signedUnitAttributes (1, " dB", 1.0f));
    addBoolParameter (layout, "bypass", "Bypass", false);
    addFloatParameter (layout, "heatAmt", "Heat", 0.0f, 1.0f, 0.0f, percent);
    addFloatParameter (layout, "heatColor", "Heat Color", -1.0f, 1.0f, 0.0f,
                       textFormAttributes (heatColourText, heatColourValue));
    addFloatParameter (layout, "liftAmt", "Lift", 0.0f, 1.0f, 0.0f, percent);
    addFloatParameter (layout, "liftBias", "Lift Bias", -1.0f, 1.0f, 0.4f,
                       textFormAttributes (liftBiasText, liftBiasValue));
    addFloatParameter (layout, "liftSpeed", "Lift Speed", 0.0f, 1.0f, 0.5f, percent);
    addFloatParameter (layout, "irisAmt", "Iris", 0.0f, 1.0f, 0.0f, percent);
    addFloatParameter (layout, "irisCut", "Iris Cut", -1.0f, 1.0f, -0.3f,
                       textFormAttributes (irisCutText, irisCutValue));
    addFloatParameter (layout, "irisTilt", "Iris Tilt", -1.0f, 1.0f, 0.0f, signedUnitAttributes (1, " dB", 6.0f));
    addFloatParameter (layout, "flickerAmt", "Flicker", 0.0f, 1.0f, 0.0f, percent);
    addChoiceParameter (layout, "flickerRate", "Flicker Rate", { "1 bar", "1/2", "1/4", "1/8", "1/16", "1/32" }, 3);
    addFloatParameter (layout, "flickerShape", "Flicker Shape", 0.0f, 1.0f, 0.3f,
                       textFormAttributes (flickerShapeText, flickerShapeValue));
    addBoolParameter (layout, "flickerInvert", "Flicker Invert", false);
    addFloatParameter (layout, "trailsAmt", "Trails", 0.0f, 1.0f, 0.0f, percent);
    addChoiceParameter (layout, "trailsTime", "Trails Time", { "1/16", "1/8", "1/8.", "1/4", "1/4.", "1/2" }, 2);
    addFloatParameter (layout, "trailsFeedback", "Trails Feedback", 0.0f, 0.9f, 0.4f, percent);
    addFloatParameter (layout, "hazeAmt", "Haze", 0.0f, 1.0f, 0.0f, percent);
    addFloatParameter (layout, "hazeSize", "Haze Size", 0.0f, 1.0f, 0.6f, percent);
    addFloatParameter (layout, "hazeDecay", "Haze Decay", 0.0f, 1.0f, 0.5f,
                       textFormAttributes (hazeDecayText, hazeDecayValue));
    addChoiceParameter (layout, "midiMode", "MIDI Mode", { "Chord", "Slices" }, 1);
    addFloatParameter (layout, "envAttack", "Attack", 0.0f, 500.0f, 0.0f, milliseconds, 60.0f);
    addFloatParameter (layout, "envRelease", "Release", 0.0f, 5000.0f, 0.0f,
                       textFormAttributes (releaseText, releaseValue), 600.0f);

    const auto notesOn = defaultNoteMask();

    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
        addBoolParameter (layout, noteParameterId (pitchClass), juce::String ("Note ") + dravo::noteName (pitchClass),
                          (notesOn & (1u << pitchClass)) != 0);

    return layout;
}

float DravoProcessor::getParameterValue (const juce::String& id) const
{
    if (auto* value = parameters.getRawParameterValue (id))
        return value->load();
    return 0.0f;
}

void DravoProcessor::setParameterById (const juce::String& id, float plainValue)
{
    auto* parameter = parameters.getParameter (id);
    if (parameter == nullptr)
        return;

    const auto& range = parameter->getNormalisableRange();

    // A non-finite value never reaches the tree: NaN counts as 0 (then limited to the
    // range), an infinity as the end of the range it points to.
    if (std::isnan (plainValue))
        plainValue = 0.0f;
    else if (std::isinf (plainValue))
        plainValue = plainValue > 0.0f ? range.end : range.start;

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (range.convertTo0to1 (range.snapToLegalValue (plainValue)));
    parameter->endChangeGesture();
}
