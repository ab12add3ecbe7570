#pragma once

#include "core/ParameterTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>

namespace dravo
{
/** The editor's one rotary control, bound to one host parameter of the table: the theme's knob
    face (a slider), the parameter's value text and its name as an upper-case caption, and,
    when the owner asks for it, a padlock that keeps the parameter from random changes.

    The knob holds no parameter state: a slider attachment keeps slider and parameter in step
    both ways (drags become host gestures, automation moves the knob). A drag up or right
    raises the value, 220 px cover the range; a double-click or an Alt-click returns to the
    default; there is no right-click menu. The rotary runs from 5π/4 to 11π/4, the gap at the
    bottom.

    The owner sets size, horizontal, large, onPress, onUserChange, the "hint" property and
    the padlock, then lays the knob out (resized). Message thread only.
*/
class Knob : public juce::Component
{
public:
    /** The small lock in the knob's top right corner: dim and open, rose when locked. */
    class Padlock : public juce::Component
    {
    public:
        bool locked = false;
        std::function<void()> onClick;

        void mouseUp (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
    };

    /** The tree is the processor's, made from the parameter table; colour paints the value
        arc and the pointer; a bipolar knob's arc starts from the middle. */
    Knob (juce::AudioProcessorValueTreeState& tree, ParamId parameter, juce::Colour colour, bool bipolar);
    ~Knob() override;

    /** Called when a mouse button goes down on the face (the press still reaches it). */
    std::function<void (const juce::MouseEvent&)> onPress;

    /** Called with the new value (in the parameter's units) for every change a user gesture
        makes: drags and the reset to default, not automation or other program changes. */
    std::function<void (double)> onUserChange;

    juce::Slider slider;

    /** Shows the padlock: getter tells whether the parameter is locked, setter locks or
        unlocks it. The padlock is seen while the mouse is over the knob, and always while
        locked; a click on it toggles the lock. */
    void setPadlock (std::function<bool()> getter, std::function<void (bool)> setter);

    /** Reads the lock and shows or hides the padlock; nothing without setPadlock. */
    void refreshPadlock();

    /** Where the value text and the caption go: stacked under the face, or beside it. */
    struct TextAreas
    {
        juce::Rectangle<float> value, caption;
    };
    TextAreas textAreas() const;

    ParamId getParameter() const noexcept { return parameter; }

    juce::Font captionFont() const;
    juce::Font valueFont() const;
    const juce::String& getLabel() const noexcept { return label; }
    /** A caption of the owner's in place of the parameter's name (given upper-cased). */
    void setLabel (const juce::String& text);
    const Padlock& getPadlock() const noexcept { return padlock; }
    Padlock& getPadlock() noexcept { return padlock; }

    /** The side of the face's square in pixels. */
    int size = 76;
    /** Caption and value to the right of the face instead of under it. */
    bool horizontal = false;
    /** Larger value text and caption. */
    bool large = false;

    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

private:
    const ParamId parameter;
    std::unique_ptr<juce::SliderParameterAttachment> attachment;
    juce::String label;
    bool dragging = false;
    Padlock padlock;
    std::function<bool()> lockGetter;
    std::function<void (bool)> lockSetter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
} // namespace dravo
