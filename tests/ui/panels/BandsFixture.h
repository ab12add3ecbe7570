#pragma once

#include "ui/panels/BandLayers.h"
#include "ui/panels/BandsView.h"

#include "support/ProcessorWithLoop.h"
#include "ui/panels/PanelSheet.h"

#include <gtest/gtest.h>

namespace dravo::test
{
/** The BANDS panel as the editor holds it: at its design size inside its section panel on the
    window's paper, low enough in the sheet that the tallest card (8 layers) fits above it.
    The sheet is the panel's parent (the card opens in it) and what a DesktopHost puts on
    screen; at (4, 2) it fits a 640 x 480 display. */
struct BandsFixture : ::testing::Test
{
    static constexpr juce::Point<int> screenPosition { 4, 2 };

    BandsFixture()
    {
        sheet.setSize (320, 476);
        sheet.addAndMakeVisible (view);
        view.setBounds (sheet.panel);
        view.syncFromProcessor();
    }

    /** A point of the panel in the sheet's coordinates (where a DesktopHost of the sheet clicks). */
    juce::Point<float> onSheet (juce::Point<float> inView) const
    {
        return inView + sheet.panel.getPosition().toFloat();
    }

    /** The sheet's part that shows the panel and its shadow. */
    juce::Image panelSnapshot()
    {
        return snapshotOfSheet().getClippedImage (sheet.panel.expanded (10));
    }

    juce::Image snapshotOfSheet()
    {
        return sheet.createComponentSnapshot (sheet.getLocalBounds(), true, 1.0f).convertedToFormat (juce::Image::ARGB);
    }

    float value (const juce::String& id) const { return processor.getParameterValue (id); }
    float value (ParamId id) const { return processor.getParameterValue (id); }
    void set (const juce::String& id, float v) { processor.setParameterById (id, v); }
    void set (ParamId id, float v) { processor.setParameterById (id, v); }

    /** Writes a parameter's live value as a preset or saved state might leave it, past the
        tree's own range checks. */
    void storeRaw (const juce::String& id, float v) { processor.getHostParameters().getRawParameterValue (id)->store (v); }

    BandsPopover& card() { return view.getPopover(); }

    ProcessorWithLoop fixture;
    DravoProcessor& processor = fixture.processor;
    PanelSheet sheet { "BANDS", { 146, 310, 164, 156 } };
    BandsView view { processor };
};
} // namespace dravo::test
