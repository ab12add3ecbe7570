#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <cstddef>

/** The editor's look: the palette and the embedded typefaces. Every painting routine uses
    these by name; the drawing helpers built on them are in ThemeDrawing.h.

    Message thread, except that the font helpers may be called from any thread: the typeface
    table is built once, thread-safely, on first use, and lives until the framework shuts
    down (the last plug-in instance going); a later use builds it again.
*/
namespace dravo::theme
{
//==============================================================================
// Palette (ARGB). Five entries are the ink at a lower alpha.
inline const juce::Colour ink        { 0xff221e33 };  // text, selected chip, tooltip, menu text
inline const juce::Colour inkSoft    { 0x5c221e33 };
inline const juce::Colour inkWash    { 0x10221e33 };  // faint fills
inline const juce::Colour hairline   { 0x14221e33 };  // 1 px outlines of panels, cards, menus
inline const juce::Colour inkShade   { 0x2e221e33 };
inline const juce::Colour inkMuted   { 0x99221e33 };  // muted labels
inline const juce::Colour lilac      { 0xffc9b6ff };
inline const juce::Colour accent     { 0xffa98bff };  // hovered or active chip outline
inline const juce::Colour violet     { 0xff7b5cf5 };  // focus outline, caret
inline const juce::Colour deepViolet { 0xff4b22d3 };  // the wordmark
inline const juce::Colour faint      { 0xffb3adc4 };
inline const juce::Colour dim        { 0xff8c87a0 };  // captions, inactive items, open padlock
inline const juce::Colour rose       { 0xffff7aa8 };  // locked padlock
inline const juce::Colour failure    { 0xffd2527f };  // texts saying what went wrong
inline const juce::Colour track      { 0xffece7f3 };  // unfilled tracks
inline const juce::Colour outline    { 0xffe7e2f0 };  // chips, wells, text editors
inline const juce::Colour mist       { 0xfff4f1fb };  // lower end of a well
inline const juce::Colour paper      { 0xfffbf8f4 };  // editor background
inline const juce::Colour white      { 0xffffffff };  // cards, chips, tooltip text

//==============================================================================
/** Font weights as the editor numbers them; font() maps any other number to semiBold. */
enum Weight : int
{
    medium = 0,
    semiBold = 1,
    bold = 2,
    extraBold = 3
};

/** Typeface indices: the four text weights share their numbers, the display face is last. */
constexpr int displayFace = 4;
constexpr int numTypefaces = 5;

/** The five embedded typefaces (Manrope Medium, SemiBold, Bold, ExtraBold; Unbounded Bold),
    made from the compiled-in font files on first use. Never null. */
const std::array<juce::Typeface::Ptr, numTypefaces>& typefaces();

/** The raw font file behind a typeface index (0 .. numTypefaces - 1), as compiled in. */
struct TypefaceFile
{
    const char* data;
    std::size_t size;
};
TypefaceFile typefaceFile (int index);

/** The text face of a weight (0 Medium, 2 Bold, 3 ExtraBold, anything else SemiBold) at a
    height in pixels, without extra kerning. */
juce::Font font (float height, int weight);

/** The display face (the loop view's large text, the wordmark) at a height in pixels. */
juce::Font displayFont (float height);

/** The typeface index a weight number selects. */
int faceForWeight (int weight) noexcept;
} // namespace dravo::theme
