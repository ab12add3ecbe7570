/*
 * Checks the editor from outside: where its panels and knobs sit, how it scales, what its controls
 * write to the processor, which dropped files it loads and how it looks when drawn. Most tests
 * share a fixture that owns a processor with an editor at the 960 x 780 design size, so design
 * coordinates and editor coordinates agree until a test resizes it. One table of knob rows
 * supplies the expected layout, captions and stacking order to several tests. Input arrives either
 * by calling the components directly, or through a desktop window in the tests that skip without a
 * display. Time moves by hand: blocks are processed and the editor refreshed in a fixed number of
 * steps before anything is compared.
 */
#include "ui/frame/DravoEditor.h"
#include "ui/frame/Theme.h"

#include "loop/LoopFixtures.h"
#include "support/ChildOf.h"
#include "support/DesktopHost.h"
#include "support/GestureRecorder.h"
#include "support/MessagePump.h"
#include "support/PixelProbe.h"
#include "support/ProcessorWithLoop.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dravo;

using test::childOf;

// Members are built in the order they are declared: the editor needs the processor, which lives in
// the loop fixture. Destruction runs the other way, so the editor goes before the processor it
// refers to. Moving the editor above the other two would break both.
struct EditorTest : ::testing::Test
{
    // The size is set outright instead of taken from the editor's own start, which a small display
    // may reduce. At 960 wide the surface's scale is 1.
    EditorTest() { editor->setSize (960, 780); }

    Knob& knob (const char* id)
    {
        // The name must be one that findParameter knows, since value() throws on an empty result.
        auto* k = editor->getKnob (findParameter (id).value());
        EXPECT_NE (k, nullptr) << id;
        return *k;
    }

    /** The middle of a knob's face, in the editor's coordinates. */
    juce::Point<float> faceCentre (const char* id)
    {
        // Taken from the slider and not the whole knob, so the caption and padlock do not shift
        // the point. getLocalPoint applies the surface's transform, so the result can be handed to
        // a window's mouse at any editor size.
        auto& slider = knob (id).slider;
        return editor->getLocalPoint (&slider, slider.getLocalBounds().toFloat().getCentre());
    }

    // The transform's horizontal factor. The scaling test compares the vertical one, mat11,
    // separately.
    float surfaceScale() { return editor->getSurface().getTransform().mat00; }

    test::ProcessorWithLoop fixture;
    DravoProcessor& processor = fixture.processor;
    std::unique_ptr<DravoEditor> editor = std::make_unique<DravoEditor> (processor);
};

// What one knob must look like, in the surface's design units, which stay the same at every editor
// size.
struct KnobRow
{
    // Serves both as the parameter's id and as the hint property expected on the knob.
    const char* id;
    juce::Rectangle<int> box;
    const char* label;
    // Boxes start at different heights so that unequal dials share a centre at y 445: 410 + 2 + 66
    // / 2 for the large ones, 418 + 2 + 50 / 2 for the smaller.
    int dial;
    // With lock false the knob still has a padlock object, but it must not be a child of the knob.
    bool lock, bipolar, horizontal;
    juce::uint32 colour;
    const char* tooltip;
};

// The order counts: row i is expected as child 11 + i of the surface, behind which lie the 11
// panels. "mix", at index 12, is therefore child 23. A knob added here also needs the counts of 14
// in the layout test changed.
const KnobRow knobRows[] {
    { "stretch", { 32, 410, 70, 98 }, "STRETCH", 66, true, false, false, 0xff6faeff,
      "STRETCH: speed without changing pitch. At the top it freezes." },
    { "grain", { 107, 418, 54, 82 }, "GRAIN", 50, true, false, false, 0xff7fc8ff, "GRAIN: how much of each hit plays untouched." },
    { "spray", { 165, 418, 54, 82 }, "SPRAY", 50, true, false, false, 0xff5fd3b0,
      "SPRAY: random jumps of the read head, for texture." },
    { "punch", { 224, 418, 54, 82 }, "PUNCH", 50, false, false, false, 0xfff27a9f,
      "PUNCH: how loud the loop's own hits sit on top." },
    { "stutterLoop", { 296, 418, 54, 82 }, "LOOP", 50, true, false, false, 0xffffb36b,
      "LOOP: how much of each slice repeats to fill it." },
    { "stutterRamp", { 358, 418, 54, 82 }, "RAMP", 50, true, true, false, 0xffff9e7a,
      "RAMP: a roll in each slice. Right slows down, left speeds up." },
    { "stutterPos", { 420, 418, 54, 82 }, "POS", 50, true, false, false, 0xfff2c94c,
      "POS: where each slice starts playing. It shortens the loop." },
    { "envAttack", { 759, 475, 54, 76 }, "ATK", 44, false, false, false, 0xffb79cff, "ATK: how each key fades in." },
    { "envRelease", { 850, 475, 54, 76 }, "REL", 44, false, false, false, 0xff9b87d8,
      "REL: how a key fades out. Above 0, a key held past its end freezes." },
    { "tune", { 494, 410, 70, 98 }, "TUNE", 66, false, false, false, 0xffff7aa8, "TUNE: how far the loop moves into your key." },
    { "shift", { 573, 418, 54, 82 }, "SHIFT", 50, false, true, false, 0xffff9e7a,
      "SHIFT: moves the loop in semitones. Turning it turns Auto off." },
    { "glide", { 636, 418, 54, 82 }, "GLIDE", 50, false, false, false, 0xfff2a9c6,
      "GLIDE: how fast the tuning follows the notes." },
    { "mix", { 534, 741, 120, 24 }, "MIX", 24, false, false, true, 0xff221e33, "MIX: the plain loop against everything after it." },
    { "output", { 666, 741, 120, 24 }, "OUTPUT", 24, false, true, true, 0xff8c87a0, "OUTPUT: the level going out." },
};
} // namespace

//==============================================================================
TEST_F (EditorTest, PanelsSitAtTheirDesignRectanglesAboveOneSurface)
{
    auto& surface = editor->getSurface();
    // The surface keeps its design bounds even when the editor is resized; only its transform
    // changes.
    EXPECT_EQ (surface.getBounds(), juce::Rectangle<int> (0, 0, 960, 780));
    // Both start as the opposite of what is expected, so a call that left them unwritten would
    // fail the test. The surface lets clicks through where it has no child, while its children
    // still get theirs.
    bool surfaceTakesClicks = true, childrenTakeClicks = false;
    surface.getInterceptsMouseClicks (surfaceTakesClicks, childrenTakeClicks);
    EXPECT_FALSE (surfaceTakesClicks);
    EXPECT_TRUE (childrenTakeClicks);
    EXPECT_TRUE (editor->isOpaque());

    auto* chip = childOf<ToggleChip> (surface);
    ASSERT_NE (chip, nullptr);
    // The chip's width depends on the font's metrics, so its expected box is computed. Starting at
    // 474 - w keeps the right edge at 474, whatever the width.
    const auto w = chip->preferredWidth();
    // The longer caption: "POST".
    EXPECT_EQ (w, juce::roundToInt (theme::font (8.5f, theme::extraBold).getStringWidthFloat ("POST") + 4 * 0.68f) + 20);

    struct Case
    {
        const char* name;
        juce::Component* child;
        juce::Rectangle<int> area;
    };

    // Listed in child order, back to front, because the index is compared with the surface's child
    // index further down. A new panel has to be inserted at its place in the stack, not just
    // appended.
    const Case cases[] {
        { "top bar", childOf<TopBar> (surface), { 24, 12, 912, 44 } },
        { "loop view", childOf<LoopView> (surface), { 34, 68, 892, 292 } },
        { "resync switch", childOf<ResyncSwitch> (surface), { 38, 524, 236, 26 } },
        { "post chip", chip, { 474 - w, 377, w, 24 } },
        { "mode switch", childOf<ModeSwitch> (surface), { 496, 524, 192, 26 } },
        { "stutter picture", childOf<StutterPicture> (surface), { 300, 526, 170, 22 } },
        { "envelope picture", childOf<EnvPicture> (surface), { 722, 378, 200, 94 } },
        { "light path", childOf<LightPathView> (surface), { 24, 570, 568, 156 } },
        { "bands", childOf<BandsView> (surface), { 600, 570, 164, 156 } },
        { "field", childOf<FieldView> (surface), { 772, 570, 164, 156 } },
        { "bottom bar", childOf<BottomBar> (surface), { 24, 736, 912, 34 } },
    };

    for (const auto& c : cases)
    {
        // An assertion that ends the test, since the next lines dereference the pointer.
        ASSERT_NE (c.child, nullptr) << c.name;
        EXPECT_EQ (c.child->getBounds(), c.area) << c.name;
        EXPECT_TRUE (c.child->isVisible()) << c.name;
    }

    // Panels first in the order above, then the knobs above them in the table's order.
    ASSERT_EQ (surface.getNumChildComponents(), 11 + 14);
    // JUCE draws later children over earlier ones, so this order decides what covers what and
    // which component gets a click where two overlap.
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ (surface.getChildComponent (i), cases[i].child) << cases[i].name;
    for (int i = 0; i < 14; ++i)
        EXPECT_EQ (surface.getChildComponent (11 + i), &knob (knobRows[i].id)) << knobRows[i].id;

    // The hints and tooltips of the section controls.
    EXPECT_EQ (childOf<ResyncSwitch> (surface)->getProperties()["hint"].toString(), "resync");
    EXPECT_EQ (chip->getProperties()["hint"].toString(), "post");
    EXPECT_EQ (childOf<ModeSwitch> (surface)->getProperties()["hint"].toString(), "tuneMode");
    EXPECT_EQ (childOf<EnvPicture> (surface)->getProperties()["hint"].toString(), "env");
    EXPECT_EQ (childOf<ResyncSwitch> (surface)->getTooltip(), "RESYNC: how often the loop jumps back in time with the song.");
    EXPECT_EQ (chip->getTooltip(), "POST: the rolls repeat the lenses too. PRE: they come first.");
    EXPECT_EQ (childOf<EnvPicture> (surface)->getTooltip(), "ENV: a key's shape. Drag a node for ATK or REL.");
}

TEST_F (EditorTest, KnobsAsTheTableMakesThem)
{
    for (const auto& row : knobRows)
    {
        SCOPED_TRACE (row.id);
        auto& k = knob (row.id);
        EXPECT_EQ (k.getBounds(), row.box);
        EXPECT_EQ (k.getLabel(), row.label);
        EXPECT_EQ (k.size, row.dial);
        EXPECT_TRUE (k.large);
        EXPECT_EQ (k.horizontal, row.horizontal);
        // A property that was not set reads as an empty var, which converts to false, so a knob
        // that is not bipolar need not carry it.
        EXPECT_EQ ((bool) k.slider.getProperties()["bipolar"], row.bipolar);
        EXPECT_EQ (k.slider.findColour (juce::Slider::rotarySliderFillColourId), juce::Colour (row.colour));
        EXPECT_EQ (k.slider.getTooltip(), row.tooltip);
        EXPECT_EQ (k.getProperties()["hint"].toString(), row.id);
        // Compares two truth values: the padlock is a child of its knob exactly when the row says
        // the knob can be locked.
        EXPECT_EQ (k.getPadlock().getParentComponent() == &k, row.lock);
    }

    // The dials of a row share one centre line, whatever their sizes.
    for (const auto& row : { std::vector<const char*> { "stretch", "grain", "spray", "punch" },
                             std::vector<const char*> { "stutterLoop", "stutterRamp", "stutterPos" },
                             std::vector<const char*> { "tune", "shift", "glide" } })
        for (const auto* id : row)
            EXPECT_FLOAT_EQ (faceCentre (id).y, 372.0f + 38.0f + 33.0f + 2.0f) << id;
}

// Guards against a knob wired to the wrong parameter, and against one that drags a second
// parameter along: each row moves one slider and then compares the whole parameter table with its
// state before.
TEST_F (EditorTest, EachKnobMovesTheParameterItNames)
{
    for (const auto& row : knobRows)
    {
        SCOPED_TRACE (row.id);
        const auto id = findParameter (row.id).value();
        auto& k = knob (row.id);
        EXPECT_EQ (k.getParameter(), id);

        // Filled in table order but read back by the parameter's enum value, which works only
        // while the table lists the parameters in the order of the enum.
        std::vector<float> before;
        for (const auto& other : parameterTable)
            before.push_back (processor.getParameterValue (other.param));

        // Goes to the far end, or to the near one if the slider is already at the far end. Setting
        // the value it already has would send no notification and prove nothing.
        const auto target = k.slider.getValue() == k.slider.getMaximum() ? k.slider.getMinimum() : k.slider.getMaximum();
        // The synchronous notification reaches the listeners before setValue returns, so the
        // parameter can be read on the next line without running the message loop.
        k.slider.setValue (target, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (processor.getParameterValue (row.id), (float) target);

        for (const auto& other : parameterTable)
        {
            if (other.param != id)
            {
                EXPECT_EQ (processor.getParameterValue (other.param), before[(size_t) other.param]) << other.id;
            }
        }
    }
}

// The processor's list is the one record of what is locked. Clicks change it through the knob, and
// a change made elsewhere reaches the knob when it is refreshed.
TEST_F (EditorTest, PadlocksKeepTheProcessorsList)
{
    auto& stretch = knob ("stretch");
    // Calling an empty std::function throws, so the test ends here if nothing is attached.
    ASSERT_TRUE (stretch.getPadlock().onClick != nullptr);

    // The callback is invoked directly, which needs no window and so runs without a display.
    stretch.getPadlock().onClick();
    EXPECT_TRUE (processor.isLocked ("stretch"));
    EXPECT_TRUE (stretch.getPadlock().locked);
    EXPECT_EQ (processor.getPadlocks().getIds(), juce::StringArray ({ "stretch" }));

    // Locked elsewhere (a restored state): the knob reads the list, it keeps no copy.
    processor.setLocked ("grain", true);
    // The list was changed behind the knob's back, so it is asked to read it again before its
    // padlock is checked.
    knob ("grain").refreshPadlock();
    EXPECT_TRUE (knob ("grain").getPadlock().locked);

    // By now the list holds "stretch" and "grain". The second click must take out its own id and
    // leave the other.
    stretch.getPadlock().onClick();
    EXPECT_FALSE (processor.isLocked ("stretch"));
    EXPECT_EQ (processor.getPadlocks().getIds(), juce::StringArray ({ "grain" }));
}

TEST_F (EditorTest, SurfaceScalesWithTheWidthAlone)
{
    struct Case
    {
        int width, height;
        float scale;
    };

    for (const auto c : { Case { 1440, 1170, 1.5f }, Case { 672, 546, 0.7f }, Case { 1440, 300, 1.5f },
                          Case { 960, 2000, 1.0f }, Case { 960, 780, 1.0f } })
    {
        // setSize goes past the editor's constrainer, so shapes it would refuse can be tried. 1440
        // x 300 still gives 1440 / 960 = 1.5, although the surface is then taller than the editor.
        editor->setSize (c.width, c.height);
        EXPECT_FLOAT_EQ (surfaceScale(), c.scale) << c.width << " x " << c.height;
        // Equal factors both ways keep circles round, even when the editor's own shape is off.
        EXPECT_FLOAT_EQ (editor->getSurface().getTransform().mat11, c.scale);

        // Panels keep their design rectangles; only the surface scales.
        EXPECT_EQ (childOf<BottomBar> (editor->getSurface())->getBounds(), juce::Rectangle<int> (24, 736, 912, 34));
        EXPECT_EQ (knob ("output").getBounds(), juce::Rectangle<int> (666, 741, 120, 24));
    }

    // A host that forces any size never leaves the surface without a scale.
    for (const auto width : { 0, 1, -5 })
    {
        // JUCE turns a negative width into 0, so -5 tests the same state as 0. Dividing by 960
        // alone would then give a scale of 0.
        editor->setSize (width, 100);
        EXPECT_GT (surfaceScale(), 0.0f) << width;
        EXPECT_TRUE (std::isfinite (surfaceScale()));
        // A singular transform has no inverse, and without one a position in the editor could not
        // be mapped back onto the surface.
        EXPECT_FALSE (editor->getSurface().getTransform().isSingularity());
    }
}

// Calls the static size rule with made-up heights, so the result does not depend on the screen the
// test runs on.
TEST (EditorSize, LimitsFollowTheDisplaysHeight)
{
    struct Case
    {
        // Empty stands for no display at all, which is not the same as a display of height 0: the
        // first gets the largest limits, the second the smallest.
        std::optional<int> userAreaHeight;
        int maxWidth, maxHeight;
    };

    // The height decides and the width follows at 960 : 780. A height of 1000 allows 880, and 880
    // * 960 / 780 rounds to 1083. The results stay between 0.7 and 1.8 times the design size, 672
    // x 546 and 1728 x 1404.
    const Case cases[] {
        { 1000, 1083, 880 },
        { 600, 672, 546 },
        { 2000, 1728, 1404 },
        { 400, 672, 546 },      // a screen smaller than the smallest window
        { 0, 672, 546 },
        { std::nullopt, 1728, 1404 },
    };

    for (const auto& c : cases)
    {
        const auto limits = DravoEditor::sizeLimitsFor (c.userAreaHeight);
        const auto name = c.userAreaHeight ? juce::String (*c.userAreaHeight) : juce::String ("no display");
        EXPECT_EQ (limits.minWidth, 672) << name;
        EXPECT_EQ (limits.minHeight, 546) << name;
        EXPECT_EQ (limits.maxWidth, c.maxWidth) << name;
        EXPECT_EQ (limits.maxHeight, c.maxHeight) << name;
    }
}

TEST_F (EditorTest, AnySizeAHostAsksForEndsLegal)
{
    auto* constrainer = editor->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    EXPECT_NEAR (constrainer->getFixedAspectRatio(), 960.0 / 780.0, 1.0e-12);
    // On a low display both limits meet, as 600 does with 672 for each, and then there is nothing
    // to resize. Only in that case may the editor be fixed in size.
    EXPECT_TRUE (editor->isResizable() || constrainer->getMinimumWidth() == constrainer->getMaximumWidth());

    // The limits of the display this runs on, whatever it is.
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    // Computed by the same rule the previous test pins to numbers, so this one checks that the
    // editor applies it to the real display.
    const auto limits = DravoEditor::sizeLimitsFor (display != nullptr ? std::optional<int> (display->userArea.getHeight())
                                                                         : std::nullopt);
    EXPECT_EQ (constrainer->getMinimumWidth(), limits.minWidth);
    EXPECT_EQ (constrainer->getMaximumWidth(), limits.maxWidth);
    EXPECT_EQ (constrainer->getMaximumHeight(), limits.maxHeight);

    const auto expectLegal = [&] (const juce::String& what)
    {
        const auto w = editor->getWidth(), h = editor->getHeight();
        EXPECT_TRUE (w >= limits.minWidth && w <= limits.maxWidth) << what << ": " << w;
        EXPECT_TRUE (h >= limits.minHeight && h <= limits.maxHeight) << what << ": " << h;
        // Whole pixels cannot hold the ratio exactly: at 672 x 546 one pixel of height shifts it
        // by about 0.002, well within 0.01.
        EXPECT_NEAR ((double) w / h, 960.0 / 780.0, 0.01) << what << ": " << w << " x " << h;
        EXPECT_NEAR (surfaceScale(), w / 960.0f, 1.0e-6f) << what;
    };

    // A fresh window starts legal even on a display too small for the design size.
    DravoEditor fresh (processor);
    // Checked on a second editor because the fixture's was given its size by hand and says nothing
    // about the start.
    EXPECT_LE (fresh.getHeight(), limits.maxHeight);
    EXPECT_GE (fresh.getHeight(), limits.minHeight);

    for (const auto& size : { juce::Rectangle<int> (0, 0, 0, 0), juce::Rectangle<int> (0, 0, 100, 5000),
                              juce::Rectangle<int> (0, 0, 10000, 10000), juce::Rectangle<int> (0, 0, 5000, 100),
                              juce::Rectangle<int> (0, 0, -20, -20) })
    {
        // Unlike setSize this goes through the constrainer. The requests are empty, far too tall,
        // far too large, far too wide and negative.
        editor->setBoundsConstrained (size);
        expectLegal (size.toString());
    }
}

//==============================================================================
TEST_F (EditorTest, StutterKnobsWriteToTheSelectedSlices)
{
    SKIP_WITHOUT_DISPLAY();
    fixture.installDrumLoop();
    // Slices 2, 3 and 5 are used below, so indices up to 5 must exist.
    ASSERT_GE (processor.getSliceStarts().size(), 6u);

    struct Case
    {
        const char* knob;
        SliceList list;
    };

    for (const auto c : { Case { "stutterLoop", SliceList::loop }, Case { "stutterRamp", SliceList::ramp },
                          Case { "stutterPos", SliceList::pos } })
    {
        SCOPED_TRACE (c.knob);
        // Each slice plays a part: 2 is selected and partly chopped, 5 is selected and fully
        // chopped, 3 is not selected and must keep its values. All are set again for each knob,
        // because the pass before changed them.
        processor.setSliceListValue (SliceList::chopOff, 2, 30.0);
        processor.setSliceListValue (SliceList::chopOff, 3, 100.0);
        processor.setSliceListValue (SliceList::chopOff, 5, 100.0);
        processor.setSliceListValue (c.list, 3, 0.0);
        // Given out of order, so the result cannot rest on a sorted selection.
        editor->getLoopView().setSelection ({ 5, 2 });

        // A window of its own for each pass, gone at the end of the loop body before the next one
        // takes the editor.
        test::DesktopHost host (*editor);
        const auto from = faceCentre (c.knob);
        // Dragging upwards raises the value, which must end clearly above 0 so that the slices'
        // new values differ from an untouched 0.
        host.drag (from, from.translated (0.0f, -60.0f));

        const auto value = processor.getParameterValue (c.knob);
        EXPECT_GT (value, 0.05f);

        // The parameter is a fraction and the slices hold percent. The tolerance leaves room for
        // rounding to tenths: 0.2537 gives 25.37, and a stored 25.4 is 0.03 away.
        for (const auto slice : { 2, 5 })
            EXPECT_NEAR (processor.getSliceListValue (c.list, slice), value * 100.0, 0.051) << "slice " << slice;

        // Only a chop of 100 is lifted by the knob; the 30 on slice 2 survives the same drag.
        EXPECT_EQ (processor.getSliceListValue (SliceList::chopOff, 5), 0.0) << "stutters again";
        EXPECT_EQ (processor.getSliceListValue (SliceList::chopOff, 2), 30.0) << "left as it was";
        EXPECT_EQ (processor.getSliceListValue (SliceList::chopOff, 3), 100.0) << "not selected";
        EXPECT_EQ (processor.getSliceListValue (c.list, 3), 0.0) << "not selected";
    }

    // With nothing selected the knob moves only its parameter.
    editor->getLoopView().setSelection ({});
    processor.setSliceListValue (SliceList::loop, 2, 10.0);
    // The first pass left this knob raised, so a drag downwards has somewhere to go.
    test::DesktopHost host (*editor);
    const auto from = faceCentre ("stutterLoop");
    host.drag (from, from.translated (0.0f, 30.0f));
    EXPECT_EQ (processor.getSliceListValue (SliceList::loop, 2), 10.0);
}

TEST_F (EditorTest, PressingShiftTurnsAutoShiftOff)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (*editor);
    test::GestureRecorder gestures (processor);

    processor.setParameterById ("autoShift", 1.0f);
    // Clears what setting the parameter may have recorded, so that the counts below start with the
    // click.
    gestures.reset();
    const auto shiftBefore = processor.getParameterValue ("shift");

    // A press alone, not moved: AUTO goes off in one gesture.
    host.click (faceCentre ("shift"));
    // AUTO is switched by the press itself: the mouse did not move, so shift keeps its value.
    EXPECT_EQ (processor.getParameterValue ("autoShift"), 0.0f);
    EXPECT_EQ (processor.getParameterValue ("shift"), shiftBefore);
    EXPECT_EQ (gestures.gesturesWithChanges ("autoShift"), 1);

    // Off already: nothing more.
    host.wait (1000);
    // JUCE joins presses close together in time and place into a double click; the wait before
    // this one keeps it a single press.
    host.click (faceCentre ("shift"));
    EXPECT_EQ (processor.getParameterValue ("autoShift"), 0.0f);
    // Still the one gesture from the first click. This counts gestures without a change too, so an
    // empty one would show up.
    EXPECT_EQ (gestures.gestures ("autoShift"), 1);

    // A press elsewhere never touches it.
    processor.setParameterById ("autoShift", 1.0f);
    host.wait (1000);
    host.click (faceCentre ("glide"));
    EXPECT_EQ (processor.getParameterValue ("autoShift"), 1.0f);
    EXPECT_EQ (gestures.problems(), "");
}

TEST_F (EditorTest, ALoopDroppedAnywhereGoesToTheLoopView)
{
    SKIP_WITHOUT_DISPLAY();
    test::TempFolder folder;
    test::DesktopHost host (*editor);

    struct Case
    {
        const char* where;
        juce::Point<float> position;
    };

    // Positions are in the editor's coordinates. They cover a knob, two panels and bare surface,
    // since a drop has to work wherever it lands.
    const Case cases[] {
        { "a knob", faceCentre ("stretch") },
        { "the bottom bar", { 100.0f, 750.0f } },
        { "the loop view", { 400.0f, 200.0f } },
        { "a section panel", { 30.0f, 380.0f } },
    };

    for (const auto& c : cases)
    {
        // A different name for each drop, because the loop from the drop before is still installed
        // and must not pass for the new one.
        const auto name = juce::String ("Dropped on ") + c.where;
        const auto file = folder.file (name + ".WAV");
        juce::WavAudioFormat wav;
        ASSERT_TRUE (test::writeAudioFile (wav, file, test::makeSine (2, 48000, 48000.0, 220.0, 0.3f), 48000.0, 16));

        juce::ComponentPeer::DragInfo drop;
        // The text file comes first and is not even written to disk, so the editor has to search
        // the list for a file it can load. The capital extension must count as well.
        drop.files = { folder.file ("notes.txt").getFullPathName(), file.getFullPathName() };
        drop.position = c.position.roundToInt();
        // Enters at the window's peer, as a drop from the desktop does, so the search for the
        // component under the position is tested too.
        EXPECT_TRUE (host.peer().handleDragDrop (drop)) << c.where;

        // Loading runs in the background, so the message loop is kept going until the loop appears
        // or the time is up.
        EXPECT_TRUE (test::pumpMessagesUntil ([&]
        {
            const auto loop = processor.getLoop();
            return loop != nullptr && loop->name == name;
        }, 20000)) << c.where;
    }
}

TEST_F (EditorTest, OnlyLoopFilesAreTaken)
{
    struct Case
    {
        juce::StringArray files;
        bool wanted;
    };

    // One file with a known extension is enough, in either case of letters. Only the last
    // extension counts, so "a.wav.zip" is refused, and so is "wav", which has none.
    const Case cases[] {
        { { "/tmp/a.wav" }, true },
        { { "/tmp/a.AIFF" }, true },
        { { "/tmp/a.aif", "/tmp/b.txt" }, true },
        { { "/tmp/notes.txt", "/tmp/b.Flac" }, true },
        { { "/tmp/a.mp3" }, true },
        { { "/tmp/a.ogg" }, true },
        { { "/tmp/a.txt" }, false },
        { { "/tmp/wav" }, false },
        { { "/tmp/a.wav.zip" }, false },
        { {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (editor->isInterestedInFileDrag (c.files), c.wanted) << c.files.joinIntoString (", ");

    // A drop with nothing to load loads nothing.
    editor->filesDropped ({ "/tmp/a.txt" }, 10, 10);
    // Checked right after the drop: loading would first have queued a job or set a path.
    EXPECT_FALSE (processor.hasPendingJobs());
    EXPECT_EQ (processor.getLoadingPath(), "");
}

//==============================================================================
TEST_F (EditorTest, SnapshotsAtTwoSizes)
{
    struct Case
    {
        int width;
        const char* name;
    };

    for (const auto c : { Case { 960, "ui/frame/Editor960" }, Case { 1440, "ui/frame/Editor1440" } })
    {
        SCOPED_TRACE (c.name);
        // The height follows the design ratio without a remainder: 960 gives 780 and 1440 gives
        // 1170.
        editor->setSize (c.width, c.width * 780 / 960);
        const auto image = test::snapshotOf (*editor);
        const auto s = (float) c.width / 960.0f;
        // Takes a design rectangle to whole pixels of the picture, so the checks below can be
        // written once for both sizes.
        const auto scaled = [s] (juce::Rectangle<int> r) { return (r.toFloat() * s).toNearestInt(); };

        EXPECT_TRUE (test::matchesSnapshot (image, c.name));

        // Every caption sits in its strip: dim text on the panel.
        for (const auto& strip : { juce::Rectangle<int> (38, 380, 234, 14), juce::Rectangle<int> (300, 380, 170, 14),
                                   juce::Rectangle<int> (498, 380, 188, 14), juce::Rectangle<int> (722, 380, 200, 14),
                                   juce::Rectangle<int> (38, 578, 540, 14), juce::Rectangle<int> (614, 578, 136, 14),
                                   juce::Rectangle<int> (786, 578, 136, 14) })
        {
            // Accepts colours near the caption colour, because smoothed letter edges blend with
            // the panel behind them.
            const auto text = test::boundsOfPixels (image, scaled (strip), [] (juce::Colour p)
                                                    { return test::nearColour (p, theme::dim, 40); });
            EXPECT_FALSE (text.isEmpty()) << strip.toString();
            // The first such pixel must lie within 4 design units of the strip's left edge, which
            // a centred caption would miss.
            EXPECT_LT (text.getX(), scaled (strip).getX() + 4 * s) << strip.toString() << ": left-aligned";
        }

        // Panels are a cool near-white; the background around them the warm paper.
        const auto panel = image.getPixelAt (juce::roundToInt (150 * s), juce::roundToInt (510 * s));
        EXPECT_GT (panel.getBlue(), panel.getRed() + 2);
        EXPECT_GT (juce::jmin (panel.getRed(), panel.getGreen()), 225);
        const auto paper = image.getPixelAt (juce::roundToInt (480 * s), juce::roundToInt (30 * s));
        EXPECT_TRUE (test::nearColour (paper, theme::paper, 12)) << "above the player";

        // The dividers of the shared panel.
        for (const auto x : { 286, 484 })
            EXPECT_TRUE (test::nearColour (image.getPixelAt (juce::roundToInt (x * s + 0.3f), juce::roundToInt (460 * s)),
                                           theme::outline, 12)) << "divider at " << x;

        // The dials of TIME, STUTTER and TUNE are drawn about one line.
        for (const auto* id : { "stretch", "grain", "spray", "punch", "stutterLoop", "stutterRamp", "stutterPos", "tune",
                                "shift", "glide" })
        {
            // The face with its soft shadow, which spreads as far up as sideways.
            const auto area = editor->getLocalArea (&knob (id).slider, knob (id).slider.getLocalBounds()).expanded (6);
            // The background is sampled at the left edge, beyond the face, and anything that
            // differs from it counts as drawn.
            const auto around = image.getPixelAt (area.getX(), area.getCentreY());
            const auto drawn = test::boundsOfPixels (image, area, [around] (juce::Colour p)
                                                     { return ! test::nearColour (p, around, 6); });
            // The centre is worked out as the top plus half the width, because the drawn height
            // may also take in what lies below the face. At 1440 wide the line is 445 * 1.5 =
            // 667.5, give or take 2.25 pixels.
            EXPECT_NEAR ((float) drawn.getY() + (float) drawn.getWidth() / 2.0f, 445.0f * s, 1.5f * s) << id;
        }
    }
}

TEST_F (EditorTest, EachTickFeedsTheHeardPitchClassesToTheKeyCardAndRefreshesTheField)
{
    // Called directly in place of the timer, so the number of ticks is exact and no message loop
    // runs.
    editor->refreshFromProcessor();

    for (auto level : editor->getHeardLevels().get())
        EXPECT_EQ (level, 0.0f) << "silence";

    // A loop playing through Bloom publishes pitch-class energies.
    processor.setParameterById ("bloomAmt", 0.8f);
    fixture.installDrumLoop();
    processor.setPreviewPlaying (true);
    juce::AudioBuffer<float> buffer (2, test::ProcessorWithLoop::blockSize);
    juce::MidiBuffer midi;

    // Blocks are processed on this thread, one after another, so the energies are complete before
    // the editor reads them.
    for (int block = 0; block < 40; ++block)
        processor.processBlock (buffer, midi);

    float energies = 0.0f;
    for (int k = 0; k < 12; ++k)
        energies += processor.getBloomDisplay().getEnergy (k);
    // A precondition: without energy in the processor the checks on the editor would test nothing.
    ASSERT_GT (energies, 0.0f);

    for (int tick = 0; tick < 3; ++tick)
        editor->refreshFromProcessor();

    const auto& heard = editor->getHeardLevels().get();
    EXPECT_GT (*std::max_element (heard.begin(), heard.end()), 0.0f);
    // Compared exactly, as the card is expected to hold the editor's levels and not a smoothed or
    // thinned copy.
    EXPECT_EQ (editor->getLoopView().getKeyCard().getHeardLevels(), heard) << "the hidden card takes them whole";

    // The field is compared on every tick: nothing is left for its own next comparison.
    processor.setParameterById ("fieldX", 0.25f);
    editor->refreshFromProcessor();
    // False means that the view found no difference. As fieldX was changed just before the
    // refresh, the refresh must have picked it up.
    EXPECT_FALSE (editor->getFieldView().syncFromProcessor());
}

TEST_F (EditorTest, SnapshotsPlayingEverythingAtThreeSizes)
{
    // A sliced loop playing through bands, lit lenses that move, Bloom and slice points on a
    // moving field.
    const std::pair<const char*, float> settings[] {
        { "slices", 2.0f },     { "bandsOn", 1.0f },     { "band2Level", 0.6f },   { "bloomAmt", 0.6f },
        { "heatAmt", 0.7f },    { "heatMoDepth", 0.5f }, { "heatMoRate", 3.0f },   { "irisAmt", 0.5f },
        { "trailsAmt", 0.4f },  { "fieldRate", 3.0f },   { "fieldShape", 1.0f },   { "fieldSize", 0.6f },
        { "fieldX", 0.4f },     { "fieldY", 0.45f },     { "stutterLoop", 0.3f },
    };

    for (auto [id, value] : settings)
        processor.setParameterById (id, value);

    fixture.installDrumLoop();
    processor.setSliceStutterText ("fieldX=20,80,50;fieldY=70,70,20");
    // Background work has to be finished before playback starts, or the pictures would depend on
    // how fast it went.
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    processor.setPreviewPlaying (true);
    juce::AudioBuffer<float> buffer (2, test::ProcessorWithLoop::blockSize);
    juce::MidiBuffer midi;

    // A fixed number of blocks brings the loop and the moving lenses to the same moment on every
    // run.
    for (int block = 0; block < 150; ++block)
        processor.processBlock (buffer, midi);

    // If playback had stopped, the pictures would show the editor at rest.
    ASSERT_TRUE (processor.isSounding());

    struct Case
    {
        int width;
        const char* name;
    };

    for (const auto c : { Case { 672, "ui/frame/EditorPlaying672" }, Case { 960, "ui/frame/EditorPlaying960" },
                          Case { 1440, "ui/frame/EditorPlaying1440" } })
    {
        SCOPED_TRACE (c.name);
        editor->setSize (c.width, c.width * 780 / 960);

        // No audio is processed between the sizes, so they share one moment of the processor. The
        // ticks do add up, to 4, 8 and 12, so changing the order of the sizes may change the
        // pictures.
        for (int tick = 0; tick < 4; ++tick)
            editor->refreshFromProcessor();

        // The output meter falls with the wall clock: left out of the picture.
        auto image = test::snapshotOf (*editor);
        {
            const auto s = (float) c.width / 960.0f;
            // g ends with this block, so its drawing is complete before the picture is compared.
            juce::Graphics g (image);
            g.setColour (juce::Colours::black);
            // The design rectangle is scaled and then widened to whole pixels, so no edge of the
            // meter shows. At 672 wide its sides fall at 546 and 655.2, and black reaches to 656.
            g.fillRect ((juce::Rectangle<float> (780.0f, 736.0f, 156.0f, 34.0f) * s).getSmallestIntegerContainer());
        }

        EXPECT_TRUE (test::matchesSnapshot (image, c.name, { 8, 64 }));
    }
}
