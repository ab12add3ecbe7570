/*
 * Drives the editor's small section controls against a live processor and checks hit areas, shown
 * values, drawing and the gestures a host would record. A fixture holds the processor, a look and
 * feel and a gesture recorder, and each control is built on that processor inside a test. Values
 * go in through the parameters, followed by refresh() before the shown state is read, or through
 * mouse input, whose effect is read back from the parameter and the recorder. Tests using real
 * mouse input need a display and are skipped without one; geometry and snapshot checks work on a
 * control or editor that is never put on the desktop.
 */
#include "ui/frame/DravoEditor.h"
#include "ui/frame/EnvPicture.h"
#include "ui/frame/LookAndFeel.h"
#include "ui/frame/ModeSwitch.h"
#include "ui/frame/ResyncSwitch.h"
#include "ui/frame/StutterPicture.h"
#include "ui/frame/Theme.h"
#include "ui/frame/ThemeDrawing.h"
#include "ui/frame/ToggleChip.h"

#include "support/DesktopHost.h"
#include "support/GestureRecorder.h"
#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/ProcessorWithLoop.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using namespace dravo;

/** The processor, gestures watched, and a theme for controls made on their own. */
struct SectionControlsTest : ::testing::Test
{
    // Gives a control made outside the editor its theme and size. The look and feel is set by
    // address, so it must outlive the control; it does, being a fixture member while the controls
    // are locals of the test body.
    template <typename Control>
    void place (Control& control, int width, int height)
    {
        control.setLookAndFeel (&lookAndFeel);
        control.setSize (width, height);
    }

    /** Writes a value straight into the parameter's live value, as no host gesture could:
        out-of-range choices and values that are not numbers. */
    void forceRaw (const char* id, float value) { processor.getHostParameters().getRawParameterValue (id)->store (value); }

    // Returns the host's 0 to 1 value, unlike getParameterValue, which gives the parameter's own
    // units: an attack of 500 ms reads 1.0 here.
    float normalised (const char* id) { return processor.getHostParameters().getParameter (id)->getValue(); }

    // The order of these members matters. The processor reference binds to a member of fixture,
    // and the recorder is built on that processor, so fixture comes first; destruction runs
    // backwards, so the recorder goes while the processor still exists.
    test::ProcessorWithLoop fixture;
    DravoProcessor& processor = fixture.processor;
    theme::LookAndFeel lookAndFeel;
    test::GestureRecorder gestures { processor };
};
} // namespace

//==============================================================================
TEST_F (SectionControlsTest, ResyncCellsAndTheirHitAreas)
{
    ResyncSwitch resync (processor);
    place (resync, 236, 26);

    struct Case
    {
        float x, y;
        // The expected cell index, or -1 where the point hits no cell.
        int cell;
    };

    // Cells are 31 units wide from x = 47, each owning its left edge but not its right: 77 is
    // still cell 0, 78 = 47 + 31 starts cell 1, and 233 = 47 + 6 * 31 is already outside. At x =
    // 120, (120 - 47) / 31 is 2.35, so cell 2. Vertically the hit area runs from -1 up to, but not
    // including, 27.
    const Case cases[] {
        { 20.0f, 13.0f, -1 },    // the caption
        { 45.0f, 13.0f, -1 },    // the track's left margin
        { 47.0f, 13.0f, 0 },
        { 77.0f, 13.0f, 0 },
        { 78.0f, 13.0f, 1 },
        { 232.0f, 13.0f, 5 },
        { 233.0f, 13.0f, -1 },
        { 120.0f, -1.0f, 2 },    // a unit above the switch still counts
        { 120.0f, -1.5f, -1 },
        { 120.0f, 26.9f, 2 },
        { 120.0f, 27.0f, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (resync.cellAt ({ c.x, c.y }), c.cell) << c.x << ", " << c.y;

    // The last cell starts at 47 + 5 * 31 = 202. The drawn cell is only 20 units high, less than
    // the area that takes clicks.
    EXPECT_EQ (resync.cellArea (5), juce::Rectangle<float> (202.0f, 3.0f, 31.0f, 20.0f));

    // A value out of range lights the nearest cell; one that is no number, LOOP.
    struct Shown
    {
        float raw;
        int cell;
    };

    // The value must be limited while it is still a float: 1.0e30 fits no int, and converting it
    // or a NaN directly would be undefined. NaN also fails ordinary comparisons, so it needs an
    // outcome of its own, cell 0.
    for (const auto s : { Shown { 7.0f, 5 }, Shown { -1.0f, 0 }, Shown { 2.0f, 2 },
                          Shown { std::numeric_limits<float>::quiet_NaN(), 0 }, Shown { 1.0e30f, 5 } })
    {
        forceRaw ("resync", s.raw);
        resync.refresh();
        EXPECT_EQ (resync.getShown(), s.cell) << s.raw;
    }

    // The parameter still holds 1.0e30, already shown as cell 5, so a second refresh finds no
    // change.
    EXPECT_FALSE (resync.refresh()) << "nothing new: no repaint";
}

TEST_F (SectionControlsTest, ResyncTakesClicksOnly)
{
    SKIP_WITHOUT_DISPLAY();
    ResyncSwitch resync (processor);
    place (resync, 236, 26);
    // Declared after the control, the host is destroyed first and so never outlives the component
    // it was given.
    test::DesktopHost host (resync);
    EXPECT_EQ (resync.getShown(), 5) << "FREE by default";

    // x = 80 lies in cell 1, which spans 78 to 109, and the cell's index is the value written to
    // the parameter.
    host.click ({ 80.0f, 13.0f });
    EXPECT_EQ (processor.getParameterValue ("resync"), 1.0f);
    EXPECT_EQ (resync.getShown(), 1);
    EXPECT_EQ (gestures.gesturesWithChanges ("resync"), 1);

    // JUCE counts presses close together in time and place as a multiple click, so a pause keeps
    // the next press separate from the last. The other tests with real mouse input pause for the
    // same reason.
    host.wait (1000);
    host.drag ({ 100.0f, 13.0f }, { 104.0f, 13.0f }, 4);
    host.wait (1000);
    host.click ({ 20.0f, 13.0f });
    EXPECT_EQ (processor.getParameterValue ("resync"), 1.0f) << "a drag and the caption set nothing";

    EXPECT_EQ (resync.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (gestures.problems(), "");
}

//==============================================================================
TEST_F (SectionControlsTest, ModeSegmentsOverlapAndTheRightOneIsSetOnce)
{
    ModeSwitch mode (processor);
    place (mode, 192, 26);

    struct Case
    {
        float x;
        int mode;
    };

    // Clickable areas reach beyond the drawn segments: the last is drawn from 110 to 160, yet 109
    // and 161 select it and 163 does not. Where two areas cover the same point the right one wins,
    // so 69 gives mode 1 and 109 gives mode 2.
    for (const auto c : { Case { 29.0f, -1 }, Case { 30.0f, 0 }, Case { 67.0f, 0 }, Case { 69.0f, 1 }, Case { 71.0f, 1 },
                          Case { 107.0f, 1 }, Case { 109.0f, 2 }, Case { 111.0f, 2 }, Case { 161.0f, 2 },
                          Case { 163.0f, -1 } })
        EXPECT_EQ (mode.modeAt ({ c.x, 13.0f }), c.mode) << c.x;

    EXPECT_EQ (mode.modeAt ({ 50.0f, -1.0f }), 0);
    EXPECT_EQ (mode.modeAt ({ 50.0f, -1.5f }), -1);
    EXPECT_EQ (mode.cellArea (2), juce::Rectangle<float> (110.0f, 3.0f, 50.0f, 20.0f));

    // Out of range, lit clamped; the tooltip follows the mode shown.
    struct Shown
    {
        float raw;
        int mode;
    };

    for (const auto s : { Shown { 0.0f, 0 }, Shown { 1.0f, 1 }, Shown { 9.0f, 2 }, Shown { -3.0f, 0 } })
    {
        forceRaw ("tuneMode", s.raw);
        mode.refresh();
        EXPECT_EQ (mode.getShown(), s.mode) << s.raw;
        EXPECT_EQ (mode.getTooltip(), ModeSwitch::tooltipFor (s.mode));
    }

    // The loop above compares the tooltip with tooltipFor itself and would pass whatever the
    // wording; these lines pin the texts.
    EXPECT_EQ (ModeSwitch::tooltipFor (0), "PULL: off-key notes slide to the nearest key note.");
    EXPECT_EQ (ModeSwitch::tooltipFor (1), "SNAP: every note lands exactly on your key.");
    EXPECT_EQ (ModeSwitch::tooltipFor (2), "FILTER: in-key notes stay, off-key notes fade.");
}

TEST_F (SectionControlsTest, ModeSwitchTakesAnyReleaseWithOneGesture)
{
    SKIP_WITHOUT_DISPLAY();
    ModeSwitch mode (processor);
    place (mode, 192, 26);
    test::DesktopHost host (mode);
    // The default mode is FILTER, so the test first moves to PULL, which makes a wrong pick of
    // PULL in the overlap visible as an unchanged value. The reset then drops what this setup
    // recorded.
    processor.setParameterById ("tuneMode", 0.0f);
    gestures.reset();

    // In the overlap of PULL and SNAP: SNAP, and only SNAP reaches the host.
    host.click ({ 69.0f, 13.0f });
    EXPECT_EQ (processor.getParameterValue ("tuneMode"), 1.0f);
    EXPECT_EQ (gestures.gestures ("tuneMode"), 1);
    EXPECT_EQ (gestures.valueChanges ("tuneMode"), 1);

    // A drag counts where it ends.
    host.wait (1000);
    host.drag ({ 40.0f, 13.0f }, { 130.0f, 13.0f });
    EXPECT_EQ (processor.getParameterValue ("tuneMode"), 2.0f);
    EXPECT_EQ (mode.getShown(), 2);
    EXPECT_EQ (mode.getTooltip(), ModeSwitch::tooltipFor (2));

    // Off the segments: nothing.
    host.wait (1000);
    host.click ({ 10.0f, 13.0f });
    EXPECT_EQ (processor.getParameterValue ("tuneMode"), 2.0f);
    // Two in total since the reset: the click in the overlap and the drag. The click at x = 10
    // added none.
    EXPECT_EQ (gestures.gestures ("tuneMode"), 2);
    EXPECT_EQ (gestures.problems(), "");
}

//==============================================================================
TEST_F (SectionControlsTest, PostChipMeasuresItsLongerCaptionAndInverts)
{
    // The expected width, worked out independently of the chip: the caption in its font, 0.68 of
    // letter spacing for each character including the last, and 20 of padding. For POST the
    // spacing comes to 4 * 0.68 = 2.72.
    const auto width = [] (const juce::String& text)
    {
        return juce::roundToInt (theme::font (8.5f, theme::extraBold).getStringWidthFloat (text)
                                 + 0.68f * (float) text.length()) + 20;
    };

    struct Case
    {
        juce::String on, off, measured;
    };

    // The bytes are UTF-8 and need the explicit pointer type, as a plain char literal is taken for
    // ASCII. The string is three characters in six bytes, so its spacing is 3 * 0.68 = 2.04;
    // counting bytes would give 4.08 and a wider chip.
    const juce::String half (juce::CharPointer_UTF8 ("\xc2\xbd\xc2\xbd\xc2\xbd"));
    // The caption with more characters is measured, not the one that draws wider. On a tie the off
    // caption is used, which the narrow IIII against the wide WWWW makes visible in the result.
    const Case cases[] {
        { "POST", "PRE", "POST" },
        { "WWWW", "IIII", "IIII" },   // as many characters: the off caption
        { half, "AB", half },          // characters, not bytes
    };

    for (const auto& c : cases)
        EXPECT_EQ (ToggleChip (processor, c.on, c.off).preferredWidth(), width (c.measured)) << c.on << " / " << c.off;

    // The skip comes only here so that the width checks above also run without a display.
    SKIP_WITHOUT_DISPLAY();
    ToggleChip chip (processor, "POST", "PRE");
    place (chip, chip.preferredWidth(), 24);
    test::DesktopHost host (chip);
    EXPECT_EQ (chip.getShown(), 1) << "POST by default";

    host.click ({ 10.0f, 12.0f });
    EXPECT_EQ (processor.getParameterValue ("stutterPost"), 0.0f);
    EXPECT_EQ (chip.getShown(), 0);
    EXPECT_EQ (gestures.gesturesWithChanges ("stutterPost"), 1);

    host.wait (1000);
    // The parameter is 0 at this point, so a drag mistaken for a click would switch it back to 1.
    host.drag ({ 10.0f, 12.0f }, { 14.0f, 12.0f }, 4);
    EXPECT_EQ (processor.getParameterValue ("stutterPost"), 0.0f) << "a drag is no click";

    host.wait (1000);
    host.click ({ 10.0f, 12.0f });
    EXPECT_EQ (processor.getParameterValue ("stutterPost"), 1.0f);
    EXPECT_EQ (gestures.problems(), "");
}

//==============================================================================
TEST_F (SectionControlsTest, StutterPictureShowsTheSliceOrItsPlan)
{
    StutterPicture picture (processor);
    place (picture, 170, 22);
    EXPECT_TRUE (picture.showsCaption());
    EXPECT_FALSE (picture.refresh());

    // The 170 by 22 picture less a margin of 3 on each side.
    const auto captionArea = juce::Rectangle<int> (3, 3, 164, 16);
    // Takes a new snapshot at each call, so it reflects the picture's state after the latest
    // refresh. Text edges are blended, hence the colour tolerance and the loose lower bound of 20
    // pixels below.
    const auto dimText = [&]
    {
        return test::countPixels (test::snapshotOf (picture), captionArea,
                                  [] (juce::Colour p) { return test::nearColour (p, theme::dim, 30); });
    };
    EXPECT_GT (dimText(), 20);

    // The smallest RAMP is a plan already, however little it changes.
    processor.setParameterById ("stutterRamp", 1.0e-6f);
    EXPECT_TRUE (picture.refresh());
    EXPECT_FALSE (picture.showsCaption());
    EXPECT_FALSE (picture.getPlan().empty());
    EXPECT_EQ (dimText(), 0);

    // LOOP 50 %: the first half in its own place, its repeat in the roll colour.
    processor.setParameterById ("stutterRamp", 0.0f);
    processor.setParameterById ("stutterLoop", 0.5f);
    picture.refresh();
    const auto& plan = picture.getPlan();
    ASSERT_GE (plan.size(), 2u);
    EXPECT_EQ (plan[0].sourceStart, plan[0].start + picture.getOffset());
    EXPECT_EQ (picture.segmentColour (0), juce::Colour (0xffffe3c8));
    EXPECT_EQ (picture.segmentColour (1), theme::colourFromHsl (0.07777778f, 0.95f, 0.62f, 1.0f));

    // 24000 of the plan's units span the 164 inside the margins. Each segment is drawn one unit
    // narrower, half of it taken at the left, which is why x starts at 3.5 and not 3: a length of
    // 12000 would be 82 - 1 = 81 wide.
    const auto first = picture.segmentArea (plan[0]);
    EXPECT_FLOAT_EQ (first.getX(), 3.5f + (float) picture.getOffset() * 164.0f / 24000.0f);
    EXPECT_FLOAT_EQ (first.getWidth(), (float) plan[0].length * 164.0f / 24000.0f - 1.0f);

    // A value that is no number: redrawn every tick, never a crash.
    forceRaw ("stutterPos", std::numeric_limits<float>::quiet_NaN());
    // NaN is unequal even to itself, so comparing the new value with the last one reports a change
    // each time; the second call proves it.
    EXPECT_TRUE (picture.refresh());
    EXPECT_TRUE (picture.refresh());
    EXPECT_FALSE (test::snapshotOf (picture).isNull());
}

//==============================================================================
TEST_F (SectionControlsTest, EnvelopeNodesMapSidewaysToNormalisedValues)
{
    EnvPicture env (processor);
    place (env, 200, 94);

    // At width 200, margins of 14 leave 172 units, and 117.2 is 14 + 0.6 * 172. With both times at
    // 0, the attack node sits at the left margin and the release node at the sustain end on the
    // base line.
    auto geo = env.geometry();
    EXPECT_FLOAT_EQ (geo.sustainEnd, 117.2f);
    EXPECT_FLOAT_EQ (geo.base, 83.0f);
    EXPECT_EQ (geo.attack, juce::Point<float> (14.0f, 34.0f));
    EXPECT_NEAR (geo.release.x, 117.2f, 1.0e-4f);
    EXPECT_EQ (geo.release.y, 83.0f);

    struct Case
    {
        int node;
        float x, value;
    };

    // Attack runs over 77.4 units from x = 14 to 91.4, release over 68.8 from 117.2 to 186. So
    // 52.7 gives 38.7 / 77.4 = 0.5 and 151.6 gives 34.4 / 68.8 = 0.5; positions beyond either end
    // are clamped to 0 or 1.
    for (const auto c : { Case { EnvPicture::attackNode, 91.4f, 1.0f }, Case { EnvPicture::attackNode, 52.7f, 0.5f },
                          Case { EnvPicture::attackNode, 150.0f, 1.0f }, Case { EnvPicture::attackNode, -20.0f, 0.0f },
                          Case { EnvPicture::releaseNode, 151.6f, 0.5f }, Case { EnvPicture::releaseNode, 300.0f, 1.0f },
                          Case { EnvPicture::releaseNode, 100.0f, 0.0f } })
        EXPECT_NEAR (env.valueForDrag (c.node, c.x), c.value, 1.0e-5f) << c.node << " at " << c.x;

    // The nodes sit at the normalised values: 60 ms and 600 ms are half way.
    processor.setParameterById ("envAttack", 60.0f);
    processor.setParameterById ("envRelease", 600.0f);
    EXPECT_TRUE (env.refresh());
    geo = env.geometry();
    EXPECT_NEAR (geo.attack.x, 14.0f + 0.5f * 77.4f, 1.0e-3f);
    EXPECT_NEAR (geo.release.x, 151.6f, 1.0e-3f);

    // Within 12 units of a node, the nearer; none further out.
    EXPECT_EQ (env.nodeAt (geo.attack.translated (0.0f, 11.9f)), EnvPicture::attackNode);
    EXPECT_EQ (env.nodeAt (geo.release.translated (-12.0f, 0.0f)), EnvPicture::releaseNode);
    EXPECT_EQ (env.nodeAt (geo.release.translated (0.0f, -12.1f)), EnvPicture::none);

    // Two nodes close together (a narrow picture): at equal distance the release node.
    processor.setParameterById ("envAttack", 500.0f);
    processor.setParameterById ("envRelease", 0.0f);
    place (env, 60, 45);
    env.refresh();
    geo = env.geometry();
    ASSERT_LT (geo.attack.getDistanceFrom (geo.release), 12.0f);
    const auto middle = (geo.attack + geo.release) * 0.5f;
    EXPECT_EQ (env.nodeAt (middle), EnvPicture::releaseNode);
    EXPECT_EQ (env.nodeAt (middle.translated (-0.5f, 0.0f)), EnvPicture::attackNode);

    // No room at all: nothing divides by zero.
    place (env, 10, 10);
    EXPECT_EQ (env.valueForDrag (EnvPicture::attackNode, 5.0f), 0.0f);
    EXPECT_EQ (env.valueForDrag (EnvPicture::releaseNode, 5.0f), 0.0f);
}

TEST_F (SectionControlsTest, EnvelopeDragsAndDoubleClicksAreHostGestures)
{
    SKIP_WITHOUT_DISPLAY();
    EnvPicture env (processor);
    place (env, 200, 94);
    test::DesktopHost host (env);

    // Hovering a node grows it and shows the sideways cursor.
    host.moveTo ({ 16.0f, 36.0f });
    EXPECT_EQ (env.getHoveredNode(), EnvPicture::attackNode);
    EXPECT_EQ (env.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::LeftRightResizeCursor));
    host.moveTo ({ 60.0f, 60.0f });
    EXPECT_EQ (env.getHoveredNode(), EnvPicture::none);
    EXPECT_EQ (env.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::NormalCursor));

    // ATK dragged past the sustain end stops at its end, in one gesture.
    host.drag ({ 14.0f, 34.0f }, { 130.0f, 34.0f });
    EXPECT_FLOAT_EQ (normalised ("envAttack"), 1.0f);
    EXPECT_FLOAT_EQ (processor.getParameterValue ("envAttack"), 500.0f);
    EXPECT_EQ (gestures.gesturesWithChanges ("envAttack"), 1);
    EXPECT_EQ (env.getDraggedNode(), EnvPicture::none);
    EXPECT_NEAR (env.geometry().attack.x, 91.4f, 1.0e-4f);

    // REL to half way, then a double-click brings it back to its default inside a gesture.
    host.wait (1000);
    host.drag ({ 117.2f, 83.0f }, { 151.6f, 83.0f });
    EXPECT_NEAR (processor.getParameterValue ("envRelease"), 600.0f, 1.0f);
    // Drops the drag's gesture, so the counts below belong to the double-click alone.
    gestures.reset();

    host.wait (1000);
    host.doubleClick ({ 151.6f, 83.0f });
    EXPECT_EQ (processor.getParameterValue ("envRelease"), 0.0f);
    EXPECT_EQ (gestures.gesturesWithChanges ("envRelease"), 1);
    EXPECT_EQ (gestures.changesOutsideGestures ("envRelease"), 0);
    EXPECT_EQ (gestures.problems(), "");

    // A press away from the nodes moves nothing.
    gestures.reset();
    host.wait (1000);
    // By now the attack node is at (91.4, 34) and the release node back at (117.2, 83). The press
    // is over 40 units from both, and the path along y = 60 stays out of their reach too.
    host.drag ({ 60.0f, 60.0f }, { 180.0f, 60.0f });
    EXPECT_EQ (gestures.gestures ("envAttack") + gestures.gestures ("envRelease"), 0);
    EXPECT_EQ (gestures.valueChanges ("envAttack") + gestures.valueChanges ("envRelease"), 0);
}

// The inner scope destroys the picture between the drag and any release of the button, so the
// gesture begun by the press can be closed only by the picture's own destruction. The recorder
// outlives it and would report one left open. The handlers are called directly, so no display is
// needed.
TEST_F (SectionControlsTest, AnEnvelopeClosedMidDragEndsItsGesture)
{
    {
        EnvPicture env (processor);
        place (env, 200, 94);
        env.mouseDown (test::makeMouseEvent (env, { 14.0f, 34.0f }));
        EXPECT_EQ (env.getDraggedNode(), EnvPicture::attackNode);
        env.mouseDrag (test::makeMouseEvent (env, { 40.0f, 34.0f }, {}, 1, { 14.0f, 34.0f }, true));
    }

    EXPECT_EQ (gestures.gestures ("envAttack"), 1);
    EXPECT_EQ (gestures.problems(), "");
}

//==============================================================================
TEST_F (SectionControlsTest, AtTheirDefaultsInTheEditor)
{
    DravoEditor editor (processor);
    // The pixel positions below hold for this editor size only.
    editor.setSize (960, 780);
    const auto image = test::snapshotOf (editor);

    // The share of an area's pixels near a colour, as a whole percentage rounded down. A lit cell
    // needs just over half, since its letters cover part of the ink.
    const auto filled = [&image] (juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    { return test::countPixelsNear (image, area, colour, tolerance) * 100 / (area.getWidth() * area.getHeight()); };

    // FREE lit in the resync switch; FILTER in the mode switch: ink behind white letters.
    EXPECT_GT (filled ({ 244, 529, 23, 16 }, theme::ink, 8), 50);
    EXPECT_LT (filled ({ 120, 529, 23, 16 }, theme::ink, 8), 5) << "the \u00bd cell is not lit";
    EXPECT_GT (filled ({ 612, 529, 38, 16 }, theme::ink, 8), 50);
    EXPECT_LT (filled ({ 532, 529, 30, 16 }, theme::ink, 8), 5) << "PULL is not lit";

    // The stutter picture's caption pill.
    EXPECT_GT (filled ({ 315, 531, 15, 12 }, juce::Colour (0xffffe3c8), 4), 80);

    // The envelope's nodes: white centres at 0 ms attack and release.
    for (const auto& node : { juce::Point<int> (736, 412), juce::Point<int> (839, 461) })
        EXPECT_TRUE (test::nearColour (image.getPixelAt (node.x, node.y), theme::white, 6)) << node.toString();

    // POST is on by default: the chip has its accent outline.
    EXPECT_GT (test::countPixelsNear (image, { 474 - 60, 377, 60, 24 }, theme::accent, 30), 20);
}
