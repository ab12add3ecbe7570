#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace dravo::test
{
/** Adds the note-ons and note-offs of middle C that fall into one host block of a stream
    (samples done .. done + n): on at firstOn and every onEvery samples after it, off likewise.
    The keys land on the same stream samples whatever the block size. */
inline void addStreamKeys (juce::MidiBuffer& midi, int done, int n, int firstOn, int onEvery, int firstOff, int offEvery)
{
    for (int t = firstOn; t < done + n; t += onEvery)
        if (t >= done)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), t - done);
    for (int t = firstOff; t < done + n; t += offEvery)
        if (t >= done)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), t - done);
}
} // namespace dravo::test
