// The loop view's mouse gestures: presses, drags, clicks and double-clicks by zone.
#include "ui/loopview/LoopView.h"

#include "base/ParameterChoices.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace dravo
{
namespace
{
// Compared with the straight-line distance after rounding: a release 3.4 px away rounds to 3 and
// is a click, one 3.6 px away rounds to 4 and ends a drag.
constexpr int clickDistance = 4;           // a release at least this far (rounded) ends a drag
constexpr double pillSweep = 1.2;          // ranges per pill width
constexpr double pillSweepFine = 0.25;     // the same with Shift
// A fraction of the wave's width, like the flags themselves: with the end flag at 0.5, the start
// flag can be dragged no further than 0.48.
constexpr double minFlagGap = 0.02;
constexpr float cutKeepOff = 3.0f;         // px a dragged cut keeps from its neighbours
constexpr float scrambleSliderFromRight = 75.0f;
// Keeps the orb just short of the loop's end: in a loop of 16 beats the furthest scan position is
// 15.9984.
constexpr double lastScanFraction = 0.9999;

// Used for the order cells, where Shift and Command both toggle a slice. The wave tells the two
// apart in clickSlice.
bool isAddingToSelection (juce::ModifierKeys mods)
{
    return mods.isShiftDown() || mods.isCommandDown();
}
} // namespace

//==============================================================================
bool LoopView::isOnScrambleSlider (float x) const
{
    return x >= (float) getWidth() - scrambleSliderFromRight;
}

// Maps x over the track to 0..1. A drag past either end of the track holds the amount at 0 or 1.
void LoopView::setScrambleAt (float x)
{
    const auto track = scrambleTrack();
    processor.setScramble ((float) juce::jlimit (0.0, 1.0, (double) (x - track.getX()) / (double) track.getWidth()));
}

void LoopView::mouseDown (const juce::MouseEvent& e)
{
    // mouseUp measures the travel from this point to tell a click from a drag, and the slice menu
    // opens at it. The pill and order cell drags count from it too.
    pressedAt = e.position;
    menuPress = e.mods.isPopupMenu();

    // The menu opens on the release: a card shown during the press would see that same press
    // as one outside it and close at once.
    if (menuPress)
        press = {};
    else
        pressZone (e);
}

// Finds the zone and stores what its drag starts from. A pill drag works from the stored value and
// the whole distance since the press, so rounding doesn't add up from event to event.
void LoopView::pressZone (const juce::MouseEvent& e)
{
    press = zoneAt (e.position);

    switch (press.zone)
    {
        case zoneToolPill:
            // With several slices selected, the set's first one gives the start value for all of
            // them.
            if (! selection.empty())
                dragStartValue = toolValue (press.index, *selection.begin());
            break;

        case zoneStartFlag:
        case zoneEndFlag:
            // Both flags are loaded although one moves: the other limits it, and setFlags takes
            // the pair.
            std::tie (dragFlagStart, dragFlagEnd) = processor.getFlags();
            break;

        case zoneCut:
        {
            // Cut numbers start at 1, so cut k is marks[k - 1]. dragX starts at the cut's own
            // place rather than the pointer's, so the cut doesn't jump when it is grabbed a little
            // to one side.
            const auto marks = sliceMarks();
            dragX = press.index >= 1 && press.index <= (int) marks.size() ? positionToX (marks[(size_t) press.index - 1])
                                                                          : e.position.x;
            break;
        }

        case zoneOrderCell:
            // For an order cell dragX is an offset from the press, while for a cut it is a
            // position in the view.
            dragX = 0.0f;
            break;

        case zoneScramble:
            // A press on the caption would set the amount to 0 and rewrite a hand-made order.
            if (! isOnScrambleSlider (e.position.x))
            {
                press = {};
                break;
            }

            setScrambleAt (e.position.x);
            break;

        case zoneOrb:
            dragStartValue = processor.getScanPosition();
            break;

        default:
            break;
    }
}

//==============================================================================
void LoopView::mouseDrag (const juce::MouseEvent& e)
{
    const auto x = e.position.x;
    const auto shift = e.mods.isShiftDown();

    // The zone of the press decides, not the one now under the pointer, so a drag goes on after
    // leaving its zone. Shift means fine steps on a pill and no snapping on a flag or a cut.
    switch (press.zone)
    {
        case zoneToolPill:  dragPill (x, shift); break;
        case zoneStartFlag:
        case zoneEndFlag:   dragFlag (x, shift); break;
        case zoneCut:       dragCut (x, shift); break;
        case zoneOrderCell: dragX = x - pressedAt.x; break;
        case zoneScramble:  setScrambleAt (x); break;
        case zoneOrb:       dragOrb (x); break;
        default:            return;
    }

    repaint();
}

void LoopView::dragPill (float x, bool fine)
{
    if (selection.empty())
        return;

    const auto range = toolRange (press.index);
    // At least 1 px, as the width is divided by below.
    const auto width = juce::jmax (toolArea (press.index).getWidth(), 1.0f);
    // For a range of -12 to 12 and a pill 100 px wide, 50 px to the right adds 24 * 0.5 * 1.2 =
    // 14.4, or 3 with Shift. The whole distance is scaled anew on each event, so pressing Shift in
    // mid-drag makes the value jump.
    const auto delta = (range.maximum - range.minimum) * (double) (x - pressedAt.x) / (double) width
                     * (fine ? pillSweepFine : pillSweep);

    // Each selected slice gets the same value; differences they had before the drag are lost.
    for (const auto slice : selection)
        setToolValue (press.index, slice, dragStartValue + delta);
}

void LoopView::dragFlag (float x, bool free)
{
    auto v = juce::jlimit (0.0, 1.0, (double) x / (double) juce::jmax (getWidth(), 1));

    if (! free)
    {
        const auto loop = processor.getLoop();
        const auto [cropStart, cropEnd] = processor.getCrop();
        // The number of sixteenths in the cropped part. With 16 beats and a crop from 0.25 to 0.75
        // it is 0.5 * 16 * 4 = 32, and v = 0.40 then snaps to 13 / 32 = 0.40625. Without a loop it
        // is 0 and nothing snaps.
        const auto sixteenths = loop != nullptr ? (cropEnd - cropStart) * loop->analysis.beats * 4.0 : 0.0;

        // With less than one step the rounding could throw v far outside 0..1: at 0.6 steps, v = 1
        // would become 1 / 0.6 = 1.67.
        if (sixteenths >= 1.0 && std::isfinite (sixteenths))
            v = std::round (v * sixteenths) / sixteenths;
    }

    // The limits come after the snapping, so the gap between the flags wins over the grid. They
    // also bring back a v that rounding took past 1.
    if (press.zone == zoneStartFlag)
        dragFlagStart = juce::jmax (0.0, juce::jmin (v, dragFlagEnd - minFlagGap));
    else
        dragFlagEnd = juce::jmin (1.0, juce::jmax (v, dragFlagStart + minFlagGap));

    processor.setFlags (dragFlagStart, dragFlagEnd);
}

// Moves only dragX. The processor hears of the cut when endDrag runs on the release, unlike flags,
// pills and the orb, which change it during the drag.
void LoopView::dragCut (float x, bool free)
{
    const auto marks = sliceMarks();
    const auto k = press.index;

    if (k < 1 || k > (int) marks.size())
        return;

    const auto w = (float) getWidth();
    // The neighbours are the cuts on either side, or the wave's edges for the first and last cut.
    const auto lo = (k < 2 ? 0.0f : (float) marks[(size_t) k - 2]) * w;
    const auto hi = (k < (int) marks.size() ? (float) marks[(size_t) k] : 1.0f) * w;

    if (! free)
        x = positionToX (snapToHit (xToPosition (x)));

    // Limited after the snap, so a hit beyond a neighbour can't carry the cut across it. With
    // neighbours at 100 and 104 px the upper limit, 101, would fall below the lower one, 103; jmax
    // makes both 103.
    dragX = juce::jlimit (lo + cutKeepOff, juce::jmax (hi - cutKeepOff, lo + cutKeepOff), x);
}

void LoopView::dragOrb (float x)
{
    const auto arranged = processor.getArrangedLoop();

    if (arranged == nullptr)
        return;

    const auto beats = arranged->analysis.beats;
    const auto [flagStart, flagEnd] = processor.getFlags();
    // The scan position is in beats, counted from the start flag: with 16 beats and flags at 0.25
    // and 0.75, a pointer at 0.5 gives 16 * 0.25 / 0.5 = 8. The tiny floor prevents a division by
    // zero.
    const auto scan = beats * (xToPosition (x) - flagStart) / juce::jmax (flagEnd - flagStart, 1.0e-9);

    if (std::isfinite (scan) && beats > 0.0)
        processor.setScanPosition (juce::jlimit (0.0, lastScanFraction * beats, scan));
}

//==============================================================================
void LoopView::mouseUp (const juce::MouseEvent& e)
{
    // The press is copied and cleared first, so no drag is left open whichever way this method
    // returns.
    const auto ended = press;
    press = {};

    // Reads the flag and resets it in one step, so the next release isn't taken for a menu press.
    if (std::exchange (menuPress, false))
    {
        if (hasLoop() && waveArea().contains (pressedAt))
            showSliceMenu (pressedAt);

        return;
    }

    // Zones that change the processor during the drag keep even a shorter move. A cut or an order
    // cell moved less than this stays where it was, since only endDrag applies it.
    if (juce::roundToInt (pressedAt.getDistanceFrom (e.position)) >= clickDistance)
    {
        endDrag (ended, e.position.x);
        repaint();
        return;
    }

    click (ended, e.mods);
    updateKeyboardFocus();
    repaint();
}

void LoopView::endDrag (Hit ended, float x)
{
    // Only cuts and order cells are applied here. The loop and the width are checked again because
    // either may have changed since the press.
    if (ended.zone == zoneCut && getWidth() >= 1 && hasLoop())
    {
        // The processor keeps the cut 20 ms from its neighbours and switches to "By hand".
        processor.moveCut (ended.index, juce::jlimit (0.0, 1.0, (double) dragX / (double) getWidth()));
    }
    else if (ended.zone == zoneOrderCell)
    {
        auto order = playOrder();
        const auto n = (int) order.size();

        // The order is read afresh at the release and may be shorter than at the press.
        if (ended.index < 0 || ended.index >= n)
            return;

        const auto cellWidth = ((float) getWidth() - 152.0f) / (float) juce::jmax (n, 1);
        // Whole cells travelled, to the nearest: with cells 100 px wide, 160 px to the right is 2
        // cells, so entry 1 goes to place 3. Past the end of the row it takes the last place.
        const auto steps = juce::roundToInt ((x - pressedAt.x) / cellWidth);
        const auto target = juce::jlimit (0, n - 1, ended.index + steps);

        // An entry dropped on its own place must not write the order again.
        if (target == ended.index)
            return;

        juce::StringArray numbers;

        for (const auto slice : movedOrder (std::move (order), ended.index, target))
            numbers.add (juce::String (slice));

        processor.setSliceOrder (numbers.joinIntoString (","));
    }
}

std::vector<int> movedOrder (std::vector<int> order, int from, int to)
{
    // Here "to" is the entry's place in the finished order: moving 0 to 2 in {0, 1, 2, 3} first
    // leaves {1, 2, 3}, then gives {1, 2, 0, 3}. Places out of range return the order unchanged.
    const auto n = (int) order.size();

    if (from < 0 || from >= n || to < 0 || to >= n || from == to)
        return order;

    const auto entry = order[(size_t) from];
    order.erase (order.begin() + from);
    order.insert (order.begin() + to, entry);
    return order;
}

//==============================================================================
void LoopView::click (Hit clicked, juce::ModifierKeys mods)
{
    switch (clicked.zone)
    {
        case zonePlay:
            // The host's play button does not start the sound; this does (and wakes the starter).
            processor.setPreviewPlaying (! processor.isPreviewPlaying());
            break;

        case zoneLoop:
            showLoopMenu();
            break;

        case zoneFit:
            // With a known host tempo there is no song tempo to choose, so the click just switches
            // Fit; otherwise the menu offers tempos as well.
            if (processor.isHostTempoKnown())
                processor.setParameterById (ParamId::fit, processor.getLiveParameters().isOn (ParamId::fit) ? 0.0f : 1.0f);
            else
                showFitMenu();
            break;

        case zoneKey:
            openKeyCard();
            break;

        case zoneCrop:
            if (processor.areFlagsActive())
                processor.cropToFlags();
            else
                processor.resetCrop();

            // The selection holds slice numbers, which may stand for other parts of the loop after
            // a new crop.
            selection.clear();
            break;

        case zoneSlices:
            showSlicesMenu();
            break;

        case zoneDirection:
            showDirectionMenu();
            break;

        case zonePadlock:
        {
            processor.setLocked (ParamId::direction, ! processor.isLocked (ParamId::direction));
            break;
        }

        case zoneToolButton:
            clickToolButton (clicked.index);
            break;

        case zoneOrderCell:
        {
            const auto order = playOrder();

            if (clicked.index < 0 || clicked.index >= (int) order.size())
                break;

            // The cell's index is a place in the order, and what gets selected is the slice played
            // there: in the order 2, 0, 1 the first cell selects slice 2.
            const auto q = order[(size_t) clicked.index];

            if (isAddingToSelection (mods))
            {
                // erase returns 0 when the slice wasn't selected, so this pair toggles it.
                if (selection.erase (q) == 0)
                    selection.insert (q);
            }
            else
            {
                // A plain click selects this slice alone, or clears the selection if it was
                // already the only one.
                selection = selection == SelectionSet { q } ? SelectionSet {} : SelectionSet { q };
            }

            anchor = q;
            break;
        }

        case zoneWave:
            if (! hasLoop())
                openLoadDialog();
            else if (clicked.index >= 0)
                clickSlice (clicked.index, mods);
            break;

        default:
            break;
    }
}

void LoopView::clickSlice (int q, juce::ModifierKeys mods)
{
    // Shift selects the run between the anchor and q: anchor 5 and q 2 give 2 to 5. The anchor
    // stays, so another Shift-click stretches from the same slice. If the anchor is no longer
    // selected, Shift alone acts as a plain click.
    if (mods.isShiftDown() && selection.count (anchor) > 0)
    {
        selection.clear();

        for (int s = juce::jmin (q, anchor); s <= juce::jmax (q, anchor); ++s)
            selection.insert (s);
    }
    else if (! mods.isCommandDown())
    {
        if (selection == SelectionSet { q })
        {
            selection.clear();
        }
        else
        {
            selection = { q };
            anchor = q;
        }
    }
    else
    {
        if (selection.erase (q) == 0)
            selection.insert (q);

        anchor = q;
    }
}

void LoopView::clickToolButton (int tool)
{
    switch (tool)
    {
        case toolClose:
            selection.clear();
            break;

        case toolChop:
        {
            // Reading the first slice of an empty set would be undefined.
            if (selection.empty())
                break;

            // The first slice decides: all go the other way from it.
            const auto wasOn = processor.getSliceListValue (SliceList::chopOff, *selection.begin()) < 50.0;

            // Values under 50 count as on, so 100 switches off and 0 on: if the first slice has 30
            // and the others 100, all get 100.
            for (const auto slice : selection)
                processor.setSliceListValue (SliceList::chopOff, slice, wasOn ? 100.0 : 0.0);
            break;
        }

        case toolRev:
            toggleSliceFlag (selection, 'r');
            break;

        case toolMute:
            toggleSliceFlag (selection, 'm');
            break;

        default:
            break;
    }
}

// Flips one mark, 'r' for reversed or 'm' for muted, on all the given slices. The first slice
// decides the new state, so a mixed selection ends up alike.
void LoopView::toggleSliceFlag (const SelectionSet& slices, juce::juce_wchar mark)
{
    if (slices.empty())
        return;

    jassert (mark == 'r' || mark == 'm');
    const auto marks = processor.getSliceMarksText();
    const auto reversing = mark == 'r';
    const auto lowest = markAt (marks, *slices.begin());
    const auto on = reversing ? ! isReversedMark (lowest) : ! isMutedMark (lowest);

    for (const auto slice : slices)
    {
        const auto own = markAt (marks, slice);
        // A mark carries both states, so the other one is read from the slice and written back:
        // reversing a muted slice keeps it muted.
        processor.setSliceMark (slice, reversing ? markFor (on, isMutedMark (own)) : markFor (isReversedMark (own), on));
    }
}

//==============================================================================
void LoopView::mouseDoubleClick (const juce::MouseEvent& e)
{
    // The zone is looked up again because mouseUp has already cleared the press.
    const auto hit = zoneAt (e.position);

    switch (hit.zone)
    {
        case zoneToolPill:
            for (const auto slice : selection)
            {
                switch (hit.index)
                {
                    case toolLevel: processor.setSliceLevel (slice, 0.0f); break;
                    case toolPitch: processor.setSlicePitch (slice, 0); break;
                    case toolLoop:  processor.setSliceListValue (SliceList::loop, slice, 0.0); break;
                    case toolPos:   processor.setSliceListValue (SliceList::pos, slice, 0.0); break;
                    default:        processor.setSliceListValue (SliceList::ramp, slice, 0.0); break;
                }
            }
            break;

        case zoneStartFlag:
        case zoneEndFlag:
            processor.setFlags (0.0, 1.0);
            break;

        case zoneOrderCell:
            processor.setScramble (0.0f);
            break;

        case zoneOrb:
            processor.setScanPosition (0.0);
            break;

        case zoneWave:
            if (hit.index >= 0)
            {
                // The two clicks of the double-click have already toggled the selection, so it is
                // set outright before the slice is reversed.
                selection = { hit.index };
                toggleSliceFlag (selection, 'r');
            }
            break;

        default:
            break;
    }

    updateKeyboardFocus();
    repaint();
}

//==============================================================================
void LoopView::openKeyCard()
{
    auto& parent = cardParent();
    // The chip's area is in this view's coordinates and the card opens in the parent, so it is
    // converted.
    keyCard.open (parent, parent.getLocalArea (this, headerChipArea (3)));
    repaint();
}
} // namespace dravo
