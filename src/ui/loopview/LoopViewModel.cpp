// The loop view's model: its regions, the zone under a point, slices, tools, chip texts and
// the play state, all read from the processor when asked.
#include "ui/loopview/LoopView.h"

#include "base/MusicalKey.h"
#include "base/NumberLists.h"
#include "base/ParameterChoices.h"
#include "core/SliceLookup.h"
#include "loop/StutterPlan.h"
#include "ui/frame/ThemeDrawing.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
// Built from code points, so these signs don't depend on how the source file is encoded.
const juce::String arrow = juce::String::charToString ((juce::juce_wchar) 0x2192);
const juce::String middleDot = juce::String::charToString ((juce::juce_wchar) 0x00b7);
const juce::String ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);

constexpr float chipSpacing = 0.08f;
constexpr float chipY = 1.0f, chipHeight = 28.0f;
constexpr float toolStripFromBottom = 56.0f, toolHeight = 24.0f, toolGap = 5.0f;
constexpr float toolsLeft = 115.0f, selectionBoxWidth = 104.0f;
// The strip gap is the scramble area's 142 plus 10, which leaves 10 pixels between the order cells
// and the scramble area.
constexpr float scrambleWidth = 142.0f, orderStripGap = 152.0f, orderHeight = 18.0f;
constexpr float orbY = 66.0f, orbEdge = 10.0f;

juce::Font midiChipFont()
{
    return theme::font (8.5f, theme::extraBold);
}

/** A value read from a saved state or a preset may be anything: not a number reads as the
    zero point, the rest is held to the range. */
double clampToRange (double value, LoopView::ToolRange range)
{
    // Infinities take the zero point too, not the nearest end of the range.
    return std::isfinite (value) ? juce::jlimit (range.minimum, range.maximum, value) : range.zero;
}

// Any tool other than loop and pos maps to the ramp list, so callers must have dealt with level,
// pitch and the plain buttons first.
SliceList listOfTool (int tool)
{
    return tool == LoopView::toolLoop ? SliceList::loop : (tool == LoopView::toolPos ? SliceList::pos : SliceList::ramp);
}
} // namespace

//==============================================================================
const std::array<LoopView::Tool, LoopView::numTools>& LoopView::tools()
{
    // The order of the entries is the tool index used by toolArea and zoneAt, and the order on
    // screen from left to right. Pills carry width 0 because toolArea works theirs out from the
    // view's width. Changing a fixed width or adding an entry also changes the 325 that toolArea
    // subtracts.
    static const std::array<Tool, numTools> table { {
        { "REV", false, 44.0f },
        { "MUTE", false, 48.0f },
        { "CHOP", false, 48.0f },
        { "LEVEL", true, 0.0f },
        { "PITCH", true, 0.0f },
        { "LOOP", true, 0.0f },
        { "POS", true, 0.0f },
        { "RAMP", true, 0.0f },
        { "close", false, 24.0f },
    } };
    return table;
}

bool LoopView::hasLoop() const
{
    return processor.getLoop() != nullptr;
}

//==============================================================================
juce::Rectangle<float> LoopView::waveArea() const
{
    // Starts 36 below the top, under the chips, and ends 26 above the bottom, which leaves an 8
    // pixel gap over the 18 pixel order strip. The tool strip lies inside this area, so zoneAt has
    // to test the tools before the wave.
    return { 0.0f, 36.0f, (float) getWidth(), (float) getHeight() - 62.0f };
}

juce::Rectangle<int> LoopView::chipRowArea() const
{
    // Capped at the view's own height, so a very low view doesn't get a row reaching past its
    // bottom.
    return getLocalBounds().withHeight (juce::jmin (getHeight(), (int) waveArea().getY()));
}

// Widths follow the current chip texts, so a longer loop name or tempo moves the chips after it. A
// width of 0 means the chip is absent: headerChipArea then leaves out its gap as well, and its
// empty rectangle can't be hit in zoneAt.
float LoopView::headerChipWidth (int chip) const
{
    const auto textWidth = [] (const juce::String& text) { return theme::spacedTextWidth (chipFont(), text, chipSpacing); };

    switch (chip)
    {
        case 0:
            return 92.0f;
        case 1:
            return hasLoop() ? textWidth (loopChipText()) + 38.0f : 0.0f;
        case 2:
            return hasLoop() ? textWidth (fitChipText()) + 24.0f : 0.0f;
        default:
        {
            const auto midi = midiChipText();
            // The key chip holds two texts. The MIDI part is measured in its own smaller font and
            // tighter spacing, and adds 18 pixels only when there is something to show.
            return textWidth (keyChipText()) + 24.0f
                 + (midi.isEmpty() ? 0.0f : theme::spacedTextWidth (midiChipFont(), midi, 0.04f) + 18.0f);
        }
    }
}

// Adds up the chips to the left, with 6 pixels after each one that is present. Without a loop,
// chips 1 and 2 have no width, so the key chip starts at 92 + 6 = 98.
juce::Rectangle<float> LoopView::headerChipArea (int chip) const
{
    jassert (chip >= 0 && chip < 4);
    float x = 0.0f;

    for (int before = 0; before < chip; ++before)
        if (const auto w = headerChipWidth (before); w > 0.0f)
            x += w + 6.0f;

    return { x, chipY, headerChipWidth (chip), chipHeight };
}

// Laid out from the right edge inwards: direction is 0, slices is 1 and crop is 2. Each chip's
// place depends on the text widths of those to its right. An empty rectangle means the chip isn't
// there.
juce::Rectangle<float> LoopView::rightChipArea (int chip) const
{
    jassert (chip >= 0 && chip < 3);

    if (! hasLoop())
        return {};

    const auto textWidth = [] (const juce::String& text) { return theme::spacedTextWidth (chipFont(), text, chipSpacing); };
    // The 20 pixels on the right are kept for the padlock: its hit area begins 17 from the edge,
    // so it doesn't overlap the direction chip.
    const auto base = (float) getWidth() - 20.0f;
    const auto directionWidth = textWidth (directionChipText()) + 34.0f;
    const juce::Rectangle<float> direction (base - directionWidth, chipY, directionWidth, chipHeight);

    if (chip == 0)
        return direction;

    const auto slicesWidth = textWidth (slicesChipText()) + 34.0f;
    const juce::Rectangle<float> slices (direction.getX() - slicesWidth, chipY, slicesWidth, chipHeight);

    if (chip == 1)
        return slices;

    // The crop chip exists only while there are flags to crop to or a crop to undo, matching the
    // two texts of cropChipText.
    if (! processor.areFlagsActive() && ! processor.isCropActive())
        return {};

    const auto cropWidth = textWidth (cropChipText()) + 24.0f;
    return { slices.getX() - 6.0f - cropWidth, chipY, cropWidth, chipHeight };
}

juce::Rectangle<float> LoopView::toolArea (int tool) const
{
    jassert (tool >= 0 && tool < numTools);
    // 325 is everything in the row that isn't a pill: 115 on the left, 44 + 48 + 48 + 24 for the
    // fixed buttons, eight gaps of 5 and 6 on the right. The five pills share the rest, so at a
    // width of 825 each gets 100 and the last button ends 6 before the edge.
    const auto pillWidth = ((float) getWidth() - 325.0f) / 5.0f;
    auto x = toolsLeft;

    for (int t = 0; t < tool; ++t)
        x += (tools()[(size_t) t].isPill ? pillWidth : tools()[(size_t) t].width) + toolGap;

    const auto& entry = tools()[(size_t) tool];
    return { x, (float) getHeight() - toolStripFromBottom, entry.isPill ? pillWidth : entry.width, toolHeight };
}

juce::Rectangle<float> LoopView::toolStripArea() const
{
    return { 6.0f, (float) getHeight() - toolStripFromBottom, (float) getWidth() - 12.0f, toolHeight };
}

juce::Rectangle<float> LoopView::selectionBoxArea() const
{
    // Spans x from 6 to 110, which ends 5 pixels before the first tool at 115.
    return toolStripArea().withWidth (selectionBoxWidth);
}

juce::Rectangle<float> LoopView::orderStripArea() const
{
    return { 0.0f, (float) getHeight() - orderHeight, (float) getWidth() - orderStripGap, orderHeight };
}

juce::Rectangle<float> LoopView::orderCellArea (int cell, int cells) const
{
    // At least one cell is assumed so that the division holds with an empty order. With a width of
    // 952 and 8 cells each step is 100, so cell 3 starts at 300 and is 98 wide; the 2 pixels left
    // over separate it from the next.
    const auto cw = ((float) getWidth() - orderStripGap) / (float) juce::jmax (cells, 1);
    return { (float) cell * cw, (float) getHeight() - orderHeight, cw - 2.0f, orderHeight };
}

juce::Rectangle<float> LoopView::scrambleArea() const
{
    return { (float) getWidth() - scrambleWidth, (float) getHeight() - orderHeight, scrambleWidth, orderHeight };
}

juce::Rectangle<float> LoopView::scrambleTrack() const
{
    // Sits 7 pixels above the bottom, which centres the 4 pixel track in the 18 pixel row.
    return { (float) getWidth() - 68.0f, (float) getHeight() - 11.0f, 61.0f, 4.0f };
}

juce::Rectangle<float> LoopView::padlockArea() const
{
    return { (float) getWidth() - 14.0f, 7.0f, 14.0f, 16.0f };
}

juce::Rectangle<float> LoopView::padlockHitArea() const
{
    return padlockArea().expanded (3.0f);
}

juce::Point<float> LoopView::orbPoint (float x) const
{
    // Keeps the orb's centre at least 10 pixels from both sides. The inner jmax keeps the upper
    // limit from falling below the lower one in a view narrower than 20 pixels.
    return { juce::jlimit (orbEdge, juce::jmax (orbEdge, (float) getWidth() - orbEdge), x), orbY };
}

double LoopView::xToPosition (float x) const
{
    // The result is held to 0 to 1, so a drag outside the view gives its nearest end, and a view
    // without width doesn't divide by zero.
    return juce::jlimit (0.0, 1.0, (double) x / (double) juce::jmax (getWidth(), 1));
}

float LoopView::positionToX (double position) const
{
    return (float) (position * getWidth());
}

//==============================================================================
LoopView::Hit LoopView::zoneAt (juce::Point<float> p) const
{
    if (headerChipArea (0).contains (p))
        return { zonePlay, -1 };

    if (headerChipArea (3).contains (p))
        return { zoneKey, -1 };

    // Without a loop everything outside the play and key chips counts as wave, including the
    // places where the strips would be.
    if (! hasLoop())
        return { zoneWave, -1 };

    const std::pair<juce::Rectangle<float>, Zone> chips[] {
        { headerChipArea (1), zoneLoop },    { headerChipArea (2), zoneFit },      { rightChipArea (0), zoneDirection },
        { padlockHitArea(), zonePadlock },   { rightChipArea (1), zoneSlices },    { rightChipArea (2), zoneCrop },
    };

    for (const auto& [area, zone] : chips)
        if (area.contains (p))
            return { zone, -1 };

    const auto count = sliceCount();

    // The tools take part only while slices are selected; otherwise these points fall through to
    // the wave beneath.
    if (! selection.empty() && count > 0)
    {
        for (int t = 0; t < numTools; ++t)
            if (toolArea (t).contains (p))
                return { tools()[(size_t) t].isPill ? zoneToolPill : zoneToolButton, t };

        // The gaps between tools and the selection box are swallowed here, so a near miss doesn't
        // act on the wave under the strip.
        if (toolStripArea().contains (p))
            return { zoneNone, -1 };
    }

    const auto w = (float) getWidth();

    if (waveArea().contains (p))
    {
        // The orb is tested at its drawn place, after orbPoint has kept it off the edges, not at
        // its raw x.
        if (orbPoint (orbX().x).getDistanceFrom (p) < 11.0f)
            return { zoneOrb, -1 };

        const auto [flagStart, flagEnd] = processor.getFlags();

        // Flags reach 7 pixels to each side and cuts only 4. Being tested first, a flag that lies
        // on a cut is the one that gets hit, and the start flag wins over an end flag close to it.
        if (std::abs (p.x - (float) flagStart * w) < 7.0f)
            return { zoneStartFlag, -1 };

        if (std::abs (p.x - (float) flagEnd * w) < 7.0f)
            return { zoneEndFlag, -1 };

        const auto marks = sliceMarks();

        for (size_t i = 0; i < marks.size(); ++i)
            if (std::abs (p.x - (float) marks[i] * w) < 4.0f)
                return { zoneCut, (int) i + 1 };

        return { zoneWave, count > 0 ? sliceAt (xToPosition (p.x)) : -1 };
    }

    if (scrambleArea().contains (p))
        return { zoneScramble, -1 };

    const auto cells = (int) playOrder().size();

    for (int i = 0; i < cells; ++i)
        if (orderCellArea (i, cells).contains (p))
            return { zoneOrderCell, i };

    return { zoneNone, -1 };
}

//==============================================================================
std::vector<double> LoopView::sliceMarks() const
{
    return processor.getLiveParameters().index (ParamId::slices) != 0 ? processor.getSliceStarts() : std::vector<double> {};
}

int LoopView::sliceCount() const
{
    const auto marks = sliceMarks();
    // The marks are the cuts between slices, without 0 and 1: three marks make four slices. No
    // marks count as 0 slices, not as one.
    return marks.empty() ? 0 : (int) marks.size() + 1;
}

int LoopView::sliceAt (double position) const
{
    const auto marks = sliceMarks();
    // Counts the marks at or before the position, which needs them in ascending order. With marks
    // 0.25 and 0.5, the position 0.25 gives slice 1 and 0.6 gives slice 2, so a point exactly on a
    // cut belongs to the slice starting there.
    return (int) (std::upper_bound (marks.begin(), marks.end(), position) - marks.begin());
}

// With marks 0.25, 0.5 and 0.75, slice 1 spans 0.25 to 0.5 and slice 3 spans 0.75 to 1. Slice 5 is
// held to the last mark and gives 0.75 to 1 as well.
LoopView::Span LoopView::sliceSpan (const std::vector<double>& marks, int slice)
{
    const auto count = (int) marks.size();

    if (count == 0)
        return {};

    // Negative slices read as the first, slices past the end end at 1.
    return { slice <= 0 ? 0.0 : marks[(size_t) (juce::jmin (slice, count) - 1)],
             slice >= 0 && slice < count ? marks[(size_t) slice] : 1.0 };
}

// Without marks the span between the flags stands in for the slice, whichever slice is asked for.
LoopView::Span LoopView::spanAt (int slice) const
{
    const auto marks = sliceMarks();

    if (! marks.empty())
        return sliceSpan (marks, slice);

    const auto [flagStart, flagEnd] = processor.getFlags();
    return { flagStart, flagEnd };
}

juce::juce_wchar LoopView::markAt (const juce::String& marks, int slice)
{
    // The text of marks may be shorter than the number of slices; a slice it doesn't reach counts
    // as unmarked.
    return slice >= 0 && slice < marks.length() ? marks[slice] : '.';
}

juce::juce_wchar LoopView::markFor (bool reversed, bool muted)
{
    // One character carries both states: r is reversed, m is muted, x is both and a dot is
    // neither. isReversedMark and isMutedMark undo this, so a new letter has to be added in all
    // three.
    return reversed ? (muted ? 'x' : 'r') : (muted ? 'm' : '.');
}

bool LoopView::isReversedMark (juce::juce_wchar mark)
{
    return mark == 'r' || mark == 'x';
}

bool LoopView::isMutedMark (juce::juce_wchar mark)
{
    return mark == 'm' || mark == 'x';
}

juce::String LoopView::sliceLabel (int slice) const
{
    return sliceLabelFor (slice, processor.getLiveParameters().choice<MidiMode> (ParamId::midiMode) == MidiMode::slices, sliceCount());
}

juce::String LoopView::sliceLabelFor (int slice, bool byKey, int slices)
{
    if (! byKey)
        return juce::String (slice + 1);

    // Up to twelve slices fit in one octave, so the note name alone is unambiguous; beyond that
    // the octave number is needed.
    if (slices <= 12)
        return noteName (slice);

    // Slice 0 is played by C3 (MIDI note 60).
    const auto note = juce::jmax (0, slice) + 60;
    // Integer division finds the octave: slice 0 is note 60, and 60 / 12 - 2 = 3. Slice 13 is note
    // 73, which gives 4.
    return juce::String (noteName (note)) + juce::String (note / 12 - 2);
}

juce::Colour LoopView::sliceColour (int slice) const
{
    return theme::sliceColour (slice, processor.getLiveParameters().choice<MidiMode> (ParamId::midiMode) == MidiMode::slices);
}

//==============================================================================
LoopView::ToolRange LoopView::toolRange (int tool)
{
    switch (tool)
    {
        case toolLevel: return { -24.0, 6.0, 0.0 };
        case toolPitch: return { -12.0, 12.0, 0.0 };
        case toolRamp:  return { -1.0, 1.0, 0.0 };
        // Loop and pos run from 0 to 1. The stutter tools are handled as fractions here, while the
        // processor's lists hold them as percent.
        default:        return { 0.0, 1.0, 0.0 };
    }
}

// Values come back in the tool's own unit: dB, semitones or a fraction. The clamp means callers
// can rely on toolRange even if the stored value lies outside it.
double LoopView::toolValue (int tool, int slice) const
{
    const auto range = toolRange (tool);

    switch (tool)
    {
        case toolLevel: return clampToRange (processor.getSliceLevel (slice), range);
        case toolPitch: return clampToRange (processor.getSlicePitch (slice), range);
        default: break;
    }

    const auto stutter = processor.getSliceStutter (slice);
    return clampToRange (tool == toolLoop ? stutter.loop : (tool == toolPos ? stutter.pos : stutter.ramp), range);
}

void LoopView::setToolValue (int tool, int slice, double value)
{
    const auto range = toolRange (tool);
    // Clamped before anything is stored, so a value that isn't finite writes the tool's zero
    // point.
    const auto v = clampToRange (value, range);

    switch (tool)
    {
        case toolLevel:
            processor.setSliceLevel (slice, (float) v);
            return;
        case toolPitch:
            // Pitch is stored in whole semitones, so a drag value such as 2.6 becomes 3.
            processor.setSlicePitch (slice, (int) std::round (v));
            return;
        default:
            break;
    }

    // Moving a stutter pill switches the slice's chop on.
    if (processor.getSliceListValue (SliceList::chopOff, slice) >= 50.0)
        processor.setSliceListValue (SliceList::chopOff, slice, 0.0);

    // The lists hold percent, so a pill at 0.25 is stored as 25.
    processor.setSliceListValue (listOfTool (tool), slice, v * 100.0);
}

bool LoopView::isToolActive (int tool, int slice) const
{
    // Loop and pos only do something above 0, while ramp works in both directions and is active at
    // any value but 0. Level and pitch always count as active.
    switch (tool)
    {
        case toolLoop:
        case toolPos:
            return processor.getSliceListValue (listOfTool (tool), slice) / 100.0 > 0.0;
        case toolRamp:
            return processor.getSliceListValue (SliceList::ramp, slice) != 0.0;
        default:
            return true;
    }
}

juce::String LoopView::toolValueText (int tool, double value)
{
    if (! std::isfinite (value))
        value = 0.0;

    switch (tool)
    {
        case toolLevel: return signedText (juce::roundToInt (value)) + " dB";
        case toolPitch: return signedText (juce::roundToInt (value)) + " st";
        default: break;
    }

    // The limit is applied before rounding so that a huge value can't leave the range of an int.
    const auto n = juce::roundToInt (juce::jlimit (-1.0e6, 1.0e6, value * 100.0));

    // A loop or ramp of 0 means no effect and reads as off, but a pos of 0 is an ordinary place
    // and reads as 0%.
    if (n == 0 && tool != toolPos)
        return "off";

    return (tool == toolRamp ? signedText (n) : juce::String (n)) + "%";
}

//==============================================================================
juce::String LoopView::signedText (int value)
{
    if (value == 0)
        return "0";

    if (value > 0)
        return "+" + juce::String (value);

    // Uses the true minus sign instead of a hyphen. Widening to 64 bits first matters for the
    // lowest int, whose positive counterpart doesn't fit in an int.
    return juce::String::charToString ((juce::juce_wchar) 0x2212) + juce::String (-(juce::int64) value);
}

juce::Font LoopView::chipFont()
{
    return theme::font (9.5f, theme::extraBold);
}

// Counts four beats to a bar and picks the plainest exact form: 8 beats give 2 bars, 6 beats
// aren't whole bars and stay 6 beats, and 5.5 beats become 1.375 bars, shown with one decimal.
// Differences up to 0.01 count as whole, which absorbs rounding in the crop.
juce::String lengthInBarsText (double beats)
{
    if (! std::isfinite (beats))
        beats = 0.0;

    const auto bars = beats / 4.0;
    const auto wholeBars = std::round (bars);

    if (std::abs (bars - wholeBars) <= 0.01)
        return fixedText (wholeBars, 0) + (wholeBars == 1.0 ? " bar" : " bars");

    const auto wholeBeats = std::round (beats);

    if (std::abs (beats - wholeBeats) <= 0.01)
        return fixedText (wholeBeats, 0) + " beats";

    return fixedText (bars, 1) + " bars";
}

juce::String LoopView::loopChipText() const
{
    const auto loop = processor.getLoop();

    if (loop == nullptr)
        return {};

    auto name = loop->name.toUpperCase();

    // Names of up to 14 characters stay whole. Longer ones keep at most 13 plus the ellipsis, so
    // the name never takes more than 14.
    if (name.length() >= 15)
        name = name.substring (0, 13).trimEnd() + ellipsis;

    const auto [cropStart, cropEnd] = processor.getCrop();
    const auto& analysis = loop->analysis;
    const auto dot = " " + middleDot + " ";
    // The length is that of the cropped part: a crop from 0 to 0.5 of a 16 beat loop gives 8
    // beats, so 2 BARS. The tempo is the loop's own.
    auto text = name + dot + lengthInBarsText ((cropEnd - cropStart) * analysis.beats).toUpperCase() + dot
              + tempoText (analysis.bpm) + " BPM";

    // A key root outside 0 to 11 means that none is set. The heard key is then used if it is
    // valid, with a question mark to show it is only a guess; with neither, the text ends at the
    // tempo.
    if (analysis.keyRoot >= 0 && analysis.keyRoot < 12)
        text << dot << noteName (analysis.keyRoot) << (analysis.minor ? " MINOR" : " MAJOR");
    else if (analysis.heardKeyRoot >= 0 && analysis.heardKeyRoot < 12)
        text << dot << noteName (analysis.heardKeyRoot) << (analysis.heardMinor ? " MINOR?" : " MAJOR?");

    return text;
}

juce::String LoopView::fitChipText() const
{
    // With fit on, the chip shows the song's tempo that the loop is fitted to; with it off, the
    // loop's own tempo, or the song's if there is no loop.
    const auto songBpm = processor.getSongBpm();

    if (processor.getLiveParameters().isOn (ParamId::fit))
        return "FIT " + arrow + " " + tempoText (songBpm) + " BPM";

    const auto loop = processor.getLoop();
    return "FIT OFF  " + middleDot + "  " + tempoText (loop != nullptr ? loop->analysis.bpm : songBpm) + " BPM";
}

juce::String LoopView::keyChipText() const
{
    const auto key = processor.isKeyFromMidi() ? describeKey (processor.getKeyMask(), -1, -1)
                                               : processor.currentScaleName();
    return "KEY " + arrow + " " + key.name.toUpperCase();
}

juce::String LoopView::midiChipText() const
{
    // Chord mode comes before the loop test, so this text appears even without a loop.
    if (processor.getLiveParameters().choice<MidiMode> (ParamId::midiMode) == MidiMode::chord)
        return "CHORD";

    if (! hasLoop())
        return {};

    const auto shift = processor.getLiveParameters().value (ParamId::shift);
    // Rounded to the tenth before testing for zero, so a shift of 0.04 counts as none and the text
    // disappears. With auto shift on, it stays even at zero.
    const auto tenths = std::isfinite (shift) ? std::lrint ((double) shift * 10.0) : 0L;

    if (tenths == 0 && ! processor.getLiveParameters().isOn (ParamId::autoShift))
        return {};

    return KeyCard::shiftText (shift).toUpperCase();
}

juce::String LoopView::directionChipText() const
{
    const auto direction = processor.getLiveParameters().choice<Direction> (ParamId::direction);
    const auto orbit = processor.getLiveParameters().index (ParamId::orbit);

    // An orbit replaces the direction in the text, except at stop, where the chip says so whatever
    // the orbit.
    if (orbit > 0 && direction != Direction::stop)
        return "ORBIT " + juce::String (orbitTexts[(size_t) orbit]).toUpperCase();

    return juce::String (directionTexts[(size_t) direction]).toUpperCase();
}

juce::String LoopView::slicesChipText() const
{
    const auto slices = processor.getLiveParameters().choice<Slices> (ParamId::slices);

    if (slices == Slices::off)
        return "SLICES";

    // Slices at hits or by hand have no fixed number, so they are counted from the current marks.
    // The remaining choices carry their own count.
    if (slices == Slices::attacks)
        return juce::String (sliceCount()) + " AT HITS";

    if (slices == Slices::byHand)
        return juce::String (sliceCount()) + " BY HAND";

    return juce::String (sliceCountFor (slices)) + " SLICES";
}

juce::String LoopView::cropChipText() const
{
    return processor.areFlagsActive() ? "CROP" : "UNCROP";
}

//==============================================================================
LoopView::PlayPosition LoopView::playPosition() const
{
    const auto arranged = processor.getArrangedLoop();
    const auto beatsIn = processor.getPlayPosition();

    if (arranged == nullptr || ! processor.isSounding())
        return {};

    const auto length = (double) arranged->getNumSamples();
    const auto s = heardSampleAt (length, arranged->analysis.beats, beatsIn);

    if (s < 0.0)
        return {};

    const auto [flagStart, flagEnd] = processor.getFlags();
    const auto& table = arranged->slices;

    // An arrangement without slices is read as one stretch between the flags. Slice 0 is passed on
    // only for its stutter setting; the result reports -1 as no slice.
    if (table.starts.empty())
        return { readPointInSlice (0, s / length, { flagStart, flagEnd }), -1 };

    const auto j = (size_t) arrangedSliceAt (table.starts, s);
    // j counts in the order played, while the source entry says which part of the wave is heard
    // there. A missing entry falls back to slice 0.
    const auto slice = j < table.sources.size() ? (int) table.sources[j] : 0;
    auto span = sliceSpan (table.startFractions, slice);
    // Only the part of a slice between the flags counts, so the span is narrowed before the
    // progress is spread over it.
    span.start = juce::jmax (span.start, flagStart);
    span.end = juce::jmin (span.end, flagEnd);

    const auto from = (double) table.starts[j];
    const auto to = j + 1 < table.starts.size() ? (double) table.starts[j + 1] : length;
    // With starts at 0 and 1000 and a length of 3000, sample 2000 lies in the second slice at
    // (2000 - 1000) / (3000 - 1000) = 0.5. A slice without length reads as its beginning.
    const auto elapsed = to > from ? (s - from) / (to - from) : 0.0;
    return { readPointInSlice (slice, elapsed, span), slice };
}

double LoopView::readPointInSlice (int slice, double elapsed, Span span) const
{
    const auto source = processor.getLoop();
    const auto arranged = processor.getArrangedLoop();
    // Spans are fractions of the cropped wave, so the crop's share of the source samples is needed
    // to get the slice's length in samples. The crop comes from the view's peaks members, not from
    // the processor.
    const auto cropped = (peaksCropEnd - peaksCropStart) * (source != nullptr ? (double) source->getNumSamples() : 0.0);
    const auto length = std::round ((span.end - span.start) * cropped);
    auto readPoint = elapsed;

    // Below one sample there is nothing to divide by, and above the int range the cast would fail.
    // In both cases the plain progress is used, without the stutter offset.
    if (length >= 1.0 && length < (double) std::numeric_limits<int>::max())
    {
        const auto rate = arranged != nullptr ? arranged->rate : (source != nullptr ? source->rate : 48000.0);
        const auto u = (double) stutterPosOffset ((int) length, processor.getSliceStutter (slice), rate);
        // The stutter's pos moves the start of reading forward by u samples, and the progress
        // covers what is left. With a length of 1000, u = 200 and half elapsed, this is (200 +
        // 400) / 1000 = 0.6; in a span from 0.25 to 0.5 that lands on 0.4.
        readPoint = (u + elapsed * (length - u)) / length;
    }

    return span.start + (span.end - span.start) * juce::jlimit (0.0, 1.0, readPoint);
}

LoopView::Orb LoopView::orbX() const
{
    const auto play = playPosition();

    // A negative position means nothing is playing; the orb then rests at the scan position.
    if (play.position >= 0.0)
        return { positionToX (play.position), true };

    const auto arranged = processor.getArrangedLoop();
    const auto beats = arranged != nullptr ? arranged->analysis.beats : 1.0;
    const auto [flagStart, flagEnd] = processor.getFlags();
    // The scan position is in beats, so dividing by the loop's beats gives the share of the way
    // from the start flag to the end flag. The tiny minimum prevents a division by zero, and a
    // result that isn't a number puts the orb on the start flag.
    const auto along = juce::jlimit (0.0, 1.0, processor.getScanPosition() / juce::jmax (beats, 1.0e-9));
    return { positionToX (flagStart + (flagEnd - flagStart) * (std::isfinite (along) ? along : 0.0)), false };
}

std::vector<int> LoopView::playOrder() const
{
    return playOrderFrom (processor.getSliceOrderText(), sliceCount());
}

// Accepts the text only if it names each slice exactly once: 2,0,1 is taken as it stands for three
// slices, while 0,0,1 or a wrong number of entries gives the natural order. One bad entry discards
// the whole text, so callers always get a complete order.
std::vector<int> LoopView::playOrderFrom (const juce::String& text, int slices)
{
    std::vector<int> identity ((size_t) juce::jmax (0, slices));

    for (int i = 0; i < slices; ++i)
        identity[(size_t) i] = i;

    const auto tokens = juce::StringArray::fromTokens (text, ",", {});

    if (tokens.size() != slices)
        return identity;

    std::vector<int> order;
    std::vector<bool> seen ((size_t) slices, false);

    for (const auto& token : tokens)
    {
        const auto trimmed = token.trim();

        // Digits only rules out negative numbers, which would index before the seen list, and six
        // digits at most keeps the conversion within an int.
        if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 6)
            return identity;

        const auto slice = trimmed.getIntValue();

        if (slice >= slices || seen[(size_t) slice])
            return identity;

        seen[(size_t) slice] = true;
        order.push_back (slice);
    }

    return order;
}

// Returns the nearest detected hit less than 6 pixels away, or the position unchanged. As the
// distance is measured on screen, a wider view snaps over a smaller part of the loop.
double LoopView::snapToHit (double position) const
{
    const auto loop = processor.getLoop();
    const auto w = (double) getWidth();

    if (loop == nullptr || w < 1.0 || loop->getNumSamples() <= 0)
        return position;

    const auto [cropStart, cropEnd] = processor.getCrop();

    // Written as a negated test so that a crop that isn't a number is turned away along with an
    // empty one.
    if (! (cropEnd > cropStart))
        return position;

    const auto n = (double) loop->getNumSamples();
    auto best = position;
    auto bestDistance = 6.0;

    for (const auto hit : loop->analysis.hits)
    {
        // Hits are samples of the whole loop, positions are fractions of the crop. With 48000
        // samples and a crop from 0.25 to 0.75, a hit at 24000 becomes (0.5 - 0.25) / 0.5 = 0.5.
        const auto q = ((double) hit / n - cropStart) / (cropEnd - cropStart);

        // Hits on or outside the crop's edges are skipped, so snapping can't place a point on 0 or
        // 1.
        if (q <= 0.0 || q >= 1.0)
            continue;

        if (const auto distance = std::abs (q * w - position * w); distance < bestDistance)
        {
            bestDistance = distance;
            best = q;
        }
    }

    return best;
}
} // namespace dravo
