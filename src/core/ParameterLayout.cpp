/*
 * Builds the plug-in's parameters from parameterTable and gives the rest of the program ways to
 * find, read and set them. makeParameterLayout walks the table row by row, attributesFor picks the
 * pair of functions that turn values into text and back, and the add functions create the
 * parameter objects. The order of the rows matters after that, because parameterOf finds a
 * parameter by its position. Changes made here go through setNormalisedInGesture, which
 * setPlainInGesture calls after converting a plain value.
 */
#include "core/ParameterLayout.h"

#include "core/FloatParameter.h"
#include "core/ParameterText.h"

#include <cmath>

namespace dravo
{
namespace
{
/** min * (max / min) ^ normalised, so every octave takes the same share of the knob. */
juce::NormalisableRange<float> logarithmicRange (float min, float max)
{
    // Both ends must be above zero, since the mapping divides by the start and takes logarithms.
    // From 20 to 20000, a normalised 0.5 gives 20 * 1000^0.5, about 632, and the second function
    // turns 632 back into 0.5.
    return { min, max,
             [] (float start, float end, float normalised)
             {
                 return start * std::pow (end / start, juce::jlimit (0.0f, 1.0f, normalised));
             },
             [] (float start, float end, float value)
             {
                 // Limiting the value first keeps the logarithm away from zero and negative input;
                 // the outer limit catches rounding just past 0 or 1.
                 const auto limited = juce::jlimit (start, end, value);
                 return juce::jlimit (0.0f, 1.0f, std::log (limited / start) / std::log (end / start));
             },
             [] (float start, float end, float value) { return juce::jlimit (start, end, value); } };
}

/** The framework's whole-number parameter snaps to its steps but tells the host it is
    continuous. */
class DiscreteIntParameter final : public juce::AudioParameterInt
{
public:
    using juce::AudioParameterInt::AudioParameterInt;

    bool isDiscrete() const override { return true; }
};
} // namespace

// Keeps the order of the texts, so a choice parameter's index is also the index into the table's
// texts.
juce::StringArray textsOf (ChoiceTexts choices)
{
    return juce::StringArray (choices.texts, choices.size);
}

// These lists are filled during static initialisation, whose order between source files is not
// fixed, so another file's static initialisers must not read them. makeParameterLayout does not
// need them: it builds its choices from the table row.
const juce::StringArray motionShapeNames = textsOf (motionShapeTexts);
const juce::StringArray motionRateNames = textsOf (motionRateTexts);
const juce::StringArray fieldShapeNames = textsOf (fieldShapeTexts);

// Pitch class 3 gives "note3". The number is not checked, so the caller keeps it in range.
juce::String noteParameterId (int pitchClass)
{
    return "note" + juce::String (pitchClass);
}

const juce::StringArray& getPresetParameterIds()
{
    // Built on the first call, which allocates, and kept until the program ends, so the returned
    // reference stays valid. Initialisation of a local static is thread-safe, so two first callers
    // do not build it twice.
    static const juce::StringArray ids = []
    {
        juce::StringArray list;

        for (auto p : presetParameters())
            list.add (rowOf (p).id);

        return list;
    }();

    return ids;
}

juce::RangedAudioParameter& parameterOf (const juce::AudioProcessor& processor, ParamId id)
{
    // The enumerator's number is used as the index, so ParamId, the table and the processor's
    // parameters must share one order. The id is compared only in debug builds; in a release build
    // nothing here would report a row out of place.
    auto* parameter = static_cast<juce::RangedAudioParameter*> (processor.getParameters()[(int) id]);
    jassert (parameter != nullptr && parameter->paramID == rowOf (id).id);
    return *parameter;
}

// Limits the input before converting, then snaps to a value the parameter can take. On a
// whole-number range from 1 to 5, 0.6 converts to 3.4 and snaps to 3.
float plainValueOf (const juce::RangedAudioParameter& parameter, float normalised)
{
    const auto& range = parameter.getNormalisableRange();
    return range.snapToLegalValue (range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised)));
}

void setPlainInGesture (juce::RangedAudioParameter& parameter, float plainValue)
{
    const auto& range = parameter.getNormalisableRange();

    // A non-finite value never reaches the tree.
    if (std::isnan (plainValue))
        plainValue = 0.0f;
    else if (std::isinf (plainValue))
        plainValue = plainValue > 0.0f ? range.end : range.start;

    setNormalisedInGesture (parameter, range.convertTo0to1 (range.snapToLegalValue (plainValue)));
}

void setNormalisedInGesture (juce::RangedAudioParameter& parameter, float normalised)
{
    // The host needs the change between a begin and an end to record it as one touch of the
    // control. Each begin must have its end, so nothing may return in between.
    parameter.beginChangeGesture();
    parameter.setValueNotifyingHost (FloatParameter::guardedNormalised (normalised));
    parameter.endChangeGesture();
}

ParameterLayout makeParameterLayout()
{
    ParameterLayout layout;

    for (const auto& row : parameterTable)
    {
        // A row that matched no case would add no parameter and shift the position of all later
        // ones, so a new kind needs its own case here.
        switch (row.kind)
        {
            case ParameterKind::floating:
                // The centre is passed on only for a skewed mapping; a row with neither mapping
                // gets an even, linear range.
                if (row.mapping == Mapping::logarithmic)
                    addLogarithmicParameter (layout, row.id, row.name, row.min, row.max, row.defaultValue,
                                             attributesFor (row.text));
                else
                    addFloatParameter (layout, row.id, row.name, row.min, row.max, row.defaultValue,
                                       attributesFor (row.text),
                                       row.mapping == Mapping::skewed ? std::optional<float> (row.centre) : std::nullopt);
                break;

            case ParameterKind::choice:
                // The table holds its defaults as floats: here the default is an index into the
                // choices, and for a toggle anything above 0.5 means on.
                addChoiceParameter (layout, row.id, row.name, textsOf (row.choices), (int) row.defaultValue);
                break;

            case ParameterKind::toggle:
                addBoolParameter (layout, row.id, row.name, row.defaultValue > 0.5f);
                break;

            case ParameterKind::integer:
                addIntParameter (layout, row.id, row.name, (int) row.min, (int) row.max, (int) row.defaultValue);
                break;
        }
    }

    return layout;
}

//==============================================================================
juce::AudioParameterFloatAttributes textFormAttributes (std::function<juce::String (float)> toText,
                                                        std::function<float (const juce::String&)> fromText)
{
    // The framework also passes a maximum text length; it is ignored, so toText decides the length
    // alone.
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
    // Both directions get the same scale, so typed text is read back by the factor it was shown
    // with. The lambdas capture by value because the parameter keeps them long after this call
    // returns.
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

juce::AudioParameterFloatAttributes attributesFor (TextForm form)
{
    // Each form pairs a writer with its reader; a new form needs both, or text typed by the user
    // would not match what is shown. The standard form leaves the switch and gets empty
    // attributes, which keep the framework's own text conversion.
    switch (form)
    {
        case TextForm::stretch:       return stretchAttributes();
        case TextForm::percent:       return percentAttributes();
        case TextForm::milliseconds:  return millisecondsAttributes();
        case TextForm::signedPercent: return signedUnitAttributes (0, "%", 100.0f);
        case TextForm::semitones:     return signedUnitAttributes (1, " st", 1.0f);
        case TextForm::decibels:      return signedUnitAttributes (1, " dB", 1.0f);
        case TextForm::tiltDecibels:  return signedUnitAttributes (1, " dB", 6.0f);
        case TextForm::lowCutoff:     return cutoffAttributes (true);
        case TextForm::highCutoff:    return cutoffAttributes (false);
        case TextForm::heatColour:    return textFormAttributes (heatColourText, heatColourValue);
        case TextForm::liftBias:      return textFormAttributes (liftBiasText, liftBiasValue);
        case TextForm::irisCut:       return textFormAttributes (irisCutText, irisCutValue);
        case TextForm::flickerShape:  return textFormAttributes (flickerShapeText, flickerShapeValue);
        case TextForm::hazeDecay:     return textFormAttributes (hazeDecayText, hazeDecayValue);
        case TextForm::release:       return textFormAttributes (releaseText, releaseValue);
        case TextForm::standard:      break;
    }

    return {};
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

    // The range raises the linear proportion to this power. With 0 to 100 and a centre of 25, the
    // skew is log 0.5 / log 0.25 = 0.5, and 0.25^0.5 is 0.5. The centre must also lie below max,
    // where the divisor would be log 1 = 0.
    if (skewCentre.has_value() && *skewCentre > min)
        skew = std::log (0.5f) / std::log ((*skewCentre - min) / (max - min));

    // The interval of 0 means no steps. The 1 beside the id is the framework's version hint, which
    // belongs to the parameter's identity in some plug-in formats, so it should stay fixed once
    // sessions use it.
    layout.add (std::make_unique<FloatParameter> (juce::ParameterID { id, 1 }, name,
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
    // Uses the subclass above, so that hosts are told the parameter moves in steps.
    layout.add (std::make_unique<DiscreteIntParameter> (juce::ParameterID { id, 1 }, name, min, max, defaultValue));
}

void addLogarithmicParameter (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                              float min, float max, float defaultValue,
                              const juce::AudioParameterFloatAttributes& attributes)
{
    // The default is a plain value in the parameter's own unit, not a normalised one, and min must
    // be above zero for the logarithmic range.
    layout.add (std::make_unique<FloatParameter> (juce::ParameterID { id, 1 }, name,
                                                  logarithmicRange (min, max), defaultValue, attributes));
}
} // namespace dravo
