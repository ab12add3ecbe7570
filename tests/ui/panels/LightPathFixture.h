#pragma once

#include "ui/frame/DravoEditor.h"
#include "ui/panels/LightPathView.h"

#include "support/ChildOf.h"
#include "support/ProcessorTestSeam.h"
#include "support/ProcessorWithLoop.h"
#include "ui/panels/PanelSheet.h"

#include <gtest/gtest.h>

namespace dravo::test
{
/** An editor of a processor playing nothing, at a size, and its lens strip. */
struct EditorWithStrip
{
    explicit EditorWithStrip (juce::Point<int> size) { editor.setSize (size.x, size.y); }

    ProcessorWithLoop fixture;
    DravoEditor editor { fixture.processor };
    LightPathView* const strip = childOf<LightPathView> (editor.getSurface());
};

/** The lens strip as the editor holds it: at its design size inside a panel on the window's
    paper, 10 px from the sheet's edges, so that the panel's shadow fits in a snapshot. The
    sheet is the strip's parent (the card needs one) and what a DesktopHost puts on screen. */
struct LightPathFixture : ::testing::Test
{
    /** The strip placed in a sheet of a size: by default just round its panel. */
    explicit LightPathFixture (juce::Rectangle<int> panel = { 10, 10, 568, 156 }, juce::Point<int> sheetSize = { 588, 176 })
        : sheet ("LIGHT PATH", panel)
    {
        sheet.setSize (sheetSize.x, sheetSize.y);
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
        DravoProcessor::TestSeam::setCurrentBeat (processor, beat);
    }

    ProcessorWithLoop fixture;
    DravoProcessor& processor = fixture.processor;
    PanelSheet sheet;
    LightPathView strip { processor };
};
} // namespace dravo::test
