/*
 * Converts between the host's 0..1 values, texts and the plain value held in one atomic.
 * Normalised input passes guardedNormalised() before the range converts it, while typed text is
 * limited in plain units first and then normalised. The constructor makes sure both text functions
 * are set, so the later calls need no check.
 */
#include "core/FloatParameter.h"

#include <cmath>

namespace dravo
{
FloatParameter::FloatParameter (const juce::ParameterID& id, const juce::String& parameterName,
                                juce::NormalisableRange<float> rangeToUse, float defaultValue,
                                const juce::AudioParameterFloatAttributes& attributes)
    : juce::RangedAudioParameter (id, parameterName, attributes.getAudioProcessorParameterWithIDAttributes()),
      range (std::move (rangeToUse)),
      value (defaultValue),
      defaultPlain (defaultValue),
      toText (attributes.getStringFromValueFunction()),
      fromText (attributes.getValueFromStringFunction())
{
    // The framework's defaults for a range without steps: seven decimals, and the text's number.
    jassert (range.interval == 0.0f);

    if (toText == nullptr)
        toText = [] (float plain, int length)
        {
            const juce::String text (plain, 7);
            return length > 0 ? text.substring (0, length) : text;
        };

    if (fromText == nullptr)
        fromText = [] (const juce::String& text) { return text.getFloatValue(); };
}

float FloatParameter::guardedNormalised (float normalised) noexcept
{
    // NaN needs its own test because its comparisons are all false, so jlimit would hand it
    // through. Otherwise 1.5 becomes 1 and -0.2 becomes 0.
    return std::isnan (normalised) ? 0.0f : juce::jlimit (0.0f, 1.0f, normalised);
}

float FloatParameter::getValue() const
{
    return convertTo0to1 (get());
}

void FloatParameter::setValue (float newValue)
{
    value = convertFrom0to1 (guardedNormalised (newValue));
}

float FloatParameter::getDefaultValue() const
{
    return convertTo0to1 (defaultPlain);
}

int FloatParameter::getNumSteps() const
{
    return juce::AudioProcessor::getDefaultNumParameterSteps();
}

juce::String FloatParameter::getText (float normalised, int maximumLength) const
{
    return toText (convertFrom0to1 (guardedNormalised (normalised)), maximumLength);
}

float FloatParameter::getValueForText (const juce::String& text) const
{
    const auto plain = fromText (text);
    // Infinite values need no special case: the limit turns them into the range's start or end.
    return convertTo0to1 (std::isnan (plain) ? range.start : juce::jlimit (range.start, range.end, plain));
}
} // namespace dravo
