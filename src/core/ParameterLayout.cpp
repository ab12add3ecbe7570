#include "core/ParameterLayout.h"

namespace dravo
{
juce::String noteParameterId (int pitchClass)
{
    return "note" + juce::String (pitchClass);
}
} // namespace dravo
