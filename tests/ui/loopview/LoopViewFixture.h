#pragma once

#include "ui/loopview/LoopView.h"

#include "base/ParameterChoices.h"
#include "support/ProcessorWithLoop.h"
#include "support/TestLoop.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

namespace dravo
{
/** Zones print as {zone, index} in failures. */
inline void PrintTo (const LoopView::Hit& hit, std::ostream* s)
{
    *s << "{" << hit.zone << ", " << hit.index << "}";
}
} // namespace dravo

namespace dravo::test
{
/** The loop view at its design size (892 x 292) over an offline processor, on a sheet of the
    window's paper (its parent, where its cards open and what a snapshot shows). */
struct LoopViewFixture : ::testing::Test
{
    struct Sheet : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xfffbf8f4)); }
    };

    LoopViewFixture()
    {
        sheet.setSize (892, 292);
        sheet.addAndMakeVisible (view);
        view.setBounds (sheet.getLocalBounds());
        view.refreshFromProcessor();
    }

    void set (const juce::String& id, float value) { processor.setParameterById (id, value); }

    template <typename Choice>
    void set (const juce::String& id, Choice choice) { processor.setParameterById (id, choiceValue (choice)); }

    /** Installs a loop made by the caller (its slice edits start afresh) and refreshes the view. */
    Loop::Ptr install (Loop::Ptr loop)
    {
        processor.installLoop (loop, true);
        view.refreshFromProcessor();
        return loop;
    }

    /** The generated drum loop (8 beats at 120 BPM) cut into slices. */
    Loop::Ptr installDrums (Slices slices = Slices::eight)
    {
        set ("slices", slices);
        auto loop = fixture.installDrumLoop();
        view.refreshFromProcessor();
        return loop;
    }

    /** One block with PLAY on: the processor sounds and publishes its play position. */
    void playOneBlock()
    {
        processor.setPreviewPlaying (true);
        juce::AudioBuffer<float> buffer (2, ProcessorWithLoop::blockSize);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    /** One block under a host's play head that gives this tempo (none for 0). */
    void hostTempo (double bpm)
    {
        test::TestPlayHead head;
        head.bpm = bpm;
        processor.setPlayHead (&head);
        juce::AudioBuffer<float> buffer (2, ProcessorWithLoop::blockSize);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        processor.setPlayHead (nullptr);
    }

    juce::Image snapshot()
    {
        return sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
    }

    ProcessorWithLoop fixture;
    DravoProcessor& processor = fixture.processor;
    Sheet sheet;
    LoopView view { processor };
};
} // namespace dravo::test
