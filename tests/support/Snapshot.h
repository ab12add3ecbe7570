#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <gtest/gtest.h>

namespace dravo::test
{
/** How far a snapshot may stray from its reference: each channel of a pixel by at most
    `channel` (0..255) counts as equal, and at most `maxDifferingPixels` pixels may differ by
    more. Text and curves are drawn by the framework's software renderer from the embedded
    fonts, so snapshots agree across machines of one Debian release; the slack covers
    rounding elsewhere. */
struct SnapshotTolerance
{
    int channel = 8;
    int maxDifferingPixels = 16;
};

/** A component and its children painted into an ARGB image at scale 1, as on screen (the
    component need not be on the desktop). Give the component its look-and-feel and bounds
    first. */
juce::Image snapshotOf (juce::Component& component);

/** Compares an image with the committed reference tests/<folder>/snapshots/<file>.png, where
    name is "<folder>/<file>" (e.g. "ui/frame/KnobSheet"). The image is always written to the
    build tree (tests/snapshots/<name>.png), with a -diff.png marking the differing pixels in
    red when it fails.

    With the environment variable DRAVO_UPDATE_SNAPSHOTS=1 the reference is (re)written from
    the image instead and the check passes: look at the new reference before committing it.
*/
::testing::AssertionResult matchesSnapshot (const juce::Image& image, const juce::String& name,
                                            SnapshotTolerance tolerance = {});
} // namespace dravo::test
