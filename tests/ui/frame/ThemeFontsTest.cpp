/*
 * Checks that text in the editor can be drawn from the embedded fonts alone. One half lists texts
 * with the faces they are drawn in, partly written out here and partly asked from the processor,
 * the tables and live components, then looks up each character in the font files through FreeType.
 * The other half checks that fonts made by weight, by style or by family name end up at the
 * embedded typefaces, by comparing typeface addresses. Fonts made by name depend on a live theme
 * look-and-feel, which installs itself as the framework's default.
 */
#include "core/FactoryPreset.h"
#include "core/ParameterLayout.h"
#include "ui/frame/DravoEditor.h"
#include "ui/frame/HintTable.h"
#include "ui/frame/LookAndFeel.h"
#include "ui/frame/PrintPanel.h"
#include "ui/frame/Theme.h"
#include "ui/panels/BandsView.h"
#include "ui/panels/KeyCard.h"
#include "ui/panels/LensCard.h"
#include "ui/panels/LightPathView.h"

#include "support/ProcessorWithLoop.h"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <vector>

namespace
{
using namespace dravo;

// Returns a bare address that does not keep the typeface alive; it serves only for comparing with
// face(). Equal addresses mean the very same loaded face, which equal names would not prove.
const juce::Typeface* faceOf (const juce::Font& f)
{
    return f.getTypefacePtr().get();
}

const juce::Typeface* face (int index)
{
    return theme::typefaces()[(size_t) index].get();
}

/** The embedded font files opened with FreeType, to read their character maps as they are. */
class CharacterMaps
{
public:
    // FreeType reads from the given memory without copying it, so the font data must outlive this
    // object. A file that fails to open leaves its entry null, which opened() reports.
    CharacterMaps()
    {
        FT_Init_FreeType (&library);

        for (int i = 0; i < theme::numTypefaces; ++i)
        {
            const auto file = theme::typefaceFile (i);
            FT_New_Memory_Face (library, reinterpret_cast<const FT_Byte*> (file.data), (FT_Long) file.size, 0,
                                &faces[(size_t) i]);
        }
    }

    ~CharacterMaps()
    {
        // Faces go before the library, because closing the library destroys whatever faces it
        // still has.
        for (auto* f : faces)
            if (f != nullptr)
                FT_Done_Face (f);

        FT_Done_FreeType (library);
    }

    bool opened (int index) const { return faces[(size_t) index] != nullptr; }

    /** The characters of text the face has no glyph for (it would draw .notdef boxes). */
    juce::String missing (int index, const juce::String& text) const
    {
        // The loop runs over whole characters, not UTF-8 bytes. Glyph index 0 means the face has
        // no glyph; a null face gives 0 too, so opened() must hold first. A character missing
        // several times is listed once, in order of first appearance.
        juce::String absent;

        for (auto c : text)
            if (FT_Get_Char_Index (faces[(size_t) index], (FT_ULong) c) == 0 && ! absent.containsChar (c))
                absent << c;

        return absent;
    }

private:
    FT_Library library = nullptr;
    std::array<FT_Face, theme::numTypefaces> faces {};
};

// The whole text must be present in every face listed, so a text drawn in two weights names both.
struct EditorText
{
    std::vector<int> faces;
    juce::String text;
    const char* where;
};

/** Every text the editor draws, with the faces it is drawn in. A new text or face goes here. */
std::vector<EditorText> editorTexts (DravoProcessor& processor)
{
    using namespace theme;
    // Text beyond ASCII goes through CharPointer_UTF8, because a juce::String made from a plain
    // char pointer expects ASCII.
    std::vector<EditorText> texts {
        { { displayFace }, "karvele", "wordmark" },
        { { semiBold, extraBold }, juce::CharPointer_UTF8 ("\xe2\x80\xba"), "pop-up menu sub-menu mark" },
        { { semiBold, extraBold }, "...", "ellipsis of cut-off text" },
        { { medium, semiBold, bold, extraBold },
          juce::CharPointer_UTF8 ("\xe2\x86\x92 \xc2\xbd \xc3\x97 \xe2\x88\x92 \xe2\x80\xb9 \xe2\x80\xba \xe2\x80\xa6 \xc2\xb7"),
          "arrows, half, times, minus, guillemets, ellipsis, middle dot" },
    };

    // Knobs: the parameter's name as the caption (ExtraBold), its value texts (Bold).
    for (auto* parameter : processor.getParameters())
    {
        // Upper case before the check, since the capitals are other glyphs than the letters in the
        // name. A parameter added to the processor is picked up without a change here.
        texts.push_back ({ { extraBold }, parameter->getName (32).toUpperCase(), "knob caption" });

        for (auto v : { 0.0f, 0.1f, 0.25f, 0.5f, 0.75f, 0.9f, 1.0f })
            texts.push_back ({ { bold }, parameter->getText (v, 32), "knob value" });
    }

    // The window: section captions, the PRE/POST chip, its knobs' own captions, every tooltip.
    for (const auto* caption : { "TIME", "STUTTER", "TUNE", "ENV", "LIGHT PATH", "BANDS", "FX FIELD", "POST", "PRE" })
        texts.push_back ({ { extraBold }, caption, "section caption" });

    // The section controls, the bottom bar and every tip.
    for (const auto* caption : { "RESYNC", "LOOP", "\xc2\xbd", "1", "2", "4", "FREE", "PULL", "SNAP", "FILTER",
                                 "EACH SLICE AS IT IS", "HINTS" })
        texts.push_back ({ { extraBold }, juce::CharPointer_UTF8 (caption), "section control caption" });

    for (int mode = 0; mode < ModeSwitch::numModes; ++mode)
        texts.push_back ({ { semiBold }, ModeSwitch::tooltipFor (mode), "mode tooltip" });

    texts.push_back ({ { semiBold }, "HINTS: tips like this one. Click to turn them off.", "bottom bar tooltip" });

    for (const auto& [key, tips] : hintTable())
        for (const auto& tip : tips)
            texts.push_back ({ { bold }, tip, "tip" });

    // Covers whole and fractional tempos and the case with none, given as nullopt and NaN. The "|"
    // characters are taken out first, so the fonts are not asked for them.
    for (const auto& status : { BottomBar::statusText (120.0, 128.0, true), BottomBar::statusText (87.5, 127.9, false),
                                BottomBar::statusText (std::nullopt, std::nan (""), true) })
        texts.push_back ({ { bold, extraBold }, status.removeCharacters ("|"), "status line" });

    DravoEditor editor (processor);

    // Visits direct children only. A knob's tooltip sits on the slider inside it, so a Knob is
    // tested for first and its slider is asked; other children count when they are tooltip clients
    // and are passed over otherwise.
    for (auto* child : editor.getSurface().getChildren())
    {
        if (auto* knob = dynamic_cast<Knob*> (child))
        {
            texts.push_back ({ { extraBold }, knob->getLabel(), "knob caption" });
            texts.push_back ({ { semiBold }, knob->slider.getTooltip(), "knob tooltip" });
        }
        else if (auto* client = dynamic_cast<juce::TooltipClient*> (child))
        {
            texts.push_back ({ { semiBold }, client->getTooltip(), "tooltip" });
        }
    }

    // The key card: its captions and labels, scale and note names, shifts, and the tooltips of its items.
    for (const auto* caption : { "KEY", "HEARD", "LISTENING", "FROM ITS NAME", "FROM THE CHORD YOU HOLD", "YOUR KEY",
                                 "AUTO SHIFT", "AUTO SHIFT OFF", "ROOT", "SCALES", "CHORDS & SETS", "MIDI KEYS",
                                 "PLAY SLICES", "SET THE KEY (CHORD)", "Minor? Major? #" })
        texts.push_back ({ { extraBold }, caption, "key card caption" });
    texts.push_back ({ { extraBold }, juce::CharPointer_UTF8 ("THE NOTES  \xc2\xb7  CLICK ONE TO ADD IT OR TAKE IT OUT"), "key card caption" });
    texts.push_back ({ { extraBold }, KeyCard::shiftText (-1.5f) + KeyCard::shiftText (2.0f), "key card shift" });
    texts.push_back ({ { semiBold }, juce::CharPointer_UTF8 ("where Auto Shift and Tune take the loop no key no loop yet \xc2\xb7 +12 c"), "key card" });
    texts.push_back ({ { bold }, juce::CharPointer_UTF8 ("\xc3\x97 \xe2\x86\x92"), "key card close and arrow" });

    for (const auto& scale : scaleTable())
        texts.push_back ({ { bold, extraBold }, scale.name, "key card scale" });

    // Declared before the card, so the card is destroyed first, while its parent still exists.
    juce::Component parent;
    parent.setSize (500, 500);
    KeyCard keyCard (processor);
    keyCard.open (parent, { 40, 10, 60, 20 });
    // Tooltips are asked for by position, so each item is probed at the centre of its area.
    for (int item = 0; item < 72; ++item)
        texts.push_back ({ { semiBold }, keyCard.tooltipAt (keyCard.itemArea (item).getCentre()), "key card tooltip" });

    // The lens tiles: names, values and tooltips; the table's texts for the lens cards.
    LightPathView lightPath (processor);

    // BLOOM has an index below zero and numLenses is the end, so one loop covers it and the
    // numbered lenses. getLens() takes both kinds of index, but the tiles come from two getters.
    for (int lens = LightPathView::bloom; lens < LightPathView::numLenses; ++lens)
    {
        const auto& record = lightPath.getLens (lens);
        auto& tile = lens < 0 ? lightPath.getBloomTile() : lightPath.getLensTile (lens);
        texts.push_back ({ { extraBold }, tile.getTitle(), "lens tile name" });
        texts.push_back ({ { semiBold }, tile.getTooltip(), "lens tile tooltip" });

        // Table texts are asked of all four text weights, so a later change of weight on a card
        // needs no change here.
        for (const auto& text : { record.description, record.toggleLabel, record.motionLabel })
            texts.push_back ({ { medium, semiBold, bold, extraBold }, text, "lens table" });

        for (const auto& knob : record.knobs)
            for (const auto& text : { knob.label.toUpperCase(), knob.tip })
                texts.push_back ({ { medium, semiBold, bold, extraBold }, text, "lens table knob" });
    }

    for (auto amount : { 0.0f, 0.07f, 0.5f, 0.89f, 1.0f })
        texts.push_back ({ { bold }, LensButton::valueTextFor (amount), "lens tile value" });

    // The lens cards: captions, pills, boxes, the graph and BLOOM's band.
    juce::StringArray cardCaptions { "MOTION", "EVERY", "GLOWS IN", "INVERT", "MOVES  AMOUNT", "MOVES  CUT",
                                     LensCard::depthText (0, 0.5f), LensCard::depthText (1, 0.5f) };
    cardCaptions.addArray (motionShapeNames);
    cardCaptions.addArray (motionRateNames);

    for (auto [gate, still] : { std::pair { true, true }, { false, true }, { false, false } })
        cardCaptions.add (MotionGraph::captionFor (gate, still));

    for (const auto& caption : cardCaptions)
        texts.push_back ({ { extraBold }, caption, "lens card caption" });

    for (auto cuts : { RangeBand::Cuts { 20.0f, 20000.0f }, RangeBand::Cuts { 120.0f, 4500.0f },
                       RangeBand::Cuts { 999.0f, 10234.6f } })
        texts.push_back ({ { bold }, RangeBand::bandText (cuts), "band value" });

    texts.push_back ({ { semiBold }, RangeBand (processor).getTooltip(), "band tooltip" });
    texts.push_back ({ { semiBold }, MotionGraph (processor).getTooltip(), "motion graph tooltip" });

    // The preset picker: the factory presets in their columns, the user list, buttons, failures.
    for (const auto& preset : getFactoryPresets())
    {
        // The list comes from the factory table, so a new preset whose name needs an absent
        // character fails the test.
        texts.push_back ({ { semiBold, extraBold }, preset.name, "preset picker row" });
        texts.push_back ({ { extraBold }, juce::String (preset.category).toUpperCase(), "preset picker caption" });
    }

    for (const auto* text : { "YOURS", "YOURS  67" })
        texts.push_back ({ { extraBold }, text, "preset picker caption" });

    texts.push_back ({ { semiBold }, "Presets you save show up here.", "preset picker" });
    texts.push_back ({ { bold }, juce::CharPointer_UTF8 ("Save preset\xe2\x80\xa6 Show folder"), "preset picker" });
    // Written out with sample names in place, so a message reworded in the editor has to be
    // reworded here too.
    texts.push_back ({ { semiBold },
                      "Couldn't load Night drive.karvelepreset: it isn't a readable preset. Can't make the presets "
                      "folder /home/x/Music/Dravo DSP/Karvele/Presets. Can't use the presets folder: ~/Presets is a file.",
                      "preset picker failure" });

    // The export panel in every state, its failures and its question.
    for (const auto orbit : { false, true })
    {
        // Three lengths with orbit off and on, six labels and six button texts. The first argument
        // false is the idle button; the export progress entry below passes true with 0.37.
        for (const auto loops : { 1, 2, 4 })
        {
            texts.push_back ({ { extraBold }, PrintPanel::lengthLabel (loops, orbit), "export length chip" });
            texts.push_back ({ { extraBold }, PrintPanel::buttonText (false, 0.0f, loops, orbit), "export button" });
        }
    }

    texts.push_back ({ { extraBold }, PrintPanel::buttonText (true, 0.37f, 2, false), "export progress" });
    texts.push_back ({ { extraBold }, "EXPORT LENGTH TAIL Cut Let it ring EXPORT IT NOT NOW Drag into your DAW "
                                      "SAVE AS WAV... SHOW IN FOLDER",
                      "export panel" });
    texts.push_back ({ { semiBold }, juce::CharPointer_UTF8 ("WAV \xc2\xb7 48 kHz \xc2\xb7 24-bit"), "export format" });
    texts.push_back ({ { semiBold }, PrintPanel::confirmationText (150.0), "export question" });
    texts.push_back ({ { semiBold }, PrintPanel::placeholderText, "export placeholder" });
    texts.push_back ({ { semiBold }, PrintPanel::footerText, "export footer" });
    texts.push_back ({ { semiBold }, "Drums - Init - C# minor - 120.5 BPM.wav", "export file name" });
    texts.push_back ({ { semiBold, extraBold },
                      "This export would be longer than 10 minutes. Export fewer loops or a shorter cycle. There's no "
                      "loop to export. Stopped. Can't write /x. Couldn't save the copy as /home/x/take_2.wav.",
                      "export failure" });
    texts.push_back ({ { semiBold, bold }, "Save the export as take.wav already exists. Replace it? Replace Cancel",
                      "export question window" });

    // The BANDS panel's tooltips and its card.
    for (int part = BandsView::header; part <= BandsView::layerBar; ++part)
        texts.push_back ({ { semiBold }, BandsView::tooltipFor (part), "bands tooltip" });

    for (const auto* text : { "BANDS", "FREQ", "SOUND", "4", "6", "8", "TIME RND", "REROLL" })
        texts.push_back ({ { extraBold }, text, "bands card" });

    for (auto shift : { -8, -2, 3, 8 })
        texts.push_back ({ { extraBold }, BandsPopover::shiftText (shift), "bands card shift" });

    texts.push_back ({ { bold }, juce::CharPointer_UTF8 ("\xc3\x97 \xe2\x80\xb9 \xe2\x80\xba"), "bands card marks" });
    texts.push_back ({ { semiBold },
                      juce::CharPointer_UTF8 ("the loop in layers by sound (low to high) the loop in layers by frequency "
                                              "drag a bar = level  \xc2\xb7  \xe2\x80\xb9 \xe2\x80\xba = 16ths"),
                      "bands card subtitles and notes" });

    return texts;
}
} // namespace

//==============================================================================
TEST (ThemeFonts, WeightsSelectTheirEmbeddedFaces)
{
    // Weights 0 to 3 are the face indices themselves. Others, 7 above and -1 below, fall back to
    // 1, SemiBold, not to the nearest end.
    struct Case { int weight; int face; };
    for (auto c : { Case { 0, 0 }, Case { 1, 1 }, Case { 2, 2 }, Case { 3, 3 }, Case { 7, 1 }, Case { -1, 1 } })
        EXPECT_EQ (faceOf (theme::font (12.0f, c.weight)), face (c.face)) << "weight " << c.weight;

    EXPECT_EQ (faceOf (theme::displayFont (20.0f)), face (theme::displayFace));

    // The faces are the files named, in index order.
    const char* styles[] { "Medium", "SemiBold", "Bold", "ExtraBold" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (face (i)->getName(), "Manrope");
        EXPECT_EQ (face (i)->getStyle(), styles[i]);
    }
    EXPECT_EQ (face (theme::displayFace)->getName(), "Unbounded");
    EXPECT_EQ (face (theme::displayFace)->getStyle(), "Bold");

    // The half pixel shows that the height is not rounded; no extra spacing and a scale of 1 mean
    // text keeps the face's own widths.
    const auto f = theme::font (12.5f, 2);
    EXPECT_FLOAT_EQ (f.getHeight(), 12.5f);
    EXPECT_FLOAT_EQ (f.getExtraKerningFactor(), 0.0f);
    EXPECT_FLOAT_EQ (f.getHorizontalScale(), 1.0f);
}

TEST (ThemeFonts, EveryEditorTextIsInItsFaces)
{
    test::ProcessorWithLoop fixture;
    const CharacterMaps maps;

    // Stops here if a face did not open; otherwise every character would be reported as missing
    // from it.
    for (int i = 0; i < theme::numTypefaces; ++i)
        ASSERT_TRUE (maps.opened (i)) << "face " << i;

    int checked = 0;
    for (const auto& t : editorTexts (fixture.processor))
    {
        for (auto f : t.faces)
        {
            EXPECT_EQ (maps.missing (f, t.text), "") << t.where << " \"" << t.text << "\" in face " << f;
            ++checked;
        }
    }
    // Guards against passing on a list that came out short. A parameter alone gives 8 checks: one
    // caption and seven values, in one face each.
    EXPECT_GT (checked, 111 * 8);

    // The check does see a gap: the hint line's down triangle is drawn as a path for this.
    EXPECT_EQ (maps.missing (theme::extraBold, juce::CharPointer_UTF8 ("SLICES \xe2\x96\xbe")),
               juce::CharPointer_UTF8 ("\xe2\x96\xbe"));
}

TEST (ThemeFonts, FontsMadeByNameResolveToEmbeddedFacesWhileAThemeLives)
{
    theme::LookAndFeel lookAndFeel;
    // Constructing the theme made it the default, and the lookups by name below go through the
    // default, so they mean nothing unless this holds.
    ASSERT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), &lookAndFeel);

    // The framework's default sans (text editors, labels) and its restyled forms.
    EXPECT_EQ (faceOf (juce::Font (13.0f)), face (theme::semiBold));
    EXPECT_EQ (faceOf (juce::Font (13.0f, juce::Font::bold)), face (theme::bold));
    // The italic flag has no effect on the choice: bold italic gives the same face as bold.
    EXPECT_EQ (faceOf (juce::Font (13.0f, juce::Font::bold | juce::Font::italic)), face (theme::bold));

    // An embedded font restyled (an alert window bolds its message font) keeps the family.
    EXPECT_EQ (faceOf (theme::font (13.0f, theme::medium).boldened()), face (theme::bold));
    // The style name decides, not the weight the font started from. Bolding the display font
    // leaves its face as it was.
    EXPECT_EQ (faceOf (theme::font (13.0f, theme::extraBold).withTypefaceStyle ("Medium")), face (theme::medium));
    EXPECT_EQ (faceOf (theme::displayFont (13.0f).boldened()), face (theme::displayFace));

    // A family the system may or may not have still never reaches the system.
    EXPECT_EQ (faceOf (juce::Font ("DejaVu Serif", "Bold", 13.0f)), face (theme::bold));

    juce::TextEditor editor;
    editor.setLookAndFeel (&lookAndFeel);
    EXPECT_EQ (faceOf (editor.getFont()), face (theme::semiBold));
    // The editor does not own the look-and-feel, so it lets go while both still exist.
    editor.setLookAndFeel (nullptr);
}

TEST (ThemeFonts, TheDefaultPassesToAnotherLiveThemeAndBackToTheFramework)
{
    // Held by pointer so that the test picks the order of destruction: the current default goes
    // first, with another theme still alive to take over.
    auto first = std::make_unique<theme::LookAndFeel>();
    auto second = std::make_unique<theme::LookAndFeel>();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), first.get()) << "the first stays the default";

    first.reset();
    EXPECT_EQ (&juce::LookAndFeel::getDefaultLookAndFeel(), second.get());

    second.reset();
    // The second theme is gone, so its address cannot be compared; the type shows that the default
    // is no longer one of these.
    EXPECT_EQ (dynamic_cast<theme::LookAndFeel*> (&juce::LookAndFeel::getDefaultLookAndFeel()), nullptr);
}
