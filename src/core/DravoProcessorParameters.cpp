#include "core/DravoProcessor.h"

#include "core/ParameterLayout.h"

juce::AudioProcessorValueTreeState::ParameterLayout DravoProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    using juce::ParameterID;
    layout.add (std::make_unique<juce::AudioParameterFloat> (ParameterID { "bloomAmt", 1 }, "Bloom", 0.0f, 1.0f, 0.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (ParameterID { "mix", 1 }, "Mix", 0.0f, 1.0f, 1.0f));
    layout.add (std::make_unique<juce::AudioParameterFloat> (ParameterID { "output", 1 }, "Output", -24.0f, 12.0f, 0.0f));
    layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { "bypass", 1 }, "Bypass", false));
    for (int i = 0; i < 12; ++i)
        layout.add (std::make_unique<juce::AudioParameterBool> (ParameterID { dravo::noteParameterId (i), 1 }, "Note", true));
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

    parameter->beginChangeGesture();
    parameter->setValueNotifyingHost (parameters.getParameterRange (id).convertTo0to1 (plainValue));
    parameter->endChangeGesture();
}
