/*
 * Builds the parameter layout and gives access to parameters by id, in plain units and not the
 * host's 0 to 1 range.
 */
#include "core/DravoProcessor.h"

#include "core/ParameterLayout.h"

juce::AudioProcessorValueTreeState::ParameterLayout DravoProcessor::createParameterLayout()
{
    return dravo::makeParameterLayout();
}

float DravoProcessor::getParameterValue (const juce::String& id) const
{
    // An unknown id reads as 0, which looks the same as a parameter standing at 0.
    if (auto* value = parameters.getRawParameterValue (id))
        return value->load();
    return 0.0f;
}

void DravoProcessor::setParameterById (const juce::String& id, float plainValue)
{
    // An unknown id is ignored.
    if (auto* parameter = parameters.getParameter (id))
        dravo::setPlainInGesture (*parameter, plainValue);
}

void DravoProcessor::setParameterById (dravo::ParamId id, float plainValue)
{
    dravo::setPlainInGesture (dravo::parameterOf (*this, id), plainValue);
}
