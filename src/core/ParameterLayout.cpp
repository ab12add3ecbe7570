#include "core/ParameterLayout.h"

#include "core/ParameterText.h"

#include <cmath>

namespace dravo
{
namespace
{
/** The framework's whole-number parameter snaps to its steps but tells the host it is
    continuous. */
class DiscreteIntParameter final : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;

    bool isDiscrete() const override { return true; }
};
} // namespace

const juce::StringArray motionShapeNames { "Off", "Sin", "Tri", "Rise", "Fall", "Sqr", "St+", "St-", "Zig", "Rnd" };
const juce::StringArray motionRateNames { "1/16", "1/8", "1/4", "1/2", "1 bar", "2 bars", "4 bars", "8 bars", "16 bars" };
const juce::StringArray fieldShapeNames { "Circle", "Figure 8", "Square", "Triangle", "Line", "Star", "Rose", "Heart", "Spiral" };

juce::String noteParameterId (int pitchClass)
{
    return "note" + juce::String (pitchClass);
}

const juce::StringArray& getPresetParameterIds()
{
    static const juce::StringArray ids = []
    {
        juce::StringArray list { "stretch", "grain", "spray", "punch", "resync", "orbit", "orbitSteps", "slices",
                                 "stutterLoop", "stutterPos", "stutterRamp", "stutterPost", "direction",
                                 "envAttack", "envRelease", "bandsOn", "bandsMode", "bandsCount",
                                 "fieldX", "fieldY", "fieldDepth", "fieldRate", "fieldShape", "fieldSize", "fieldTurn" };

        for (int n = 1; n <= 8; ++n)
            list.add ("band" + juce::String (n) + "Level");
        for (int n = 1; n <= 8; ++n)
            list.add ("band" + juce::String (n) + "Shift");

        list.addArray (juce::StringArray { "tune", "tuneMode", "glide",
                                           "bloomAmt", "blur", "swell", "shimmer", "focus", "diffuse", "motion",
                                           "heatAmt", "heatColor", "liftAmt", "liftBias", "liftSpeed",
                                           "irisAmt", "irisCut", "irisTilt",
                                           "flickerAmt", "flickerRate", "flickerShape", "flickerInvert",
                                           "trailsAmt", "trailsTime", "trailsFeedback",
                                           "hazeAmt", "hazeSize", "hazeDecay" });

        static constexpr const char* lenses[] { "bloom", "heat", "lift", "iris", "flicker", "trails", "haze" };

        for (auto* suffix : { "MoShape", "MoRate", "MoDepth" })
            for (auto* lens : lenses)
                list.add (juce::String (lens) + suffix);

        jassert (list.size() == 90);
        return list;
    }();

    return ids;
}

//==============================================================================
juce::AudioParameterFloatAttributes textFormAttributes (std::function<juce::String (float)> toText,
                                                        std::function<float (const juce::String&)> fromText)
{
    return juce::AudioParameterFloatAttributes()
        .withStringFromValueFunction ([toText = std::move (toText)] (float value, int) { return toText (value); })
        .withValueFromStringFunction (std::move (fromText));
}

juce::AudioParameterFloatAttributes percentAttributes()
{
    return textFormAttributes (percentText, percentValue);
}

juce::AudioParameterFloatAttributes millisecondsAttributes()
{
    return textFormAttributes (millisecondsText, millisecondsValue);
}

juce::AudioParameterFloatAttributes signedUnitAttributes (int decimals, const juce::String& suffix, float scale)
{
    return textFormAttributes ([decimals, suffix, scale] (float v) { return signedUnitText (v, decimals, suffix, scale); },
                     [scale] (const juce::String& text) { return signedUnitValue (text, scale); });
}

juce::AudioParameterFloatAttributes cutoffAttributes (bool isLow)
{
    return textFormAttributes ([isLow] (float v) { return cutoffText (v, isLow); },
                     [isLow] (const juce::String& text) { return cutoffValue (text, isLow); });
}

juce::AudioParameterFloatAttributes stretchAttributes()
{
    return textFormAttributes (stretchText, stretchValue);
}

//==============================================================================
void addFloatParameter (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                        float min, float max, float defaultValue,
                        const juce::AudioParameterFloatAttributes& attributes,
                        std::optional<float> skewCentre)
{
    // Single precision on purpose: the centre then lands on normalised 0.5 as the float
    // range computes it.
    auto skew = 1.0f;

    if (skewCentre.has_value() && *skewCentre > min)
        skew = std::log (0.5f) / std::log ((*skewCentre - min) / (max - min));

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 1 }, name,
                                                             juce::NormalisableRange<float> (min, max, 0.0f, skew),
                                                             defaultValue, attributes));
}

void addChoiceParameter (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                         const juce::StringArray& choices, int defaultIndex)
{
    layout.add (std::make_unique<juce::AudioParameterChoice> (juce::ParameterID { id, 1 }, name, choices, defaultIndex));
}

void addBoolParameter (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                       bool defaultValue)
{
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { id, 1 }, name, defaultValue));
}

void addIntParameter (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                      int min, int max, int defaultValue)
{
    layout.add (std::make_unique<DiscreteIntParameter> (juce::ParameterID { id, 1 }, name, min, max, defaultValue));
}
} // namespace dravo
