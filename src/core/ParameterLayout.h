#pragma once

#include "core/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>

namespace dravo
{
using ParameterLayout = juce::AudioProcessorValueTreeState::ParameterLayout;

/** The 111 parameters of the parameter table, in its order. Each processor makes its own. */
ParameterLayout makeParameterLayout();

/** "note" followed by the pitch class in decimal. */
juce::String noteParameterId (int pitchClass);

/** The ids that programs, preset files and the preset snapshot carry, in the order preset
    files write them. Built on first use. */
const juce::StringArray& getPresetParameterIds();

/** A parameter of a processor made with this layout, by its place, which is its id's: no
    search by text. Any thread. */
juce::RangedAudioParameter& parameterOf (const juce::AudioProcessor& processor, ParamId id);

/** A parameter's plain value for a normalised one: limited to 0..1, converted, snapped to a
    legal value. What programs and preset files read as a parameter's value or default. */
float plainValueOf (const juce::RangedAudioParameter& parameter, float normalised);

/** Sets a parameter to a plain value inside a change gesture of its own, telling the host and
    every listener: the value snapped to a legal one and mapped to 0..1 (NaN counts as 0, an
    infinity as the end of the range it points to). The gesture is begun and ended also when
    the value does not change. Message thread. */
void setPlainInGesture (juce::RangedAudioParameter& parameter, float plainValue);

/** As setPlainInGesture, with a normalised value limited to 0..1 (NaN counts as 0). */
void setNormalisedInGesture (juce::RangedAudioParameter& parameter, float normalised);

/** A choice's texts as the framework takes them. */
juce::StringArray textsOf (ChoiceTexts choices);

/** Name lists shared by the parameters and the editor's lens cards and field panel. */
extern const juce::StringArray motionShapeNames;
extern const juce::StringArray motionRateNames;
extern const juce::StringArray fieldShapeNames;

//==============================================================================
/** Float attributes showing values through toText and reading typed text through fromText. */
juce::AudioParameterFloatAttributes textFormAttributes (std::function<juce::String (float)> toText,
                                                        std::function<float (const juce::String&)> fromText);

/** Float attributes with one of the shared text forms and its parse. */
juce::AudioParameterFloatAttributes percentAttributes();
juce::AudioParameterFloatAttributes millisecondsAttributes();
juce::AudioParameterFloatAttributes signedUnitAttributes (int decimals, const juce::String& suffix, float scale);
juce::AudioParameterFloatAttributes cutoffAttributes (bool isLow);
juce::AudioParameterFloatAttributes stretchAttributes();

/** The attributes of a floating row's text form. */
juce::AudioParameterFloatAttributes attributesFor (TextForm form);

/** Appends a continuous float. With a skew centre above min, the range is skewed so that
    the centre sits at the middle of the normalised range; otherwise it is linear. */
void addFloatParameter (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                        float min, float max, float defaultValue,
                        const juce::AudioParameterFloatAttributes& attributes,
                        std::optional<float> skewCentre = {});

void addChoiceParameter (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                         const juce::StringArray& choices, int defaultIndex);

void addBoolParameter (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                       bool defaultValue);

/** Appends a whole-number parameter that hosts see as discrete, one step per number, like the
    choices and switches, so a host never holds a value between two of its steps. */
void addIntParameter (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                      int min, int max, int defaultValue);

/** Appends a float whose range is spread logarithmically: min * (max / min) ^ normalised. */
void addLogarithmicParameter (ParameterLayout& layout, const juce::String& id, const juce::String& name,
                              float min, float max, float defaultValue,
                              const juce::AudioParameterFloatAttributes& attributes);
} // namespace dravo
