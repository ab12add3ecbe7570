/*
 * Draws a pop-up card for choosing a musical key and turns clicks on it into processor settings.
 * open places the card and layOut splits it into rows; itemArea derives the place of each
 * clickable item from those rows, and both hit testing and painting go through it, so what is
 * drawn and what reacts agree. Item numbers link itemAt, itemClicked, the tooltips and the hover
 * drawing. The key is kept by the processor: a click writes there and painting reads it back.
 * refresh repaints when a signature of processor values changes, setHeardLevels when a note's
 * level moves far enough.
 */
#include "ui/panels/KeyCard.h"

#include "ui/frame/HintTable.h"
#include "ui/frame/ThemeDrawing.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
// The row width is the card less an inset on both sides: 440 - 2 * 14 = 412. Change the three
// together.
constexpr float cardSize = 440.0f, rowInset = 14.0f, rowWidth = 412.0f;
constexpr float heardWidth = 136.0f, arrowWidth = 26.0f;
constexpr float levelStep = 0.01f;      // smaller moves of a heard level are not worth a repaint
constexpr float glowThreshold = 0.02f;
constexpr float keyboardRepaintReach = 20.0f;   // the keys' glow

// Item numbers, with -1 for no item. Roots take 10..21, scales 30..38, chords 39..47 and notes
// 60..71. The ranges must not overlap and must keep this order, because tooltipAt tells them apart
// by lower bounds alone.
constexpr int closeItem = 0, autoShiftItem = 1, playSlicesItem = 2, setKeyItem = 3;
constexpr int firstRootItem = 10, firstScaleItem = 30, firstChordItem = 39, firstNoteItem = 60;
// scalesInGrid must equal firstChordItem - firstScaleItem, as itemArea uses it to restart the
// count in the second grid. scaleTable() needs at least numScales entries, since painting and
// clicks index it without a check.
constexpr int scalesInGrid = 9, numScales = 18;

// Semitones above C, the bit numbers of the 12-bit note masks. Together the two lists hold each of
// 0..11 once.
constexpr std::array<int, 7> whiteNotes { 0, 2, 4, 5, 7, 9, 11 };
constexpr std::array<int, 5> blackNotes { 1, 3, 6, 8, 10 };

const juce::Colour blackKeyIn { 0xff8e6bff };
const juce::Colour blackKeyOut { 0xff2a2536 };
// The first byte is the alpha, so the two hover colours are faint veils laid over what is already
// painted.
const juce::Colour pillHover { 0x0a221e33 };
const juce::Colour whiteKeyHover { 0x0f221e33 };
const juce::Colour shiftLabelOn { 0xd9ffffff };

bool isBlack (int note) noexcept
{
    return std::find (blackNotes.begin(), blackNotes.end(), note) != blackNotes.end();
}

/** Where a white key sits (0..6), or the white key left of a black one. */
int whitePlace (int note) noexcept
{
    switch (note)
    {
        case 0: case 1:  return 0;
        case 2: case 3:  return 1;
        case 4:          return 2;
        case 5: case 6:  return 3;
        case 7: case 8:  return 4;
        case 9: case 10: return 5;
        default:         return 6;
    }
}

/** A level as the keyboard draws it: NaN as 0, the rest within 0..1. */
float drawnLevel (float level) noexcept
{
    // A comparison with NaN is false, so NaN gives 0, as does minus infinity; plus infinity gives
    // 1.
    return std::isfinite (level) ? juce::jlimit (0.0f, 1.0f, level) : (level > 0.0f ? 1.0f : 0.0f);
}

// Moves each note of a 12-bit mask up by steps semitones, wrapping at the octave; bits 12 to 15
// are dropped. Notes 0, 4 and 7 (0x091) moved by 5 become 5, 9 and 0 (0x221). steps must not be
// negative, or the shift count could be.
std::uint16_t rotated (std::uint16_t mask, int steps) noexcept
{
    std::uint16_t out = 0;

    for (int i = 0; i < 12; ++i)
        if ((mask & (1u << i)) != 0)
            out = (std::uint16_t) (out | (1u << ((i + steps) % 12)));

    return out;
}

/** A key's shape: square at the top, rounded at the bottom. */
juce::Path keyShape (juce::Rectangle<float> a)
{
    const auto x = a.getX(), y = a.getY(), w = a.getWidth(), h = a.getHeight();
    // The corner radius is 6 px but at most half of each side, so a very small key still gives a
    // valid outline.
    const auto rx = juce::jmin (w / 2.0f, 6.0f), ry = juce::jmin (h / 2.0f, 6.0f);
    juce::Path p;
    p.startNewSubPath (x, y);
    p.lineTo (x + w, y);
    p.lineTo (x + w, y + h - ry);
    // Control points at 0.45 of the radius from the corner make the cubic come very close to a
    // quarter circle.
    p.cubicTo (x + w, y + h - 0.45f * ry, x + w - 0.45f * rx, y + h, x + w - rx, y + h);
    p.lineTo (x + rx, y + h);
    p.cubicTo (x + 0.45f * rx, y + h, x, y + h - 0.45f * ry, x, y + h - ry);
    p.closeSubPath();
    return p;
}

// The true minus sign, U+2212, not the ASCII hyphen.
juce::String minusSign()
{
    return juce::String::charToString ((juce::juce_wchar) 0x2212);
}
} // namespace

KeyCard::KeyCard (DravoProcessor& p) : processor (p)
{
    getProperties().set (hintProperty, "key");
}

//==============================================================================
void KeyCard::open (juce::Component& parent, juce::Rectangle<float> anchorArea)
{
    attachTo (parent, anchorArea);
    // The card hangs 6 px below the anchor, starting 20 px to its left. It must be set before
    // layOut, which takes the row positions from it.
    setCard ({ anchorArea.getX() - 20.0f, anchorArea.getBottom() + 6.0f, cardSize, cardSize });
    layOut();
    // A signature made by makeSignature is never empty, so clearing it here makes the next refresh
    // while visible repaint, whatever the card showed when last open.
    signature = {};
    show (true);
}

// Sets the rows at fixed offsets from the card's top. The gaps above the root, scale, chord and
// keyboard rows hold the captions, which start 16 px above their row. The grids are 66 px high for
// three lines of 20 px with two gaps of 3 px. The last row ends at 426, leaving 14 px below it.
void KeyCard::layOut()
{
    const auto f = card.getX() + rowInset, cy = card.getY();
    const auto row = [f, cy] (float y, float h) { return juce::Rectangle<float> (f, cy + y, rowWidth, h); };

    layout.title = row (12.0f, 16.0f);
    layout.key = row (38.0f, 40.0f);
    layout.root = row (106.0f, 22.0f);
    layout.scales = row (156.0f, 66.0f);
    layout.chords = row (250.0f, 66.0f);
    layout.keyboard = row (344.0f, 46.0f);
    layout.midi = row (402.0f, 24.0f);
}

// Joins processor values the card shows into one string for refresh to compare. A newly drawn
// value must be added here, or its change alone won't repaint the card. The heard levels are left
// out because setHeardLevels does its own, smaller repaint. The spaces keep neighbours apart, so 1
// and 12 differ from 11 and 2.
juce::String KeyCard::makeSignature() const
{
    juce::String s;
    const auto add = [&s] (const juce::String& value) { s << value << " "; };

    add (juce::String ((int) processor.getKeyMask()));
    add (juce::String ((int) processor.getNoteParameterMask()));
    add (juce::String (processor.getKeyRoot()));
    add (juce::String (processor.getKeyScale()));
    add (processor.isKeyFromMidi() ? "1" : "0");
    add (juce::String (processor.getParameterValue (ParamId::autoShift)));
    add (juce::String (processor.getParameterValue (ParamId::shift)));
    add (juce::String (processor.getLoopGeneration()));
    add (juce::String (processor.getParameterValue (ParamId::midiMode)));
    // Only whether loads are pending is drawn, so a change from 3 to 2 causes no repaint.
    add (processor.getPendingLoads() > 0 ? "1" : "0");
    return s;
}

// Does nothing while hidden; open clears the signature, so changes missed meanwhile are picked up
// afterwards.
void KeyCard::refresh()
{
    if (! isVisible())
        return;

    auto now = makeSignature();

    if (now != signature)
    {
        signature = std::move (now);
        repaintCard();
    }
}

// Takes one level per note, indexed like the mask bits. While hidden the levels are stored without
// a repaint, so that the card opens with current ones. While visible only the keyboard strip is
// repainted, and only if some level moved enough.
void KeyCard::setHeardLevels (const std::array<float, 12>& levels)
{
    if (! isVisible())
    {
        for (size_t i = 0; i < levels.size(); ++i)
            heardLevels[i] = drawnLevel (levels[i]);

        return;
    }

    bool changed = false;

    for (size_t i = 0; i < levels.size(); ++i)
    {
        const auto level = drawnLevel (levels[i]);

        // The comparison is with the last stored level, not the last one received, so slow drift
        // still gets through: from 0.500, a 0.506 is ignored but a following 0.512 is taken. A
        // note that falls silent may keep up to 0.01, which lies below glowThreshold and so draws
        // no glow.
        if (std::abs (level - heardLevels[i]) > levelStep)
        {
            heardLevels[i] = level;
            changed = true;
        }
    }

    // drawKey gives its glow a size of at most 14 + 4 = 18, within the 20 px added here; a larger
    // glow needs a larger reach, or stale edges stay on screen.
    if (changed)
        repaint (layout.keyboard.expanded (keyboardRepaintReach).getSmallestIntegerContainer());
}

// The key that the user's notes spell, with the stored root and scale as hints to describeKey. If
// the notes name nothing, the scale is -1 and the root is the stored one, or lastRoot when that is
// outside 0..11. Callers can thus use the root without testing it for -1.
KeyCard::Key KeyCard::currentKey() const
{
    const auto named = describeKey (processor.getNoteParameterMask(), processor.getKeyRoot(), processor.getKeyScale());

    if (named.root >= 0)
        return { named.root, named.scale };

    const auto stored = processor.getKeyRoot();
    return { juce::isPositiveAndBelow (stored, 12) ? stored : lastRoot, -1 };
}

// Formats a shift by way of whole tenths, so sign and digits come from the same rounded number: 2
// gives "+2 st", 1.25 gives "+1.2 st", and -0.04 gives "0 st" without a sign. Values that are not
// finite also read "0 st".
juce::String KeyCard::shiftText (float semitones)
{
    // Tenths, rounded to the nearest (ties to even).
    const auto tenths = std::isfinite (semitones) ? (long) std::lrint ((double) semitones * 10.0) : 0L;
    // The digits come from the magnitude because integer division drops the sign: -3 tenths would
    // otherwise give 0 and -3 instead of 0 and 3.
    const auto size = std::abs (tenths);

    juce::String text (tenths >= 1 ? "+" : (tenths < 0 ? minusSign() : juce::String()));
    text << (int) (size / 10);

    if (size % 10 != 0)
        text << "." << (int) (size % 10);

    return text + " st";
}

//==============================================================================
juce::Rectangle<float> KeyCard::itemArea (int item) const
{
    // The single source of item geometry, in the same coordinates as the card. An unknown number
    // gives an empty rectangle, which contains no point and so is never hit.
    const auto& l = layout;

    if (item == closeItem)
        return { l.title.getRight() - 20.0f, l.title.getY() - 3.0f, 22.0f, 22.0f };

    if (item == autoShiftItem)
        return { l.key.getRight() - 106.0f, l.key.getY(), 106.0f, l.key.getHeight() };

    // The two MIDI pills sit 3 px inside the frame that paintMidiKeys draws around them, hence 6
    // px off the height.
    const auto midiHeight = juce::jmax (l.midi.getHeight() - 6.0f, 0.0f);

    if (item == playSlicesItem)
        return { l.midi.getX() + 81.0f, l.midi.getY() + 3.0f, 104.0f, midiHeight };

    if (item == setKeyItem)
        return { l.midi.getX() + 185.0f, l.midi.getY() + 3.0f, 152.0f, midiHeight };

    if (item >= firstRootItem && item < firstRootItem + 12)
    {
        // Twelve pills share the row with eleven gaps of 3 px: (412 - 33) / 12 is about 31.6 px
        // each.
        const auto c = (l.root.getWidth() - 33.0f) / 12.0f;
        return { l.root.getX() + (float) (item - firstRootItem) * (c + 3.0f), l.root.getY(), c, l.root.getHeight() };
    }

    if (item >= firstScaleItem && item < firstScaleItem + numScales)
    {
        // k counts within one 3 by 3 grid, row by row. Item 43 is entry 13, so k is 4: the middle
        // column of the middle line in the chord grid. Two gaps of 4 px leave (412 - 8) / 3, about
        // 134.7 px, for each pill.
        const auto k = (item - firstScaleItem) % scalesInGrid;
        const auto& grid = item < firstChordItem ? l.scales : l.chords;
        const auto c = (grid.getWidth() - 8.0f) / 3.0f;
        return { grid.getX() + (float) (k % 3) * (c + 4.0f), grid.getY() + (float) (k / 3) * 23.0f, c, 20.0f };
    }

    if (item >= firstNoteItem && item < firstNoteItem + 12)
    {
        const auto note = item - firstNoteItem;
        const auto& kb = l.keyboard;
        const auto a = kb.getWidth() / 7.0f;
        const auto place = (float) whitePlace (note);

        // Centres the black key on the 2 px gap between two white keys. The gap after place 3 ends
        // at 4 * a, so its middle is 4 * a - 1, and starting 0.3 * a before that makes the 0.6 * a
        // width symmetrical.
        if (isBlack (note))
            return { kb.getX() + (place + 1.0f) * a - 0.3f * a - 1.0f, kb.getY(), 0.6f * a, 0.6f * kb.getHeight() };

        return { kb.getX() + place * a, kb.getY(), a - 2.0f, kb.getHeight() };
    }

    return {};
}

// Black keys are tested first because they lie over the white ones; in the other order their
// clicks would go to the white key beneath. The remaining items don't overlap, so their order is
// free. Gaps between items give -1.
int KeyCard::itemAt (juce::Point<float> position)
{
    const auto hit = [this, position] (int item) { return itemArea (item).contains (position); };

    for (const auto note : blackNotes)
        if (hit (firstNoteItem + note))
            return firstNoteItem + note;

    for (const auto item : { closeItem, autoShiftItem, playSlicesItem, setKeyItem })
        if (hit (item))
            return item;

    for (const auto note : whiteNotes)
        if (hit (firstNoteItem + note))
            return firstNoteItem + note;

    for (int item = firstScaleItem; item < firstScaleItem + numScales; ++item)
        if (hit (item))
            return item;

    for (int item = firstRootItem; item < firstRootItem + 12; ++item)
        if (hit (item))
            return item;

    return -1;
}

// Carries out a click by writing to the processor, then repaints the card. Edits start from
// getNoteParameterMask, the user's own notes, not from getKeyMask, which can show a held chord. A
// number that matches no item only causes the repaint.
void KeyCard::itemClicked (int item)
{
    if (item == closeItem)
    {
        // Returns at once, as a card being dismissed needs no repaint.
        dismiss();
        return;
    }

    if (item == autoShiftItem)
    {
        // Switched on it transposes at once; switched off it leaves the shift where it is.
        processor.setAutoShift (! autoShiftOn());
    }
    else if (item == playSlicesItem || item == setKeyItem)
    {
        const auto mode = item == playSlicesItem ? MidiMode::slices : MidiMode::chord;
        processor.setParameterById (ParamId::midiMode, choiceValue (mode));
    }
    else if (item >= firstRootItem && item < firstRootItem + 12)
    {
        // The notes move with the root and keep their shape.
        const auto root = item - firstRootItem;
        // Must be read before setKeyMask, since currentKey derives the old root from the very
        // notes about to change.
        const auto before = currentKey();
        // The added 12 keeps the result in 0..11, as rotated requires: from root 9 to root 2, -7 %
        // 12 is -7 in C++, which becomes 5 semitones up.
        const auto steps = ((root - before.root) % 12 + 12) % 12;
        processor.setKeyMask (rotated (processor.getNoteParameterMask(), steps));
        processor.setPreferredKey (root, before.scale);
        // Keeps the choice for currentKey to fall back on when the notes name no key and no valid
        // root is stored.
        lastRoot = root;
    }
    else if (item >= firstScaleItem && item < firstScaleItem + numScales)
    {
        const auto scale = item - firstScaleItem;
        // Read before the mask is replaced, so the new scale is built on the root shown until now.
        // Unlike a root click, this discards the user's own selection of notes.
        const auto before = currentKey();
        processor.setKeyMask (scaleMask (before.root, scaleTable()[(size_t) scale]));
        processor.setPreferredKey (before.root, scale);
    }
    else if (item >= firstNoteItem && item < firstNoteItem + 12)
    {
        // Flips a single bit: with 0, 4 and 7 set (0x091), a click on note 4 leaves 0x081 and a
        // second click restores it. The last note can be removed too, leaving an empty mask.
        processor.setKeyMask ((std::uint16_t) (processor.getNoteParameterMask() ^ (1u << (item - firstNoteItem))));
    }

    repaintCard();
}

//==============================================================================
juce::Rectangle<float> KeyCard::heardBox() const
{
    return layout.key.withWidth (heardWidth);
}

juce::Rectangle<float> KeyCard::yourKeyBox() const
{
    // The second box starts at 136 + 26 = 162 and ends at 298 in the row, 8 px before the Auto
    // Shift pill at 412 - 106 = 306.
    return layout.key.withX (layout.key.getX() + heardWidth + arrowWidth).withWidth (heardWidth);
}

int KeyCard::midiMode() const
{
    // The parameter is a float that holds a choice index; rounding avoids truncating a value just
    // below a whole number to the choice before it.
    return juce::roundToInt (processor.getParameterValue (ParamId::midiMode));
}

bool KeyCard::autoShiftOn() const
{
    return processor.getParameterValue (ParamId::autoShift) > 0.5f;
}

juce::String KeyCard::getTooltip()
{
    return tooltipAt (getMouseXYRelative().toFloat());
}

juce::String KeyCard::tooltipAt (juce::Point<float> position)
{
    if (! card.contains (position))
        return {};

    // The two boxes are not items, so itemAt can't report them and they are tested separately.
    if (heardBox().contains (position))
    {
        const auto loop = processor.getLoop();

        // A heard root without a key root means that a key was guessed but not accepted, the case
        // heardText shows with a question mark.
        if (loop != nullptr && loop->analysis.keyRoot < 0 && loop->analysis.heardKeyRoot >= 0)
            return "HEARD: no clear key, so Auto Shift leaves the loop alone.";

        return "HEARD: the loop's own key, found when it loads.";
    }

    if (yourKeyBox().contains (position))
        return "YOUR KEY: Tune pulls the loop into it.";

    const auto item = itemAt (position);

    if (item == autoShiftItem)
        return "AUTO SHIFT: moves the loop the smallest step into your key.";

    if (item == playSlicesItem)
        return "PLAY SLICES: each MIDI key plays a slice. C is the first.";

    if (item == setKeyItem)
        return "SET THE KEY: the chord you hold becomes the key.";

    // From here the tests must run from the highest range down: note item 65 would also pass the
    // scale and root tests. The close item and -1 pass none and get no tooltip.
    if (item >= firstNoteItem)
        return "Click a note to add it to your key or take it out.";

    if (item >= firstScaleItem)
        return "A scale or chord on the root above.";

    if (item >= firstRootItem)
        return "The key's root.";

    return {};
}

// Builds the text of the HEARD box; loop may be null. The caption and the value are chosen
// separately, so during a load the caption reads LISTENING while the value still describes the
// loop passed in.
KeyCard::HeardText KeyCard::heardText (const Loop* loop) const
{
    HeardText text;
    const auto* analysis = loop != nullptr ? &loop->analysis : nullptr;

    if (processor.getPendingLoads() > 0)
        text.caption = "LISTENING";
    else if (analysis != nullptr && analysis->keyFromName)
        text.caption = "FROM ITS NAME";
    else
        text.caption = "HEARD";

    // An accepted key wins over a guess, and a guess over none. Only an accepted key carries a
    // tuning.
    if (analysis != nullptr && analysis->keyRoot >= 0)
    {
        // Rounding NaN or infinity to an int has no usable result, so these count as 0 cents. A
        // tuning of 12.4 reads "+12 c", and 0 has no sign.
        const auto cents = std::isfinite (analysis->tuningCents) ? juce::roundToInt (analysis->tuningCents) : 0;
        text.value = juce::String (noteName (analysis->keyRoot)) + (analysis->minor ? " Minor" : " Major");
        text.tuning = juce::String::charToString ((juce::juce_wchar) 0xb7) + " " + (cents > 0 ? "+" : "")
                    + juce::String (cents) + " c";
        text.kind = HeardText::inUse;
    }
    else if (analysis != nullptr && analysis->heardKeyRoot >= 0)
    {
        text.value = juce::String (noteName (analysis->heardKeyRoot)) + (analysis->heardMinor ? " Minor?" : " Major?");
        text.kind = HeardText::unclear;
    }
    else
    {
        text.value = loop != nullptr ? "no key" : "no loop yet";
    }

    return text;
}

std::pair<juce::String, juce::String> KeyCard::yourKeyText() const
{
    // Chord mode alone is not enough: until a chord has set the key or a key note is current, the
    // user's own key stays on show.
    const auto fromChord = midiMode() == (int) MidiMode::chord
                        && (processor.isKeyFromMidi() || processor.getCurrentKeyNote() >= 0);

    // The -1 hints leave describeKey to name the chord from its notes alone, without the user's
    // stored root and scale.
    if (fromChord)
        return { "FROM THE CHORD YOU HOLD", describeKey (processor.getKeyMask(), -1, -1).name };

    return { "YOUR KEY", processor.currentScaleName().name };
}

//==============================================================================
juce::Rectangle<float> KeyCard::drawBox (juce::Graphics& g, juce::Rectangle<float> area) const
{
    // Strokes the frame and returns the area for text inside it, 10 px in at the sides and 6 px at
    // top and bottom: 136 by 40 gives 116 by 28. The half pixel keeps the 1 px line on whole
    // pixels, and the clamps keep sizes from going negative.
    g.setColour (theme::inkShade);
    g.drawRoundedRectangle (area.getX() + 0.5f, area.getY() + 0.5f, juce::jmax (area.getWidth() - 1.0f, 0.0f),
                            juce::jmax (area.getHeight() - 1.0f, 0.0f), 12.0f, 1.0f);
    return { area.getX() + 10.0f, area.getY() + 6.0f, juce::jmax (area.getWidth() - 20.0f, 0.0f),
             juce::jmax (area.getHeight() - 12.0f, 0.0f) };
}

void KeyCard::drawPill (juce::Graphics& g, juce::Rectangle<float> area, bool selected, bool hovered, float corner) const
{
    // A selected pill is a plain fill without outline, and hovering does not alter it. The
    // graphics colour is left changed, so callers set their own before drawing text.
    if (selected)
    {
        g.setColour (theme::accent);
        g.fillRoundedRectangle (area, corner);
        return;
    }

    if (hovered)
    {
        g.setColour (pillHover);
        g.fillRoundedRectangle (area, corner);
    }

    g.setColour (theme::outline);
    g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);
}

void KeyCard::drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour) const
{
    g.setColour (colour);
    g.setFont (theme::font (7.5f, theme::extraBold));
    theme::drawSpacedText (g, text, area, juce::Justification::centredLeft, 0.14f);
}

void KeyCard::drawCaptionAbove (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> row) const
{
    // The caption is 12 px high and starts 16 px up, leaving 4 px above the row; layOut must keep
    // that space free.
    drawLabel (g, text, { row.getX(), row.getY() - 16.0f, row.getWidth(), 12.0f }, theme::inkMuted);
}

void KeyCard::paintContent (juce::Graphics& g)
{
    // Read once and handed to the roots, scales and keyboard, so all three mark the same key
    // within one paint.
    const auto key = currentKey();

    paintTitle (g);
    paintHeard (g);

    g.setColour (theme::inkMuted);
    g.setFont (theme::font (14.0f, theme::bold));
    g.drawText (juce::String::charToString ((juce::juce_wchar) 0x2192),
                layout.key.withX (layout.key.getX() + heardWidth).withWidth (arrowWidth), juce::Justification::centred, true);

    paintYourKey (g);
    paintAutoShift (g);
    paintRoots (g, key);
    paintScales (g, key);
    paintKeyboard (g, key);
    paintMidiKeys (g);
}

void KeyCard::paintTitle (juce::Graphics& g)
{
    const auto& t = layout.title;
    g.setColour (theme::violet);
    g.setFont (theme::font (9.0f, theme::extraBold));
    theme::drawSpacedText (g, "KEY", t.withWidth (40.0f), juce::Justification::centredLeft, 0.16f);

    g.setColour (theme::inkMuted);
    g.setFont (theme::font (9.5f, theme::semiBold));
    // Starts after the KEY label and ends 26 px before the row's right edge, clear of the close
    // button, which begins 20 px before it.
    g.drawText ("where Auto Shift and Tune take the loop",
                juce::Rectangle<float> (t.getX() + 38.0f, t.getY(), juce::jmax (juce::jmax (t.getWidth() - 38.0f, 0.0f) - 26.0f, 0.0f),
                                        t.getHeight()),
                juce::Justification::centredLeft, true);

    g.setColour (hoverItem == closeItem ? theme::ink : theme::inkMuted);
    g.setFont (theme::font (15.0f, theme::bold));
    g.drawText (juce::String::charToString ((juce::juce_wchar) 0xd7), itemArea (closeItem), juce::Justification::centred, true);
}

void KeyCard::paintHeard (juce::Graphics& g)
{
    const auto inner = drawBox (g, heardBox());
    const auto loop = processor.getLoop();
    const auto text = heardText (loop.get());
    const auto captionHeight = juce::jmin (inner.getHeight(), 11.0f);
    const juce::Rectangle<float> value (inner.getX(), inner.getY() + 11.0f, inner.getWidth(), inner.getHeight() - 11.0f);

    drawLabel (g, text.caption, inner.withHeight (captionHeight), theme::inkMuted);

    if (text.kind == HeardText::inUse)
    {
        const auto keyFont = theme::font (12.0f, theme::extraBold);
        g.setColour (theme::ink);
        g.setFont (keyFont);
        g.drawText (text.value, value, juce::Justification::centredLeft, true);

        g.setColour (theme::inkMuted);
        g.setFont (theme::font (10.0f, theme::semiBold));
        // The tuning follows the key name by its measured width plus 5 px, so the measurement must
        // use the same font the name was drawn with.
        g.drawText (text.tuning, value.withTrimmedLeft (keyFont.getStringWidthFloat (text.value) + 5.0f),
                    juce::Justification::centredLeft, true);
        return;
    }

    const auto unclear = text.kind == HeardText::unclear;
    g.setColour (unclear ? theme::inkMuted : theme::inkSoft);
    g.setFont (theme::font (12.0f, unclear ? theme::extraBold : theme::semiBold));
    g.drawText (text.value, value, juce::Justification::centredLeft, true);
}

void KeyCard::paintYourKey (juce::Graphics& g)
{
    const auto inner = drawBox (g, yourKeyBox());
    const auto [caption, name] = yourKeyText();

    drawLabel (g, caption, inner.withHeight (juce::jmin (inner.getHeight(), 11.0f)), theme::inkMuted);
    g.setColour (theme::ink);
    g.setFont (theme::font (12.0f, theme::extraBold));
    g.drawText (name, juce::Rectangle<float> (inner.getX(), inner.getY() + 11.0f, inner.getWidth(), inner.getHeight() - 11.0f),
                juce::Justification::centredLeft, true);
}

void KeyCard::paintAutoShift (juce::Graphics& g)
{
    const auto area = itemArea (autoShiftItem);
    const auto on = autoShiftOn();
    drawPill (g, area, on, hoverItem == autoShiftItem, juce::jmin (area.getWidth(), area.getHeight()) * 0.5f);

    const juce::Rectangle<float> inner (area.getX() + 8.0f, area.getY() + 6.0f, juce::jmax (area.getWidth() - 16.0f, 0.0f),
                                        juce::jmax (area.getHeight() - 12.0f, 0.0f));
    const auto top = inner.withHeight (juce::jmin (inner.getHeight(), 11.0f));

    g.setColour (on ? shiftLabelOn : theme::inkMuted);
    g.setFont (theme::font (7.5f, theme::extraBold));
    theme::drawSpacedText (g, on ? "AUTO SHIFT" : "AUTO SHIFT OFF", top, juce::Justification::centred, 0.12f);

    g.setColour (on ? theme::white : theme::ink);
    g.setFont (theme::font (12.0f, theme::extraBold));
    // The shift is shown in the off state too, because switching Auto Shift off leaves the last
    // shift in force.
    g.drawText (shiftText (processor.getParameterValue (ParamId::shift)),
                inner.withTrimmedTop (top.getHeight()), juce::Justification::centred, true);
}

void KeyCard::paintRoots (juce::Graphics& g, Key key)
{
    drawCaptionAbove (g, "ROOT", layout.root);

    for (int r = 0; r < 12; ++r)
    {
        const auto item = firstRootItem + r;
        const auto area = itemArea (item);
        const auto corner = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;
        const auto hovered = hoverItem == item;

        // The root is marked even when the notes name no scale, since currentKey then still
        // supplies one.
        if (r == key.root)
        {
            g.setColour (theme::pitchClassColour (r, 0.78f, 0.62f));
            g.fillRoundedRectangle (area, corner);
            g.setColour (theme::white);
        }
        else
        {
            drawPill (g, area, false, hovered, corner);
            g.setColour (hovered ? theme::ink : theme::inkMuted);
        }

        g.setFont (theme::font (9.5f, theme::extraBold));
        g.drawText (noteName (r), area, juce::Justification::centred, true);
    }
}

void KeyCard::paintScales (juce::Graphics& g, Key key)
{
    drawCaptionAbove (g, "SCALES", layout.scales);
    drawCaptionAbove (g, "CHORDS & SETS", layout.chords);

    for (int k = 0; k < numScales; ++k)
    {
        const auto item = firstScaleItem + k;
        const auto area = itemArea (item);
        // A scale of -1 equals no k, so no pill is selected when the notes match none of the
        // entries.
        const auto selected = k == key.scale;
        const auto hovered = hoverItem == item;

        drawPill (g, area, selected, hovered, juce::jmin (area.getWidth(), area.getHeight()) * 0.5f);
        g.setColour (selected ? theme::white : (hovered ? theme::ink : theme::inkMuted));
        g.setFont (theme::font (9.0f, selected ? theme::extraBold : theme::bold));
        g.drawText (scaleTable()[(size_t) k].name,
                    juce::Rectangle<float> (area.getX() + 6.0f, area.getY(), juce::jmax (area.getWidth() - 12.0f, 0.0f), area.getHeight()),
                    juce::Justification::centred, true);
    }
}

void KeyCard::paintKeyboard (juce::Graphics& g, Key key)
{
    drawCaptionAbove (g, juce::String::fromUTF8 ("THE NOTES  \xc2\xb7  CLICK ONE TO ADD IT OR TAKE IT OUT"), layout.keyboard);

    // In Chord mode a held chord shows.
    const auto mask = processor.getKeyMask();

    for (const auto note : whiteNotes)
        drawKey (g, note, false, mask, key);

    // Drawn after the white keys so that they lie on top, matching itemAt, which tests them first.
    for (const auto note : blackNotes)
        drawKey (g, note, true, mask, key);
}

// Paints from back to front: glow, key, hover veil, outline, name, root dot. A level of 0.5 gives
// the glow an alpha of 0.45 * 255, rounded to 115, and a size of 11. The mask may be a held chord
// while key comes from the user's notes, so the dot can sit on an unlit key.
void KeyCard::drawKey (juce::Graphics& g, int note, bool black, std::uint16_t mask, Key key) const
{
    const auto area = itemArea (firstNoteItem + note);
    const auto shape = keyShape (area);
    const auto in = (mask & (1u << note)) != 0;

    // Only the user's notes glow, and only while they are heard.
    if (const auto level = heardLevels[(size_t) note]; in && level > glowThreshold)
        theme::drawShadow (g, shape, theme::lilac.withAlpha ((juce::uint8) juce::roundToInt (juce::jlimit (0.0f, 1.0f, 0.9f * level) * 255.0f)),
                           juce::roundToInt (14.0f * level + 4.0f), {});

    g.setColour (black ? (in ? blackKeyIn : blackKeyOut) : (in ? theme::lilac : theme::white));
    g.fillPath (shape);

    if (hoverItem == firstNoteItem + note)
    {
        g.setColour (black ? theme::white.withAlpha (0.18f) : whiteKeyHover);
        g.fillPath (shape);
    }

    g.setColour (theme::ink.withAlpha (black ? 0.4f : 0.16f));
    g.strokePath (shape, juce::PathStrokeType (1.0f));

    if (! black)
    {
        g.setColour (theme::ink.withAlpha (in ? 0.7f : 0.4f));
        g.setFont (theme::font (8.0f, theme::extraBold));
        g.drawText (noteName (note), area.withTrimmedTop (area.getHeight() - 14.0f), juce::Justification::centred, true);
    }

    // The root's dot, when the notes name a scale.
    if (note == key.root && key.scale >= 0)
    {
        g.setColour (black ? theme::white : theme::ink);
        // The dot is centred 18 px above a white key's lower edge, so it clears the 14 px strip
        // with the name; black keys have no name, so 7 px is enough.
        g.fillEllipse (juce::Rectangle<float> (5.0f, 5.0f).withCentre ({ area.getCentreX(), area.getBottom() - (black ? 7.0f : 18.0f) }));
    }
}

void KeyCard::paintMidiKeys (juce::Graphics& g)
{
    const auto& m = layout.midi;
    drawLabel (g, "MIDI KEYS", m.withWidth (72.0f), theme::inkMuted);

    g.setColour (theme::inkShade);
    // The frame spans 78.5 to 339.5 and the pills inside it 81 to 337, which leaves 2.5 px at each
    // end; both sets of numbers must move together.
    g.drawRoundedRectangle (juce::Rectangle<float> (m.getX() + 78.5f, m.getY() + 0.5f, 261.0f, juce::jmax (m.getHeight() - 1.0f, 0.0f)),
                            m.getHeight() * 0.5f, 1.0f);

    const auto mode = midiMode();

    for (const auto item : { playSlicesItem, setKeyItem })
    {
        const auto area = itemArea (item);
        // True for PLAY SLICES in slices mode and for SET THE KEY in any other, so exactly one of
        // the two pills is lit.
        const auto selected = (item == playSlicesItem) == (mode == (int) MidiMode::slices);

        if (selected)
        {
            g.setColour (theme::ink);
            g.fillRoundedRectangle (area, area.getHeight() * 0.5f);
            g.setColour (theme::white);
        }
        else
        {
            g.setColour (hoverItem == item ? theme::ink : theme::inkMuted);
        }

        g.setFont (theme::font (8.5f, theme::extraBold));
        theme::drawSpacedText (g, item == playSlicesItem ? "PLAY SLICES" : "SET THE KEY (CHORD)", area,
                               juce::Justification::centred, 0.08f);
    }
}
} // namespace dravo
