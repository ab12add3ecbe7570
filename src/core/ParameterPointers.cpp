#include "core/ParameterPointers.h"

namespace dravo
{
ParameterPointers::ParameterPointers (juce::AudioProcessorValueTreeState& state)
    : bloomAmt (state.getRawParameterValue ("bloomAmt")),
      mix (state.getRawParameterValue ("mix")),
      output (state.getRawParameterValue ("output")),
      bypass (state.getRawParameterValue ("bypass"))
{
    jassert (bloomAmt != nullptr && mix != nullptr && output != nullptr && bypass != nullptr);
}
} // namespace dravo
