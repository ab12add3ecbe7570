#pragma once

#include "core/DravoProcessor.h"
#include "ui/frame/Popover.h"

#include <array>
#include <utility>

namespace dravo
{
/** The card under the loop view's KEY chip (440 x 440). It shows which key the loop is in
    (HEARD), which key the user wants (YOUR KEY: the note parameters with a root and a scale or
    chord), AUTO SHIFT with the shift it gives, and how MIDI keys are used. Its one-octave
    keyboard shows the user's notes and glows with the pitch classes heard while the loop
    plays.

    Items: 0 close, 1 AUTO SHIFT, 2 PLAY SLICES, 3 SET THE KEY (CHORD), 10 + r the root r,
    30 + k entry k of the scale table (30..38 scales, 39..47 chords and sets), 60 + n the
    note n (pitch class, C = 0).

    It reads the processor's published key state without locks, the source loop as a counted
    reference, and writes only through the processor's key operations and parameters (each
    change in a host gesture). Message thread only.
*/
class KeyCard : public Popover,
                public juce::TooltipClient
{
public:
    explicit KeyCard (DravoProcessor& processor);

    /** The rows, set by open from the placed card; all zero until then. */
    struct Layout
    {
        juce::Rectangle<float> title, key, root, scales, chords, keyboard, midi;
    };

    /** What the card shows as selected: a root 0..11 and a scale-table index (-1 for none). */
    struct Key
    {
        int root = 9;
        int scale = -1;
    };

    /** Opens 20 px left of the KEY chip and 6 px below it (anchor in parent coordinates). */
    void open (juce::Component& parent, juce::Rectangle<float> anchorArea);

    /** The editor's tick: repaints the card when what it shows changed. Nothing while hidden. */
    void refresh();

    /** The editor's smoothed levels of the twelve pitch classes (0..1; NaN reads as 0). While
        shown, a level is taken only when it moved by more than 0.01, and the keyboard is
        repainted when one was; while hidden all are kept without a repaint. */
    void setHeardLevels (const std::array<float, 12>& levels);

    /** The notes' own root and scale; else the stored root with no scale; else the last
        root clicked. */
    Key currentKey() const;

    /** "+2 st", "−1.5 st", "0 st": the shift rounded to tenths of a semitone. */
    static juce::String shiftText (float semitones);

    /** An item's area in overlay coordinates (empty for no item). */
    juce::Rectangle<float> itemArea (int item) const;

    /** Black keys first, so that a point on one never reaches the white key under it. */
    int itemAt (juce::Point<float> position) override;
    void itemClicked (int item) override;

    juce::String getTooltip() override;
    juce::String tooltipAt (juce::Point<float> position);

    const Layout& getLayout() const noexcept { return layout; }
    const std::array<float, 12>& getHeardLevels() const noexcept { return heardLevels; }
    const juce::String& getSignature() const noexcept { return signature; }

    /** The text the next refresh compares with what the card last drew. */
    juce::String makeSignature() const;

    /** The HEARD box's caption and value for the source loop (none: no loop). */
    struct HeardText
    {
        enum Kind
        {
            inUse,     // the key the loop is taken to be in, with its tuning
            unclear,   // heard, but not clear enough to use
            none       // no key, or no loop
        };

        Kind kind = none;
        juce::String caption, value, tuning;
    };
    HeardText heardText (const Loop* loop) const;

    /** The YOUR KEY caption and name. */
    std::pair<juce::String, juce::String> yourKeyText() const;

protected:
    void paintContent (juce::Graphics& g) override;

private:
    void layOut();
    juce::Rectangle<float> heardBox() const;
    juce::Rectangle<float> yourKeyBox() const;
    int midiMode() const;
    bool autoShiftOn() const;

    juce::Rectangle<float> drawBox (juce::Graphics& g, juce::Rectangle<float> area) const;
    void drawPill (juce::Graphics& g, juce::Rectangle<float> area, bool selected, bool hovered, float corner) const;
    void drawLabel (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area, juce::Colour colour) const;
    void drawCaptionAbove (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> row) const;
    void drawKey (juce::Graphics& g, int note, bool black, std::uint16_t mask, Key key) const;

    void paintTitle (juce::Graphics& g);
    void paintHeard (juce::Graphics& g);
    void paintYourKey (juce::Graphics& g);
    void paintAutoShift (juce::Graphics& g);
    void paintRoots (juce::Graphics& g, Key key);
    void paintScales (juce::Graphics& g, Key key);
    void paintKeyboard (juce::Graphics& g, Key key);
    void paintMidiKeys (juce::Graphics& g);

    DravoProcessor& processor;
    Layout layout;
    int lastRoot = 9;
    std::array<float, 12> heardLevels {};
    juce::String signature;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KeyCard)
};
} // namespace dravo
