/*
 * Checks the control that sets the low and high cut on one frequency axis: its text, its hit
 * areas, its drags and double clicks, its colours and how it copes with bad values. The tests
 * write cuts on a processor, let the band read them, and send the mouse either through a desktop
 * host or straight to the handlers. Two sets of limits recur: the axis runs from 45 to 11000 Hz,
 * while the parameters reach from 20 to 2000 Hz and from 500 to 20000 Hz. Where gestures are
 * counted, the recorder is reset after the cuts are set up, so that the setup does not count.
 */
#include "ui/panels/RangeBand.h"

#include "ui/frame/Theme.h"

#include "support/DesktopHost.h"
#include "support/GestureRecorder.h"
#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/ProcessorWithLoop.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dravo;

/** The band as BLOOM's card holds it: 368 x 34, the track from y 20, the handles on y 24. */
struct BandTest : ::testing::Test
{
    BandTest() { band.setSize (368, 34); }

    // Writes the two cuts independently and does not put them in order, which lets tests set up
    // crossed cuts such as 2000 and 500.
    void setCuts (float low, float high)
    {
        processor.setParameterById ("lowCut", low);
        processor.setParameterById ("highCut", high);
    }

    float cut (const char* id) const { return processor.getParameterValue (id); }

    // Asks the band for the x, so the point follows its current size and frequency mapping.
    juce::Point<float> handle (float hertz) const { return { band.xForFrequency (hertz), lineY }; }

    // Declared ahead of the reference and the band that use it: members are built in this order
    // and destroyed in reverse, so the band is gone before its processor.
    test::ProcessorWithLoop fixture;
    DravoProcessor& processor = fixture.processor;
    RangeBand band { processor };
    const float lineY = 24.0f;
};

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

//==============================================================================
TEST (FrequencyText, WholeHertzThenKilohertzWithOneDecimalThenUpToSixDigits)
{
    struct Case
    {
        float hertz;
        const char* text;
    };

    // The form changes where one decimal would round up to 10.0: 9940 is still "9.9 kHz", but 9950
    // turns to the form with up to six significant digits and no trailing zeros, which also gives
    // "10 kHz" and "10.2346 kHz".
    const Case cases[] {
        { 120.0f, "120 Hz" },     { 45.0f, "45 Hz" },          { 999.4f, "999 Hz" },    { 1000.0f, "1.0 kHz" },
        { 4500.0f, "4.5 kHz" },   { 9940.0f, "9.9 kHz" },      { 9950.0f, "9.95 kHz" }, { 10000.0f, "10 kHz" },
        { 10500.0f, "10.5 kHz" }, { 10234.6f, "10.2346 kHz" }, { 20000.0f, "20 kHz" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (frequencyText (c.hertz), c.text) << c.hertz;

    EXPECT_EQ (frequencyText (std::nanf ("")), "0 Hz");
}

TEST_F (BandTest, TheValueTextNamesTheBandWithinTheAxis)
{
    struct Case
    {
        float low, high;
        const char* text;
    };

    // Each cut is limited to the axis before it is written, so 20 Hz reads as 45 Hz and 15000 Hz
    // as 11 kHz. When both lie at or beyond the ends, the text says so in words instead.
    const Case cases[] {
        { 20.0f, 20000.0f, "the whole range" },
        { 45.0f, 11000.0f, "the whole range" },
        { 120.0f, 4500.0f, "120 Hz \xe2\x80\x93 4.5 kHz" },
        { 20.0f, 5000.0f, "45 Hz \xe2\x80\x93 5.0 kHz" },
        { 100.0f, 15000.0f, "100 Hz \xe2\x80\x93 11 kHz" },
        { 2000.0f, 500.0f, "2.0 kHz \xe2\x80\x93 500 Hz" }, // crossed, as read
    };

    for (const auto& c : cases)
    {
        setCuts (c.low, c.high);
        EXPECT_EQ (RangeBand::bandText (band.readCuts()), utf8 (c.text)) << c.low << " .. " << c.high;
    }

    EXPECT_EQ (band.getTooltip(), "The glow feeds only on the band between the handles.");
}

TEST_F (BandTest, APressTakesTheNearerHandleAndOverlappingOnesByTheSide)
{
    EXPECT_FLOAT_EQ (band.trackTop(), 20.0f);
    // The axis ends sit 7 px in from each side: 45 Hz at x 7 and 11000 Hz at 368 - 7 = 361.
    EXPECT_FLOAT_EQ (band.xForFrequency (45.0f), 7.0f);
    EXPECT_FLOAT_EQ (band.xForFrequency (11000.0f), 361.0f);
    EXPECT_NEAR (band.frequencyAtX (band.xForFrequency (1234.0f)), 1234.0f, 0.01f);

    // Equal cuts put both handles on one spot, so only the side of the press can decide between
    // them.
    setCuts (1000.0f, 1000.0f);
    const auto on = handle (1000.0f);

    struct Case
    {
        float dx, dy;
        int handle;
    };

    // A handle reaches 10 px sideways and 12 px up or down; 11 and 13 miss. The reach is a
    // rectangle, since the corner at (-10, 12) still hits. A press exactly on the shared centre
    // goes to the high handle.
    const Case cases[] {
        { -3.0f, 0.0f, RangeBand::lowHandle },   { 3.0f, 0.0f, RangeBand::highHandle },    { 0.0f, 0.0f, RangeBand::highHandle },
        { -10.0f, 12.0f, RangeBand::lowHandle }, { 10.0f, -12.0f, RangeBand::highHandle }, { 0.0f, 13.0f, RangeBand::noHandle },
        { 0.0f, -13.0f, RangeBand::noHandle },   { -11.0f, 0.0f, RangeBand::noHandle },    { 11.0f, 0.0f, RangeBand::noHandle },
    };

    for (const auto& c : cases)
        EXPECT_EQ (band.handleAt (on.translated (c.dx, c.dy)), c.handle) << c.dx << ", " << c.dy;

    // Apart, each is taken from either side.
    setCuts (100.0f, 5000.0f);

    // With the handles apart, the side no longer matters: 4 px to the left of the high handle
    // still takes the high one.
    for (auto dx : { -4.0f, 4.0f })
    {
        EXPECT_EQ (band.handleAt (handle (100.0f).translated (dx, 0.0f)), RangeBand::lowHandle);
        EXPECT_EQ (band.handleAt (handle (5000.0f).translated (dx, 0.0f)), RangeBand::highHandle);
    }

    EXPECT_EQ (band.handleAt (handle (700.0f)), RangeBand::noHandle);
}

//==============================================================================
TEST_F (BandTest, DragsKeepTheHighCutOneAndAHalfTimesTheLowOne)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (band);
    test::GestureRecorder gestures (processor);

    // The low handle pushed right into the high one at 3000 Hz stops at 2000; every step is a
    // host gesture of its own.
    setCuts (120.0f, 3000.0f);
    gestures.reset();
    // The limit is 3000 / 1.5 = 2000. The moved handle gives way and the other cut stays where it
    // is.
    host.drag (handle (120.0f), { 300.0f, lineY }, 8);
    EXPECT_NEAR (cut ("lowCut"), 2000.0f, 0.5f);
    EXPECT_NEAR (cut ("highCut"), 3000.0f, 0.5f);
    EXPECT_EQ (band.getPressedHandle(), RangeBand::lowHandle) << "no mouse-up: it stays pressed";
    EXPECT_EQ (gestures.gestures ("lowCut"), 8);
    EXPECT_EQ (gestures.gestures ("highCut"), 0);

    struct Case
    {
        const char* what;
        float low, high;
        bool highHandle;
        float toX;
        const char* id;
        float expected;
    };

    // The tighter of several limits wins. With low at 20, 1.5 x 20 is only 30, so the high cut
    // stops at its own minimum of 500; with low at 600 it stops at 900. With high at 20000, the
    // low cut could go to 13333 by the ratio but stops at its maximum of 2000. Past the axis a
    // drag ends at 45 or 11000, not at the parameter's 20 or 20000.
    const Case cases[] {
        { "high below the range", 20.0f, 5000.0f, true, -50.0f, "highCut", 500.0f },
        { "high below 1.5 x low", 600.0f, 5000.0f, true, -50.0f, "highCut", 900.0f },
        { "high past the axis", 20.0f, 5000.0f, true, 900.0f, "highCut", 11000.0f },
        { "low past the axis", 300.0f, 5000.0f, false, -90.0f, "lowCut", 45.0f },
        { "low above its range", 20.0f, 20000.0f, false, 900.0f, "lowCut", 2000.0f },
    };

    for (const auto& c : cases)
    {
        setCuts (c.low, c.high);
        // The target lies 30 px below the line, outside the band: once a handle is pressed, only
        // the sideways movement counts.
        host.drag (handle (c.highHandle ? c.high : c.low), { c.toX, lineY + 30.0f });
        // The tolerance scales with the value, from 0.0045 Hz at 45 to 1.1 Hz at 11000.
        EXPECT_NEAR (cut (c.id), c.expected, c.expected * 1.0e-4f) << c.what;
    }

    EXPECT_EQ (gestures.problems(), "");
    // These counts run from the reset near the top, so they take in all the drags so far and the
    // cuts set between them.
    EXPECT_EQ (gestures.changesOutsideGestures ("lowCut") + gestures.changesOutsideGestures ("highCut"), 0);

    // A press off the handles takes none, and drags nothing.
    setCuts (200.0f, 4000.0f);
    // 900 Hz lies between the handles and out of reach of both. The press also has to clear the
    // handle left pressed by the drags before it.
    host.drag ({ band.xForFrequency (900.0f), lineY }, { 300.0f, lineY });
    EXPECT_EQ (band.getPressedHandle(), RangeBand::noHandle);
    EXPECT_NEAR (cut ("lowCut"), 200.0f, 0.1f);
    EXPECT_NEAR (cut ("highCut"), 4000.0f, 0.1f);
}

TEST_F (BandTest, ADoubleClickTakesAHandleToTheEndOfItsRangeInOneGesture)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (band);
    test::GestureRecorder gestures (processor);

    setCuts (300.0f, 11000.0f);
    gestures.reset();
    host.doubleClick (handle (300.0f));
    // A double click goes to the end of the parameter's range, 20 Hz, which a drag cannot reach
    // because it stops at the axis end of 45.
    EXPECT_FLOAT_EQ (cut ("lowCut"), 20.0f);
    // The double click holds two presses but must reach the host as a single gesture.
    EXPECT_EQ (gestures.gestures ("lowCut"), 1);
    EXPECT_EQ (RangeBand::bandText (band.readCuts()), "the whole range");

    // The pause keeps the next double click from being taken as a continuation of this one.
    host.wait (1000);
    setCuts (300.0f, 5000.0f);
    gestures.reset();
    host.doubleClick (handle (5000.0f));
    EXPECT_FLOAT_EQ (cut ("highCut"), 20000.0f);
    EXPECT_EQ (gestures.gestures ("highCut"), 1);
    EXPECT_EQ (gestures.gestures ("lowCut"), 0);

    host.wait (1000);
    gestures.reset();
    host.doubleClick ({ band.xForFrequency (2000.0f), lineY });
    EXPECT_EQ (gestures.valueChanges ("lowCut") + gestures.valueChanges ("highCut"), 0) << "off the handles";
}

TEST_F (BandTest, TheHandleUnderThePointerOrPressedLastIsViolet)
{
    setCuts (100.0f, 5000.0f);
    // Samples 3 x 3 px from 6 to 4 px left of the handle's centre, so the colour measured is that
    // of the ring and not of the handle's middle.
    const auto ringOf = [this] (float hertz)
    {
        const auto at = handle (hertz).toInt();
        return juce::Rectangle<int> (at.x - 6, at.y - 1, 3, 3); // the ring's left side
    };

    // Takes a new snapshot on every call, so each count shows the band's state at that moment.
    const auto violetIn = [this] (juce::Rectangle<int> area)
    { return test::countPixelsNear (test::snapshotOf (band), area, theme::violet, 40); };

    EXPECT_EQ (violetIn (ringOf (100.0f)), 0);
    band.mouseMove (test::makeMouseEvent (band, handle (100.0f)));
    EXPECT_EQ (band.getHoveredHandle(), RangeBand::lowHandle);
    EXPECT_GT (violetIn (ringOf (100.0f)), 0);
    EXPECT_EQ (violetIn (ringOf (5000.0f)), 0);

    band.mouseExit (test::makeMouseEvent (band, { -5.0f, -5.0f }));
    EXPECT_EQ (band.getHoveredHandle(), RangeBand::noHandle);
    EXPECT_EQ (violetIn (ringOf (100.0f)), 0);

    // Sent without a mouseMove before it, so the violet can come only from the press.
    band.mouseDown (test::makeMouseEvent (band, handle (5000.0f)));
    EXPECT_GT (violetIn (ringOf (5000.0f)), 0) << "pressed last, with no hover";
    band.mouseDown (test::makeMouseEvent (band, { 2.0f, 2.0f }));
    EXPECT_EQ (violetIn (ringOf (5000.0f)), 0) << "a press elsewhere clears it";
}

//==============================================================================
TEST_F (BandTest, CutsFromOutsideTheirRangesOrCrossedAreDrawnClampedAndPutRightByADrag)
{
    // Crossed, from a preset or automation: both drawn, the band 2 px wide.
    setCuts (2000.0f, 500.0f);
    auto image = test::snapshotOf (band);
    // Tells the coloured band from the greyish track by hue: blue has to exceed red by more than
    // 20 in a pixel that is not fully transparent.
    const auto accentBand = [] (juce::Colour c) { return c.getBlue() > c.getRed() + 20 && c.getAlpha() > 0; };
    // The rows searched are y 20 to 27, the track around the handle line at y 24.
    EXPECT_FALSE (test::boundsOfPixels (image, { 0, 20, 368, 8 }, accentBand).isEmpty());

    band.mouseDown (test::makeMouseEvent (band, handle (2000.0f)));
    EXPECT_EQ (band.getPressedHandle(), RangeBand::lowHandle);
    // A move of 1 px would leave the low cut near 2000, but the ratio to the high cut at 500
    // allows no more than 500 / 1.5 = 333.3, so it drops there at once.
    band.mouseDrag (test::makeMouseEvent (band, handle (2000.0f).translated (-1.0f, 0.0f), {}, 1, handle (2000.0f), true));
    EXPECT_LE (cut ("lowCut"), 500.0f / 1.5f + 0.01f) << "the next drag puts them in order";

    // Values no parameter could hold: clamped to the ranges (not a number: the default).
    struct Case
    {
        float low, high;
        float readLow, readHigh;
    };

    // Each cut is clamped to its own range and the two are not sorted: 1e9 and -3 read as 2000 and
    // 500, which are still crossed.
    const Case cases[] {
        { 5.0f, 90000.0f, 20.0f, 20000.0f },
        { 1.0e9f, -3.0f, 2000.0f, 500.0f },
        { std::nanf (""), INFINITY, 20.0f, 20000.0f },
    };

    for (const auto& c : cases)
    {
        // Storing into the raw atomic value goes round the parameter's own range limits, which is
        // how such numbers can get to readCuts at all.
        processor.getHostParameters().getRawParameterValue ("lowCut")->store (c.low);
        processor.getHostParameters().getRawParameterValue ("highCut")->store (c.high);
        const auto cuts = band.readCuts();
        EXPECT_FLOAT_EQ (cuts.low, c.readLow) << c.low;
        EXPECT_FLOAT_EQ (cuts.high, c.readHigh) << c.high;
        EXPECT_FALSE (test::snapshotOf (band).isNull());
    }

    // Tiny bands draw and map without dividing by nothing.
    for (auto width : { 0, 5, 13, 14, 15 })
    {
        band.setSize (width, 10);
        EXPECT_TRUE (std::isfinite (band.frequencyAtX (3.0f))) << width;
        EXPECT_TRUE (std::isfinite (band.xForFrequency (300.0f))) << width;
        // Painted directly into a fixed image, since a band of width 0 has no area to take a
        // snapshot of.
        const auto painted = test::paintedImage (20, 12, theme::white, [&] (juce::Graphics& g) { band.paint (g); });
        EXPECT_FALSE (painted.isNull());
    }
}
