/*
 * Looks every table row's id up in the tree once, at construction, and keeps the pointers.
 */
#include "core/ParameterPointers.h"

namespace dravo
{
ParameterPointers::ParameterPointers (juce::AudioProcessorValueTreeState& state)
{
    for (const auto& row : parameterTable)
    {
        pointers[(std::size_t) row.param] = state.getRawParameterValue (row.id);
        jassert (pointers[(std::size_t) row.param] != nullptr);
    }
}
} // namespace dravo
