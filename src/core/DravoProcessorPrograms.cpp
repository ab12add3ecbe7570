#include "core/DravoProcessor.h"

// The factory table holds only "Init" so far.
int DravoProcessor::getNumPrograms() { return 1; }
int DravoProcessor::getCurrentProgram() { return currentProgram; }
void DravoProcessor::setCurrentProgram (int index) { currentProgram = juce::jlimit (0, getNumPrograms() - 1, index); }
const juce::String DravoProcessor::getProgramName (int index) { return index == 0 ? "Init" : juce::String(); }
void DravoProcessor::changeProgramName (int, const juce::String&) {}

juce::String DravoProcessor::getPresetName() const
{
    const juce::ScopedLock sl (presetLock);
    return presetName;
}
