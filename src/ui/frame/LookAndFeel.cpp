/*
 * Gives the framework's menus, dialogs, text fields, rotary sliders and tooltips the theme's
 * colours, fonts and shapes. Each instance enters a shared list while it lives; the first becomes
 * the application's default look-and-feel, and when the default one dies the oldest survivor takes
 * over. Fonts requested anywhere through an instance are mapped to one of the theme's typefaces.
 * Sizes are computed apart from the drawing, for menu items and tooltips alike, so the margins in
 * the two places have to agree.
 */
#include "ui/frame/LookAndFeel.h"

#include "ui/frame/ThemeDrawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace dravo::theme
{
namespace
{
const juce::Colour menuHighlight { 0xfff1ecf8 };
const juce::Colour tickDot { 0xffb79cff };
// Supplies the hue; drawRotarySlider replaces the alpha with at most 56 of 255.
const juce::Colour knobShadow { 0xff462882 };
const juce::Colour knobBodyBottom { 0xfff7f5fb };
const juce::Colour knobOutline { 0x0e281e50 };

constexpr float tooltipWrapWidth = 240.0f;
constexpr int tooltipMaxWidth = 260;

/** Every live theme, oldest first; the default look-and-feel is one of them while any lives.
    Touched only with the message manager locked (on its thread, or holding its lock). */
std::vector<LookAndFeel*>& liveThemes()
{
    // The pointers own nothing: the constructor adds an instance and the destructor takes it out.
    static std::vector<LookAndFeel*> themes;
    return themes;
}

/** Makes the fonts resolved so far by name be resolved again by the new default. */
void setDefault (juce::LookAndFeel* newDefault)
{
    juce::LookAndFeel::setDefaultLookAndFeel (newDefault);
    juce::Typeface::clearTypefaceCache();
}

// Shared by measuring and drawing, so both break the lines alike as long as they pass matching
// widths.
juce::TextLayout layoutTooltip (const juce::String& text, float maxWidth)
{
    juce::AttributedString s;
    s.setJustification (juce::Justification::left);
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (2.5f);
    s.append (text, font (11.0f, semiBold), white);

    juce::TextLayout layout;
    // The huge height keeps every line of a long tip. A tip narrower than its margins would give a
    // negative width, hence the floor at 0.
    layout.createLayout (s, juce::jmax (maxWidth, 0.0f), 10000000.0f);
    return layout;
}
} // namespace

LookAndFeel::LookAndFeel()
{
    // A plug-in host may build the editor on a thread of its own with the message manager
    // locked, as the framework's plug-in client does; the lock keeps the list and the default
    // to one thread at a time.
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    setColour (juce::PopupMenu::backgroundColourId, white);
    // The menu drawing below uses ink, dim and white directly and looks up just the highlighted
    // background by its ID, so changing the menu text IDs here does not recolour the items it
    // paints.
    setColour (juce::PopupMenu::textColourId, ink);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, menuHighlight);
    setColour (juce::PopupMenu::highlightedTextColourId, ink);
    setColour (juce::AlertWindow::backgroundColourId, white);
    setColour (juce::AlertWindow::textColourId, ink);
    setColour (juce::AlertWindow::outlineColourId, outline);
    setColour (juce::TextEditor::backgroundColourId, paper);
    setColour (juce::TextEditor::textColourId, ink);
    setColour (juce::TextEditor::outlineColourId, outline);
    setColour (juce::TextEditor::focusedOutlineColourId, violet);
    setColour (juce::TextEditor::highlightColourId, lilac.withAlpha ((juce::uint8) 0x99));
    setColour (juce::TextEditor::highlightedTextColourId, ink);
    setColour (juce::CaretComponent::caretColourId, violet);
    setColour (juce::TextButton::buttonColourId, paper);
    setColour (juce::TextButton::textColourOffId, ink);
    setColour (juce::TextButton::textColourOnId, ink);
    setColour (juce::ComboBox::outlineColourId, outline);

    auto& themes = liveThemes();
    themes.push_back (this);

    // A second instance finds a theme already in place and leaves it there; it waits in the list
    // as a possible successor.
    if (dynamic_cast<LookAndFeel*> (&getDefaultLookAndFeel()) == nullptr)
        setDefault (this);
}

LookAndFeel::~LookAndFeel()
{
    JUCE_ASSERT_MESSAGE_MANAGER_IS_LOCKED

    auto& themes = liveThemes();
    // Has to come before the choice of a successor, or front() could return the instance being
    // destroyed.
    themes.erase (std::remove (themes.begin(), themes.end(), this), themes.end());

    // With A and B alive and A the default, A's end hands over to B, while B's end changes
    // nothing. When none is left, null brings back the framework's own default.
    if (&getDefaultLookAndFeel() == this)
        setDefault (themes.empty() ? nullptr : themes.front());
}

int LookAndFeel::faceForFont (const juce::Font& f)
{
    if (f.getTypefaceName() == typefaces()[(size_t) displayFace]->getName())
        return displayFace;

    // Spaces and hyphens go, so "Extra Bold", "Extra-Bold" and "ExtraBold" all become "extrabold".
    const auto style = f.getTypefaceStyle().removeCharacters (" -").toLowerCase();

    // The order matters: "extrabold" and "semibold" both contain "bold", so the plain test has to
    // come after them.
    if (style.contains ("extrabold") || style.contains ("black") || style.contains ("heavy"))
        return extraBold;

    if (style.contains ("semibold") || style.contains ("demibold"))
        return semiBold;

    if (style.contains ("bold"))
        return bold;

    if (style.contains ("medium"))
        return medium;

    // Styles without a known weight word, such as "Regular" or "Light", end up here.
    return semiBold;
}

// Fonts that name a foreign typeface get one of the theme's too; just their style words choose
// which.
juce::Typeface::Ptr LookAndFeel::getTypefaceForFont (const juce::Font& f)
{
    return typefaces()[(size_t) faceForFont (f)];
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int)  { return font (13.0f, bold); }
juce::Font LookAndFeel::getAlertWindowTitleFont()                    { return font (16.0f, extraBold); }
juce::Font LookAndFeel::getAlertWindowMessageFont()                  { return font (13.0f, semiBold); }
juce::Font LookAndFeel::getAlertWindowFont()                         { return font (13.0f, semiBold); }
juce::Font LookAndFeel::getPopupMenuFont()                           { return font (14.0f, semiBold); }
int LookAndFeel::getPopupMenuBorderSize()                            { return 8; }

void LookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    g.fillAll (white);
    g.setColour (hairline);
    g.drawRect (0, 0, width, height, 1);
}

// The unnamed parameters (shortcut text, icon and custom text colour) are ignored, so an item that
// has them looks like one without.
void LookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator,
                                     bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                                     const juce::String& text, const juce::String&, const juce::Drawable*,
                                     const juce::Colour*)
{
    if (isSeparator)
    {
        g.setColour (hairline);
        // In the 9 px row that getIdealPopupMenuItemSize asks for, the line has 4 px above and 4
        // below.
        g.fillRect (area.getX() + 10, area.getY() + (area.getHeight() - 1) / 2, area.getWidth() - 20, 1);
        return;
    }

    const juce::Rectangle<int> box (area.getX() + 4, area.getY() + 1, juce::jmax (area.getWidth() - 8, 0),
                                    juce::jmax (area.getHeight() - 2, 0));

    // A disabled item gets no highlight under the pointer.
    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        g.fillRoundedRectangle (box.toFloat(), 6.0f);
    }

    auto textColour = isActive ? ink : dim;
    juce::Rectangle<int> textArea (box.getX() + 12, box.getY(), juce::jmax (box.getWidth() - 24, 0), box.getHeight());
    g.setFont (font (14.0f, isTicked ? extraBold : semiBold));

    if (isTicked)
    {
        g.setColour (tickDot);
        // For an item at x = 0 the text area starts at 16: the dot fills 10 to 16, and the text
        // moves to 22.
        g.fillEllipse ((float) textArea.getX() - 6.0f, (float) box.getCentreY() - 3.0f, 6.0f, 6.0f);
        textColour = ink;
        textArea.removeFromLeft (6);
    }

    g.setColour (textColour);
    g.drawText (text, textArea, juce::Justification::centredLeft, true);

    if (hasSubMenu)
    {
        g.setColour (dim);
        g.drawText (juce::CharPointer_UTF8 ("\xe2\x80\xba"), textArea, juce::Justification::centredRight, false);
    }
}

void LookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area,
                                              const juce::String& sectionName)
{
    g.setColour (dim);
    g.setFont (font (10.5f, extraBold));
    // The 16 px indent matches an unticked item's text (4 for the box, 12 inside it); the 6 px on
    // top push the title towards the items below it.
    const juce::Rectangle<int> textArea (area.getX() + 16, area.getY() + 6, juce::jmax (area.getWidth() - 32, 0),
                                         juce::jmax (area.getHeight() - 6, 0));
    drawSpacedText (g, sectionName.toUpperCase(), textArea.toFloat(), juce::Justification::centredLeft, 0.12f);
}

void LookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int,
                                             int& idealWidth, int& idealHeight)
{
    idealHeight = isSeparator ? 9 : 28;
    // Measured in the ticked face, so that an item keeps its width when it gets ticked.
    idealWidth = juce::jmax (180, juce::roundToInt (font (14.0f, extraBold).getStringWidthFloat (text)) + 56);
}

void LookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                    float startAngle, float endAngle, juce::Slider& slider)
{
    // Sizes are given for a 100 px square and scaled: a 76 px face has s = 0.76 and an arc radius
    // of about 31 px. The minimums further down keep strokes, shadow and pointer visible on small
    // faces.
    const auto s = (float) juce::jmin (width, height) / 100.0f;
    const auto cx = (float) x + (float) width * 0.5f, cy = (float) y + (float) height * 0.5f;
    const auto alpha = slider.isEnabled() ? 1.0f : 0.45f;

    const auto baseFill = slider.findColour (juce::Slider::rotarySliderFillColourId);
    // Scales the colour's own alpha, so a translucent fill stays translucent: an opaque one drops
    // from 255 to 115 when disabled.
    const auto fill = baseFill.withAlpha ((juce::uint8) juce::jmin (255, juce::roundToInt ((float) baseFill.getAlpha() * alpha)));
    const auto value = startAngle + position * (endAngle - startAngle);

    const juce::PathStrokeType stroke (juce::jmax (7.0f * s, 2.0f), juce::PathStrokeType::curved,
                                       juce::PathStrokeType::rounded);
    const auto arcRadius = 41.0f * s;
    const auto strokeArc = [&] (float from, float to, juce::Colour colour)
    {
        juce::Path arc;
        arc.addCentredArc (cx, cy, arcRadius, arcRadius, 0.0f, from, to, true);
        g.setColour (colour);
        g.strokePath (arc, stroke);
    };

    strokeArc (startAngle, endAngle, track.withMultipliedAlpha (alpha));

    // With Knob's angles the bipolar origin is 360°, the top; the arc then grows left for lower
    // values and right for higher ones.
    const auto origin = (bool) slider.getProperties()["bipolar"] ? (startAngle + endAngle) * 0.5f : startAngle;

    // Near the origin the rounded stroke ends would still paint a coloured spot where there is no
    // value to show.
    if (std::abs (value - origin) > 0.01f)
        strokeArc (juce::jmin (value, origin), juce::jmax (value, origin), fill);

    const auto bodyRadius = 31.0f * s;
    const auto body = juce::Rectangle<float> (2.0f * bodyRadius, 2.0f * bodyRadius).withCentre ({ cx, cy });
    juce::Path bodyShape;
    bodyShape.addEllipse (body);
    // Goes under the body, which is painted over it next and covers all but the rim of the shadow.
    drawShadow (g, bodyShape, knobShadow.withAlpha ((juce::uint8) juce::roundToInt (56.0f * alpha)),
                juce::jmax (juce::roundToInt (8.0f * s), 2), { 0, juce::jmax (juce::roundToInt (3.0f * s), 1) });

    g.setGradientFill (juce::ColourGradient::vertical (white, body.getY(), knobBodyBottom, body.getBottom()));
    g.fillEllipse (body);
    g.setColour (knobOutline);
    g.drawEllipse (body, juce::jmax (0.8f * s, 0.6f));

    const auto dot = juce::jmax (3.6f * s, 1.6f);
    // Angles count clockwise from the top, so x takes the sine and y the negated cosine: at 225°
    // the pointer sits about 14.8 * s left of the centre and as far below it.
    const juce::Point<float> pointer (cx + std::sin (value) * 21.0f * s, cy - std::cos (value) * 21.0f * s);
    g.setColour (fill);
    g.fillEllipse (juce::Rectangle<float> (2.0f * dot, 2.0f * dot).withCentre (pointer));
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip (tipText, tooltipWrapWidth);
    // The 21 px are drawTooltip's 20 px of side margins plus one, so rounding cannot make the
    // drawn text narrower than measured and wrap it again. At the full 240 px the cap gives 260,
    // which still leaves 240 for the text.
    const auto w = juce::roundToInt (juce::jmin (layout.getWidth() + 21.0f, (float) tooltipMaxWidth));
    const auto h = juce::roundToInt (layout.getHeight() + 14.0f);

    auto x = screenPos.x + 12, y = screenPos.y + 18;

    // Below the pointer by default; above it, with a 10 px gap, when the bottom edge would cut the
    // tip.
    if (y + h > parentArea.getBottom())
        y = screenPos.y - h - 10;

    // In an area ending at 800, a 120 px tip for a pointer at 700 would reach 832, so it starts at
    // 676 instead.
    if (screenPos.x + w + 12 > parentArea.getRight())
        x = parentArea.getRight() - w - 4;

    // Catches what the two shifts leave outside, such as a tip moved above the top edge, and
    // shrinks one larger than the area.
    return juce::Rectangle<int> (x, y, w, h).constrainedWithin (parentArea);
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (ink);
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 12.0f);

    const auto layout = layoutTooltip (text, (float) (width - 20));
    // The 7 px above and below are the 14 px that getTooltipBounds adds to the height; change them
    // together.
    layout.draw (g, { 10.0f, 7.0f, (float) juce::jmax (width - 20, 0), (float) juce::jmax (height - 14, 0) });
}
} // namespace dravo::theme
