/*
 * Tests the loop view through what it reports: the place of its regions, the zone under a point,
 * its chip texts, its wave and overlay data, and when it repaints. The fixture supplies a
 * processor, the view on a sheet and short helpers. A typical test changes the processor, waits
 * for its background jobs where an edit starts some, calls refreshFromProcessor() as an editor
 * tick would, and reads the view's getters. Static helpers of LoopView are tested without a
 * fixture, with literal input. The last two tests open a whole editor in a desktop window and need
 * a display.
 */
#include "ui/loopview/LoopViewFixture.h"

#include "core/ArrangementFixtures.h"
#include "support/ChildOf.h"
#include "support/DesktopHost.h"
#include "support/MessagePump.h"
#include "support/PixelProbe.h"
#include "support/RepaintLog.h"
#include "ui/frame/DravoEditor.h"
#include "support/MouseEvents.h"
#include "ui/frame/ThemeDrawing.h"
#include "ui/panels/BandLayers.h"
#include "ui/frame/HostKeyboardFocus.h"

#include <cmath>

namespace dravo
{
namespace
{
using LoopViewTest = test::LoopViewFixture;
using Zone = LoopView::Zone;
using Hit = LoopView::Hit;

// The minus sign U+2212, not the ASCII hyphen. Expected texts are compared character by character,
// so a "-" typed into one of them would fail.
const juce::String minus = juce::String::charToString ((juce::juce_wchar) 0x2212);

::testing::AssertionResult sameRectangle (juce::Rectangle<float> actual, juce::Rectangle<float> expected)
{
    // The tolerance absorbs float rounding in widths such as 113.4 that are added up along the
    // strip. A NaN coordinate makes the comparison false, so it counts as a mismatch.
    const auto near = [] (float a, float b) { return std::abs (a - b) < 1.0e-3f; };

    if (near (actual.getX(), expected.getX()) && near (actual.getY(), expected.getY())
        && near (actual.getWidth(), expected.getWidth()) && near (actual.getHeight(), expected.getHeight()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual.toString() << " is not " << expected.toString();
}

/** A loop of the given length in beats at 120 BPM (0.5 s a beat), named. */
Loop::Ptr namedLoop (const juce::String& name, double beats = 4.0)
{
    // Length and tempo have to agree: 4 beats become 2 s, which at 120 BPM is one bar, the length
    // the chip texts expect.
    auto loop = test::TestLoop (48000.0).seconds (beats * 0.5).noise (3, 0.5f).tempo (120.0, beats).build();
    loop->name = name;
    return loop;
}
} // namespace

//==============================================================================
TEST_F (LoopViewTest, RegionsAtTheDesignSize)
{
    installDrums();
    // The tool strip takes its place from the wave only while something is selected;
    // ZonesOfASlicedLoop checks the other state.
    view.setSelection ({ 1 });

    const struct
    {
        const char* name;
        // The numbers follow from a view 892 px wide. Tools stand 5 px apart: REV ends at 115 + 44
        // = 159, so MUTE starts at 164. Five pills of 113.4 px then run from 270 to 857, and the
        // close button fills 862 to 886, the strip's right end. An order cell is 2 px narrower
        // than its share: 740 / 2 = 370, drawn 368. The padlock's hit area is the drawn one grown
        // by 3 px on each side.
        juce::Rectangle<float> actual, expected;
    } cases[] {
        { "wave", view.waveArea(), { 0, 36, 892, 230 } },
        { "tool strip", view.toolStripArea(), { 6, 236, 880, 24 } },
        { "REV", view.toolArea (LoopView::toolRev), { 115, 236, 44, 24 } },
        { "MUTE", view.toolArea (LoopView::toolMute), { 164, 236, 48, 24 } },
        { "CHOP", view.toolArea (LoopView::toolChop), { 217, 236, 48, 24 } },
        { "LEVEL", view.toolArea (LoopView::toolLevel), { 270, 236, 113.4f, 24 } },
        { "PITCH", view.toolArea (LoopView::toolPitch), { 388.4f, 236, 113.4f, 24 } },
        { "RAMP", view.toolArea (LoopView::toolRamp), { 743.6f, 236, 113.4f, 24 } },
        { "close", view.toolArea (LoopView::toolClose), { 862, 236, 24, 24 } },
        { "order strip", view.orderStripArea(), { 0, 274, 740, 18 } },
        { "cell 1 of 2", view.orderCellArea (1, 2), { 370, 274, 368, 18 } },
        { "SCRAMBLE", view.scrambleArea(), { 750, 274, 142, 18 } },
        { "SCRAMBLE track", view.scrambleTrack(), { 824, 281, 61, 4 } },
        { "padlock", view.padlockArea(), { 878, 7, 14, 16 } },
        { "padlock hit", view.padlockHitArea(), { 875, 4, 20, 22 } },
        { "PLAY", view.headerChipArea (0), { 0, 1, 92, 28 } },
    };

    for (const auto& c : cases)
        EXPECT_TRUE (sameRectangle (c.actual, c.expected)) << c.name;

    // The orb's centre stays 10 px inside both edges, so x = -5 gives 10 and x = 1000 gives 892 -
    // 10 = 882.
    EXPECT_EQ (view.orbPoint (-5.0f), juce::Point<float> (10.0f, 66.0f));
    EXPECT_EQ (view.orbPoint (1000.0f), juce::Point<float> (882.0f, 66.0f));

    // The chips follow each other 6 px apart; the right pair touch and end 20 px from the edge.
    EXPECT_FLOAT_EQ (view.headerChipArea (1).getX(), 98.0f);
    EXPECT_FLOAT_EQ (view.headerChipArea (2).getX(), view.headerChipArea (1).getRight() + 6.0f);
    EXPECT_FLOAT_EQ (view.headerChipArea (3).getX(), view.headerChipArea (2).getRight() + 6.0f);
    // Chip 0 of the right group is the outermost one: 892 - 20 = 872. Higher indices go leftwards.
    EXPECT_FLOAT_EQ (view.rightChipArea (0).getRight(), 872.0f);
    EXPECT_FLOAT_EQ (view.rightChipArea (1).getRight(), view.rightChipArea (0).getX());
}

TEST_F (LoopViewTest, WithoutALoopOnlyPlayAndKeyAndTheRestIsOneDropTarget)
{
    // The loop and FIT chips have no width here, and their gaps go with them: the KEY chip starts
    // right after PLAY, at 92 + 6 = 98.
    EXPECT_FLOAT_EQ (view.headerChipArea (3).getX(), 98.0f);
    EXPECT_EQ (view.headerChipArea (1).getWidth(), 0.0f);
    EXPECT_EQ (view.headerChipArea (2).getWidth(), 0.0f);
    EXPECT_TRUE (view.rightChipArea (0).isEmpty());
    EXPECT_TRUE (view.rightChipArea (2).isEmpty());

    const struct
    {
        // The later points lie where a loop would show the padlock, SCRAMBLE and the order strip.
        // Without a loop they have to fall through to the wave zone with index -1, so that a click
        // there acts as on the rest of the drop target.
        juce::Point<float> at;
        Hit hit;
    } cases[] {
        { { 40, 10 }, { LoopView::zonePlay, -1 } },
        { { 120, 10 }, { LoopView::zoneKey, -1 } },
        { { 600, 10 }, { LoopView::zoneWave, -1 } },
        { { 885, 12 }, { LoopView::zoneWave, -1 } },
        { { 400, 150 }, { LoopView::zoneWave, -1 } },
        { { 800, 283 }, { LoopView::zoneWave, -1 } },
        { { 10, 283 }, { LoopView::zoneWave, -1 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (view.zoneAt (c.at), c.hit) << c.at.toString();

    // One column per pixel is kept even without a loop, filled with zeros. An empty vector here
    // would be a different result.
    EXPECT_EQ (view.getWavePeaks(), std::vector<float> (892, 0.0f));
}

TEST_F (LoopViewTest, ZonesOfASlicedLoop)
{
    installDrums();
    // The distance from one order cell to the next, 92.5 px. It includes the 2 px gap after a
    // cell.
    const auto cell = 740.0f / 8.0f;
    // Has to be read before the selection is made, because the same point then belongs to the
    // LEVEL pill, which covers x 270 to 383.4.
    const auto beforeSelection = view.zoneAt ({ 300, 248 });
    view.setSelection ({ 2 });

    const struct
    {
        // Most points sit close to a limit. The orb's centre is (10, 66): (17, 73) is 9.9 px away
        // and hits it, while (21, 66) is exactly 11 px away and already belongs to slice 0. Cut 3
        // lies at 892 * 3 / 8 = 334.5 and is hit 3 px beside it but not 5 px beside it. The point
        // (876, 5) is outside the drawn padlock but inside its hit area. One pixel before cell 3
        // lies in the gap, as cell 2 ends 2 px before it.
        const char* name;
        juce::Point<float> at;
        Hit hit;
    } cases[] {
        { "loop chip", view.headerChipArea (1).getCentre(), { LoopView::zoneLoop, -1 } },
        { "FIT", view.headerChipArea (2).getCentre(), { LoopView::zoneFit, -1 } },
        { "direction", view.rightChipArea (0).getCentre(), { LoopView::zoneDirection, -1 } },
        { "SLICES", view.rightChipArea (1).getCentre(), { LoopView::zoneSlices, -1 } },
        { "padlock", { 876, 5 }, { LoopView::zonePadlock, -1 } },
        { "header row", { 500, 10 }, { LoopView::zoneNone, -1 } },
        { "orb, within 11", { 17, 73 }, { LoopView::zoneOrb, -1 } },
        { "orb, 11 away", { 21, 66 }, { LoopView::zoneWave, 0 } },
        { "start flag", { 6, 150 }, { LoopView::zoneStartFlag, -1 } },
        { "end flag", { 886, 150 }, { LoopView::zoneEndFlag, -1 } },
        { "cut 3", { 892.0f * 3 / 8 + 3, 150 }, { LoopView::zoneCut, 3 } },
        { "slice 3", { 892.0f * 3 / 8 + 5, 150 }, { LoopView::zoneWave, 3 } },
        { "LEVEL pill", view.toolArea (LoopView::toolLevel).getCentre(), { LoopView::zoneToolPill, 3 } },
        { "RAMP pill", view.toolArea (LoopView::toolRamp).getCentre(), { LoopView::zoneToolPill, 7 } },
        { "REV", view.toolArea (LoopView::toolRev).getCentre(), { LoopView::zoneToolButton, 0 } },
        { "close", view.toolArea (LoopView::toolClose).getCentre(), { LoopView::zoneToolButton, 8 } },
        { "between the tools", { 112, 248 }, { LoopView::zoneNone, -1 } },
        { "selection box", { 50, 248 }, { LoopView::zoneNone, -1 } },
        { "SCRAMBLE", { 800, 283 }, { LoopView::zoneScramble, -1 } },
        { "order cell 2", { cell * 2 + 10, 283 }, { LoopView::zoneOrderCell, 2 } },
        { "between two cells", { cell * 3 - 1, 283 }, { LoopView::zoneNone, -1 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (view.zoneAt (c.at), c.hit) << c.name;

    // 300 / 892 * 8 = 2.69, hence slice 2.
    EXPECT_EQ (beforeSelection, (Hit { LoopView::zoneWave, 2 })) << "without a selection the strip is wave";
}

// Where two handles are both in reach of the pointer, the earlier one is reported, yet the later
// one must stay reachable from its far side. Otherwise two handles dragged together could not be
// pulled apart again.
TEST_F (LoopViewTest, CloseFlagsAndCloseCutsReportTheEarlierOne)
{
    installDrums();
    processor.setFlags (0.5, 0.505);
    // The flags stand at 446 and about 450.5 px, so 448 is in reach of both. At 455 the start flag
    // is 9 px away and out of reach, which leaves the end flag.
    EXPECT_EQ (view.zoneAt ({ 448.0f, 200.0f }).zone, LoopView::zoneStartFlag);
    EXPECT_EQ (view.zoneAt ({ 455.0f, 200.0f }).zone, LoopView::zoneEndFlag);

    processor.setFlags (0.0, 1.0);
    processor.setHandCuts ({ 0.3, 0.305 });
    // Guards the two hits below: they mean nothing unless both cuts exist as separate marks at
    // these places.
    ASSERT_EQ (view.sliceMarks(), (std::vector<double> { 0.3, 0.305 }));
    // Midway between the cuts, about 2.2 px from each, so distance cannot decide and the order
    // does. Cut numbers start at 1, because cut n is the start of slice n.
    EXPECT_EQ (view.zoneAt ({ 892.0f * 0.3025f, 200.0f }), (Hit { LoopView::zoneCut, 1 }));
    EXPECT_EQ (view.zoneAt ({ 892.0f * 0.305f + 3.0f, 200.0f }), (Hit { LoopView::zoneCut, 2 }));
}

TEST_F (LoopViewTest, TooltipsHintsAndCursorsFollowTheZone)
{
    const struct
    {
        Hit hit;
        const char* hint;
        juce::MouseCursor::StandardCursorType cursor;
        // Only the beginning of the tooltip is compared, so the rest can be reworded. An empty
        // string here demands an empty tooltip.
        const char* tooltipStart;
    } cases[] {
        { { LoopView::zoneNone, -1 }, "", juce::MouseCursor::PointingHandCursor, "" },
        { { LoopView::zonePlay, -1 }, "play", juce::MouseCursor::PointingHandCursor, "PLAY: preview" },
        { { LoopView::zoneCrop, -1 }, "crop", juce::MouseCursor::PointingHandCursor, "CROP: the part" },
        { { LoopView::zonePadlock, -1 }, "direction", juce::MouseCursor::PointingHandCursor, "Padlock:" },
        { { LoopView::zoneToolButton, 2 }, "strip", juce::MouseCursor::PointingHandCursor, "CHOP:" },
        { { LoopView::zoneToolButton, 8 }, "strip", juce::MouseCursor::PointingHandCursor, "Close" },
        { { LoopView::zoneToolPill, 6 }, "strip", juce::MouseCursor::LeftRightResizeCursor, "POS for" },
        { { LoopView::zoneEndFlag, -1 }, "crop", juce::MouseCursor::LeftRightResizeCursor, "The flags" },
        { { LoopView::zoneCut, 1 }, "slices", juce::MouseCursor::LeftRightResizeCursor, "Drag to move" },
        { { LoopView::zoneOrderCell, 0 }, "order", juce::MouseCursor::DraggingHandCursor, "The play order" },
        { { LoopView::zoneScramble, -1 }, "order", juce::MouseCursor::LeftRightResizeCursor, "SCRAMBLE:" },
        { { LoopView::zoneOrb, -1 }, "direction", juce::MouseCursor::LeftRightResizeCursor, "The orb" },
        { { LoopView::zoneWave, -1 }, "slices", juce::MouseCursor::NormalCursor, "Right-click to cut" },
        { { LoopView::zoneWave, 4 }, "slices", juce::MouseCursor::NormalCursor, "Click to select" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.hit.zone);
        EXPECT_EQ (LoopView::hintKeyFor (c.hit.zone), c.hint);
        EXPECT_EQ (LoopView::cursorFor (c.hit.zone), c.cursor);
        const auto tooltip = LoopView::tooltipFor (c.hit, true, true, true);
        // startsWith() is true for an empty prefix whatever the tooltip says, so the second
        // condition is needed: the tooltip must be empty exactly when the expected start is.
        EXPECT_TRUE (tooltip.startsWith (c.tooltipStart) && tooltip.isEmpty() == (*c.tooltipStart == 0)) << tooltip;
    }

    // The three flags each switch a text. With the first one false the wave asks for a loop, with
    // the second one false FIT asks for a tempo, and with the third one false the crop zone speaks
    // of UNCROP.
    EXPECT_EQ (LoopView::tooltipFor ({ LoopView::zoneWave, -1 }, false, true, true), "Drop a loop here, or click to browse.");
    EXPECT_EQ (LoopView::tooltipFor ({ LoopView::zoneFit, -1 }, true, false, true),
               "FIT: keeps the loop on the song's tempo. Click to set it.");
    EXPECT_EQ (LoopView::tooltipFor ({ LoopView::zoneCrop, -1 }, true, true, false), "UNCROP: back to the whole file.");

    // The hover zone is what the editor's hint lookup and the tooltip read.
    installDrums();
    view.mouseMove (test::makeMouseEvent (view, view.headerChipArea (2).getCentre()));
    EXPECT_EQ (view.hoverHintKey(), "fit");
    EXPECT_TRUE (view.getTooltip().startsWith ("FIT: keeps"));
    // Leaving has to clear the remembered zone, or the hint of the last chip would stay on after
    // the pointer has gone.
    view.mouseExit (test::makeMouseEvent (view, { -5.0f, -5.0f }));
    EXPECT_EQ (view.hoverHintKey(), "");
}

//==============================================================================
TEST_F (LoopViewTest, TheLoopChipNamesLengthTempoAndKey)
{
    const auto dot = " " + juce::String::charToString (0x00b7) + " ";
    const auto ellipsis = juce::String::charToString (0x2026);

    // Fourteen characters is the longest name shown whole. One more, and the name is cut to 13
    // characters plus an ellipsis, which again makes 14.
    install (namedLoop ("Fourteen chars"));
    EXPECT_EQ (view.loopChipText(), "FOURTEEN CHARS" + dot + "1 BAR" + dot + "120 BPM");

    auto loop = namedLoop ("Fifteen chars!!", 8.0);
    // Key roots count semitones from C, so 9 is A and, further down, 2 is D. A key set in
    // heardKeyRoot is shown with a question mark, one set in keyRoot without.
    loop->analysis.keyRoot = 9;
    loop->analysis.minor = true;
    install (loop);
    EXPECT_EQ (view.loopChipText(), "FIFTEEN CHARS" + ellipsis + dot + "2 BARS" + dot + "120 BPM" + dot + "A MINOR");

    loop = namedLoop ("Twelve chars  long", 4.0);
    loop->analysis.heardKeyRoot = 2;
    install (loop);
    // The first 13 characters are "Twelve chars " with a blank at the end, which is dropped before
    // the ellipsis is added.
    EXPECT_EQ (view.loopChipText(), "TWELVE CHARS" + ellipsis + dot + "1 BAR" + dot + "120 BPM" + dot + "D MAJOR?")
        << "the cut name loses its trailing blanks";

    processor.setCrop (0.0, 0.5, false);
    // The length shown is that of the crop, not of the file: half of 4 beats is 2. Whole beats
    // that fill no bar are counted in beats, and the word stays plural even for 1.
    EXPECT_TRUE (view.loopChipText().contains (dot + "2 BEATS" + dot));
    processor.setCrop (0.0, 0.25, false);
    EXPECT_TRUE (view.loopChipText().contains (dot + "1 BEATS" + dot));
}

// Whole multiples of 4 beats read as bars and other whole numbers as beats. A length that is no
// whole number of beats reads as bars with one decimal: 9.2 / 4 = 2.3. Tiny deviations such as
// 4.004 are taken as whole, and NaN reads like 0.
TEST_F (LoopViewTest, LengthsInBars)
{
    const struct
    {
        double beats;
        const char* text;
    } cases[] { { 8, "2 bars" }, { 4, "1 bar" }, { 6, "6 beats" }, { 10, "10 beats" }, { 9.2, "2.3 bars" }, { 1, "1 beats" },
                { 2, "2 beats" }, { 4.004, "1 bar" }, { 0, "0 bars" }, { std::nan (""), "0 bars" } };

    for (const auto& c : cases)
        EXPECT_EQ (lengthInBarsText (c.beats), c.text) << c.beats;
}

TEST_F (LoopViewTest, FitKeyAndMidiChips)
{
    const auto arrow = juce::String::charToString (0x2192);
    // Not a whole number, to show that the chip rounds: 127.96 is written as 128.
    processor.setSongBpm (127.96);
    set ("fit", 1.0f);
    EXPECT_EQ (view.fitChipText(), "FIT " + arrow + " 128 BPM");
    set ("fit", 0.0f);
    EXPECT_EQ (view.fitChipText(), "FIT OFF  " + juce::String::charToString (0x00b7) + "  128 BPM");
    EXPECT_TRUE (view.keyChipText().startsWith ("KEY " + arrow + " "));
    EXPECT_EQ (view.keyChipText(), view.keyChipText().toUpperCase());

    set ("midiMode", MidiMode::chord);
    EXPECT_EQ (view.midiChipText(), "CHORD");
    set ("midiMode", MidiMode::slices);
    // The mode alone gives no text here, whereas chord mode was named without a loop just above.
    EXPECT_EQ (view.midiChipText(), "") << "Slices mode without a loop";

    install (namedLoop ("Keys"));

    const struct
    {
        // A shift that rounds to zero shows nothing, as -0.04 does, unless autoShift is on, when
        // "0 ST" is shown. Whole numbers lose their decimal. 1.25 has an exact binary value
        // halfway between two decimals, and the expected text settles the tie at 1.2.
        float shift, autoShift;
        juce::String text;
    } cases[] {
        { -0.04f, 0.0f, "" },
        { 1.25f, 0.0f, "+1.2 ST" },
        { -1.5f, 0.0f, minus + "1.5 ST" },
        { 2.0f, 0.0f, "+2 ST" },
        { 0.0f, 1.0f, "0 ST" },
    };

    for (const auto& c : cases)
    {
        set ("autoShift", c.autoShift);
        set ("shift", c.shift);
        EXPECT_EQ (view.midiChipText(), c.text) << c.shift;
    }

    // The sub-chip widens the KEY chip.
    set ("autoShift", 0.0f);
    set ("shift", 0.0f);
    // Measured with an empty sub-chip. The text "+2 ST" must then add more than 18 px, so room is
    // made for more than a gap.
    const auto narrow = view.headerChipArea (3).getWidth();
    set ("shift", 2.0f);
    EXPECT_GT (view.headerChipArea (3).getWidth(), narrow + 18.0f);
}

TEST_F (LoopViewTest, DirectionSlicesAndCropChips)
{
    installDrums();

    const struct
    {
        // An orbit other than 0 takes the chip over from the direction, as in { 3, 1 }. Direction
        // 4 is the exception: it reads STOP even though orbit 1 is on.
        int orbit, direction;
        const char* text;
    } directions[] { { 0, 0, "FORWARD" }, { 0, 3, "RANDOM" }, { 1, 0, "ORBIT SWEEP" }, { 2, 0, "ORBIT SWING" },
                     { 3, 1, "ORBIT DRIFT" }, { 1, 4, "STOP" } };

    for (const auto& c : directions)
    {
        set ("orbit", (float) c.orbit);
        set ("direction", (float) c.direction);
        EXPECT_EQ (view.directionChipText(), c.text);
    }

    const struct
    {
        Slices slices;
        const char* text;
    } slices[] { { Slices::off, "SLICES" }, { Slices::eight, "8 SLICES" }, { Slices::thirtyTwo, "32 SLICES" } };

    for (const auto& c : slices)
    {
        set ("slices", c.slices);
        EXPECT_EQ (view.slicesChipText(), c.text);
    }

    set ("slices", Slices::byHand);
    processor.setHandCuts ({ 0.2, 0.4, 0.6, 0.8 });
    // Four cuts make five slices; the chip counts slices, not cuts.
    EXPECT_EQ (view.slicesChipText(), "5 BY HAND");
    set ("slices", Slices::attacks);
    // How many hits the drum loop has is up to the analysis, so the expected text is built from
    // the view's own count and only the wording is tested.
    EXPECT_EQ (view.slicesChipText(), juce::String (view.sliceCount()) + " AT HITS");

    // CROP: none with the flags at the ends, CROP with a flag moved in, UNCROP once cropped.
    EXPECT_TRUE (view.rightChipArea (2).isEmpty());
    processor.setFlags (0.25, 1.0);
    EXPECT_EQ (view.cropChipText(), "CROP");
    // The crop chip stands to the left of the SLICES chip, 6 px away, unlike the touching pair at
    // the right end.
    EXPECT_FLOAT_EQ (view.rightChipArea (2).getRight(), view.rightChipArea (1).getX() - 6.0f);
    processor.cropToFlags();
    // With the flags back at the ends the chip would vanish if it looked at the flags alone. The
    // active crop has to keep it, as UNCROP.
    processor.setFlags (0.0, 1.0);
    ASSERT_TRUE (processor.isCropActive());
    EXPECT_EQ (view.cropChipText(), "UNCROP");
    EXPECT_FALSE (view.rightChipArea (2).isEmpty());
}

//==============================================================================
TEST (LoopViewTexts, SliceLabels)
{
    const struct
    {
        // By key, slice 0 is C3 and each slice is a semitone up: slice 14 is an octave and two
        // semitones higher, D4. With 8 slices the octave is left out, since no note name repeats.
        // With 13 it is needed, because slice 12 is a C again. Without keys the label is the slice
        // number counted from 1.
        int slice;
        bool byKey;
        int slices;
        const char* text;
    } cases[] { { 0, true, 16, "C3" }, { 14, true, 16, "D4" }, { 11, true, 16, "B3" }, { 3, true, 8, "D#" },
                { 12, true, 12 + 1, "C4" }, { 0, false, 16, "1" }, { 7, false, 8, "8" } };

    for (const auto& c : cases)
        EXPECT_EQ (LoopView::sliceLabelFor (c.slice, c.byKey, c.slices), c.text) << c.slice;

    // Slices get their own colours only when the flag is set and the index is not negative;
    // otherwise the accent colour is used. Slices 3 and 15 are twelve apart, an octave of keys,
    // and share one colour.
    EXPECT_EQ (theme::sliceColour (3, false), theme::accent);
    EXPECT_EQ (theme::sliceColour (-1, true), theme::accent);
    EXPECT_EQ (theme::sliceColour (15, true), theme::sliceColour (3, true));
    EXPECT_NE (theme::sliceColour (3, true), theme::sliceColour (4, true));
}

TEST (LoopViewTexts, ToolValuesSignedNumbersAndInfo)
{
    const struct
    {
        int tool;
        double value;
        // LEVEL and PITCH values are in their own units, the other tools' values are fractions
        // shown as percent. At zero LOOP and RAMP read "off", while POS reads "0%". A level of 0.2
        // rounds to 0 and then carries no plus sign, and NaN reads as 0.
        juce::String text;
    } cases[] {
        { LoopView::toolLevel, -3.4, minus + "3 dB" }, { LoopView::toolLevel, 0.2, "0 dB" },
        { LoopView::toolLevel, 6.0, "+6 dB" },         { LoopView::toolPitch, 2.0, "+2 st" },
        { LoopView::toolLoop, 0.0, "off" },            { LoopView::toolLoop, 0.5, "50%" },
        { LoopView::toolPos, 0.0, "0%" },              { LoopView::toolRamp, 0.25, "+25%" },
        { LoopView::toolRamp, -0.1, minus + "10%" },   { LoopView::toolRamp, 0.0, "off" },
        { LoopView::toolLevel, std::nan (""), "0 dB" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (LoopView::toolValueText (c.tool, c.value), c.text) << c.tool << " " << c.value;

    EXPECT_EQ (LoopView::signedText (0), "0");
    // The smallest int, written as a difference because 2147483648 does not fit an int as a
    // literal. Its positive counterpart does not fit either, so taking the sign off within an int
    // would overflow.
    EXPECT_EQ (LoopView::signedText (-2147483647 - 1), minus + "2147483648");

    // The arguments are pitch, level, then chopOff, loop, pos and ramp in percent. Parts that are
    // zero are left out, and so are NaN values.
    EXPECT_EQ (sliceInfoText (2, -3.0f, 0.0, 50.0, 0.0, 0.0), "+2  " + minus + "3dB  loop 50%");
    EXPECT_EQ (sliceInfoText (0, 0.0f, 0.0, 0.0, 25.0, -10.0), "pos 25%  ramp " + minus + "10%");
    // With chopOff at 100 the slice is not chopped, so the loop value of 50 has no effect and is
    // not listed.
    EXPECT_EQ (sliceInfoText (0, 0.0f, 100.0, 50.0, 0.0, 0.0), "no chop");
    EXPECT_EQ (sliceInfoText (0, 0.0f, 0.0, 0.0, 0.0, 0.0), "");
    EXPECT_EQ (sliceInfoText (0, std::nanf (""), std::nan (""), std::nan (""), std::nan (""), std::nan ("")), "");
}

TEST (LoopViewTexts, SliceSpansOutsideTheMarksEndAtTheEnds)
{
    // Two marks make three slices, since the loop's ends are not in the list. A slice number past
    // the last one gives the last span, and -1 gives the whole loop.
    const std::vector<double> marks { 0.25, 0.5 };
    const struct
    {
        int slice;
        double start, end;
    } cases[] { { 0, 0.0, 0.25 }, { 1, 0.25, 0.5 }, { 2, 0.5, 1.0 }, { 5, 0.5, 1.0 }, { -1, 0.0, 1.0 } };

    for (const auto& c : cases)
    {
        EXPECT_EQ (LoopView::sliceSpan (marks, c.slice).start, c.start) << c.slice;
        EXPECT_EQ (LoopView::sliceSpan (marks, c.slice).end, c.end) << c.slice;
    }

    EXPECT_EQ (LoopView::sliceSpan ({}, 3).end, 1.0);
    EXPECT_EQ (LoopView::markAt ("rm", 1), 'm');
    // A mark text may be shorter than the number of slices. Reading outside it gives the plain
    // mark instead of touching memory past the string.
    EXPECT_EQ (LoopView::markAt ("rm", 2), '.');
    EXPECT_EQ (LoopView::markAt ("rm", -1), '.');
    // One character per slice holds both states, so reversed and muted together need a letter of
    // their own. The two queries below must each recognise it.
    EXPECT_EQ (LoopView::markFor (true, true), 'x');
    EXPECT_TRUE (LoopView::isReversedMark ('x') && LoopView::isMutedMark ('x'));
    EXPECT_FALSE (LoopView::isReversedMark ('m') || LoopView::isMutedMark ('r'));
}

TEST (LoopViewTexts, PlayOrderIsAPermutationOrInOrder)
{
    using Order = std::vector<int>;
    // The text names each slice once, in playing order, and blanks around the numbers are ignored.
    EXPECT_EQ (LoopView::playOrderFrom ("2,0,1", 3), (Order { 2, 0, 1 }));
    EXPECT_EQ (LoopView::playOrderFrom (" 1, 0 ", 2), (Order { 1, 0 }));

    // One bad entry discards the whole text, so the result still names each slice exactly once.
    // The cases are too few, too many, doubled, out of range and unreadable entries. The last one
    // exceeds 32 bits and must not wrap round to an index that looks valid.
    for (const auto* text : { "2,0", "0,0,1", "", "0,1,3", "0,-1,2", "a,b,c", "0,1,2,3", "99999999999,0,1" })
        EXPECT_EQ (LoopView::playOrderFrom (text, 3), (Order { 0, 1, 2 })) << text;

    EXPECT_EQ (LoopView::playOrderFrom ("", 0), Order {});
}

TEST (LoopViewTexts, LabelFitTickStepsAndPillBars)
{
    // The first number is the label's width and the last the room for it. A chip needs 18 px more
    // than the text, so 10 + 18 = 28 just fits. Below that a dot is drawn down to 8 px, and
    // nothing under it.
    EXPECT_EQ (labelFitFor (10.0f, false, 28.0f), LabelFit::chip);
    EXPECT_EQ (labelFitFor (10.0f, false, 27.9f), LabelFit::dot);
    EXPECT_EQ (labelFitFor (10.0f, true, 35.9f), LabelFit::dot) << "a reversed label takes 8 px more";
    EXPECT_EQ (labelFitFor (10.0f, false, 8.0f), LabelFit::dot);
    EXPECT_EQ (labelFitFor (10.0f, false, 7.9f), LabelFit::none);

    // At 128 beats there is a tick every 4 beats, at 64 one on each beat.
    EXPECT_EQ (beatTickStep (128.0), 4);
    EXPECT_EQ (beatTickStep (64.0), 1);
    EXPECT_EQ (beatTickStep (16.0), 1);

    const struct
    {
        int tool;
        // A pill's bar runs from the value zero to the current value, as fractions of the pill.
        // LEVEL spans -24 to 6, so zero sits at 24 / 30 = 0.8: a cut fills to the left of it and a
        // boost to the right. For PITCH, -6 starts at 0.25 and ends at the middle. A value beyond
        // the range, such as POS at 2, stops at the pill's end.
        double value, from, to;
    } bars[] { { LoopView::toolLevel, -24.0, 0.0, 0.8 }, { LoopView::toolLevel, 6.0, 0.8, 1.0 },
               { LoopView::toolPitch, -6.0, 0.25, 0.5 }, { LoopView::toolRamp, 1.0, 0.5, 1.0 },
               { LoopView::toolLoop, 0.5, 0.0, 0.5 },    { LoopView::toolPos, 2.0, 0.0, 1.0 } };

    for (const auto& c : bars)
    {
        const auto bar = pillBarFor (LoopView::toolRange (c.tool), c.value);
        EXPECT_NEAR (bar.getStart(), c.from, 1.0e-9) << c.tool << " " << c.value;
        EXPECT_NEAR (bar.getEnd(), c.to, 1.0e-9) << c.tool << " " << c.value;
    }
}

//==============================================================================
TEST_F (LoopViewTest, ToolValuesAreReadClampedAndWrittenThroughTheProcessor)
{
    installDrums();

    view.setToolValue (LoopView::toolPitch, 1, 2.5);
    EXPECT_EQ (processor.getSlicePitch (1), 3) << "halves away from zero";
    // The value is limited on its way into the processor, not just when shown: both the stored
    // level and the one read back are -24.
    view.setToolValue (LoopView::toolLevel, 1, -40.0);
    EXPECT_FLOAT_EQ (processor.getSliceLevel (1), -24.0f);
    EXPECT_EQ (view.toolValue (LoopView::toolLevel, 1), -24.0);

    // A chopOff of 100 means the slice is not chopped, which makes LOOP inactive even before it
    // has a value.
    processor.setSliceListValue (SliceList::chopOff, 2, 100.0);
    EXPECT_FALSE (view.isToolActive (LoopView::toolLoop, 2));
    view.setToolValue (LoopView::toolLoop, 2, 0.5);
    EXPECT_EQ (processor.getSliceListValue (SliceList::chopOff, 2), 0.0) << "moving LOOP switches chop on";
    // The tools work in fractions while the slice lists hold percent, so 0.5 arrives as 50 and a
    // RAMP of -3 is first limited to -1 and stored as -100.
    EXPECT_EQ (processor.getSliceListValue (SliceList::loop, 2), 50.0);
    EXPECT_TRUE (view.isToolActive (LoopView::toolLoop, 2));
    view.setToolValue (LoopView::toolRamp, 2, -3.0);
    EXPECT_EQ (processor.getSliceListValue (SliceList::ramp, 2), -100.0);
    EXPECT_TRUE (view.isToolActive (LoopView::toolRamp, 2));
    EXPECT_TRUE (view.isToolActive (LoopView::toolLevel, 2));

    // Values a saved state may carry are read inside the ranges.
    processor.setSliceLevelText ("0,nan,40");
    // "nan" reads as 0 dB and 40 as 6 dB, the top of the range. The drawing and the pills thus
    // never see a level outside their scale from such a text.
    EXPECT_EQ (view.toolValue (LoopView::toolLevel, 1), 0.0);
    EXPECT_EQ (view.toolValue (LoopView::toolLevel, 2), 6.0);
}

TEST_F (LoopViewTest, SnapsToTheNearestHitWithinSixPixels)
{
    // 2^18 samples, so that hits at binary fractions land exactly on their x.
    constexpr int n = 1 << 18;
    auto loop = test::TestLoop (48000.0).samples (n).noise().tempo (120.0, 8.0).build();
    // The middle pair lies 892 / 256 = 3.5 px to either side of the centre, so x at the centre is
    // equally far from both. The first and last entries sit on the loop's ends.
    loop->analysis.hits = { 0, n / 4, n / 2 - n / 256, n / 2 + n / 256, n };
    install (loop);

    const auto px = [] (double q) { return q * 892.0; };
    const struct
    {
        // 5.9 px away still snaps and 6.1 px away does not. The tie at the centre goes to the
        // earlier hit. The points half a pixel and one pixel from the ends stay where they are, so
        // hits on the very ends are no targets.
        double x, snapped;
    } cases[] {
        { px (0.25) + 5.0, px (0.25) },  { px (0.25) - 5.9, px (0.25) },     { px (0.25) + 6.1, px (0.25) + 6.1 },
        { px (0.5), px (0.5 - 1.0 / 256) }, { 0.5, 0.5 }, { 891.0, 891.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (view.snapToHit (c.x / 892.0) * 892.0, c.snapped, 1.0e-6) << c.x;

    // Hits outside the crop are ignored; inside, they map onto the cropped view.
    const auto end = 0.5 - 1.0 / 256;
    processor.setCrop (0.0, end, false);
    // A file position q appears at q / end in the cropped view: 0.25 moves to about 0.504. The
    // point tested is 3 px beyond that and must come back to it.
    EXPECT_NEAR (view.snapToHit (0.25 / end + 3.0 / 892.0), 0.25 / end, 1.0e-9);
    EXPECT_NEAR (view.snapToHit (1.0 - 2.0 / 892.0), 1.0 - 2.0 / 892.0, 1.0e-9) << "hits at and past the crop end";
}

//==============================================================================
TEST_F (LoopViewTest, TheSelectionLastsUntilTheSliceCountChanges)
{
    installDrums (Slices::eight);
    view.setSelection ({ 1, 5, 7 });

    fixture.installDrumLoop();   // a new loop, eight slices again
    view.refreshFromProcessor();
    // The selection holds slice numbers, so it survives a new loop as long as the number of slices
    // stays the same.
    EXPECT_EQ (view.getSelection(), (LoopView::SelectionSet { 1, 5, 7 }));

    set ("slices", Slices::sixteen);
    view.refreshFromProcessor();
    EXPECT_TRUE (view.getSelection().empty());

    // Slice 40 does not exist among sixteen. The view accepts it at first and drops it on the
    // refresh after the new arrangement; the valid numbers stay.
    view.setSelection ({ 3, 15, 40 });
    processor.requestArrangement();
    processor.waitForJobs (dravo::test::hangGuardMs);
    view.refreshFromProcessor();
    EXPECT_EQ (view.getSelection(), (LoopView::SelectionSet { 3, 15 })) << "slices that do not exist go";
}

TEST_F (LoopViewTest, AnIdleViewIsNotRepaintedAPlayingOneIsOnEveryTick)
{
    installDrums();
    // This first refresh takes in whatever the installation changed. Only after it can the next
    // one be expected to find nothing new.
    view.refreshFromProcessor();
    EXPECT_FALSE (view.refreshFromProcessor());

    const std::function<void()> changes[] {
        // Each entry changes something of a different kind: a parameter, a slice's level, the
        // flags, the scan, a lock, the song's tempo and the view's own selection. One that the
        // refresh overlooked would leave an old picture on screen.
        [&] { set ("direction", Direction::bounce); },
        [&] { processor.setSliceLevel (3, -6.0f); },
        [&] { processor.setFlags (0.1, 0.9); },
        [&] { processor.setScanPosition (3.0); },
        [&] { processor.setLocked ("direction", true); },
        [&] { processor.setSongBpm (97.0); },
        [&] { view.setSelection ({ 4 }); },
    };

    for (size_t i = 0; i < std::size (changes); ++i)
    {
        changes[i]();
        processor.waitForJobs (dravo::test::hangGuardMs);   // an edit may arrange the loop again: that lands before the next tick
        EXPECT_TRUE (view.refreshFromProcessor()) << "change " << i;
        // The second refresh shows that the new state was remembered. Without that, one edit would
        // cause a repaint on each tick from then on.
        EXPECT_FALSE (view.refreshFromProcessor()) << "change " << i;
    }

    // A value a saved state may leave, not a number, still compares equal to itself.
    processor.getHostParameters().getRawParameterValue ("grain")->store (std::nanf (""));
    // A plain float comparison finds NaN unequal to itself, so each tick would see a change and
    // the second refresh would return true.
    EXPECT_TRUE (view.refreshFromProcessor());
    EXPECT_FALSE (view.refreshFromProcessor());

    processor.setPreviewPlaying (true);
    EXPECT_TRUE (view.refreshFromProcessor());

    // While it plays, a tick repaints below the chips only; a change, and the stop, repaint it all.
    auto& log = test::RepaintLog::attachTo (view);
    const auto below = view.getLocalBounds().withTrimmedTop (36);
    ASSERT_EQ (view.chipRowArea(), view.getLocalBounds().withHeight (36));

    EXPECT_TRUE (view.refreshFromProcessor());
    // Exactly one area is expected. The chips do not move with the play position, so repainting
    // their row on each tick would be wasted.
    EXPECT_EQ (log.areas, std::vector<juce::Rectangle<int>> { below });

    log.clear();
    set ("direction", Direction::reverse);
    processor.waitForJobs (dravo::test::hangGuardMs);
    EXPECT_TRUE (view.refreshFromProcessor());
    ASSERT_FALSE (log.areas.empty());
    // Only the last area is compared, because the edit and its jobs may have caused other repaints
    // before the tick.
    EXPECT_EQ (log.areas.back(), view.getLocalBounds());

    log.clear();
    processor.setPreviewPlaying (false);
    EXPECT_TRUE (view.refreshFromProcessor()) << "the stop is shown";
    ASSERT_FALSE (log.areas.empty());
    EXPECT_EQ (log.areas.back(), view.getLocalBounds());
    EXPECT_FALSE (view.refreshFromProcessor());
    log.detach();
}

TEST_F (LoopViewTest, PeaksAreRebuiltOnlyForANewLoopCropOrWidth)
{
    installDrums();
    // Builds are compared with this starting count, as the installation has already caused some.
    const auto builds = view.getPeakBuilds();
    const auto& peaks = view.getWavePeaks();
    ASSERT_EQ (peaks.size(), 892u);
    // Peaks are scaled so that the loudest column is exactly 1, whatever the level of the loop.
    EXPECT_EQ (*std::max_element (peaks.begin(), peaks.end()), 1.0f);

    for (int i = 0; i < 3; ++i)
        view.refreshFromProcessor();

    set ("direction", Direction::reverse);
    view.setSelection ({ 2 });
    view.refreshFromProcessor();
    // Three idle ticks, another direction and a selection change nothing in the wave's shape, so
    // the columns must be reused.
    EXPECT_EQ (view.getPeakBuilds(), builds);

    processor.setCrop (0.25, 0.75, false);
    view.refreshFromProcessor();
    EXPECT_EQ (view.getPeakBuilds(), builds + 1);

    // The view takes its bounds from the sheet, so the sheet is resized first. There is one column
    // per pixel, hence 600 of them afterwards.
    sheet.setSize (600, 292);
    view.setBounds (sheet.getLocalBounds());
    view.refreshFromProcessor();
    EXPECT_EQ (view.getPeakBuilds(), builds + 2);
    EXPECT_EQ (view.getWavePeaks().size(), 600u);

    fixture.installDrumLoop();
    view.refreshFromProcessor();
    // The width has not changed since the last build, so this one comes from the new loop.
    EXPECT_EQ (view.getPeakBuilds(), builds + 3);
}

TEST (LoopViewPeaks, ColumnsOfTheMixScaledToTheLoudest)
{
    juce::AudioBuffer<float> stereo (2, 1000);
    stereo.clear();
    stereo.setSample (0, 100, 0.5f);    // column 1 of 10: (0.5 + 0) / 2
    stereo.setSample (0, 950, -0.8f);   // column 9: |(-0.8 - 0.4) / 2|
    stereo.setSample (1, 950, -0.4f);

    const auto peaks = LoopView::computePeaks (stereo, 0.0, 1.0, 10);
    ASSERT_EQ (peaks.size(), 10u);
    // A column holds the loudest absolute value of the two channels' average. Column 9 has 0.6,
    // the most, so column 1 becomes 0.25 / 0.6 = 0.417.
    EXPECT_FLOAT_EQ (peaks[1], 0.25f / 0.6f);
    EXPECT_FLOAT_EQ (peaks[9], 1.0f);
    EXPECT_EQ (peaks[5], 0.0f);

    juce::AudioBuffer<float> mono (1, 1000);
    mono.clear();
    mono.setSample (0, 700, 0.3f);
    // The crop leaves samples 500 to 999 in five columns of 100, so sample 700 falls into column
    // (700 - 500) / 100 = 2.
    EXPECT_FLOAT_EQ (LoopView::computePeaks (mono, 0.5, 1.0, 5)[2], 1.0f) << "mono reads channel 0, the crop moves it";

    juce::AudioBuffer<float> single (2, 1);
    single.setSample (0, 0, 1.0f);
    // A single sample makes no wave: the columns are there but stay zero, although the sample is
    // at full level.
    EXPECT_EQ (LoopView::computePeaks (single, 0.0, 1.0, 4), std::vector<float> (4, 0.0f));
    // Asking for no columns still gives one, so the result is never empty for this call.
    EXPECT_EQ (LoopView::computePeaks (stereo, 0.0, 1.0, 0).size(), 1u);
    EXPECT_EQ (LoopView::computePeaks (stereo, 0.99, 0.01, 3).size(), 3u) << "an inverted crop still gives columns";
}

// 892 * 11,520,000 is about 10.3 billion, far past the 2.1 billion a signed 32-bit int can hold. A
// wrapped product would put the column limits in the wrong places, and the sample at the very end
// would be missed.
TEST (LoopViewPeaks, AMinuteAt192kHzReachesItsLastSample)
{
    // 60 s at 192 kHz: 892 columns of 11.5 M samples overflow 32-bit products.
    const int n = 60 * 192000;
    juce::AudioBuffer<float> audio (1, n);
    audio.clear();
    audio.setSample (0, n - 1, 1.0f);
    audio.setSample (0, 0, 0.5f);

    const auto peaks = LoopView::computePeaks (audio, 0.0, 1.0, 892);
    EXPECT_EQ (peaks.back(), 1.0f);
    EXPECT_EQ (peaks.front(), 0.5f);
    // Of 892 columns only the first and the last hold a sample that is not zero.
    EXPECT_EQ (std::count (peaks.begin(), peaks.end(), 0.0f), 890);

    std::vector<juce::AudioBuffer<float>> layers (1);
    // The layer borrows the samples of audio and copies nothing, so audio has to live as long as
    // the layers are used.
    layers[0].setDataToReferTo (audio.getArrayOfWritePointers(), 1, n);
    const auto overlay = LoopView::computeOverlay (layers, 892);
    ASSERT_EQ (overlay.size(), 1u);
    EXPECT_EQ (overlay[0].back(), 1.0f);
}

TEST (LoopViewPeaks, StackedLayersReachOneAtTheLoudestColumn)
{
    std::vector<juce::AudioBuffer<float>> layers;

    // The levels add up to 1 in column 0, the loudest one, so no scaling is needed and each layer
    // keeps its own level there as its share.
    for (const auto level : { 0.2f, 0.6f, 0.2f })
    {
        juce::AudioBuffer<float> layer (2, 400);
        layer.clear();
        layer.setSample (0, 10, level);
        layer.setSample (1, 10, level);    // column 0
        layer.setSample (0, 390, level / 2); // column 3, half as loud
        layers.push_back (layer);
    }

    const auto overlay = LoopView::computeOverlay (layers, 4);
    ASSERT_EQ (overlay.size(), 3u);
    EXPECT_FLOAT_EQ (overlay[0][0] + overlay[1][0] + overlay[2][0], 1.0f);
    EXPECT_FLOAT_EQ (overlay[1][0], 0.6f);
    // The sample at 390 is in channel 0 only, so averaging the channels halves it once more: 0.05
    // + 0.15 + 0.05 = 0.25.
    EXPECT_FLOAT_EQ (overlay[0][3] + overlay[1][3] + overlay[2][3], 0.25f);

    EXPECT_TRUE (LoopView::computeOverlay ({}, 4).empty());
    // Layers of one sample are treated like no layers: the result is empty, not a set of flat
    // columns.
    EXPECT_TRUE (LoopView::computeOverlay (std::vector<juce::AudioBuffer<float>> (2, juce::AudioBuffer<float> (2, 1)), 4).empty());
}

TEST_F (LoopViewTest, TheOverlayFollowsTheSplitItselfEvenWhileBandsAreOff)
{
    installDrums();
    set ("bandsOn", 1.0f);
    processor.requestArrangement();
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    view.refreshFromProcessor();
    ASSERT_NE (processor.bandsSplitSnapshot(), nullptr);
    EXPECT_EQ ((int) view.getBandsOverlay().size(), layerCount (processor));
    // The same split must not be worked through again on the next tick, so the count has to hold
    // still.
    const auto builds = view.getOverlayBuilds();
    view.refreshFromProcessor();
    EXPECT_EQ (view.getOverlayBuilds(), builds);

    // Bands off, a new split made meanwhile (more layers), bands on again: rebuilt.
    set ("bandsOn", 0.0f);
    // The view must have seen the bands off. The split changes before the next refresh, so the
    // view has to notice a different split and not merely that the switch is back on.
    view.refreshFromProcessor();
    set ("bandsCount", BandsCount::eight);
    set ("bandsOn", 1.0f);
    processor.requestArrangement();
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    view.refreshFromProcessor();
    // One build for the whole detour, and it is for the new split: eight layers, not the earlier
    // number.
    EXPECT_EQ (view.getOverlayBuilds(), builds + 1);
    EXPECT_EQ (view.getBandsOverlay().size(), 8u);
}

TEST_F (LoopViewTest, ALoopSwappedUnderItsBandsShowsOnlyItsOwnWaveUntilItsArrangementIsIn)
{
    // Cuts at the attacks depend on the loop itself. With a fixed number of slices both loops
    // would have the same marks, and a mix-up would go unseen.
    set ("slices", Slices::attacks);
    set ("bandsOn", 1.0f);
    fixture.installDrumLoop (120.0, 8);
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    view.refreshFromProcessor();
    ASSERT_FALSE (view.getBandsOverlay().empty()) << "the first loop's layers show";
    const auto firstMarks = view.sliceMarks();
    ASSERT_FALSE (firstMarks.empty());

    // Another loop while the first plays (made as a second processor loads it): its split,
    // and so its arrangement, take a while.
    test::ProcessorWithLoop elsewhere;
    const auto next = elsewhere.installDrumLoop (100.0, 8);
    juce::Image meanwhile;
    std::vector<double> marksMeanwhile;

    {
        // Holds the processor's job at a known point, so the time between the loop's arrival and
        // its arrangement lasts as long as the checks need.
        test::JobGate gate (processor);
        processor.installLoop (next, true);
        ASSERT_TRUE (gate.reached.wait (20000));
        ASSERT_EQ (processor.getLoop(), next);
        // The state under test: the processor already has the new loop while the arrangement still
        // comes from the first. Marks or layers taken from that arrangement would be drawn over
        // the wrong wave.
        ASSERT_NE (processor.getArrangedLoop()->getCutSource(), next->getSerial()) << "the first one's arrangement plays on";

        view.refreshFromProcessor();
        EXPECT_TRUE (view.loopChipText().contains (" 100 BPM")) << view.loopChipText();
        EXPECT_TRUE (view.getBandsOverlay().empty()) << "not the first loop's layers";
        marksMeanwhile = view.sliceMarks();
        EXPECT_NE (marksMeanwhile, firstMarks) << "not the first loop's cuts";
        meanwhile = snapshot();
        // Has to come before the waiting below, which would otherwise wait for a job that is still
        // held.
        gate.release.signal();
    }

    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));
    view.refreshFromProcessor();
    ASSERT_EQ (processor.getArrangedLoop()->getCutSource(), next->getSerial());
    // The marks shown while waiting were already the final ones, so no cut jumps when the
    // arrangement arrives.
    EXPECT_EQ (view.sliceMarks(), marksMeanwhile) << "the new loop's own cuts all along";
    EXPECT_FALSE (view.getBandsOverlay().empty()) << "its own layers once split";

    // What showed meanwhile is the new loop's wave as it shows without its layers.
    set ("bandsOn", 0.0f);
    view.refreshFromProcessor();
    const auto plain = snapshot();
    ASSERT_EQ (plain.getBounds(), meanwhile.getBounds());
    int differing = 0;

    // Compares pixel by pixel with a small colour tolerance. Equal bounds were asserted first, so
    // both images are read inside their area.
    for (int y = 0; y < plain.getHeight(); ++y)
        for (int x = 0; x < plain.getWidth(); ++x)
            differing += test::nearColour (plain.getPixelAt (x, y), meanwhile.getPixelAt (x, y)) ? 0 : 1;

    EXPECT_EQ (differing, 0);
}

TEST_F (LoopViewTest, ALargeSplitsOverlayIsBuiltAsideTheWaveShowingMeanwhile)
{
    installDrums();
    set ("bandsOn", 1.0f);
    processor.requestArrangement();
    ASSERT_TRUE (processor.waitForJobs (dravo::test::hangGuardMs));

    {
        // Closed while the overlay is being built: the build is called off.
        LoopView closing (processor);
        closing.setSize (892, 292);
        // With a limit of 0 no split is small enough to be built at once, so the drum loop is
        // enough to take the path meant for large ones.
        closing.overlayInlineLimit = 0;
        closing.refreshFromProcessor();
        EXPECT_TRUE (closing.isOverlayPending());
    }

    view.overlayInlineLimit = 0;
    const auto builds = view.getOverlayBuilds();
    view.refreshFromProcessor();
    // The refresh returns before the overlay is there. It must be marked as pending and the old
    // layers must not be shown in its place.
    EXPECT_TRUE (view.isOverlayPending());
    EXPECT_TRUE (view.getBandsOverlay().empty());
    EXPECT_EQ (snapshot().getWidth(), 892) << "paints the wave meanwhile";

    // Ticks of the editor's timer look for it until it is there.
    ASSERT_TRUE (test::waitUntil ([&]
    {
        // The finished overlay is taken over within refreshFromProcessor(), so the wait has to
        // keep calling it; waiting alone would never show the layers.
        view.refreshFromProcessor();
        return ! view.getBandsOverlay().empty();
    }));

    EXPECT_EQ ((int) view.getBandsOverlay().size(), layerCount (processor));
    // Many ticks passed during the wait, yet the build is started once and counted once.
    EXPECT_EQ (view.getOverlayBuilds(), builds + 1);
    EXPECT_FALSE (view.isOverlayPending());
    view.refreshFromProcessor();
    EXPECT_EQ (view.getOverlayBuilds(), builds + 1);
}

//==============================================================================
TEST_F (LoopViewTest, PlayPositionAndTheOrb)
{
    installDrums();
    processor.setScanPosition (2.0);   // of 8 beats
    // -1 stands for no play position. The orb still has a place while nothing sounds: 2 of 8 beats
    // is a quarter of the width.
    EXPECT_EQ (view.playPosition().position, -1.0);
    EXPECT_EQ (view.orbX().playing, false);
    EXPECT_FLOAT_EQ (view.orbX().x, 892.0f * 0.25f);

    processor.setFlags (0.5, 1.0);
    // Read back from the processor instead of assuming 2 / 8, since moving the flags may alter
    // both the scan position and the arranged loop's beats.
    const auto along = juce::jlimit (0.0, 1.0, processor.getScanPosition() / processor.getArrangedLoop()->analysis.beats);
    // At 0 the orb would sit on the start flag, and the formula below would hold without the scan
    // having any part in it.
    EXPECT_GT (along, 0.0);
    EXPECT_FLOAT_EQ (view.orbX().x, (float) (892.0 * (0.5 + 0.5 * along))) << "the scan moves between the flags";

    processor.setFlags (0.0, 1.0);
    playOneBlock();
    ASSERT_TRUE (processor.isSounding());
    const auto play = view.playPosition();
    EXPECT_GE (play.position, 0.0);
    EXPECT_LE (play.position, 1.0);
    // The slice reported while playing must be the one that contains the reported position, or the
    // highlight and the play line would disagree.
    EXPECT_EQ (play.slice, view.sliceAt (play.position));
    EXPECT_TRUE (view.orbX().playing);

    // A POS cut moves the read point on: a slice's start reads u / L into it.
    processor.setSliceListValue (SliceList::chopOff, 0, 0.0);
    processor.setSliceListValue (SliceList::pos, 0, 50.0);
    const auto span = view.spanAt (0);
    const auto read = view.readPointInSlice (0, 0.0, span);
    // The POS value skips part of the slice, so even its very start reads well inside it. At the
    // slice's end the read point meets the span's end again.
    EXPECT_GT (read, span.start + 0.3 * (span.end - span.start));
    EXPECT_NEAR (view.readPointInSlice (0, 1.0, span), span.end, 1.0e-9);
}

// heardPosition() turns a place in the playing time into the place in the wave that sounds then.
// Direction, a slice's own reversal and its chop settings each move that place, so they are tried
// one at a time and then combined.
TEST_F (LoopViewTest, HeardPositionsFollowCutsRepeatsAndReversals)
{
    install (namedLoop ("Heard", 8.0));
    set ("slices", Slices::off);

    EXPECT_NEAR (view.heardPosition (0.3).position, 0.3, 1.0e-9);
    EXPECT_FALSE (view.heardPosition (0.3).cut);
    set ("direction", Direction::reverse);
    EXPECT_NEAR (view.heardPosition (0.3).position, 0.7, 1.0e-9) << "not sliced, Reverse mirrors it";

    set ("slices", Slices::four);
    set ("direction", Direction::forward);
    EXPECT_NEAR (view.heardPosition (0.3).position, 0.3, 1.0e-9);
    set ("direction", Direction::reverse);
    // Among four slices, 0.3 lies 0.05 into slice 1, which spans 0.25 to 0.5. Read backwards that
    // is 0.5 - 0.05 = 0.45.
    EXPECT_NEAR (view.heardPosition (0.3).position, 0.25 + 0.2, 1.0e-9) << "a plain slice under Reverse runs backwards";
    processor.setSliceMark (1, 'r');
    EXPECT_NEAR (view.heardPosition (0.3).position, 0.3, 1.0e-9) << "the two reversals cancel";
    set ("direction", Direction::forward);
    // The slice's own mark under Forward gives the same place as Reverse on a plain slice.
    EXPECT_NEAR (view.heardPosition (0.3).position, 0.45, 1.0e-9);
    processor.setSliceMark (1, '.');

    // POS 50 %: the first half of slice 2 is cut away, the rest starts from its middle.
    processor.setSliceListValue (SliceList::chopOff, 2, 0.0);
    processor.setSliceListValue (SliceList::pos, 2, 50.0);
    // Slice 2 spans 0.5 to 0.75. 0.55 lies in the half that is cut away, 0.7 in the half that
    // sounds.
    EXPECT_TRUE (view.heardPosition (0.55).cut);
    EXPECT_FALSE (view.heardPosition (0.7).cut);
    EXPECT_GT (view.heardPosition (0.7).position, 0.6);

    // LOOP 50 %: the slice's second half repeats its first segment.
    processor.setSliceListValue (SliceList::pos, 2, 0.0);
    processor.setSliceListValue (SliceList::loop, 2, 50.0);
    // Three quarters into slice 2, at 0.6875. Without the repeat the read point would be there
    // too; with it, it must lie before the slice's middle, 0.625.
    const auto second = view.heardPosition (0.5 + 0.25 * 0.75).position;
    EXPECT_LT (second, 0.5 + 0.25 * 0.5) << "read from the first segment";
    EXPECT_FALSE (view.heardPosition (0.99).cut);
}

//==============================================================================
TEST_F (LoopViewTest, EscapeThroughThePeerEmptiesTheSelectionShiftEscapeDoesNot)
{
    SKIP_WITHOUT_DISPLAY();
    installDrums();
    test::DesktopHost host (sheet);
    view.setSelection ({ 2, 3 });
    // The view asks for the keyboard only while it has a selection to clear, so the focus is
    // updated after the selection is set.
    view.updateKeyboardFocus();
    ASSERT_TRUE (view.hasKeyboardFocus (false));

    // A false result means the key was not used. Shift+Escape and letters must pass by without
    // touching the selection.
    EXPECT_FALSE (host.key (juce::KeyPress (juce::KeyPress::escapeKey, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (view.getSelection().size(), 2u);
    EXPECT_FALSE (host.key (juce::KeyPress ('a')));
    EXPECT_TRUE (host.key (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_TRUE (view.getSelection().empty());
    // With nothing left to clear the view gives up the focus and stops asking for it, so later
    // keys are not caught here.
    EXPECT_FALSE (view.getWantsKeyboardFocus());
    EXPECT_FALSE (view.hasKeyboardFocus (false));

    // While the host keeps the keys, a selection takes no focus.
    sheet.getProperties().set (hostTransportKeysProperty(), true);
    view.setSelection ({ 1 });
    view.updateKeyboardFocus();
    EXPECT_FALSE (view.hasKeyboardFocus (false));
    EXPECT_FALSE (view.getWantsKeyboardFocus());
}

TEST_F (LoopViewTest, BadLoopsAndValuesAreDrawnClampedOrNotAtAll)
{
    // Runs the painting, the hit test and both position functions on the current state. Their
    // results are mostly not compared: what matters is that none of them fails on such input.
    const auto paintsAndZones = [this] (const char* what)
    {
        SCOPED_TRACE (what);
        view.refreshFromProcessor();
        const auto image = snapshot();
        EXPECT_EQ (image.getWidth(), 892);

        for (const auto x : { 0.0f, 5.0f, 300.0f, 891.0f })
            for (const auto y : { 5.0f, 66.0f, 150.0f, 248.0f, 283.0f })
                view.zoneAt ({ x, y });

        view.heardPosition (0.5);
        view.orbX();
    };

    install (test::TestLoop().samples (1).tempo (120.0, 4.0).build());
    paintsAndZones ("one sample");
    EXPECT_EQ (view.getWavePeaks(), std::vector<float> (892, 0.0f));

    install (test::TestLoop().seconds (1.0).noise().tempo (120.0, 0.0).build());
    paintsAndZones ("0 beats");
    playOneBlock();
    processor.setPreviewPlaying (false);

    // The condition also holds for NaN beats, which "beats <= 0" would miss. If the arranged loop
    // was given a usable length, there is nothing to check.
    if (processor.getArrangedLoop() != nullptr && ! (processor.getArrangedLoop()->analysis.beats > 0.0))
    {
        EXPECT_EQ (view.playPosition().position, -1.0) << "no position in a loop of no beats";
    }

    auto hits = test::TestLoop().seconds (4.0).noise().tempo (120.0, 8.0).build();
    // Deliberately outside what an analysis should give: one hit before the start and one far past
    // the end.
    hits->analysis.hits = { -5, 10, 96000, 191999, 500000 };
    install (hits);
    set ("slices", Slices::byHand);
    std::vector<double> cuts;

    // 63 cuts give 64 slices, so slice 63 in the selection below is the last that exists.
    for (int i = 1; i < 64; ++i)
        cuts.push_back (i / 64.0);

    processor.setHandCuts (cuts);
    // NaN, infinities, numbers beyond the range and lists shorter than the number of slices, as
    // texts from a saved state could hold them.
    processor.setSliceStutterText ("chopOff=nan,0;loop=nan,inf,50;pos=-nan,200;ramp=1e300,-inf");
    processor.setSliceLevelText ("nan,inf,-inf");
    processor.setSliceMarksText ("xrmq.");
    view.setSelection ({ 0, 1, 63 });
    paintsAndZones ("64 slices with broken values");

    // One hundredth of the loop, far narrower than most of its 64 slices, so many cuts lie outside
    // the view.
    processor.setCrop (0.5, 0.51, false);
    paintsAndZones ("a 0.01 crop");

    // A split whose layer count is not the one asked for is not drawn.
    set ("bandsOn", 1.0f);
    processor.requestArrangement();
    processor.waitForJobs (dravo::test::hangGuardMs);
    view.refreshFromProcessor();
    // No new arrangement is waited for after this change, so the view can meet a split that was
    // made for the earlier number of layers.
    set ("bandsCount", BandsCount::eight);
    paintsAndZones ("bands of the wrong count");
}
} // namespace dravo

namespace dravo
{
TEST (LoopViewInTheEditor, TheBandLayerUnderTheMouseStandsOutAfterTheTick)
{
    SKIP_WITHOUT_DISPLAY();
    test::ProcessorWithLoop fixture;
    DravoEditor editor (fixture.processor);
    editor.setSize (960, 780);
    test::DesktopHost host (editor, { 0, 0 });
    // A loaded machine may take several ticks to deliver the pointer's move.
    const auto highlightBecomes = [&] (int layer)
    {
        // Waits for the expected layer, then returns the actual one. A timeout thus shows up as a
        // failed comparison that names the wrong layer.
        test::pumpMessagesUntil ([&] { return editor.getLoopView().highlightedLayer == layer; });
        return editor.getLoopView().highlightedLayer;
    };

    host.moveTo ({ 600.0f + 80.0f, 570.0f + 72.0f });   // the BANDS panel's second bar
    EXPECT_EQ (highlightBecomes (1), 1);

    host.leave();
    // -1 means that no layer stands out.
    EXPECT_EQ (highlightBecomes (-1), -1);
}
} // namespace dravo

namespace dravo
{
// The card overlaps the loop view, so the pointer can leave its rows in several ways, some of them
// onto another component and one out of the window. Each has to clear the highlight, or a layer
// would stay marked with no pointer on it.
TEST (LoopViewInTheEditor, TheCardsLayerStopsStandingOutWhenThePointerLeavesItsRows)
{
    SKIP_WITHOUT_DISPLAY();
    test::ProcessorWithLoop fixture;
    fixture.processor.setParameterById ("bandsCount", 2.0f);   // 8 layers: the card reaches into the loop view
    DravoEditor editor (fixture.processor);
    editor.setSize (960, 780);
    test::DesktopHost host (editor, { 0, 0 });
    auto& card = test::childOf<BandsView> (editor.getSurface())->getPopover();
    const auto highlightBecomes = [&] (int layer)
    {
        test::pumpMessagesUntil ([&] { return editor.getLoopView().highlightedLayer == layer; });
        return editor.getLoopView().highlightedLayer;
    };

    const juce::Point<float> panelHeader { 650.0f, 580.0f };
    const auto openCard = [&]
    {
        host.wait (1000);
        host.click (panelHeader);
        // An ASSERT inside a lambda returns from the lambda only, so the test goes on after a
        // failure here. The loop below therefore asserts the card's visibility again.
        ASSERT_TRUE (card.isVisible());
    };

    openCard();
    // Read once the card is open. Row index 2 belongs to layer 2, the value expected below.
    const auto rowThree = card.rowArea (2).getCentre();
    // Makes sure the setup is the one meant: without the overlap, going straight from a row onto
    // the loop view would not be tested.
    ASSERT_TRUE (editor.getLoopView().getBounds().toFloat().contains (card.getCard().getTopLeft()))
        << "the card's top lies over the loop view";

    const struct
    {
        const char* name;
        std::function<void()> leave;
    } cases[] {
        { "straight onto the loop view", [&] { host.moveTo ({ 600.0f, 200.0f }); } },
        { "onto the card's title", [&] { host.moveTo ({ 600.0f, card.getCard().getY() + 24.0f }); } },
        { "onto the panel under the card", [&] { host.moveTo ({ 650.0f, 650.0f }); } },
        { "out of the window", [&] { host.leave(); } },
        { "the card closed by a press outside it and opened again", [&]
          {
              host.wait (1000);
              host.click ({ 100.0f, 450.0f });
              ASSERT_FALSE (card.isVisible());
              // The card is open again by the end of this step, and the highlight from before it
              // was closed must not come back with it.
              openCard();
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (card.isVisible());
        host.moveTo (rowThree);
        // Each case first lights layer 2, so the -1 afterwards is a real change and not left over
        // from the case before.
        EXPECT_EQ (highlightBecomes (2), 2);

        c.leave();
        EXPECT_EQ (highlightBecomes (-1), -1);

        // A way of leaving may close the card as well; the next case needs it open.
        if (! card.isVisible())
            openCard();
    }
}
} // namespace dravo
