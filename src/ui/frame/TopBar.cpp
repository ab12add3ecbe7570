/*
 * Paints and runs a bar whose buttons are zones, not child components: zoneAt() turns a position
 * into a zone, and hover, tooltip, hint and click all start from that. Preset files load and save
 * in the background under serial numbers, so refresh() has to be called again and again: it
 * follows the pending step and save to their end, then compares the processor's state with cached
 * copies and repaints on a difference. Painting relies on those copies, so a change shows only
 * after a refresh(). The save dialog is owned here but lives in the editor.
 */
#include "ui/frame/TopBar.h"

#include "core/PresetFile.h"
#include "ui/frame/ThemeDrawing.h"

#include <cmath>

namespace dravo
{
namespace
{
// The layout, in the bar's own coordinates.
constexpr float presetBoxCentre = 0.46f, presetBoxWidth = 272.0f, presetBoxCorner = 17.0f;
// Both refractGap and bypassGap count from the preset box's right edge, so the two buttons stay
// apart only while buttonSize is at most 52 - 10 = 42.
constexpr float refractGap = 10.0f, bypassGap = 52.0f, exportGap = 10.0f;
// Of the 52 px beside the caption, paintExportButton() uses 36 on the left for the glyph; the
// other 16 stay free on the right, where the dot for a written file goes.
constexpr float exportCaptionSpacing = 0.12f, exportRoomBesideCaption = 52.0f;
// nameGroupFor() places things inside these rooms: the 5 px dot starts 3.5 after the name and ends
// at 8.5 of 9, and the caret, 7 px wide around 9, ends at 12.5 of 14.
constexpr float nameCaretRoom = 14.0f, nameDotRoom = 9.0f, dotSize = 5.0f;
// The button's area is rounded to whole pixels before it is repainted; the margin covers the edge
// that rounding may cut off.
constexpr int exportRepaintMargin = 2;
constexpr float progressStep = 0.01f;   // less export progress than this does not repaint

const juce::String exportCaption ("EXPORT");
const juce::String dialogTitle ("Save preset");
const juce::String dialogMessage ("Name your preset. It is saved to your Karvele presets folder.");
const juce::String nameField ("name");
const juce::String saveButtonText ("Save");
const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));
const juce::String savingText (juce::CharPointer_UTF8 ("Saving\xe2\x80\xa6"));

const juce::Colour saveButtonFill (0xff7b5cf5);
const juce::Colour dieDots[] { juce::Colour (0xffff7aa8), juce::Colour (0xffffb36b), juce::Colour (0xff7fb8ff) };

constexpr juce::uint8 arrowHoverAlpha = 0x0d, buttonHoverAlpha = 0x09;

juce::PathStrokeType roundedStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}

// Used as a corner radius, this turns a square into a circle and a wider area into a pill.
float halfSmallerSide (juce::Rectangle<float> r) noexcept
{
    return juce::jmin (r.getWidth(), r.getHeight()) * 0.5f;
}

juce::Rectangle<float> insetByOne (juce::Rectangle<float> r) noexcept
{
    return { r.getX() + 1.0f, r.getY() + 1.0f, juce::jmax (r.getWidth() - 2.0f, 0.0f), juce::jmax (r.getHeight() - 2.0f, 0.0f) };
}

/** The hover wash of a round or pill button: inset by 1 px, faint ink. */
void fillHoverWash (juce::Graphics& g, juce::Rectangle<float> area)
{
    const auto inner = insetByOne (area);
    g.setColour (theme::ink.withAlpha (buttonHoverAlpha));
    g.fillRoundedRectangle (inner, halfSmallerSide (inner));
}

// A row is found by its zone number, so the rows below must stay in the order of the zone
// constants.
struct ZoneText
{
    const char* tooltip;
    const char* hintKey;
};

// By zone; BYPASS has a second tooltip while it is on.
const ZoneText zoneTexts[] {
    { "", "" },
    { "The previous or next preset.", "presets" },
    { "Presets: click for the list. A dot means you've changed it.", "presets" },
    { "Save this sound as your own preset.", "presets" },
    { "The previous or next preset.", "presets" },
    { "REFRACT: a new variation of this sound. Shift-click: wild.", "refract" },
    { "BYPASS: hear the original loop, untouched, to compare.", rowOf (ParamId::bypass).id },
    { "EXPORT: what you hear as a WAV, to drag into the DAW.", "export" },
    { "More: reset to Init, and about Karvele.", "" },
};
const char* const bypassOnTooltip = "BYPASS is on: you hear the original loop. Click for Karvele's sound.";

const ZoneText& zoneText (int zone)
{
    // Clamped, so that a number outside the table still gets a row: below 0 the first, with empty
    // texts, and past the end the last.
    return zoneTexts[(size_t) juce::jlimit (0, (int) std::size (zoneTexts) - 1, zone)];
}

/** The "Save preset" dialog: modal over what it is shown in (the editor), not over the window
    around it. A standalone window's own title bar (its close button) keeps answering, so the
    window closes at the first click while a save waits on a folder that does not answer. */
class SaveDialog : public juce::AlertWindow
{
public:
    using juce::AlertWindow::AlertWindow;

    bool canModalEventBeSentToComponent (const juce::Component* target) override
    {
        // True lets the event through to the target although the dialog is modal. isParentOf() is
        // false for the holder itself, so that is tested apart; without the test, clicks on the
        // editor's own surface would pass. A dialog without a parent lets nothing through.
        const auto* holder = getParentComponent();
        return holder != nullptr && target != nullptr && target != holder && ! holder->isParentOf (target);
    }
};

/** The page with its folded corner and the note on it, at the pill's left. */
void paintExportGlyph (juce::Graphics& g, float k, float c)
{
    // k is the glyph's left edge and c its vertical centre; the outline runs from k + 0.75 to k +
    // 11.25 and from c - 7 to c + 7.
    juce::Path page;
    page.startNewSubPath (k + 7.75f, c - 7.0f);
    page.lineTo (k + 2.25f, c - 7.0f);
    page.quadraticTo (k + 0.75f, c - 7.0f, k + 0.75f, c - 5.5f);
    page.lineTo (k + 0.75f, c + 5.5f);
    page.quadraticTo (k + 0.75f, c + 7.0f, k + 2.25f, c + 7.0f);
    page.lineTo (k + 9.75f, c + 7.0f);
    page.quadraticTo (k + 11.25f, c + 7.0f, k + 11.25f, c + 5.5f);
    page.lineTo (k + 11.25f, c - 3.5f);
    // The cut corner closes the outline at its starting point; the two lines after it go down and
    // right to draw the fold.
    page.lineTo (k + 7.75f, c - 7.0f);
    page.lineTo (k + 7.75f, c - 3.5f);
    page.lineTo (k + 11.25f, c - 3.5f);

    g.setColour (theme::ink);
    g.strokePath (page, roundedStroke (1.5f));

    juce::Path stem;
    stem.startNewSubPath (k + 6.6f, c + 3.6f);
    stem.lineTo (k + 6.6f, c - 1.6f);
    stem.lineTo (k + 8.4f, c - 0.6f);
    g.strokePath (stem, roundedStroke (1.3f));
    // An ellipse around (5.2, 3.7) with radii 1.7 and 1.4: its right edge at 6.9 reaches just past
    // the stem at 6.6, so the two join.
    g.fillEllipse (k + 5.2f - 1.7f, c + 3.7f - 1.4f, 3.4f, 2.8f);
}
} // namespace

//==============================================================================
TopBar::TopBar (DravoProcessor& p) : processor (p), picker (p), panel (p)
{
    wireCards();
}

TopBar::TopBar (DravoProcessor& p, PrintPanel::Runner* runner) : processor (p), picker (p), panel (p, runner)
{
    wireCards();
}

void TopBar::wireCards()
{
    panel.getProperties().set ("hint", "export");

    // The caret and the highlight of the More button depend on whether their card is visible,
    // which refresh() does not compare, so closing a card has to ask for a repaint itself.
    picker.onDismiss = [this] { repaint(); };
    picker.onChosen = [this] { refresh(); };
    picker.onSave = [this] { showSavePresetDialog(); };
    menu.onDismiss = [this] { repaint(); };
    menu.onReset = [this]
    {
        processor.resetToInit();
        refresh();
    };

    // A save whose end no editor has shown yet (the last editor closed while it waited) is
    // followed as if this bar had asked for it: its failure opens the dialog with the reason.
    if (const auto save = processor.getPresetSave(); save.serial != 0 && ! save.shown)
    {
        saveSerial = save.serial;
        savingName = save.name;
    }

    // Listed now, so that the arrows and the picker have the files when they are first used.
    processor.requestUserPresetFiles();
    // Fills the cached copies for the first paint. A save taken over above that has already
    // succeeded is settled here; one that failed finds no editor around the bar yet and stays
    // pending for a later refresh().
    refresh();
}

TopBar::~TopBar()
{
    // Closed while the rest of the bar still exists. A pending save is not reported as shown here,
    // so the next bar can take it over in wireCards().
    saveDialog.reset();
    onRefract = nullptr;
}

//==============================================================================
void TopBar::refresh()
{
    // These two come first because they can change what is compared below: stepping past a file
    // that failed starts another load, and a finished save ends the activity text.
    followStep();
    followSave();
    picker.refresh();

    const auto counter = processor.getPresetChangeCount();
    const auto dirty = processor.isPresetModified();
    auto activity = getActivity();

    // The counter catches a change from one unmodified preset to another, which leaves both the
    // dirty flag and the activity text as they were.
    if (counter != lastPresetCounter || dirty != lastDirty || activity != lastActivity)
    {
        lastPresetCounter = counter;
        lastDirty = dirty;
        lastActivity = std::move (activity);
        repaint();
    }

    if (const auto bypass = processor.isBypassCompareOn(); bypass != lastBypass)
    {
        lastBypass = bypass;
        repaint();
    }

    if (const auto* runner = panel.getRunner())
    {
        const auto state = runner->getState();
        const auto progress = runner->getProgress();

        // Progress is compared with the value last painted, not the value last read, so small
        // advances add up: after a repaint at 0.500, 0.508 is skipped and 0.512 repaints. A change
        // of state repaints whatever the progress.
        if (state != lastExportState || std::abs (progress - lastExportProgress) > progressStep)
        {
            lastExportState = state;
            lastExportProgress = progress;
            repaint (exportButtonArea().toNearestInt().expanded (exportRepaintMargin));
        }
    }
}

//==============================================================================
juce::Rectangle<float> TopBar::presetBoxArea() const noexcept
{
    // Centred at 46 % of the bar's width: in a bar 1000 wide the box runs from 460 - 136 = 324 to
    // 596. The REFRACT and BYPASS areas are derived from it and move with it.
    const auto w = (float) getWidth(), h = (float) getHeight();
    return { presetBoxCentre * w - presetBoxWidth / 2.0f, h / 2.0f - buttonSize / 2.0f, presetBoxWidth, buttonSize };
}

juce::Rectangle<float> TopBar::refractButtonArea() const noexcept
{
    const auto box = presetBoxArea();
    return { box.getRight() + refractGap, box.getY(), buttonSize, buttonSize };
}

juce::Rectangle<float> TopBar::bypassButtonArea() const noexcept
{
    const auto box = presetBoxArea();
    return { box.getRight() + bypassGap, box.getY(), buttonSize, buttonSize };
}

juce::Rectangle<float> TopBar::moreButtonArea() const noexcept
{
    return { (float) getWidth() - buttonSize, ((float) getHeight() - buttonSize) / 2.0f, buttonSize, buttonSize };
}

juce::Rectangle<float> TopBar::exportButtonArea() const noexcept
{
    // Laid out from the right edge inwards: the More button, the gap, then this button at the
    // width its caption needs.
    const auto width = exportButtonWidth();
    return { (float) getWidth() - buttonSize - exportGap - width, ((float) getHeight() - buttonSize) / 2.0f, width,
             buttonSize };
}

float TopBar::exportButtonWidth()
{
    // Font and spacing must be those paintExportButton() draws the caption with, or the caption no
    // longer fits the room reserved for it.
    return theme::spacedTextWidth (theme::font (9.5f, theme::extraBold), exportCaption, exportCaptionSpacing)
         + exportRoomBesideCaption;
}

int TopBar::zoneAt (juce::Point<float> position) const
{
    // The order of the tests matters inside the box: a position over the right arrow also passes
    // the save zone's test, so the arrow has to be asked first. What none of the three claims is
    // the name.
    if (const auto box = presetBoxArea(); box.contains (position))
    {
        if (position.x < box.getX() + arrowWidth)
            return previousPreset;

        if (position.x > box.getRight() - arrowWidth)
            return nextPreset;

        if (position.x > box.getRight() - arrowWidth - saveZoneWidth)
            return savePreset;

        return presetName;
    }

    if (refractButtonArea().contains (position))
        return refractButton;

    if (bypassButtonArea().contains (position))
        return bypassButton;

    if (exportButtonArea().contains (position))
        return exportButton;

    if (moreButtonArea().contains (position))
        return moreButton;

    return none;
}

juce::String TopBar::hintKeyFor (int zone)
{
    return zoneText (zone).hintKey;
}

juce::String TopBar::tooltipFor (int zone, bool bypassOn)
{
    if (zone == bypassButton && bypassOn)
        return bypassOnTooltip;

    return zoneText (zone).tooltip;
}

juce::String TopBar::hintKeyAt() const
{
    return hintKeyFor (hoverZone);
}

juce::String TopBar::getTooltip()
{
    // Follows the zone last hovered, so one component gives a different tooltip for each button;
    // the bypass state is read fresh from the processor, not from lastBypass.
    return tooltipFor (hoverZone, processor.isBypassCompareOn());
}

//==============================================================================
int TopBar::indexOfUserFile (const juce::File& file) const
{
    // Presets share one numbering: the factory programs from 0, then the user files in listing
    // order. With 8 programs, the third file is 8 + 2 = 10. A file the listing does not hold gives
    // -1.
    const auto files = processor.getKnownUserPresetFiles().files;

    for (int i = 0; i < files.size(); ++i)
        if (files.getReference (i).getFullPathName() == file.getFullPathName())
            return processor.getNumPrograms() + i;

    return -1;
}

int TopBar::placeOf (const Step& s) const
{
    // The listing may have changed since the step began, so the file is looked up again by its
    // path; if it is gone, the number it had then serves as the starting point.
    const auto index = indexOfUserFile (s.file);
    return index >= 0 ? index : s.index;
}

int TopBar::currentPresetIndex() const
{
    // A factory preset has no file path. A loaded file that is not in the known listing falls back
    // to the current program's number too, so the result is never -1 from the lookup.
    if (const auto path = processor.getPresetFile(); path.isNotEmpty())
        if (const auto index = indexOfUserFile (juce::File (path)); index >= 0)
            return index;

    return processor.getCurrentProgram();
}

juce::String TopBar::getActivity() const
{
    // A load takes precedence over a save when both are under way. An empty result means neither,
    // which is how paintPresetBox() tells whether to show the preset's name.
    if (const auto read = processor.getPresetRead(); read.outcome == PresetReads::Outcome::loading)
        return "Loading " + read.file.getFileNameWithoutExtension() + ellipsis;

    if (const auto save = processor.getPresetSave(); save.outcome == PresetSaves::Outcome::saving)
        return "Saving " + save.name + ellipsis;

    return {};
}

void TopBar::stepPreset (int delta)
{
    // A step while a file still loads goes on from that file, wherever the listing has it now.
    auto from = currentPresetIndex();

    if (step.has_value())
        from = placeOf (*step);

    // Dropped before the new step, because stepFrom() sets a step only for a user file. Left in
    // place, the old one would be followed to its end after a factory preset was chosen, and could
    // step on from there.
    step.reset();
    stepFrom (from, delta, processor.getNumPrograms() + processor.getKnownUserPresetFiles().files.size());

    // The steps after this one see the folder as it is then.
    processor.requestUserPresetFiles();
}

void TopBar::stepFrom (int index, int delta, int tries)
{
    const auto files = processor.getKnownUserPresetFiles().files;
    const auto factory = processor.getNumPrograms();
    const auto total = factory + files.size();

    // A user file that does not load would hold the arrows on it for good: step past it,
    // going the same way, at most once round.
    if (total > 0 && tries > 0)
    {
        // In C++ the remainder of a negative number is negative, hence the added total. With 12
        // presets, -1 from 0 gives (12 - 1) % 12 = 11, and +1 from 11 gives (12 + 0) % 12 = 0.
        index = (total + (delta + index) % total) % total;

        if (index < factory)
        {
            // A factory program is applied directly and leaves no step to follow, so the search
            // ends here.
            processor.applyProgramFromEditor (index);
        }
        else
        {
            const auto& file = files.getReference (index - factory);
            // The serial lets followStep() recognise the end of this very load. One try is used up
            // per file, so a folder in which nothing loads stops the search instead of circling.
            step = Step { processor.requestPresetFile (file), index, delta, tries - 1, file };
        }
    }

    // This calls followStep() again, so a load that has already failed is stepped past at once,
    // from inside this call; the falling count of tries bounds that recursion.
    refresh();
}

void TopBar::followStep()
{
    using Outcome = PresetReads::Outcome;

    if (! step.has_value())
        return;

    const auto read = processor.getPresetRead();

    // Only this step's own read is waited for. If another read has taken its place, the step is
    // dropped below without moving on, as it is after a successful load.
    if (read.serial == step->serial && read.outcome == Outcome::loading)
        return;

    // Copied and cleared first: stepFrom() may store a new step and calls refresh(), which comes
    // back into this method and must not find the old one.
    const auto last = *step;
    step.reset();

    if (read.serial == last.serial && (read.outcome == Outcome::unreadable || read.outcome == Outcome::busy))
        stepFrom (placeOf (last), last.delta, last.triesLeft);
}

//==============================================================================
void TopBar::openCard (juce::Rectangle<float> button, const std::function<void (juce::Component&, juce::Rectangle<float>)>& open)
{
    // Cards cover the bar's parent and hang from the button in its coordinates.
    if (auto* parent = getParentComponent())
    {
        open (*parent, button + getPosition().toFloat());
        // The bar draws the opened card's button differently while the card is visible. Without a
        // parent nothing opens, and nothing needs repainting.
        repaint();
    }
}

void TopBar::openPresetPicker()
{
    // The index is worked out when the card opens, in the numbering stepFrom() uses: factory
    // programs first, then user files.
    openCard (presetBoxArea(), [this] (juce::Component& parent, juce::Rectangle<float> anchor)
              { picker.open (parent, anchor, currentPresetIndex()); });
}

void TopBar::openExportPanel()
{
    openCard (exportButtonArea(), [this] (juce::Component& parent, juce::Rectangle<float> anchor)
              { panel.open (parent, anchor); });
}

void TopBar::openMoreMenu()
{
    openCard (moreButtonArea(), [this] (juce::Component& parent, juce::Rectangle<float> anchor)
              { menu.open (parent, anchor); });
}

//==============================================================================
void TopBar::setHoverZone (int zone)
{
    // Moves inside one zone do not repaint the bar.
    if (zone != hoverZone)
    {
        hoverZone = zone;
        repaint();
    }

    // Set even when the zone is unchanged, because mouseExit() clears the zone but not the cursor.
    // Leaving from a button and coming back over an empty part compares none with none, and the
    // hand would otherwise stay.
    setMouseCursor (zone != none ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void TopBar::mouseMove (const juce::MouseEvent& e)
{
    setHoverZone (zoneAt (e.position));
}

void TopBar::mouseExit (const juce::MouseEvent&)
{
    hoverZone = none;
    repaint();
}

void TopBar::mouseUp (const juce::MouseEvent& e)
{
    switch (zoneAt (e.position))
    {
        case previousPreset: stepPreset (-1); break;
        case nextPreset:     stepPreset (1); break;
        case presetName:     openPresetPicker(); break;
        case savePreset:     showSavePresetDialog(); break;
        case bypassButton:   flipBypass(); break;
        case exportButton:   openExportPanel(); break;
        case moreButton:     openMoreMenu(); break;

        case refractButton:
        {
            // Shift asks for the wild variation. The optional onRefract callback is called after
            // the processor has been asked, not before.
            processor.refract (e.mods.isShiftDown());

            if (onRefract)
                onRefract();

            break;
        }

        default: break;
    }
}

void TopBar::flipBypass()
{
    processor.setBypassCompare (! processor.isBypassCompareOn());
    // paintBypassButton() draws from lastBypass, which only refresh() updates.
    refresh();
    repaint();
}

//==============================================================================
void TopBar::showSavePresetDialog()
{
    // The editor holds the dialog; without one, the window the bar is in.
    juce::Component* host = findParentComponentOfClass<juce::AudioProcessorEditor>();

    // A component without a parent is its own top level, and the bar must not become the host of
    // its own dialog. With no host the method returns without a dialog, which followSave() checks
    // for.
    if (host == nullptr && getTopLevelComponent() != this)
        host = getTopLevelComponent();

    if (host == nullptr)
        return;

    // An open dialog is brought forward instead of replaced, so the name typed so far is kept.
    if (saveDialog != nullptr)
    {
        saveDialog->toFront (true);
        return;
    }

    // While a save is under way the dialog shows it, with the name as typed.
    const auto name = processor.getPresetName();
    // Three cases: a pending save offers the name it was asked with, a loaded user file its own
    // name, and a preset without a file a new one, such as "Pulse copy" for "Pulse".
    const auto prefill = saveSerial != 0 ? savingName : processor.getPresetFile().isNotEmpty() ? name : name + " copy";

    saveDialog = std::make_unique<SaveDialog> (dialogTitle, dialogMessage, juce::MessageBoxIconType::NoIcon, this);
    saveDialogMessage = dialogMessage;

    // The dialog becomes a child of the host, not of the bar, so it would not inherit a look and
    // feel set on the bar.
    if (&saveDialog->getLookAndFeel() != &getLookAndFeel())
        saveDialog->setLookAndFeel (&getLookAndFeel());

    saveDialog->addTextEditor (nameField, prefill);
    // The numbers are the results savePresetFromDialog() receives: 1 saves, and anything else
    // closes.
    saveDialog->addButton (saveButtonText, 1, juce::KeyPress (juce::KeyPress::returnKey));
    saveDialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    for (auto* child : saveDialog->getChildren())
    {
        // Finds the button by its caption, so that Save alone gets the fill and Cancel keeps the
        // look and feel's colours.
        if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->getButtonText() == saveButtonText)
        {
            button->setColour (juce::TextButton::buttonColourId, saveButtonFill);
            button->setColour (juce::TextButton::textColourOffId, theme::white);
            button->setColour (juce::TextButton::textColourOnId, theme::white);
        }
    }

    // An opaque component promises to fill its whole bounds; without that promise the host is
    // painted behind the dialog too.
    saveDialog->setOpaque (false);
    // Must come before the modal state is entered, which takes the keyboard focus only if the
    // dialog is already showing.
    host->addAndMakeVisible (*saveDialog);
    saveDialog->setCentrePosition (host->getLocalBounds().getCentre());
    enterDialogModalState();

    if (saveSerial != 0)
        sayInDialog (savingText);
}

// Needs an existing dialog; callers check that first. Pressing a button ends the modal state and
// uses up its callback, so a dialog kept open for a message has to enter it again, or its next
// Save or Cancel would reach nobody.
void TopBar::sayInDialog (const juce::String& message)
{
    // A new message can resize the dialog, hence the centring after it and not before.
    saveDialog->setMessage (message);
    saveDialogMessage = message;
    saveDialog->setCentrePosition (saveDialog->getParentComponent() != nullptr
                                       ? saveDialog->getParentComponent()->getLocalBounds().getCentre()
                                       : saveDialog->getBounds().getCentre());

    // An answered dialog has left its modal state; one still waiting for an answer keeps it.
    if (! saveDialog->isCurrentlyModal())
        enterDialogModalState();
}

// Passing false as the last argument leaves ownership with saveDialog: the modal manager must not
// delete a dialog that may stay open after an answer to show a message.
void TopBar::enterDialogModalState()
{
    // Only a dialog on screen can take the keyboard focus. The answer counts for the dialog it
    // came from alone: one closed while it waited for an answer (saved) answers 0 later.
    saveDialog->enterModalState (saveDialog->isShowing(), juce::ModalCallbackFunction::create (
                                           [bar = juce::WeakReference<TopBar> (this),
                                            dialog = juce::Component::SafePointer<juce::AlertWindow> (saveDialog.get())] (int result)
                                           {
                                               if (auto* b = bar.get(); b != nullptr && dialog != nullptr && dialog == b->saveDialog.get())
                                                   b->savePresetFromDialog (result);
                                           }),
                                 false);

    // Put off until the current message has been handled, so the focus is taken after the caller
    // has finished setting up the dialog. The bar may be gone by then, hence the weak reference.
    juce::MessageManager::callAsync ([bar = juce::WeakReference<TopBar> (this)]
                                     {
                                         if (auto* b = bar.get())
                                             b->focusPresetNameField();
                                     });
}

void TopBar::focusPresetNameField()
{
    // The call arrives later than it was asked for, and the dialog may have closed in between.
    if (saveDialog == nullptr)
        return;

    if (auto* field = saveDialog->getTextEditor (nameField))
    {
        if (field->isShowing())
        {
            // The native window has to hold the focus before a component inside it can receive
            // keys.
            if (auto* peer = field->getPeer())
                peer->grabFocus();

            field->grabKeyboardFocus();
        }

        // With the whole text selected, typing replaces the suggested name.
        field->selectAll();
    }
}

void TopBar::savePresetFromDialog (int result)
{
    if (saveDialog == nullptr)
        return;

    // A name of nothing but spaces becomes empty here and closes the dialog just as Cancel does.
    const auto name = saveDialog->getTextEditorContents (nameField).trim();

    // Cancel closes the dialog; a save under way goes on, and refresh() follows it.
    if (result != 1 || name.isEmpty())
    {
        saveDialog.reset();
        return;
    }

    // One save at a time: the next would wait on the same folder.
    if (saveSerial != 0)
    {
        // The pending save keeps the name it was asked with; what has been typed since is not
        // taken over.
        sayInDialog (savingText);
        return;
    }

    // A save that cannot happen keeps the dialog, with the typed name, and says why.
    if (PresetFile::legalName (name).isEmpty())
    {
        sayInDialog ("\"" + name + "\" has nothing a file name can hold. Try letters or numbers.");
        return;
    }

    // Serial 0 means that no save was started: the failure is told at once, and followSave() has
    // nothing to wait for.
    saveSerial = processor.requestPresetSave (name);
    savingName = name;
    sayInDialog (saveSerial != 0 ? savingText : saveFailureText (PresetSaves::Outcome::failed));
    // Last, because a save that has already succeeded makes followSave() delete the dialog;
    // nothing after this may use it.
    refresh();
}

juce::String TopBar::saveFailureText (PresetSaves::Outcome outcome) const
{
    using Outcome = PresetSaves::Outcome;

    // Told apart from the other failures because the presets folder is not the cause here, so
    // naming it would mislead.
    if (outcome == Outcome::busy)
        return "Couldn't save the preset now: too many files aren't answering.";

    const auto start = "Couldn't save the preset in " + processor.getPresetsFolder().getFullPathName();

    // A known reason is added after a colon; without one the text falls back to general advice
    // about the folder.
    if (const auto reason = juce::String (OffThreadWrite::reasonOf (PresetSaves::statusOf (outcome))); reason.isNotEmpty())
        return start + ": " + reason + ".";

    return start + ". Check that the folder can be written to.";
}

void TopBar::followSave()
{
    using Outcome = PresetSaves::Outcome;

    if (saveSerial == 0)
        return;

    const auto save = processor.getPresetSave();

    if (save.serial == saveSerial && save.outcome == Outcome::saving)
        return;

    // If the processor now reports a different save, the end of this one can no longer be learned,
    // and it is treated as failed rather than silently taken as saved.
    const auto outcome = save.serial == saveSerial ? save.outcome : Outcome::failed;

    if (outcome == Outcome::saved)
    {
        // Reported while the serial is still known; a reported save is not taken over by a later
        // bar.
        processor.presetSaveShown (saveSerial);
        saveSerial = 0;
        saveDialog.reset();
        return;
    }

    // Why not, with the name as typed: in the dialog, opened again if it was closed meanwhile;
    // a bar not yet in its editor says it once it is.
    if (saveDialog == nullptr)
        showSavePresetDialog();

    // Still no dialog means there is no host yet. The serial is kept, so the next refresh() tries
    // again.
    if (saveDialog == nullptr)
        return;

    // Reported only now that a dialog can show the failure. If the bar is destroyed before this
    // point, the save stays unreported and the next bar picks it up.
    processor.presetSaveShown (saveSerial);
    saveSerial = 0;

    // An open dialog may have been edited since, so the name the message is about is put back.
    if (auto* field = saveDialog->getTextEditor (nameField))
        field->setText (savingName);

    sayInDialog (saveFailureText (outcome));
}

//==============================================================================
TopBar::NameGroup TopBar::nameGroupFor (juce::Rectangle<float> box, float nameWidth, bool changed) noexcept
{
    const auto left = box.getX() + arrowWidth;
    // The room between the left arrow and the save zone, held at 0 when the box is too narrow for
    // both.
    const auto area = juce::jmax (juce::jmax (box.getWidth() - arrowWidth, 0.0f) - arrowWidth - saveZoneWidth, 0.0f);
    const auto dot = changed ? nameDotRoom : 0.0f;
    // One pixel more than measured, so that rounding does not shorten a name that just fits. A
    // longer name is cut to what the caret and the dot leave free.
    const auto name = juce::jmax (juce::jmin (nameWidth + 1.0f, area - nameCaretRoom - dot), 0.0f);
    // Centres name, dot and caret as one group. With left 360, area 180, a name 99 wide and the
    // dot shown, name is 100 and the group 123 wide: it starts at 360 + 90 - 61.5 = 388.5, with
    // the dot at 492 and the caret's centre at 506.5.
    const auto groupLeft = left + area / 2.0f - (name + dot + nameCaretRoom) / 2.0f;

    return { { groupLeft, box.getY(), name, box.getHeight() }, groupLeft + name + 3.5f, groupLeft + name + dot + 9.0f };
}

void TopBar::paint (juce::Graphics& g)
{
    theme::drawWordmark (g, { 0.0f, (float) getHeight() / 2.0f }, 20.0f);
    paintPresetBox (g);
    paintRefractButton (g);
    paintBypassButton (g);
    paintExportButton (g);
    paintMoreButton (g);
}

void TopBar::paintArrowButton (juce::Graphics& g, juce::Rectangle<float> area, bool left, bool hovered) const
{
    const auto centre = area.getCentre();

    if (hovered)
    {
        g.setColour (theme::ink.withAlpha (arrowHoverAlpha));
        g.fillEllipse (juce::Rectangle<float> (28.0f, 28.0f).withCentre (centre));
    }

    // The sign turns the chevron: with 2.5 the ends lie right of the centre and the tip left of
    // it, with -2.5 the other way round.
    const auto d = left ? 2.5f : -2.5f;
    juce::Path chevron;
    chevron.startNewSubPath (centre.x + d, centre.y - 5.0f);
    chevron.lineTo (centre.x - d, centre.y);
    chevron.lineTo (centre.x + d, centre.y + 5.0f);

    g.setColour (hovered ? theme::ink : theme::dim);
    g.strokePath (chevron, roundedStroke (1.6f));
}

void TopBar::paintSquareButton (juce::Graphics& g, juce::Rectangle<float> area, int state, bool hovered) const
{
    theme::drawChip (g, area, state, halfSmallerSide (area));

    if (hovered && state != theme::chipSelected)
        fillHoverWash (g, area);
}

void TopBar::paintPresetBox (juce::Graphics& g)
{
    const auto box = presetBoxArea();
    const auto cy = box.getCentreY();
    theme::drawChip (g, box, theme::chipPlain, presetBoxCorner);
    // The two arrows get the same strips, arrowWidth wide at either end of the box, that zoneAt()
    // tests.
    paintArrowButton (g, box.withWidth (arrowWidth), true, hoverZone == previousPreset);
    paintArrowButton (g, box.withTrimmedLeft (box.getWidth() - arrowWidth), false, hoverZone == nextPreset);

    // A preset file loading or saving is said in the name's place, quieter, without the dot.
    const auto busy = lastActivity.isNotEmpty();
    const auto name = busy ? lastActivity : processor.getPresetName();
    const auto changed = lastDirty && ! busy;
    const auto font = theme::font (14.0f, theme::bold);
    // Measured with the font the name is drawn in, and again on each paint, since the activity
    // text and the preset's name differ in width.
    const auto group = nameGroupFor (box, font.getStringWidthFloat (name), changed);

    g.setColour (busy ? theme::dim : theme::ink);
    g.setFont (font);
    g.drawText (name, group.name, juce::Justification::centredLeft, true);

    if (changed)
    {
        g.setColour (theme::accent);
        g.fillEllipse (group.dotLeft, cy - dotSize / 2.0f, dotSize, dotSize);
    }

    const auto pickerOpen = picker.isVisible();
    // Flips the caret: closed, its base is 1.5 above the centre and its tip 2.5 below; open, both
    // signs change and it points up.
    const auto s = pickerOpen ? -1.0f : 1.0f;
    const auto x = group.caretX;
    juce::Path caret;
    caret.addTriangle (x - 3.5f, cy - 1.5f * s, x + 3.5f, cy - 1.5f * s, x, cy + 2.5f * s);
    g.setColour (hoverZone == presetName || pickerOpen ? theme::ink : theme::dim);
    g.fillPath (caret);

    g.setColour (hoverZone == savePreset ? theme::ink : theme::dim);
    g.strokePath (theme::saveIconPath ({ box.getRight() - arrowWidth - 14.0f, cy }), roundedStroke (1.5f));
}

void TopBar::paintRefractButton (juce::Graphics& g)
{
    const auto area = refractButtonArea();
    theme::drawChip (g, area, theme::chipPlain, halfSmallerSide (area));

    if (hoverZone == refractButton)
        fillHoverWash (g, area);

    // A die showing three.
    const auto x0 = area.getX() + 9.5f, y0 = area.getY() + 9.5f;
    g.setColour (theme::ink);
    g.drawRoundedRectangle ({ x0, y0, 15.0f, 15.0f }, 3.5f, 1.5f);

    // Distances from the die's corner, the same across and down, so the dots lie on the diagonal.
    // 7.5 is the middle of the 15 px die, and the others lie 3.5 to either side. Each entry needs
    // its colour in dieDots.
    const float steps[] { 4.0f, 7.5f, 11.0f };

    for (size_t i = 0; i < std::size (steps); ++i)
    {
        g.setColour (dieDots[i]);
        g.fillEllipse (juce::Rectangle<float> (3.2f, 3.2f).withCentre ({ x0 + steps[i], y0 + steps[i] }));
    }
}

void TopBar::paintBypassButton (juce::Graphics& g)
{
    const auto area = bypassButtonArea();
    paintSquareButton (g, area, lastBypass ? theme::chipSelected : theme::chipPlain, hoverZone == bypassButton);

    // The power glyph: an arc open at the top and a stroke down into the gap.
    const auto centre = area.getCentre();
    juce::Path glyph;
    // Angles run clockwise from the top in radians, so an arc from 0.7 to 2 pi - 0.7 leaves a gap
    // of 1.4, about 80 degrees, for the stroke.
    glyph.addCentredArc (centre.x, centre.y + 0.5f, 6.0f, 6.0f, 0.0f, 0.7f, juce::MathConstants<float>::twoPi - 0.7f, true);
    glyph.startNewSubPath (centre.x, centre.y - 7.0f);
    glyph.lineTo (centre.x, centre.y - 0.5f);

    g.setColour (lastBypass ? theme::white : theme::ink);
    g.strokePath (glyph, roundedStroke (1.6f));
}

void TopBar::paintExportButton (juce::Graphics& g)
{
    const auto a = exportButtonArea();
    const auto c = a.getCentreY();
    theme::drawChip (g, a, theme::chipPlain, halfSmallerSide (a));

    if (hoverZone == exportButton || panel.isVisible())
        fillHoverWash (g, a);

    paintExportGlyph (g, a.getX() + 16.0f, c);

    g.setColour (theme::ink);
    g.setFont (theme::font (9.5f, theme::extraBold));
    // Starts 36 px in, clear of the glyph, which begins at 16 and is less than 12 wide. The limit
    // keeps the trim within the area's width.
    theme::drawSpacedText (g, exportCaption, a.withTrimmedLeft (juce::jmin (36.0f, a.getWidth())),
                           juce::Justification::centredLeft, exportCaptionSpacing);

    if (lastExportState == DravoProcessor::PrintRunner::running)
    {
        // Inset by 16 px on both sides: a button 112 wide has a track of 80, and progress 0.25
        // fills 20 of it.
        const juce::Rectangle<float> bar (a.getX() + 16.0f, a.getBottom() - 7.0f, juce::jmax (a.getWidth() - 32.0f, 0.0f), 3.0f);
        g.setColour (theme::track);
        g.fillRoundedRectangle (bar, 1.5f);
        g.setColour (theme::accent);
        // Limited to 0 to 1, so that no progress value can draw past the track.
        g.fillRoundedRectangle (bar.withWidth (bar.getWidth() * juce::jlimit (0.0f, 1.0f, lastExportProgress)), 1.5f);
    }
    else if (lastExportState == DravoProcessor::PrintRunner::written)
    {
        g.setColour (theme::accent);
        // The dot covers 12 to 6 px from the right edge, inside the 16 px left free beside the
        // caption.
        g.fillEllipse (a.getRight() - 12.0f, c - 3.0f, 6.0f, 6.0f);
    }
}

void TopBar::paintMoreButton (juce::Graphics& g)
{
    const auto area = moreButtonArea();
    // The button stays highlighted while its menu is open, even when the mouse has left it.
    const auto highlighted = hoverZone == moreButton || menu.isVisible();
    theme::drawChip (g, area, theme::chipPlain, halfSmallerSide (area));

    if (highlighted)
        fillHoverWash (g, area);

    const auto centre = area.getCentre();
    g.setColour (highlighted ? theme::ink : theme::dim);

    // Dots 3.4 px wide at a distance of 6 leave gaps of 2.6 between them.
    for (const auto dx : { -6.0f, 0.0f, 6.0f })
        g.fillEllipse (juce::Rectangle<float> (3.4f, 3.4f).withCentre (centre.translated (dx, 0.0f)));
}
} // namespace dravo
