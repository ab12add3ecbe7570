/*
 * Checks the lens card's motion graph through its public face: the height of its curve, its
 * captions, its depth drag, its refresh rule and its drawing. Each test binds the graph to a lens,
 * writes parameters on the shared processor by id, then reads back what the graph reports or
 * paints. Expected heights come from flickerShape and applyMotion, the same functions the playback
 * headers offer, so graph and lens are held to one formula. Binding comes first, because captions,
 * drags and refreshes depend on the bound lens. The refresh test needs a display and is skipped
 * without one.
 */
#include "ui/panels/MotionGraph.h"

#include "playback/FlickerLens.h"
#include "playback/Motion.h"
#include "ui/frame/Theme.h"

#include "support/DesktopHost.h"
#include "support/GestureRecorder.h"
#include "support/MouseEvents.h"
#include "support/PixelProbe.h"
#include "support/Snapshot.h"
#include "ui/panels/LightPathFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
using namespace dravo;

/** A graph as a lens card holds it (376 x 80), with the strip fixture's processor. */
struct GraphTest : test::LightPathFixture
{
    GraphTest() { graph.setSize (376, 80); }

    // Writes straight to the processor and never tells the graph, so every later expectation also
    // checks that the graph reads its parameters afresh.
    void set (const char* id, float value) { processor.setParameterById (id, value); }

    // The last argument is true just for FLICKER, whose graph can show a gate; the one before it
    // is true just for irisCut, whose range runs from -1 to 1.
    void bindHeat() { graph.bind (1, ParamId::heatAmt, false, false); }
    void bindFlicker() { graph.bind (4, ParamId::flickerAmt, false, true); }

    MotionGraph graph { processor };
};

double fractionOf (double x)
{
    // Rounding down rather than towards zero keeps the result from 0 up to 1 for negative input
    // too: 1.3875 gives 0.3875 and -0.25 gives 0.75.
    return x - std::floor (x);
}
} // namespace

//==============================================================================
TEST_F (GraphTest, StillFlickerShowsItsGateOverTheSixCycleLengths)
{
    bindFlicker();
    set ("flickerAmt", 0.7f);
    // No motion has been set yet, so this relies on FLICKER starting out still. The test stops
    // here otherwise, since the gate formula below would not apply.
    ASSERT_TRUE (graph.isGateMode());

    // The cycle of each flickerRate choice, in beats: what the lens gates with.
    const double cycleBeats[] { 4.0, 2.0, 1.0, 0.5, 0.25, 0.125 };

    for (int rate = 0; rate < 6; ++rate)
    {
        for (auto shape : { 0.0f, 0.3f, 1.0f })
        {
            for (auto invert : { false, true })
            {
                set ("flickerRate", (float) rate);
                set ("flickerShape", shape);
                set ("flickerInvert", invert ? 1.0f : 0.0f);

                for (auto beat : { 0.0, 0.1, 0.37, 1.3, 2.9, 5.55, 13.01, 1001.7 })
                {
                    // The division and the fraction stay in double until the end. Beat 1001.7 at
                    // the shortest cycle is 8013.6 cycles, where a float's rounding error alone
                    // could exceed the 1e-5 tolerance.
                    const auto phase = (float) fractionOf (beat / cycleBeats[rate]);
                    // The amount sets how far a closed gate pulls the level down: at 0.7 a gate of
                    // 0 leaves 0.3, a gate of 0.5 leaves 0.65 and an open gate of 1 leaves 1.
                    const auto expected = 1.0f - (1.0f - flickerShape (phase, shape, invert)) * 0.7f;
                    EXPECT_NEAR (graph.valueAt (beat), expected, 1.0e-5f)
                        << "rate " << rate << ", shape " << shape << ", invert " << invert << ", beat " << beat;
                }
            }
        }
    }

    // A motion with no depth is still too; one with depth moves flickerAmt instead.
    set ("flickerMoShape", 1.0f);
    // The shape is already on at this point, so the depth of 0 is all that keeps the graph in gate
    // mode.
    set ("flickerMoDepth", 0.0f);
    EXPECT_TRUE (graph.isGateMode());
    set ("flickerMoDepth", 0.6f);
    EXPECT_FALSE (graph.isGateMode());

    // The literals 0.7, 1 and 0.6 repeat the amount, shape and depth set above and must change
    // along with them.
    for (auto beat : { 0.0, 0.5, 1.25, 3.9 })
        EXPECT_FLOAT_EQ (graph.valueAt (beat), applyMotion (0.7f, 1, 4, 0.6f, beat)) << beat;
}

TEST_F (GraphTest, TargetsCaptionsAndStillCurves)
{
    // IRIS's cut runs from -1 to 1 and is drawn from 0 to 1.
    graph.bind (3, ParamId::irisCut, true, false);

    // The drawn height is (cut + 1) / 2, so -0.3 becomes 0.35.
    for (auto [cut, drawn] : { std::pair { -1.0f, 0.0f }, { 0.0f, 0.5f }, { 1.0f, 1.0f }, { -0.3f, 0.35f } })
    {
        set ("irisCut", cut);
        EXPECT_NEAR (graph.targetValue(), drawn, 1.0e-5f) << cut;
    }

    graph.bind (0, {}, false, false);
    EXPECT_FLOAT_EQ (graph.targetValue(), 0.5f) << "no target";

    struct Case
    {
        const char* what;
        bool flicker;
        float shape, depth;
        const char* caption;
    };

    // Either a shape of 0 or a depth of 0 is enough to make a lens still, so each lens has a row
    // for both and one with neither. Only the still captions differ between lenses.
    const Case cases[] {
        { "FLICKER, shape Off", true, 0.0f, 0.5f, "ITS GATE, ONE BAR" },
        { "FLICKER, no depth", true, 3.0f, 0.0f, "ITS GATE, ONE BAR" },
        { "FLICKER moving", true, 3.0f, 0.5f, "ONE BAR" },
        { "HEAT, shape Off", false, 0.0f, 0.5f, "STILL  \xc2\xb7  PICK A SHAPE" },
        { "HEAT, no depth", false, 3.0f, 0.0f, "STILL  \xc2\xb7  PICK A SHAPE" },
        { "HEAT moving", false, 3.0f, 0.5f, "ONE BAR" },
    };

    // Set before the loop, which changes shapes and depths but no amounts, so the check after it
    // can still expect 0.42.
    set ("heatAmt", 0.42f);

    for (const auto& c : cases)
    {
        c.flicker ? bindFlicker() : bindHeat();
        const juce::String lens = c.flicker ? "flicker" : "heat";
        // The joined string is a temporary that lives until the end of this statement, so its raw
        // pointer is valid for this call and must not be kept.
        set ((lens + "MoShape").toRawUTF8(), c.shape);
        set ((lens + "MoDepth").toRawUTF8(), c.depth);
        // The captions contain bytes outside ASCII, which have to be read explicitly as UTF-8 to
        // compare equal.
        EXPECT_EQ (graph.caption(), juce::String (juce::CharPointer_UTF8 (c.caption))) << c.what;
        EXPECT_EQ (graph.isStill(), c.depth == 0.0f || c.shape == 0.0f) << c.what;
    }

    // HEAT standing still: the curve lies on its amount all through the bar.
    bindHeat();
    // The last row left HEAT moving with shape 3 and depth 0.5. Turning off the shape alone must
    // flatten the curve, with the depth still at 0.5.
    set ("heatMoShape", 0.0f);

    for (auto beat : { 0.0, 0.7, 2.0, 3.99 })
        EXPECT_FLOAT_EQ (graph.valueAt (beat), 0.42f) << beat;
}

TEST_F (GraphTest, AVerticalDragSetsTheDepthAHundredPixelsForTheWholeRange)
{
    bindHeat();
    set ("heatMoDepth", 0.2f);
    // Made after the starting depth is set, so the counts below cover the drag steps and not the
    // setup.
    test::GestureRecorder gestures (processor);
    auto depthChanges = 0;
    graph.onDepthChange = [&] { ++depthChanges; };

    const juce::Point<float> press (100.0f, 40.0f);
    graph.mouseDown (test::makeMouseEvent (graph, press));
    // 30 px up adds 30 / 100 to the depth at the press, 0.2 + 0.3 = 0.5; the 3 px sideways count
    // for nothing.
    graph.mouseDrag (test::makeMouseEvent (graph, press.translated (3.0f, -30.0f), {}, 1, press, true));
    EXPECT_NEAR (amount ("heatMoDepth"), 0.5f, 1.0e-5f) << "up 30 px from 0.2";
    // 0.2 - 0.5 would be -0.3, so the depth stops at 0. The next step asks for 0.2 + 4.0 and stops
    // at 1.
    graph.mouseDrag (test::makeMouseEvent (graph, press.translated (0.0f, 50.0f), {}, 1, press, true));
    EXPECT_FLOAT_EQ (amount ("heatMoDepth"), 0.0f) << "down 50 px from 0.2";
    graph.mouseDrag (test::makeMouseEvent (graph, press.translated (0.0f, -400.0f), {}, 1, press, true));
    EXPECT_FLOAT_EQ (amount ("heatMoDepth"), 1.0f) << "far up";
    graph.mouseUp (test::makeMouseEvent (graph, press.translated (0.0f, -400.0f), {}, 1, press, true));

    // Three drag events make three gestures, so neither the press nor the release opens one of its
    // own.
    EXPECT_EQ (gestures.gestures ("heatMoDepth"), 3) << "one host gesture a step";
    EXPECT_EQ (gestures.problems(), "");
    EXPECT_EQ (depthChanges, 3);

    // Half a pixel is rounded away.
    graph.mouseDown (test::makeMouseEvent (graph, press));
    // Unrounded, 0.4 px down would lower the depth from 1 to 0.996.
    graph.mouseDrag (test::makeMouseEvent (graph, press.translated (0.0f, 0.4f), {}, 1, press, true));
    EXPECT_FLOAT_EQ (amount ("heatMoDepth"), 1.0f);

    // Unbound, it takes no drag.
    graph.bind (-1, {}, false, false);
    // Clears the earlier drag's records, so a count of 0 below speaks for the unbound press alone.
    gestures.reset();
    graph.mouseDown (test::makeMouseEvent (graph, press));
    graph.mouseDrag (test::makeMouseEvent (graph, press.translated (0.0f, 60.0f), {}, 1, press, true));
    EXPECT_EQ (gestures.problems(), "");
    EXPECT_EQ (gestures.valueChanges ("heatMoDepth") + gestures.valueChanges ("bloomMoDepth"), 0);
}

TEST_F (GraphTest, ARefreshRepaintsOnChangesAndOnEveryTickWhilePlaying)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (graph);

    bindHeat();
    // Binding leaves a repaint due, and the first refresh uses it up. Later calls return true only
    // when something shown has changed since the last one.
    EXPECT_TRUE (graph.refresh()) << "nothing drawn since binding";
    EXPECT_FALSE (graph.refresh());
    EXPECT_FALSE (graph.refresh());

    for (auto [id, value] :
         { std::pair { "heatMoShape", 2.0f }, { "heatMoRate", 6.0f }, { "heatMoDepth", 0.8f }, { "heatAmt", 0.3f } })
    {
        // Each value has to differ from the one the parameter already holds, or there would be no
        // change to report.
        set (id, value);
        EXPECT_TRUE (graph.refresh()) << id;
        EXPECT_FALSE (graph.refresh()) << id;
    }

    // FLICKER's gate settings count on FLICKER's graph only.
    set ("flickerShape", 0.9f);
    EXPECT_FALSE (graph.refresh()) << "HEAT's graph does not show the gate";
    bindFlicker();
    // Uses up the repaint that the new binding made due, so the first true in the loop below comes
    // from the parameter change.
    graph.refresh();

    for (auto [id, value] :
         { std::pair { "flickerRate", 1.0f }, { "flickerShape", 0.1f }, { "flickerAmt", 0.5f }, { "flickerInvert", 1.0f } })
    {
        set (id, value);
        EXPECT_TRUE (graph.refresh()) << id;
        EXPECT_FALSE (graph.refresh()) << id;
    }

    // Playing, the dot moves: every tick repaints, changed or not.
    playAt (1.0);

    for (int tick = 0; tick < 3; ++tick)
        EXPECT_TRUE (graph.refresh()) << tick;

    // Playback is still running here, so being hidden must win over the rule that each tick
    // repaints.
    graph.setVisible (false);
    EXPECT_FALSE (graph.refresh()) << "hidden";
    // Shown again first, so that the missing binding is the one reason left for the next refresh
    // to return false.
    graph.setVisible (true);
    graph.bind (-1, {}, false, false);
    EXPECT_FALSE (graph.refresh()) << "unbound";
}

//==============================================================================
TEST_F (GraphTest, TheCurveHasAPointPerPixelAndTheDotMarksTheSongBeat)
{
    // Fractions are dropped, so 376.7 gives 376. Two is the floor, as a line needs two ends, and
    // it also serves for negative, infinite and not-a-number widths.
    for (auto [width, points] : { std::pair { 376.0f, 376 },
                                  { 376.7f, 376 },
                                  { 3.0f, 3 },
                                  { 2.9f, 2 },
                                  { 1.0f, 2 },
                                  { 0.0f, 2 },
                                  { -5.0f, 2 },
                                  { std::nanf (""), 2 },
                                  { INFINITY, 2 } })
        EXPECT_EQ (MotionGraph::curvePoints (width), points) << width;

    bindHeat();
    set ("heatAmt", 0.5f);
    set ("heatMoShape", 1.0f);
    set ("heatMoDepth", 0.8f);

    // The window is 5 x 5, so the count can be at most 25.
    const auto violetNear = [] (const juce::Image& image, juce::Point<int> at)
    { return test::countPixelsNear (image, juce::Rectangle<int> (5, 5).withCentre (at), theme::violet, 12); };

    // Stopped: no dot; the curve alone is violet, 2 px wide.
    DravoProcessor::TestSeam::setCurrentBeat (processor, 5.0);
    auto image = test::snapshotOf (graph);
    // Beat 5 is one beat into a four-beat bar, so x is 376 / 4 = 94. Values are drawn upwards from
    // y 66 (80 - 14) over 54 px, which puts 0 at y 66 and 1 at y 12.
    const juce::Point<int> dotAt (94, juce::roundToInt (80.0f - 14.0f - 54.0f * graph.valueAt (5.0)));
    // The curve passes through the same window, so its own violet is counted first as the baseline
    // the dot has to exceed.
    const auto curveOnly = violetNear (image, dotAt);

    playAt (5.0); // a beat into bar 4..8
    image = test::snapshotOf (graph);
    EXPECT_GE (violetNear (image, dotAt), 20) << "a filled dot of 8 px on the curve";
    EXPECT_GT (violetNear (image, dotAt), curveOnly + 8);
    // An 8 px dot has a radius of 4, so its outline lies about 4 px above the centre. The wide
    // tolerance allows for blended edge pixels.
    EXPECT_EQ (test::countPixelsNear (image, juce::Rectangle<int> (3, 3).withCentre (dotAt.translated (0, -4)), theme::white, 60)
                   > 0,
               true)
        << "its white outline";

    // Narrow or flat graphs draw (with two points) and lose nothing.
    for (auto [width, height] : { std::pair { 0, 80 }, { 1, 80 }, { 2, 80 }, { 3, 80 }, { 40, 0 }, { 0, 0 } })
    {
        graph.setSize (width, height);
        // Painting goes straight into a white image of fixed size, because a graph without width
        // or height has no pixels of its own to look at. Some pure white must survive.
        const auto painted = test::paintedImage (8, 90, theme::white, [&] (juce::Graphics& g) { graph.paint (g); });
        EXPECT_GT (test::countPixelsNear (painted, painted.getBounds(), theme::white, 0), 0) << width << " x " << height;
    }

    // Neither painting nor resizing may write a parameter: the depth is still the one set at the
    // top.
    EXPECT_FLOAT_EQ (amount ("heatMoDepth"), 0.8f);
}
