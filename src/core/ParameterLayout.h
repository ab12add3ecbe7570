#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace dravo
{
/** "note" followed by the pitch class in decimal. */
juce::String noteParameterId (int pitchClass);
} // namespace dravo
