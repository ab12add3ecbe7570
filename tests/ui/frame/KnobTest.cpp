/*
 * Exercises a rotary knob bound to a processor parameter: its layout, hover padlock, mouse
 * gestures, response to automation and painting. The fixture owns the parameter tree and the look
 * and feel, and the tests build knobs as locals, so a knob is destroyed before what it refers to.
 * Interaction tests put the knob on the desktop, send mouse input, and then compare the parameter
 * value, the recorded host gestures and the knob's callbacks. Painting tests render to an image
 * and probe pixels by position and colour. The layout flags are plain fields, so a test that
 * changes them calls resized() before it looks at the child components.
 */
#include "ui/frame/Knob.h"
#include "ui/frame/LookAndFeel.h"
#include "ui/frame/ThemeDrawing.h"

#include "support/DesktopHost.h"
#include "support/GestureRecorder.h"
#include "support/MessagePump.h"
#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/ProcessorWithLoop.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
using namespace dravo;

const juce::Colour knobColour (0xff7b5cf5);

struct KnobTest : ::testing::Test
{
    // Both members outlive the knobs, which are locals of the test bodies. That order matters
    // because a knob keeps a pointer to lookAndFeel and stays attached to a parameter of the
    // fixture's processor.
    test::ProcessorWithLoop fixture;
    theme::LookAndFeel lookAndFeel;

    juce::AudioProcessorValueTreeState& tree() { return fixture.processor.getHostParameters(); }
    // Dereferences the lookup directly, so the id has to exist in the tree; an unknown one gives a
    // null pointer here, not a test failure.
    juce::RangedAudioParameter& parameter (const juce::String& id) { return *tree().getParameter (id); }

    // Builds a knob ready to measure or paint. The defaults describe a stacked knob: a 66 px face
    // with 2 px either side in a width of 70, and the texts in the height that remains of 98.
    std::unique_ptr<Knob> makeKnob (ParamId id, bool bipolar = false, int w = 70, int h = 98, int size = 66)
    {
        auto knob = std::make_unique<Knob> (tree(), id, knobColour, bipolar);
        knob->setLookAndFeel (&lookAndFeel);
        // The face size has to be in place before setSize, because the resulting resized() lays
        // out the slider from it. Set afterwards, it would leave the slider with bounds computed
        // from the old size.
        knob->size = size;
        knob->setSize (w, h);
        return knob;
    }

    /** A padlock bound to a plain flag, as the editor binds it to the processor's lock list. */
    void withPadlock (Knob& knob)
    {
        // The getter reads the fixture's flag afresh whenever it is called, so the knob holds no
        // second copy that this test would have to keep in step. The setter also counts its calls,
        // which separates one click that locks from several that happen to end in the same state.
        knob.setPadlock ([this] { return locked; }, [this] (bool on) { locked = on; ++lockChanges; });
    }

    bool locked = false;
    int lockChanges = 0;
};

/** The middle of the knob's face, in the knob's coordinates. */
juce::Point<float> faceCentre (const Knob& knob)
{
    // The slider is a child of the knob, so its bounds are already in the knob's coordinates and
    // need no conversion before they go to the desktop host.
    return knob.slider.getBounds().toFloat().getCentre();
}
} // namespace

//==============================================================================
TEST_F (KnobTest, SetUpFromItsParameter)
{
    const auto knob = makeKnob (ParamId::stutterRamp, true);
    EXPECT_EQ (knob->getLabel(), "STUTTER RAMP");
    EXPECT_EQ (knob->slider.getSliderStyle(), juce::Slider::RotaryHorizontalVerticalDrag);
    EXPECT_EQ (knob->slider.getTextBoxPosition(), juce::Slider::NoTextBox);
    // Pixels of drag for the whole range. The distances in the drag test further down are worked
    // out from this number, so the two must change together.
    EXPECT_EQ (knob->slider.getMouseDragSensitivity(), 220);

    // Angles run clockwise from twelve o'clock. 3.926991 is 1.25 pi (225 degrees) and 8.63938 is
    // 2.75 pi (495 degrees), which makes a sweep of 270 degrees with the gap centred at the
    // bottom. The end stays above the start, so it is not reduced to one turn.
    const auto rotary = knob->slider.getRotaryParameters();
    EXPECT_NEAR (rotary.startAngleRadians, 3.926991f, 1.0e-5f);
    EXPECT_NEAR (rotary.endAngleRadians, 8.63938f, 1.0e-5f);
    EXPECT_TRUE (rotary.stopAtEnd);

    // The attachment gives the slider the parameter's range, value and texts.
    EXPECT_DOUBLE_EQ (knob->slider.getMinimum(), -1.0);
    EXPECT_DOUBLE_EQ (knob->slider.getMaximum(), 1.0);
    // Compares against the parameter's own text and not a literal, so the check holds whatever the
    // default value or its formatting is.
    EXPECT_EQ (knob->slider.getTextFromValue (knob->slider.getValue()), parameter ("stutterRamp").getCurrentValueAsText());
    EXPECT_TRUE ((bool) knob->slider.getProperties()["bipolar"]);
}

TEST_F (KnobTest, Layouts)
{
    struct Case
    {
        const char* name;
        int w, h, size;
        bool horizontal, large;
        juce::Rectangle<int> slider;
    };

    // In the stacked cases the face is centred across the width and starts 2 px down; an odd
    // remainder rounds down, as (81 - 76) / 2 = 2.5 gives 2. In the horizontal cases it sits at
    // the left edge and is centred vertically, as (40 - 24) / 2 = 8.
    const Case cases[] {
        { "stacked", 70, 98, 66, false, false, { 2, 2, 66, 66 } },
        { "stacked large", 70, 98, 66, false, true, { 2, 2, 66, 66 } },
        { "stacked odd", 81, 120, 76, false, false, { 2, 2, 76, 76 } },
        { "horizontal", 120, 24, 24, true, false, { 0, 0, 24, 24 } },
        { "horizontal tall", 120, 40, 24, true, false, { 0, 8, 24, 24 } },
    };

    for (const auto& c : cases)
    {
        auto knob = makeKnob (ParamId::output, true, c.w, c.h, c.size);
        knob->horizontal = c.horizontal;
        knob->large = c.large;
        // Assigning the flags moves nothing by itself, and makeKnob has already laid the knob out
        // as a small stacked one. This second pass applies the new flags to the slider and the
        // padlock.
        knob->resized();

        EXPECT_EQ (knob->slider.getBounds(), c.slider) << c.name;
        // The padlock keeps the top right corner in both layouts. For a width of 70 it covers x
        // from 58 up to 70 and y from 0 up to 14, the rectangle that the hover tests aim at.
        EXPECT_EQ (knob->getPadlock().getBounds(), juce::Rectangle<int> (c.w - 12, 0, 12, 14)) << c.name;

        const auto areas = knob->textAreas();
        const auto w = (float) c.w, h = (float) c.h, size = (float) c.size;

        if (! c.horizontal)
        {
            // The value line starts 5 px below the face and the caption follows without a gap.
            // With a 66 px face in a height of 98, the value runs from 71 to 85 and the caption to
            // 97; the large variant's extra pixel takes the caption to 98, exactly the bottom.
            const auto valueHeight = c.large ? 15.0f : 14.0f;
            EXPECT_EQ (areas.value, juce::Rectangle<float> (0.0f, size + 5.0f, w, valueHeight)) << c.name;
            EXPECT_EQ (areas.caption, juce::Rectangle<float> (0.0f, size + 5.0f + valueHeight, w, 12.0f)) << c.name;
            EXPECT_FLOAT_EQ (knob->captionFont().getHeight(), c.large ? 9.0f : 8.5f);
            EXPECT_FLOAT_EQ (knob->valueFont().getHeight(), c.large ? 11.5f : 10.5f);
            continue;
        }

        // Beside the face, the caption is as wide as its letter-spaced text plus 2 px, and the
        // value takes the remainder after a 5 px gap. The expectation measures with the knob's own
        // caption font, so it follows a change of typeface but not a change of spacing.
        const auto caption = theme::spacedTextWidth (knob->captionFont(), "OUTPUT", 0.12f) + 2.0f;
        EXPECT_EQ (areas.caption, juce::Rectangle<float> (size + 6.0f, 0.0f, caption, h)) << c.name;
        EXPECT_EQ (areas.value, juce::Rectangle<float> (size + 6.0f + caption + 5.0f, 0.0f,
                                                        w - size - 6.0f - caption - 5.0f, h)) << c.name;
        EXPECT_FLOAT_EQ (knob->valueFont().getHeight(), 10.0f);
    }

    // Too little room beside the face: the caption gets what there is, the value nothing.
    auto narrow = makeKnob (ParamId::output, true, 50, 24, 24);
    narrow->horizontal = true;
    // No resized() is needed here, since textAreas() works from the current fields. The caption
    // starts at 24 + 6 = 30, which leaves 50 - 30 = 20 px for it.
    const auto areas = narrow->textAreas();
    EXPECT_EQ (areas.caption, juce::Rectangle<float> (30.0f, 0.0f, 20.0f, 24.0f));
    EXPECT_EQ (areas.value.getWidth(), 0.0f);

    // A short stacked knob: the texts get what is left, never a negative height.
    auto shortKnob = makeKnob (ParamId::output, true, 70, 76, 66);
    // The value would start at 66 + 5 = 71 and want 14 px, but the knob ends at 76, so it gets 5
    // and the caption below it gets nothing.
    EXPECT_EQ (shortKnob->textAreas().value.getHeight(), 5.0f);
    EXPECT_EQ (shortKnob->textAreas().caption.getHeight(), 0.0f);
}

TEST_F (KnobTest, PadlockShowsOnHoverAndStaysWhileLocked)
{
    SKIP_WITHOUT_DISPLAY();

    auto knob = makeKnob (ParamId::mix);
    withPadlock (*knob);
    // The host is declared after the knob and therefore goes first at the end of the test, while
    // the component it shows still exists.
    test::DesktopHost host (*knob);
    const auto& padlock = knob->getPadlock();
    EXPECT_FALSE (padlock.isVisible());

    host.moveTo (faceCentre (*knob));
    EXPECT_TRUE (padlock.isVisible()) << "hovering the face";
    EXPECT_FALSE (padlock.locked);

    // With a 66 px face the caption spans y from 85 to 97, so this point lies well below the
    // slider. Visibility therefore has to follow hovering over the knob as a whole, not just its
    // face.
    host.moveTo ({ 35.0f, 90.0f });
    EXPECT_TRUE (padlock.isVisible()) << "hovering the caption, still the knob";

    host.leave();
    EXPECT_FALSE (padlock.isVisible());

    // Over the padlock itself, then a click on it locks the parameter.
    host.moveTo (padlock.getBounds().toFloat().getCentre());
    EXPECT_TRUE (padlock.isVisible());
    // The click has to go through the setter given to setPadlock: the fixture's flag, the count of
    // calls and the padlock's own locked state are each checked, as any one could change without
    // the others.
    host.click (padlock.getBounds().toFloat().getCentre());
    EXPECT_TRUE (locked);
    EXPECT_EQ (lockChanges, 1);
    EXPECT_TRUE (padlock.locked);

    host.leave();
    EXPECT_TRUE (padlock.isVisible()) << "locked: shown after the mouse left";

    const auto image = test::snapshotOf (*knob);
    // The mouse has left by now, so the colour comes from the locked state and not from hovering.
    // Counting near matches within the padlock's bounds tolerates the softened edges of the
    // drawing.
    EXPECT_GT (test::countPixelsNear (image, padlock.getBounds(), theme::rose, 10), 10) << "in rose";

    // A second click unlocks; leaving hides it again.
    host.click (padlock.getBounds().toFloat().getCentre());
    EXPECT_FALSE (locked);
    host.leave();
    EXPECT_FALSE (padlock.isVisible());
}

TEST_F (KnobTest, WithoutAPadlockHoverChangesNothing)
{
    SKIP_WITHOUT_DISPLAY();

    auto knob = makeKnob (ParamId::mix);
    test::DesktopHost host (*knob);
    const auto before = test::snapshotOf (*knob);

    host.moveTo (faceCentre (*knob));
    EXPECT_FALSE (knob->getPadlock().isVisible());
    // Without setPadlock the padlock is not even a child of the knob, so it can neither be painted
    // nor take a press, whatever its visibility.
    EXPECT_EQ (knob->getPadlock().getParentComponent(), nullptr);
    host.click ({ 64.0f, 7.0f });   // where a padlock would be
    EXPECT_EQ (lockChanges, 0);

    const auto after = test::snapshotOf (*knob);
    EXPECT_EQ (test::countPixels (after, after.getBounds(), [] (juce::Colour) { return true; }),
               test::countPixels (before, before.getBounds(), [] (juce::Colour) { return true; }));
    EXPECT_EQ (test::countPixelsNear (after, { 58, 0, 12, 14 }, theme::dim, 10), 0);
}

TEST_F (KnobTest, DoubleClickAndAltClickResetToTheDefaultAsOneGesture)
{
    SKIP_WITHOUT_DISPLAY();

    auto knob = makeKnob (ParamId::focus, true);
    std::vector<double> userChanges;
    knob->onUserChange = [&] (double v) { userChanges.push_back (v); };
    test::DesktopHost host (*knob);
    test::GestureRecorder gestures (fixture.processor);

    // getDefaultValue() is normalised to 0..1, while the slider and onUserChange work in the
    // parameter's own units, hence the conversion. Asserting 0.2 makes sure that the default
    // differs from the -0.7 each case starts at; otherwise a reset could pass by doing nothing.
    const auto defaultValue = (double) parameter ("focus").convertFrom0to1 (parameter ("focus").getDefaultValue());
    ASSERT_NEAR (defaultValue, 0.2, 1.0e-6);

    struct Case { const char* name; std::function<void()> act; };
    const Case cases[] {
        { "double-click", [&] { host.doubleClick (faceCentre (*knob)); } },
        { "alt-click", [&] { host.click (faceCentre (*knob), juce::ModifierKeys::altModifier); } },
    };

    for (const auto& c : cases)
    {
        fixture.processor.setParameterById ("focus", -0.7f);
        ASSERT_NEAR (knob->slider.getValue(), -0.7, 1.0e-6) << c.name;
        // Cleared after the starting value is set, so that what is counted below comes from the
        // click alone.
        userChanges.clear();
        gestures.reset();
        // Keeps the clicks of one case apart from the next. Presses that follow closely at the
        // same place are joined into a multiple click, which would turn the Alt-click into
        // something else.
        host.wait (1000);

        c.act();

        EXPECT_NEAR (knob->slider.getValue(), defaultValue, 1.0e-6) << c.name;
        EXPECT_NEAR (fixture.processor.getParameterValue ("focus"), defaultValue, 1.0e-6) << c.name;
        // Exactly one call, although a double-click contains two presses: neither press may report
        // a change of its own besides the reset.
        ASSERT_EQ (userChanges.size(), 1u) << c.name;
        EXPECT_NEAR (userChanges[0], defaultValue, 1.0e-6) << c.name;
        // Every press opens a (drag) gesture; the reset is one of its own, the only one that changes anything.
        EXPECT_EQ (gestures.gesturesWithChanges ("focus"), 1) << c.name;
        EXPECT_EQ (gestures.changesOutsideGestures ("focus"), 0) << c.name;
        EXPECT_EQ (gestures.problems(), "") << c.name;
    }
}

TEST_F (KnobTest, ADragIsOneGestureAndCallsOnUserChange)
{
    SKIP_WITHOUT_DISPLAY();

    auto knob = makeKnob (ParamId::mix);
    // Set before the callback and the recorder exist, so this change appears in neither record.
    fixture.processor.setParameterById ("mix", 0.2f);
    std::vector<double> userChanges;
    knob->onUserChange = [&] (double v) { userChanges.push_back (v); };
    test::DesktopHost host (*knob);
    test::GestureRecorder gestures (fixture.processor);

    // 44 px up of 220 px for the whole range: a fifth of it.
    const auto from = faceCentre (*knob);
    host.drag (from, from - juce::Point<float> (0.0f, 44.0f));

    EXPECT_NEAR (fixture.processor.getParameterValue ("mix"), 0.4, 0.02);
    EXPECT_EQ (gestures.gestures ("mix"), 1);
    EXPECT_EQ (gestures.gesturesWithChanges ("mix"), 1);
    // The drag arrives as several mouse moves and so changes the value more than once, yet all of
    // those changes belong to the single gesture counted above. A host would otherwise record one
    // drag as many separate edits.
    EXPECT_GT (gestures.valueChanges ("mix"), 1);
    EXPECT_EQ (gestures.changesOutsideGestures ("mix"), 0);
    EXPECT_EQ (gestures.problems(), "");
    ASSERT_FALSE (userChanges.empty());
    EXPECT_NEAR (userChanges.back(), knob->slider.getValue(), 1.0e-9);

    // Right raises it too; down lowers it.
    host.wait (1000);
    // 22 of 220 px is a tenth of the range, so 0.4 becomes 0.5. The 66 px down that follow take
    // off 0.3 and give 0.2. Each drag starts from the same point because only the distance moved
    // counts, not where the press lands.
    host.drag (from, from + juce::Point<float> (22.0f, 0.0f));
    EXPECT_NEAR (fixture.processor.getParameterValue ("mix"), 0.5, 0.02);
    host.wait (1000);
    host.drag (from, from + juce::Point<float> (0.0f, 66.0f));
    EXPECT_NEAR (fixture.processor.getParameterValue ("mix"), 0.2, 0.02);
    EXPECT_EQ (gestures.gestures ("mix"), 3);
    EXPECT_EQ (gestures.problems(), "");
}

TEST_F (KnobTest, OnPressHearsPressesOnTheFaceOnly)
{
    SKIP_WITHOUT_DISPLAY();

    auto knob = makeKnob (ParamId::shift, true);
    withPadlock (*knob);
    std::vector<juce::Component*> pressed;
    // Stores the component that the event came from, not just a count, so that a press passed on
    // from the caption or the padlock could be told from one on the face.
    knob->onPress = [&] (const juce::MouseEvent& e) { pressed.push_back (e.eventComponent); };
    test::DesktopHost host (*knob);

    host.click (faceCentre (*knob));
    host.wait (1000);
    host.click ({ 35.0f, 90.0f });                                           // the caption
    host.wait (1000);
    host.click (knob->getPadlock().getBounds().toFloat().getCentre());      // the padlock

    ASSERT_EQ (pressed.size(), 1u);
    EXPECT_EQ (pressed[0], &knob->slider);
}

TEST_F (KnobTest, OnPressIsForEventsFromTheFace)
{
    auto knob = makeKnob (ParamId::shift, true);
    knob->resized();
    int presses = 0;
    // Calls the handler directly with made-up events, so this test needs no display. The first
    // call comes before onPress is set, and calling an empty std::function would throw.
    knob->mouseDown (test::makeMouseEvent (knob->slider, { 30.0f, 30.0f }));
    EXPECT_EQ (presses, 0) << "no onPress set: nothing happens";

    // A press from the face adds 1 and one from elsewhere adds 100, so a wrongly forwarded event
    // cannot add up to the expected total: face plus caption would give 101.
    knob->onPress = [&] (const juce::MouseEvent& e) { presses += e.eventComponent == &knob->slider ? 1 : 100; };
    knob->mouseDown (test::makeMouseEvent (knob->slider, { 30.0f, 30.0f }));
    knob->mouseDown (test::makeMouseEvent (*knob, { 35.0f, 90.0f }));
    knob->mouseDown (test::makeMouseEvent (knob->getPadlock(), { 5.0f, 5.0f }));
    EXPECT_EQ (presses, 1);
}

TEST_F (KnobTest, AutomationMovesTheKnobWithoutOnUserChange)
{
    auto knob = makeKnob (ParamId::mix);
    int userChanges = 0, repaints = 0;
    knob->onUserChange = [&] (double) { ++userChanges; };
    // Wraps the handler that is already installed on the slider instead of replacing it. The
    // capture copies the old function before the assignment takes effect, and calling it keeps the
    // knob's own reaction in place while the changes are counted.
    knob->slider.onValueChange = [&, previous = knob->slider.onValueChange]
    {
        ++repaints;
        previous();
    };

    // The host's automation arrives on another thread; the attachment brings it over.
    auto& mix = parameter ("mix");
    std::thread host ([&] { mix.setValueNotifyingHost (0.25f); });
    // Joining first means the value is already set when the pumping starts. The slider then
    // catches up when the message that carries the change is delivered, which is why the next line
    // waits on a condition.
    host.join();
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return std::abs (knob->slider.getValue() - 0.25) < 1.0e-6; }));

    mix.setValueNotifyingHost (0.75f);   // and on the message thread, at once
    EXPECT_NEAR (knob->slider.getValue(), 0.75, 1.0e-6);
    // One slider change for each automation change. Together with the zero below, it shows that
    // the slider did move and that onUserChange stayed silent all the same.
    EXPECT_EQ (repaints, 2);
    EXPECT_EQ (userChanges, 0);
}

TEST_F (KnobTest, FaceDrawsNoValueArcAtItsOrigin)
{
    // Probe the track at twelve o'clock, above the pointer dot: the value arc of a bipolar
    // knob starts there.
    auto knob = makeKnob (ParamId::output, true, 100, 120, 100);
    knob->resized();
    // The 100 px face starts 2 px down, so its centre is (50, 52). The probe covers x from 30 to
    // 70 and y from 6 to 16, a strip across the top of the track.
    const auto s = 1.0f, cx = 50.0f, cy = 52.0f;
    const juce::Rectangle<int> topOfTrack ((int) (cx - 20 * s), (int) (cy - 46 * s), (int) (40 * s), (int) (10 * s));
    const auto arcPixels = [&] { return test::countPixelsNear (test::snapshotOf (*knob), topOfTrack, knobColour, 24); };

    knob->slider.setValue (-6.0, juce::sendNotificationSync);   // the middle of -24 .. 12
    EXPECT_EQ (arcPixels(), 0) << "bipolar in the middle";

    // 3 of the 36 units are a twelfth of the range, or about 22 degrees of the 270 degree sweep,
    // which is enough of an arc to colour pixels inside the strip.
    knob->slider.setValue (-3.0, juce::sendNotificationSync);
    EXPECT_GT (arcPixels(), 20) << "a little off the middle";

    // A plain knob at its start: no arc anywhere.
    auto plain = makeKnob (ParamId::mix, false, 100, 120, 100);
    plain->resized();
    plain->slider.setValue (0.0, juce::sendNotificationSync);
    const auto image = test::snapshotOf (*plain);
    // The pointer dot has the same colour as the arc, so the limit cannot be zero. At half the
    // range the arc covers 135 degrees, which lifts the count well past 300, so the two limits
    // leave a wide margin between them.
    EXPECT_LE (test::countPixelsNear (image, { 0, 0, 100, 102 }, knobColour, 24), 60) << "only the pointer dot";
    plain->slider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_GT (test::countPixelsNear (test::snapshotOf (*plain), { 0, 0, 100, 102 }, knobColour, 24), 300);
}

TEST_F (KnobTest, ADisabledFaceIsDrawnAt45PercentAlpha)
{
    auto knob = makeKnob (ParamId::mix, false, 100, 120, 100);
    knob->resized();
    knob->slider.setValue (0.0, juce::sendNotificationSync);

    // The track at nine o'clock and the pointer dot (at the start angle, 21 px out).
    const juce::Point<int> track (50 - 41, 52);
    const auto start = 1.25f * juce::MathConstants<float>::pi;
    // The start angle is 225 degrees, where sine and cosine are both about -0.707. That gives x =
    // 50 - 14.8, rounded to 35, and y = 52 + 14.8, rounded to 67: below and to the left of the
    // centre.
    const juce::Point<int> pointer (juce::roundToInt (50.0f + std::sin (start) * 21.0f),
                                    juce::roundToInt (52.0f - std::cos (start) * 21.0f));

    const auto enabled = test::snapshotOf (*knob);
    knob->setEnabled (false);
    const auto disabled = test::snapshotOf (*knob);

    EXPECT_EQ (enabled.getPixelAt (track.x, track.y).getAlpha(), 255);
    EXPECT_NEAR (disabled.getPixelAt (track.x, track.y).getAlpha(), 0.45 * 255, 3);

    // The dot lies on the opaque body: compare its blend with the body.
    const auto body = enabled.getPixelAt (50, pointer.y);   // the body's gradient runs top to bottom
    EXPECT_TRUE (test::nearColour (enabled.getPixelAt (pointer.x, pointer.y), knobColour, 3));
    // 0.45 of 255 is 114.75, hence the alpha of 115. The expected colour is the accent laid over
    // the opaque body at that strength, with a wider tolerance than above for the rounding of the
    // blend.
    EXPECT_TRUE (test::nearColour (disabled.getPixelAt (pointer.x, pointer.y),
                                   body.overlaidWith (knobColour.withAlpha ((juce::uint8) 115)), 6))
        << disabled.getPixelAt (pointer.x, pointer.y).toString();
}

TEST_F (KnobTest, KnobSheetSnapshot)
{
    struct Sheet : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (theme::paper); }
    } sheet;
    // The knobs on the sheet are given no look and feel of their own and inherit this one as its
    // children.
    sheet.setLookAndFeel (&lookAndFeel);
    sheet.setSize (460, 230);

    fixture.processor.setParameterById ("output", 4.0f);
    fixture.processor.setParameterById ("mix", 0.65f);
    fixture.processor.setParameterById ("shift", -5.0f);
    fixture.processor.setParameterById ("glide", 100.0f);

    std::vector<std::unique_ptr<Knob>> knobs;
    // Returns a plain pointer for later tweaks while the vector keeps ownership. The pointers stay
    // valid as the vector grows, because only the unique_ptrs move and not the knobs they point
    // to.
    const auto add = [&] (ParamId id, bool bipolar, juce::Rectangle<int> bounds, int size)
    {
        auto knob = std::make_unique<Knob> (tree(), id, knobColour, bipolar);
        knob->size = size;
        sheet.addAndMakeVisible (*knob);
        knob->setBounds (bounds);
        knobs.push_back (std::move (knob));
        return knobs.back().get();
    };

    add (ParamId::output, true, { 10, 10, 80, 108 }, 76);                         // bipolar
    auto* lockedKnob = add (ParamId::mix, false, { 100, 10, 80, 108 }, 76);
    // A getter that always answers true makes the padlock show without a mouse, so the picture
    // contains it with no desktop involved.
    lockedKnob->setPadlock ([] { return true; }, [] (bool) {});             // locked
    auto* disabled = add (ParamId::glide, false, { 190, 10, 80, 108 }, 76);
    disabled->setEnabled (false);
    auto* large = add (ParamId::shift, true, { 280, 10, 100, 128 }, 96);
    large->large = true;
    large->resized();
    auto* horizontal = add (ParamId::output, true, { 10, 150, 140, 24 }, 24);
    horizontal->horizontal = true;
    horizontal->resized();
    auto* narrow = add (ParamId::mix, false, { 10, 190, 60, 24 }, 24);
    // 60 px less the 24 px face and the 6 px gap leave 30 px for the texts, so this one shows how
    // a horizontal knob looks when its room is short.
    narrow->horizontal = true;
    narrow->resized();
    add (ParamId::focus, true, { 190, 140, 48, 76 }, 42);                           // a small card knob

    const auto image = test::snapshotOf (sheet);
    // Cleared only after the picture is taken, since the knobs find their look through the sheet.
    sheet.setLookAndFeel (nullptr);
    EXPECT_TRUE (test::matchesSnapshot (image, "ui/frame/KnobSheet"));
}
