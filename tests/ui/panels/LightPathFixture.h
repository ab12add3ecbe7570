#pragma once

#include "ui/frame/DravoEditor.h"
#include "ui/frame/ThemeDrawing.h"
#include "ui/panels/LightPathView.h"

#include "support/ProcessorWithLoop.h"

#include <gtest/gtest.h>

namespace dravo::test
{
/** The lens strip of an editor (a child of its surface), or nullptr. */
inline LightPathView* lightPathOf (DravoEditor& editor)
{
    for (auto* child : editor.getSurface().getChildren())
        if (auto* strip = dynamic_cast<LightPathView*> (child))
            return strip;

    return nullptr;
}

/** An editor of a processor playing nothing, at a size, and its lens strip. */
struct EditorWithStrip
{
    explicit EditorWithStrip (juce::Point<int> size) { editor.setSize (size.x, size.y); }

    ProcessorWithLoop fixture;
    DravoEditor editor { fixture.processor };
    LightPathView* const strip = lightPathOf (editor);
};

/** The lens strip as the editor holds it: at its design size inside a panel on the window's
    paper, 10 px from the sheet's edges, so that the panel's shadow fits in a snapshot. The
    sheet is the strip's parent (the card needs one) and what a DesktopHost puts on screen. */
struct LightPathFixture : ::testing::Test
{
    struct Sheet : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (theme::paper);
            theme::drawPanel (g, panel.toFloat(), 20.0f);
            g.setColour (theme::dim);
            g.setFont (theme::font (8.5f, theme::extraBold));
            const auto caption = panel.toFloat().reduced (14.0f, 0.0f).withY ((float) panel.getY() + 8.0f).withHeight (14.0f);
            theme::drawSpacedText (g, "LIGHT PATH", caption, juce::Justification::centredLeft, 0.14f);
        }

        juce::Rectangle<int> panel { 10, 10, 568, 156 };
    };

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
    Sheet sheet;
    LightPathView strip { processor };
};
} // namespace dravo::test
