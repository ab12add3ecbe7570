#pragma once

#include "ui/frame/Theme.h"

/** The drawing helpers every painter of the editor uses: a cached soft shadow for any path,
    the three surfaces (chip, well, panel), letter-spaced text, the padlock, the save icon,
    the wordmark and colours from hue, saturation and lightness. They keep no state of their
    own except the shadow cache (ShadowCache::shared()).

    Message thread (drawShadow's cache is safe from any thread). Colours are the palette's
    unless a value is given. Nothing here allocates except paths, text layout and a shadow
    built on a cache miss.
*/
namespace dravo::theme
{
/** A soft shadow (or glow) of the path's filled shape, blurred by radius and moved by offset,
    under whatever is painted next; the colour's alpha is the opacity of the whole shadow.
    Nothing is drawn for a radius of 0 or less or a colour of alpha 0. */
void drawShadow (juce::Graphics& g, const juce::Path& path, juce::Colour colour, int radius,
                 juce::Point<int> offset);

/** Chip states: plain, hovered or active, selected. */
enum ChipState : int
{
    chipPlain = 0,
    chipActive = 1,
    chipSelected = 2
};

/** The background of every pill, chip and small button: a rounded rectangle, filled in ink
    when selected, else shadowed, white and outlined (accent when active). A corner below 0
    means half the height, a pill. */
void drawChip (juce::Graphics& g, juce::Rectangle<float> area, int state, float corner = -1.0f);

/** The sunken background of graphs, meters and pickers. */
void drawWell (juce::Graphics& g, juce::Rectangle<float> area, float corner);

/** The raised, shadowed section panel. */
void drawPanel (juce::Graphics& g, juce::Rectangle<float> area, float corner);

/** Text in the context's current font with extra letter spacing (a fraction of the font
    height), without an ellipsis. The context's font keeps the spacing afterwards. Callers
    upper-case captions themselves. */
void drawSpacedText (juce::Graphics& g, const juce::String& text, juce::Rectangle<float> area,
                     juce::Justification justification, float spacing);

/** The width a layout reserves for spaced text: the text in the font without spacing plus
    the spacing between the characters (one fewer than their count). */
float spacedTextWidth (const juce::Font& font, const juce::String& text, float spacing);

/** The padlock's parts in an area: the body, and the shackle as the upper half of an
    ellipse (centre and radii), moved right when open. */
struct PadlockShape
{
    juce::Rectangle<float> body;
    juce::Point<float> shackleCentre;
    float shackleRadiusX = 0.0f, shackleRadiusY = 0.0f;
};
PadlockShape padlockShape (juce::Rectangle<float> area, bool locked);

/** The lock glyph: rose when locked, dim when open. */
void drawPadlock (juce::Graphics& g, juce::Rectangle<float> area, bool locked);

/** The save icon (stem, arrow head, tray) around a centre, as an open path to stroke. */
juce::Path saveIconPath (juce::Point<float> centre);

/** The product's mark and name, the origin at the mark's left edge and vertical centre.
    Returns the width drawn. */
float drawWordmark (juce::Graphics& g, juce::Point<float> origin, float height);

/** The standard HSL to RGB conversion; all values 0..1. */
juce::Colour colourFromHsl (float hue, float saturation, float lightness, float alpha);

/** The colour of a pitch class (0..11) around the hue circle. */
juce::Colour pitchClassColour (int index, float saturation, float lightness);

/** A slice's colour: its key's pitch class around the hue circle when slices are played by
    key (and the slice is one), else the accent. */
juce::Colour sliceColour (int slice, bool byKey);
} // namespace dravo::theme
