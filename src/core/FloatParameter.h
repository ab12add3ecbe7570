#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace dravo
{
/** A continuous parameter that behaves as the framework's float parameter (same attributes,
    same default texts) but takes whatever it is handed, before the range ever sees it: a
    normalised value outside 0..1 is limited to 0..1, and one that is not a number reads as 0
    (the range's start); a typed value outside the range is limited to the range, and one that
    is not a number reads as the range's start. A host may send such values through its
    parameter queues, which pass them on unchecked.

    Thread: any (the value is one atomic word). Allocation: only the texts. */
class FloatParameter final : public juce::RangedAudioParameter
{
public:
    FloatParameter (const juce::ParameterID& id, const juce::String& parameterName, juce::NormalisableRange<float> rangeToUse,
                    float defaultValue, const juce::AudioParameterFloatAttributes& attributes);

    /** The plain value. */
    float get() const noexcept { return value.load(); }

    const juce::NormalisableRange<float>& getNormalisableRange() const override { return range; }

    /** 0..1 for any normalised value: limited, and 0 when not a number. */
    static float guardedNormalised (float normalised) noexcept;

private:
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    int getNumSteps() const override;
    juce::String getText (float normalised, int maximumLength) const override;
    float getValueForText (const juce::String& text) const override;

    const juce::NormalisableRange<float> range;
    std::atomic<float> value;
    const float defaultPlain;
    std::function<juce::String (float, int)> toText;
    std::function<float (const juce::String&)> fromText;
};
} // namespace dravo
