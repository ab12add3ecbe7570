#pragma once

#include "ui/panels/FieldView.h"

#include "support/ProcessorWithLoop.h"
#include "ui/panels/PanelSheet.h"

#include <gtest/gtest.h>

namespace dravo::test
{
/** The FX FIELD panel as the editor holds it: at its design size inside its section panel on
    the window's paper, low and far enough right in the sheet that its 540 x 328 card opens
    above it, right-aligned. The sheet is the panel's parent (the card opens in it). */
struct FieldFixture : ::testing::Test
{
    static constexpr juce::Point<int> screenPosition { 4, 2 };

    FieldFixture()
    {
        sheet.setSize (740, 520);
        sheet.addAndMakeVisible (view);
        view.setBounds (sheet.panel);
        view.syncFromProcessor();
    }

    /** A point of the panel in the sheet's coordinates. */
    juce::Point<float> onSheet (juce::Point<float> inView) const { return inView + sheet.panel.getPosition().toFloat(); }

    /** Where a field position lands in an area. */
    static juce::Point<float> at (juce::Rectangle<float> area, float x, float y)
    {
        return { area.getX() + x * area.getWidth(), area.getY() + y * area.getHeight() };
    }

    juce::Image snapshotOfSheet()
    {
        return sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
    }

    juce::Image panelSnapshot() { return snapshotOfSheet().getClippedImage (sheet.panel.expanded (10)); }

    float value (const juce::String& id) const { return processor.getParameterValue (id); }
    void set (const juce::String& id, float v) { processor.setParameterById (id, v); }
    void storeRaw (const juce::String& id, float v) { processor.getHostParameters().getRawParameterValue (id)->store (v); }

    /** A loop cut into n equal slices (4, 8, 16 or 32), arranged before it returns. */
    void sliceInto (int n)
    {
        const float choice = n == 4 ? 1.0f : n == 8 ? 2.0f : n == 16 ? 3.0f : 4.0f;
        set ("slices", choice);
        fixture.installDrumLoop();
        ASSERT_EQ (FieldView::sliceCount (processor), n);
    }

    /** The point lists as a saved state or preset may carry them. */
    void setPointLists (const juce::String& xs, const juce::String& ys)
    {
        processor.setSliceStutterText ("fieldX=" + xs + ";fieldY=" + ys);
    }

    /** Starts the sound: one block with PLAY on. */
    void play()
    {
        processor.setPreviewPlaying (true);
        renderBlock();
        ASSERT_TRUE (processor.isSounding());
    }

    void renderBlock()
    {
        juce::AudioBuffer<float> buffer (2, ProcessorWithLoop::blockSize);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    FieldPopover& card() { return view.getPopover(); }

    ProcessorWithLoop fixture;
    DravoProcessor& processor = fixture.processor;
    PanelSheet sheet { "FX FIELD", { 560, 350, 164, 156 } };
    FieldView view { processor };
};
} // namespace dravo::test
