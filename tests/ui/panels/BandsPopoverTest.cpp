/*
 * Exercises the card that opens above the panel: where it lies, which item a point hits, what each
 * click or drag writes to the parameters, and how it looks. Most tests open the card on the
 * fixture's sheet, pass items to itemClicked through the click helper and read the results back
 * from the processor; one sends mouse events through a DesktopHost window instead. The card's
 * height depends on the layer count, which is taken up on opening, on a count click, and when the
 * view syncs while the card is visible. A test that changes the count in another way has to sync
 * or reopen before it measures anything.
 */
#include "ui/panels/BandsPopover.h"

#include "core/ArrangementFixtures.h"
#include "support/DesktopHost.h"
#include "support/GestureRecorder.h"
#include "support/PixelProbe.h"
#include "support/Snapshot.h"
#include "ui/panels/BandsFixture.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <tuple>

namespace
{
using namespace dravo;
using Item = BandsPopover::Item;

constexpr float notANumber = std::numeric_limits<float>::quiet_NaN();
// A reroll's seed lies between 1 and this number, both ends included, so 0 never counts as a drawn
// seed.
constexpr int maxSeed = 1 << 30;

/** The card opened over the panel, as a click on the panel's header opens it. */
struct BandsCardTest : test::BandsFixture
{
    // The sheet becomes the card's parent, and the panel's rectangle, in the sheet's coordinates,
    // is the anchor the card is placed from.
    void openCard() { card().open (sheet, sheet.panel.toFloat()); }

    // Looks the item up by a hit test at the centre of its own area and passes on what was found,
    // so an item that takes no hits fails here, as REROLL would in mode 0. No mouse event is
    // involved. The assertion leaves only this helper, so the calling test carries on after a
    // failure.
    void click (int item)
    {
        ASSERT_NE (card().itemAt (card().itemArea (item).getCentre()), -1) << "item " << item << " is not there";
        card().itemClicked (card().itemAt (card().itemArea (item).getCentre()));
    }

    // Reads all eight layers whatever the count is, which lets a test see that layers outside the
    // card were left alone.
    std::array<float, 8> shifts() const
    {
        std::array<float, 8> s {};
        for (int i = 0; i < 8; ++i)
            s[(size_t) i] = value (layerShiftParam (i));
        return s;
    }

    /** A pixel in the middle of layer i's level bar (the bar from its left end at level 1). */
    juce::Colour barPixel (const juce::Image& image, int layer)
    {
        // 20 px in is past the round end of a 10 px high bar. It is inside the fill only if the
        // level is above 20 / 196, about 0.1.
        return image.getPixelAt (juce::roundToInt (card().levelBarArea (layer).getX() + 20.0f),
                                 juce::roundToInt (card().levelBarArea (layer).getCentreY()));
    }

    /** Layer i's bar colour at a strength, over the card's white and track. */
    static juce::Colour barAt (int layer, float alpha)
    {
        // Blends in painting order, white, then track, then the layer's colour, since each
        // translucent coat depends on what lies beneath it.
        return theme::white.overlaidWith (juce::Colour (0x12221e33))
            .overlaidWith (layerColour (layer).withAlpha ((juce::uint8) juce::roundToInt (alpha * 255.0f)));
    }
};
} // namespace

//==============================================================================
TEST_F (BandsCardTest, RightAlignedSixAboveThePanelAndReopenedForANewCount)
{
    // Choice 2 means eight layers. The values set next belong to rows that the click on "4" will
    // take away.
    set ("bandsCount", 2.0f);
    set ("band6Level", 0.3f);
    set ("band7Shift", -4.0f);
    set ("band8Level", 0.0f);
    openCard();

    const auto panel = sheet.panel.toFloat();
    ASSERT_TRUE (card().isVisible());
    EXPECT_EQ (card().getParentComponent(), &sheet);
    EXPECT_EQ (card().getBounds(), sheet.getLocalBounds());
    // The height is 120 px plus 22 for each row: 296 for eight, 252 for six and 208 for four. With
    // the panel's top at 310 the tallest card starts at y = 8, still inside the sheet.
    EXPECT_EQ (card().getCard(), juce::Rectangle<float> (panel.getRight() - 300.0f, panel.getY() - 6.0f - 296.0f, 300.0f, 296.0f));
    EXPECT_EQ (card().getLastAnchor(), panel);
    EXPECT_EQ (card().itemAt (card().itemArea (Item::laterItem + 7).getCentre()), Item::laterItem + 7);

    // The count items stand in the order of the choices, so countItem + n stores n.
    click (Item::countItem);   // "4"
    EXPECT_EQ (value ("bandsCount"), 0.0f);
    EXPECT_TRUE (card().isVisible());
    EXPECT_FLOAT_EQ (card().getCard().getHeight(), 296.0f - 88.0f);
    EXPECT_FLOAT_EQ (card().getCard().getBottom(), panel.getY() - 6.0f) << "the bottom stays 6 px above the panel";
    EXPECT_FLOAT_EQ (card().getCard().getRight(), panel.getRight());
    EXPECT_EQ (card().getLastAnchor(), panel);

    // Rows 5 to 8 are gone from the card; their parameters are not.
    for (int i = 4; i < 8; ++i)
    {
        // The test only asks that the old row is not hit, since something else may lie there now.
        // With four rows the timeRandomItem button begins 170 px below the card's top, and the
        // centre of the fifth row's arrow would be at 173.
        EXPECT_NE (card().itemAt (card().itemArea (Item::earlierItem + i).getCentre()), Item::earlierItem + i) << i;
        EXPECT_NE (card().itemAt (card().itemArea (Item::laterItem + i).getCentre()), Item::laterItem + i) << i;
    }

    EXPECT_FLOAT_EQ (value ("band6Level"), 0.3f);
    EXPECT_EQ (value ("band7Shift"), -4.0f);
    EXPECT_EQ (value ("band8Level"), 0.0f);

    click (Item::countItem + 1);
    EXPECT_FLOAT_EQ (card().getCard().getHeight(), 252.0f);
    EXPECT_FLOAT_EQ (card().getCard().getBottom(), panel.getY() - 6.0f);

    // A count from elsewhere (the host, a preset) while the card is open: the panel's tick
    // fits the card to it, so that no row or button falls outside.
    set ("bandsCount", 2.0f);
    EXPECT_TRUE (view.syncFromProcessor());
    EXPECT_FLOAT_EQ (card().getCard().getHeight(), 296.0f);
    EXPECT_FLOAT_EQ (card().getCard().getBottom(), panel.getY() - 6.0f);
    // With eight rows this button spans 258 to 282 px below the card's top, so it would stick out
    // of a card still 252 px high.
    EXPECT_TRUE (card().getCard().contains (card().itemArea (Item::timeRandomItem)));

    click (Item::closeItem);
    EXPECT_FALSE (card().isVisible());
    EXPECT_EQ (card().getParentComponent(), &sheet) << "closing only hides it";

    // Hidden, it waits for the next opening.
    set ("bandsCount", 0.0f);
    EXPECT_TRUE (view.syncFromProcessor());
    EXPECT_FLOAT_EQ (card().getCard().getHeight(), 296.0f);
    openCard();
    EXPECT_FLOAT_EQ (card().getCard().getHeight(), 208.0f);
}

TEST_F (BandsCardTest, ItemsWhereTheyLie)
{
    set ("bandsCount", 1.0f);
    openCard();
    const auto c = card().getCard();
    ASSERT_EQ (c, juce::Rectangle<float> (10.0f, 310.0f - 6.0f - 252.0f, 300.0f, 252.0f));
    const auto cx = c.getX(), cy = c.getY();
    // Top of the button row, 214 px below the card's top for six layers. The buttons are 24 px
    // high, which leaves a margin of 14 px to the bottom edge at 252.
    const auto b = cy + 82.0f + 22.0f * 6.0f;

    struct Case
    {
        int item;
        juce::Rectangle<float> area;
    };

    // Rows start 74 px below the card's top and are 22 px high, so the left arrow of layer 5 lies
    // at 74 + 110 = 184 and the right arrow of layer 2 at 74 + 44 = 118.
    const Case cases[] {
        { Item::closeItem, { cx + 268.0f, cy + 14.0f, 18.0f, 20.0f } },
        { Item::freqItem, { cx + 14.0f, cy + 42.0f, 56.0f, 22.0f } },
        { Item::soundItem, { cx + 72.0f, cy + 42.0f, 56.0f, 22.0f } },
        { Item::countItem, { cx + 184.0f, cy + 42.0f, 32.0f, 22.0f } },
        { Item::countItem + 1, { cx + 218.0f, cy + 42.0f, 32.0f, 22.0f } },
        { Item::countItem + 2, { cx + 252.0f, cy + 42.0f, 32.0f, 22.0f } },
        { Item::earlierItem, { cx + 14.0f, cy + 74.0f, 20.0f, 22.0f } },
        { Item::earlierItem + 5, { cx + 14.0f, cy + 184.0f, 20.0f, 22.0f } },
        { Item::laterItem + 2, { cx + 238.0f, cy + 118.0f, 20.0f, 22.0f } },
        { Item::timeRandomItem, { cx + 14.0f, b, 90.0f, 24.0f } },
        { Item::rerollItem, { cx + 110.0f, b, 80.0f, 24.0f } },
    };

    for (auto mode : { 0.0f, 1.0f })
    {
        set ("bandsMode", mode);

        for (const auto& k : cases)
        {
            EXPECT_EQ (card().itemArea (k.item), k.area) << k.item;
            // REROLL keeps its area in both modes but takes hits only in mode 1, so the area alone
            // does not tell whether an item can be clicked.
            const auto expected = k.item == Item::rerollItem && mode == 0.0f ? -1 : k.item;
            EXPECT_EQ (card().itemAt (k.area.getCentre()), expected) << k.item << " in mode " << mode;
            // A rectangle contains its top and left edges but not its bottom and right ones. The
            // rows touch, so a point on the line at 184 has to go to layer 5 and not to layer 4
            // above it.
            EXPECT_EQ (card().itemAt (k.area.getTopLeft()), expected) << k.item << " in mode " << mode;
        }
    }

    // The drawn bar is 10 px high and centred in its 22 px row, at 118 + 6 = 124. The band that
    // takes the pointer has the same width but the full height of the row.
    EXPECT_EQ (card().levelBarArea (2), juce::Rectangle<float> (cx + 38.0f, cy + 124.0f, 196.0f, 10.0f));
    EXPECT_EQ (card().grabBand (2), juce::Rectangle<float> (cx + 38.0f, cy + 118.0f, 196.0f, 22.0f));
    EXPECT_EQ (card().shiftArea (2), juce::Rectangle<float> (cx + 260.0f, cy + 118.0f, 26.0f, 22.0f));

    // Nothing between the items: the title, a bar, the shift number, the footer.
    for (auto p : { juce::Point<float> (cx + 20.0f, cy + 20.0f), card().levelBarArea (1).getCentre(),
                    card().shiftArea (1).getCentre(), juce::Point<float> (cx + 250.0f, b + 12.0f) })
        EXPECT_EQ (card().itemAt (p), -1) << p.toString();
}

//==============================================================================
TEST_F (BandsCardTest, ModeAndArrowsStepWithinTheirRanges)
{
    openCard();
    test::GestureRecorder gestures (processor);

    click (Item::soundItem);
    EXPECT_EQ (value ("bandsMode"), 1.0f);
    click (Item::freqItem);
    EXPECT_EQ (value ("bandsMode"), 0.0f);

    struct Case
    {
        float before;   // stored raw: presets and states may hold anything
        int item;
        float after;
    };

    // A step starts from the value as the card reads it, rounded, limited to -8..8 and with NaN as
    // 0, and is then limited again. So 12 reads as 8 and steps down to 7, 2.6 reads as 3 and steps
    // up to 4, and NaN steps down to -1.
    const Case cases[] {
        { 8.0f, Item::laterItem + 1, 8.0f },
        { -8.0f, Item::earlierItem + 1, -8.0f },
        { 0.0f, Item::earlierItem + 1, -1.0f },
        { 3.0f, Item::laterItem + 1, 4.0f },
        { 12.0f, Item::earlierItem + 1, 7.0f },
        { notANumber, Item::earlierItem + 1, -1.0f },
        { 2.6f, Item::laterItem + 1, 4.0f },
    };

    for (const auto& c : cases)
    {
        storeRaw ("band2Shift", c.before);
        click (c.item);
        EXPECT_EQ (value ("band2Shift"), c.after) << c.before << " item " << c.item;
    }

    // One gesture for each case, the two clicks at 8 and -8 included, although they leave the
    // value where it was.
    EXPECT_EQ (gestures.gestures ("band2Shift"), 7);
    EXPECT_EQ (gestures.gestures ("bandsMode"), 2);
    EXPECT_EQ (gestures.problems(), "");
    // Item offsets count layers from 0, so laterItem + 1 belongs to band2Shift and must not touch
    // the neighbours on either side.
    EXPECT_EQ (value ("band1Shift"), 0.0f);
    EXPECT_EQ (value ("band3Shift"), 0.0f);

    struct Text
    {
        int shift;
        const char* text;
    };

    // The minus is the typographic sign in UTF-8, not a hyphen. Its literal is split before the
    // digit because a hex escape takes in every hex digit that follows, and "\x922" would be a
    // single escape.
    for (auto t : { Text { 0, "" }, Text { 3, "+3" }, Text { -2, "\xe2\x88\x92" "2" }, Text { 8, "+8" },
                    Text { -8, "\xe2\x88\x92" "8" } })
        EXPECT_EQ (BandsPopover::shiftText (t.shift), juce::String (juce::CharPointer_UTF8 (t.text))) << t.shift;
}

TEST_F (BandsCardTest, TimeRandomScattersAllButTheFirstLayer)
{
    openCard();

    // 5 lies outside the -2..2 that a scatter can give, so a layer that was redrawn can be told
    // from one that was left alone.
    for (int i = 0; i < 8; ++i)
        set (layerShiftParam (i), 5.0f);

    // As shipped: a new generator seeded at random on every click.
    std::set<std::array<float, 8>> outcomes;

    for (int run = 0; run < 40; ++run)
    {
        click (Item::timeRandomItem);
        const auto now = shifts();
        outcomes.insert (now);
        EXPECT_EQ (now[0], 5.0f) << "the first layer keeps its shift";

        for (int i = 1; i < 4; ++i)
            EXPECT_TRUE (now[(size_t) i] >= -2.0f && now[(size_t) i] <= 2.0f) << now[(size_t) i];

        for (int i = 4; i < 8; ++i)
            EXPECT_EQ (now[(size_t) i], 5.0f) << "layer " << i << " is not in the card";
    }

    // Three layers with five values each allow 125 outcomes, and 40 even draws give about 34
    // different ones on average. A generator that began from the same seed on each click would
    // give just one.
    EXPECT_GT (outcomes.size(), 20u);

    // One exact case from a given generator.
    card().makeTimeRandom = [] { return juce::Random (1234); };
    click (Item::timeRandomItem);

    // Replays the card's draws, so their order is part of what is tested: one nextInt (5) for each
    // layer from 1 upwards and none for layer 0. The result 0..4 less 2 gives -2..2.
    juce::Random expected (1234);
    const auto s = shifts();
    EXPECT_EQ (s[0], 5.0f);

    for (int i = 1; i < 4; ++i)
        EXPECT_EQ (s[(size_t) i], (float) (expected.nextInt (5) - 2)) << i;

    for (int i = 4; i < 8; ++i)
        EXPECT_EQ (s[(size_t) i], 5.0f);
}

//==============================================================================
TEST_F (BandsCardTest, RerollIsSoundsOnlyAndAsksForOneSplit)
{
    // The loop and bandsOn come first, so that a reroll has something to split and the job counts
    // below can move.
    fixture.installDrumLoop (120.0, 2);
    set ("bandsOn", 1.0f);
    openCard();

    // FREQ: no REROLL to click or to see.
    const auto reroll = card().itemArea (Item::rerollItem);
    EXPECT_EQ (card().itemAt (reroll.getCentre()), -1);
    const auto pill = [&] (const juce::Image& image)
    {
        // Counts the pixels of the button's fill colour within its area, with a tolerance of 1.
        return test::countPixelsNear (image, reroll.toNearestInt(), juce::Colour (0xfff5f2fa), 1);
    };
    EXPECT_EQ (pill (snapshotOfSheet()), 0);

    set ("bandsMode", 1.0f);
    // The area holds 80 x 24 = 1920 pixels; the limit leaves room for the lettering and the edges.
    EXPECT_GT (pill (snapshotOfSheet()), 1000);

    const auto seedBefore = processor.getSliceEdits().getBandsSeed();
    // Only the difference from this number is compared later, as splits may have run before the
    // first click.
    const auto splits = processor.getBandSplits();
    // The gate has to stand before the click, or the job could finish before the test has looked
    // at it.
    test::JobGate gate (processor);
    click (Item::rerollItem);

    const auto seed = processor.getSliceEdits().getBandsSeed();
    EXPECT_TRUE (seed >= 1 && seed <= maxSeed) << seed;
    EXPECT_NE (seed, seedBefore);
    EXPECT_EQ (processor.getArrangementJobs(), 1);
    // Waits until the job is really held at the gate, so that the clicks that follow meet a
    // running split and not one still in the queue. The time is only an upper limit.
    ASSERT_TRUE (gate.reached.wait (20000));

    // While that split is held on the pool, clicks keep coming and each returns at once: every
    // one stores a seed and asks, and the processor keeps the one job.
    std::set<int> seeds { seed };

    for (int i = 0; i < 20; ++i)
    {
        click (Item::rerollItem);
        const auto next = processor.getSliceEdits().getBandsSeed();
        EXPECT_TRUE (next >= 1 && next <= maxSeed) << next;
        seeds.insert (next);
        EXPECT_EQ (processor.getArrangementJobs(), 1);
    }

    // The first seed and twenty more, all different. With 2^30 seeds to draw from, a chance repeat
    // among 21 has odds of about one in five million.
    EXPECT_EQ (seeds.size(), 21u);
    // Taken before the gate opens, as the seed the final split must carry.
    const auto last = processor.getSliceEdits().getBandsSeed();
    gate.release.signal();
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    EXPECT_EQ (processor.getBandSplits(), splits + 1);

    // The processor's next tick asks again, for the last seed.
    processor.timerCallback();
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    ASSERT_NE (processor.bandsSplitSnapshot(), nullptr);
    EXPECT_EQ (processor.bandsSplitSnapshot()->seed, last);
    // Twenty-one clicks cost two splits: the one held at the gate, and one more for the last seed.
    EXPECT_EQ (processor.getBandSplits(), splits + 2);
}

//==============================================================================
TEST_F (BandsCardTest, BarsArePressedDraggedAndDoubleClickedThroughTheCard)
{
    // The events below go through a window on the screen, so this check comes before the host is
    // made.
    SKIP_WITHOUT_DISPLAY();
    set ("bandsOn", 1.0f);
    test::DesktopHost host (sheet, screenPosition);
    host.click (onSheet ({ 60.0f, 12.0f }));   // the panel's header
    ASSERT_TRUE (card().isVisible());
    test::GestureRecorder gestures (processor);

    // A press on bar 1 (4 layers) a quarter along, released in place: the level at once.
    const auto bar = card().levelBarArea (1);
    // The pause keeps the next press from pairing with the click before it, since a double-click
    // on a row resets the layer.
    host.wait (1000);
    // The card covers the whole sheet, so its areas serve as host positions without onSheet. The
    // bar is 196 px wide, and 49 / 196 = 0.25.
    host.press ({ bar.getX() + 49.0f, bar.getY() - 4.0f });   // above the bar, inside its row
    EXPECT_FLOAT_EQ (value ("band2Level"), 0.25f);
    EXPECT_EQ (card().getDragLayer(), 1);
    host.release();
    EXPECT_EQ (card().getDragLayer(), 1) << "the dragged bar stays hot until the next press";
    EXPECT_TRUE (card().isVisible());

    host.press ({ bar.getX() + 49.0f, bar.getCentreY() });
    // The pointer ends up left of the bar and over lower rows, yet the pressed layer keeps the
    // drag and its level stops at 0.
    host.dragTo ({ bar.getX() - 200.0f, bar.getCentreY() + 60.0f });
    EXPECT_EQ (value ("band2Level"), 0.0f);
    host.dragTo ({ bar.getRight() + 200.0f, bar.getCentreY() });
    EXPECT_EQ (value ("band2Level"), 1.0f);
    host.dragTo ({ bar.getX() + 147.0f, bar.getCentreY() });
    EXPECT_FLOAT_EQ (value ("band2Level"), 0.75f);
    host.release();
    // Each change of level is a gesture of its own, not each press: one for the first press, one
    // for the second and three for the drags.
    EXPECT_EQ (gestures.gestures ("band2Level"), 5);
    EXPECT_EQ (gestures.problems(), "");

    // Hovering another row names it for the loop view, but brightens nothing in the card.
    host.moveTo (card().levelBarArea (2).getCentre().translated (0.0f, 8.0f));
    // 8 px below the centre is off the bar, which reaches 5 px, but still in the row, which
    // reaches 11.
    EXPECT_EQ (card().getHoverLayer(), 2);
    auto image = snapshotOfSheet();
    // At level 0.75 the fill is 147 px long, so the sampled pixel shows the layer's colour at full
    // strength, not the bare track.
    EXPECT_TRUE (test::nearColour (barPixel (image, 1), barAt (1, 1.0f))) << barPixel (image, 1).toString();
    EXPECT_TRUE (test::nearColour (barPixel (image, 2), barAt (2, 0.85f))) << barPixel (image, 2).toString();
    host.moveTo (card().getCard().getTopLeft().translated (20.0f, 20.0f));
    EXPECT_EQ (card().getHoverLayer(), -1);

    // A press elsewhere in the card lets the bar go, and keeps the card.
    host.click (card().getCard().getTopLeft().translated (20.0f, 20.0f));
    EXPECT_EQ (card().getDragLayer(), -1);
    EXPECT_TRUE (card().isVisible());
    image = snapshotOfSheet();
    EXPECT_TRUE (test::nearColour (barPixel (image, 1), barAt (1, 0.85f))) << barPixel (image, 1).toString();

    // A double-click on a row puts that layer back.
    set ("band4Level", 0.1f);
    set ("band4Shift", -3.0f);
    set ("band3Shift", 2.0f);
    host.wait (1000);
    // 9 px below the centre is again off the bar but in its row, so the double-click counts for
    // the whole row. Only the layer under it is reset, to level 1 and shift 0.
    host.doubleClick (card().levelBarArea (3).getCentre().translated (10.0f, 9.0f));
    EXPECT_EQ (value ("band4Level"), 1.0f);
    EXPECT_EQ (value ("band4Shift"), 0.0f);
    EXPECT_EQ (value ("band3Shift"), 2.0f);

    // The close mark, and a press outside the card, dismiss it.
    host.wait (1000);
    host.click (card().itemArea (Item::closeItem).getCentre());
    EXPECT_FALSE (card().isVisible());

    host.wait (1000);
    host.click (onSheet ({ 144.0f, 15.0f }));   // the chevron
    ASSERT_TRUE (card().isVisible());
    host.wait (1000);
    // This point is inside the 320 x 476 sheet but left of the card, which starts at x = 10, and
    // below the panel, which ends at y = 466.
    host.click ({ 4.0f, 470.0f });
    EXPECT_FALSE (card().isVisible());
}

//==============================================================================
TEST_F (BandsCardTest, SnapshotFreq)
{
    set ("bandsOn", 1.0f);
    set ("bandsCount", 1.0f);

    // The rows cover the different looks of a bar and its number: full, partly filled, a bare
    // track at 0, a dot at 0.01, and shifts of both signs up to 8 and -8.
    for (auto [layer, level, shift] : { std::tuple { 0, 1.0f, 0.0f }, { 1, 0.7f, 3.0f }, { 2, 0.45f, -2.0f },
                                        { 3, 0.0f, 0.0f }, { 4, 0.01f, 8.0f }, { 5, 0.9f, -8.0f } })
    {
        set (layerLevelParam (layer), level);
        set (layerShiftParam (layer), shift);
    }

    openCard();
    EXPECT_TRUE (test::matchesSnapshot (snapshotOfSheet(), "ui/panels/BandsCardFreq"));
}

TEST_F (BandsCardTest, SnapshotSoundWithBandsOff)
{
    // Mode 1 brings REROLL into the picture, and the eight rows set next give the card its
    // greatest height.
    set ("bandsMode", 1.0f);
    set ("bandsCount", 2.0f);
    set ("band2Shift", 1.0f);
    set ("band7Level", 0.35f);
    openCard();
    EXPECT_TRUE (test::matchesSnapshot (snapshotOfSheet(), "ui/panels/BandsCardSound"));
}
