#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace dravo::theme
{
/** The framework's own widgets in the editor's style: tooltips, pop-up menus, alert windows,
    text editors, text buttons and the knob face of every rotary slider.

    The editor owns one, makes it before its children, sets it on itself and destroys it
    after them. While one lives it is also the framework's default look-and-feel, because
    that is the one the framework asks for a typeface whenever a font was made by name or
    restyled (an alert window's bold title, a text editor's default font): every such font
    resolves to the embedded faces, never to a system font. When several live (two editors),
    the default passes on to another when one goes.

    Made and destroyed on the message thread, or on another thread that holds the message
    manager's lock (a plug-in host's own UI thread, as the framework's plug-in client builds
    and deletes editors there); used on the message thread. No data members.
*/
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;

    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;

    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                            const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;
    juce::Font getPopupMenuFont() override;
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight,
                                    int& idealWidth, int& idealHeight) override;
    int getPopupMenuBorderSize() override;

    /** The knob face, designed on a 100 px square and scaled to the slider. The slider's
        property "bipolar" starts the value arc from the middle. */
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    /** Below and right of the pointer; above it near the parent's bottom, left of it near
        the right edge; wrapped at 240 px of text and at most 260 px wide. */
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    /** The embedded face a font made by name stands for: the display face for its own
        family, otherwise the text face its style names (a plain style is SemiBold). */
    static int faceForFont (const juce::Font& font);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};
} // namespace dravo::theme
