#include "ui/frame/DravoEditor.h"

DravoEditor::DravoEditor (DravoProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p), generic (p)
{
    addAndMakeVisible (generic);
    setResizable (true, true);
    setSize (640, 720);
}

DravoEditor::~DravoEditor() = default;

void DravoEditor::resized()
{
    generic.setBounds (getLocalBounds());
}
