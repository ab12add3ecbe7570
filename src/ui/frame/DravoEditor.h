#pragma once

#include "core/DravoProcessor.h"

/** The plug-in's editor. Until the editor's own panels exist it shows the generic
    parameter editor.
*/
class DravoEditor : public juce::AudioProcessorEditor
{
public:
    explicit DravoEditor (DravoProcessor& processor);
    ~DravoEditor() override;

    void resized() override;

private:
    DravoProcessor& processor;
    juce::GenericAudioProcessorEditor generic;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DravoEditor)
};
