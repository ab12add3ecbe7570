#include "core/DravoProcessor.h"

#include "core/ParameterLayout.h"

#include <cmath>

juce::AudioProcessorValueTreeState::ParameterLayout DravoProcessor::createParameterLayout()
{
    return dravo::makeParameterLayout();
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
