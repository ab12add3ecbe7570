#pragma once

#include "ui/panels/LightPathView.h"

#include "support/ProcessorWithLoop.h"
#include "ui/panels/PanelSheet.h"

#include <gtest/gtest.h>

namespace dravo::test
{
/** The lens strip as the editor holds it: at its design size inside a panel on the window's
    paper, 10 px from the sheet's edges, so that the panel's shadow fits in a snapshot. The
    sheet is the strip's parent (the card needs one) and what a DesktopHost puts on screen. */
struct LightPathFixture : ::testing::Test
{
    LightPathFixture()
    {
        sheet.setSize (588, 176);
        sheet.addAndMakeVisible (strip);
        strip.setBounds (sheet.panel);
    }

    LensButton& tile (int lens) { return lens < 0 ? strip.getBloomTile() : strip.getLensTile (lens); }

    /** A point of a tile in the sheet's coordinates (where a DesktopHost of the sheet clicks). */
    juce::Point<float> onSheet (LensButton& t, juce::Point<float> inTile) { return sheet.getLocalPoint (&t, inTile); }

    /** The middle of a tile's upper half, clear of the name strip. */
    juce::Point<float> bodyOf (int lens)
    {
        auto& t = tile (lens);
        return onSheet (t, { (float) t.getWidth() / 2.0f, 30.0f });
    }

    juce::Point<float> nameOf (int lens)
    {
        auto& t = tile (lens);
        return onSheet (t, t.nameStrip().getCentre());
    }

    /** Where a lens tile sits in a slot: the strip's own rule, written out. */
    juce::Rectangle<int> slotBounds (int slot) const
    {
        const auto sw = strip.slotWidth();
        return { juce::roundToInt (strip.slotCentre (slot) - sw / 2.0f), 30, juce::roundToInt (sw),
                 strip.getHeight() - 40 };
    }

    static juce::Rectangle<int> destinationOf (juce::Component& c)
    {
        return juce::Desktop::getInstance().getAnimator().getComponentDestination (&c);
    }

    float amount (const char* id) const { return processor.getParameterValue (id); }

    /** Starts the sound and leaves it at a beat: one block with PLAY on, then the beat set. */
    void playAt (double beat)
    {
        fixture.installDrumLoop();
        processor.setPreviewPlaying (true);
        juce::AudioBuffer<float> buffer (2, ProcessorWithLoop::blockSize);
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        ASSERT_TRUE (processor.isSounding());
        processor.currentBeat.store (beat);
    }

    ProcessorWithLoop fixture;
    DravoProcessor& processor = fixture.processor;
    PanelSheet sheet { "LIGHT PATH", { 10, 10, 568, 156 } };
    LightPathView strip { processor };
};
} // namespace dravo::test
