/*
 * Builds a rotary control from a slider face and an optional padlock, and paints the value and
 * caption around them itself. Values travel through the slider attachment: a drag or automation
 * moves the slider, whose callback repaints the texts and, within a user gesture, tells the owner.
 * Mouse events on both children also reach the knob's own handlers. The lock state belongs to the
 * owner and is read again through the getter at each refresh.
 */
#include "ui/frame/Knob.h"

#include "core/ParameterLayout.h"
#include "ui/frame/ThemeDrawing.h"

namespace dravo
{
namespace
{
// Angles run clockwise from the top: 225° is the lower left, 495° (a full turn plus 135°) the
// lower right, and the middle, 360°, points straight up.
constexpr float rotaryStart = juce::MathConstants<float>::pi * 1.25f;
constexpr float rotaryEnd = juce::MathConstants<float>::pi * 2.75f;
constexpr int dragPixels = 220;
constexpr float captionSpacing = 0.12f;
constexpr int padlockWidth = 12, padlockHeight = 14;
} // namespace

void Knob::Padlock::mouseUp (const juce::MouseEvent&)
{
    if (onClick)
        onClick();
}

void Knob::Padlock::paint (juce::Graphics& g)
{
    theme::drawPadlock (g, getLocalBounds().toFloat(), locked);
}

Knob::Knob (juce::AudioProcessorValueTreeState& tree, ParamId parameterToShow, juce::Colour colour, bool bipolar)
    : parameter (parameterToShow)
{
    slider.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    slider.setRotaryParameters (rotaryStart, rotaryEnd, true);
    slider.setMouseDragSensitivity (dragPixels);
    slider.setColour (juce::Slider::rotarySliderFillColourId, colour);
    slider.getProperties().set ("bipolar", bipolar);
    slider.setPopupMenuEnabled (false);

    slider.onDragStart = [this] { dragging = true; };
    slider.onDragEnd = [this] { dragging = false; };
    slider.onValueChange = [this]
    {
        repaint();

        if (dragging && onUserChange)
            onUserChange (slider.getValue());
    };

    addAndMakeVisible (slider);
    slider.addMouseListener (this, false);

    auto& bound = parameterOf (tree.processor, parameter);
    label = bound.getName (32).toUpperCase();
    // Comes after the callbacks, with dragging still false, so the attachment's first update
    // cannot reach onUserChange. It also gives the slider the parameter's range and text
    // conversion, which paint uses.
    attachment = std::make_unique<juce::SliderParameterAttachment> (bound, slider, tree.undoManager);

    // The reset to default runs as a drag of its own, so it is one host gesture.
    slider.setDoubleClickReturnValue (true, bound.convertFrom0to1 (bound.getDefaultValue()));
}

Knob::~Knob()
{
    slider.removeMouseListener (this);
    padlock.removeMouseListener (this);
}

void Knob::setPadlock (std::function<bool()> getter, std::function<void (bool)> setter)
{
    lockGetter = std::move (getter);
    lockSetter = std::move (setter);

    padlock.onClick = [this]
    {
        if (lockSetter && lockGetter)
        {
            // refreshPadlock asks the getter again, so the icon shows what the owner stored, even
            // if the setter refused the change.
            lockSetter (! lockGetter());
            refreshPadlock();
        }
    };

    padlock.removeMouseListener (this);
    padlock.addMouseListener (this, false);
    addChildComponent (padlock);
    padlock.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    refreshPadlock();
}

void Knob::setLabel (const juce::String& text)
{
    label = text;
    repaint();
}

void Knob::refreshPadlock()
{
    if (! lockGetter)
        return;

    padlock.locked = lockGetter();
    // Counting the children keeps the padlock up while the pointer moves from the knob onto it.
    padlock.setVisible (padlock.locked || isMouseOverOrDragging (true));
    padlock.repaint();
}

void Knob::mouseEnter (const juce::MouseEvent&)
{
    refreshPadlock();
}

void Knob::mouseExit (const juce::MouseEvent&)
{
    refreshPadlock();
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the padlock and the text area arrive here too and must not count as presses on
    // the face.
    if (onPress && e.eventComponent == &slider)
        onPress (e);
}

void Knob::resized()
{
    const auto w = getWidth(), h = getHeight();

    if (horizontal)
        slider.setBounds (0, (h - size) / 2, size, size);
    else
        slider.setBounds (w / 2 - size / 2, 2, size, size);

    padlock.setBounds (w - padlockWidth, 0, padlockWidth, padlockHeight);
}

juce::Font Knob::captionFont() const
{
    return theme::font (large && ! horizontal ? 9.0f : 8.5f, theme::extraBold);
}

juce::Font Knob::valueFont() const
{
    if (horizontal)
        return theme::font (10.0f, theme::bold);

    return theme::font (large ? 11.5f : 10.5f, theme::bold);
}

Knob::TextAreas Knob::textAreas() const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    TextAreas areas;

    if (horizontal)
    {
        auto x = (float) size + 6.0f;
        auto room = juce::jmax (w - x, 0.0f);
        // With size 30, width 120 and a caption measuring 40, the caption takes 36 to 78 and the
        // value 83 to 120. A caption that fills the room leaves the value no width.
        const auto caption = juce::jmin (room, theme::spacedTextWidth (captionFont(), label, captionSpacing) + 2.0f);
        areas.caption = { x, 0.0f, caption, h };
        x += caption;
        room -= caption;
        areas.value = { x + 5.0f, 0.0f, juce::jmax (room - 5.0f, 0.0f), h };
        return areas;
    }

    auto y = (float) size + 5.0f;
    auto room = juce::jmax (h - y, 0.0f);
    // The value gets its height first: with size 76 and height 100, 19 px remain from y = 81, 14
    // for the value and 5 for the caption.
    const auto valueHeight = juce::jmin (room, large ? 15.0f : 14.0f);
    areas.value = { 0.0f, y, w, valueHeight };
    y += valueHeight;
    room -= valueHeight;
    areas.caption = { 0.0f, y, w, juce::jmin (room, 12.0f) };
    return areas;
}

void Knob::paint (juce::Graphics& g)
{
    const auto areas = textAreas();

    g.setColour (theme::ink);
    g.setFont (valueFont());
    g.drawText (slider.getTextFromValue (slider.getValue()), areas.value,
                horizontal ? juce::Justification::centredLeft : juce::Justification::centred, true);

    g.setColour (theme::dim);
    g.setFont (captionFont());
    theme::drawSpacedText (g, label, areas.caption,
                           horizontal ? juce::Justification::centredLeft : juce::Justification::centred, captionSpacing);
}
} // namespace dravo
