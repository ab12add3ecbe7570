#pragma once

#include "core/DravoProcessor.h"
#include "ui/frame/MoreMenu.h"
#include "ui/frame/PresetPicker.h"
#include "ui/frame/PrintPanel.h"

#include <functional>
#include <memory>
#include <optional>

namespace dravo
{
/** The strip along the window's top, 912 x 44 in the editor: the wordmark, the preset box
    (previous arrow, the preset's name with its changed dot and caret, the save icon, next
    arrow), the round REFRACT and BYPASS buttons, the EXPORT pill with the export's progress
    and the round More button.

    Clicks act on mouse up, on the zone under the release: preset stepping, REFRACT, BYPASS,
    the "Save preset" dialog and the three cards the bar owns (the preset picker, the More
    menu, the export panel). The bar keeps no state of the processor's: refresh() compares the
    preset counter, the changed test, what the preset box says is under way, the BYPASS switch
    and the export's state and progress with what it last showed and repaints only what
    changed.

    The bar never waits for the presets folder: the arrows step through the user files as last
    listed, preset files are read and saved off the message thread, and while one loads or
    saves the preset box says so ("Loading <name>…", "Saving <name>…") in place of the name.

    Message thread only. The processor (and a runner given) outlive the bar.
*/
class TopBar : public juce::Component, public juce::TooltipClient
{
public:
    /** What lies under a point; zones are tested in this order, none last. */
    enum Zone
    {
        none = 0, previousPreset = 1, presetName = 2, savePreset = 3, nextPreset = 4, refractButton = 5,
        bypassButton = 6, exportButton = 7, moreButton = 8
    };

    /** The name, the changed dot and the caret, centred as one group in the preset box between
        the previous arrow and the save icon; a name too wide is cut to what is left. */
    struct NameGroup
    {
        juce::Rectangle<float> name;
        float dotLeft = 0.0f;   // the 5 px dot's left edge (drawn only when changed)
        float caretX = 0.0f;    // the caret's centre
    };

    static constexpr float barHeight = 44.0f, buttonSize = 34.0f, arrowWidth = 36.0f, saveZoneWidth = 28.0f;

    /** On the processor's export runner. */
    explicit TopBar (DravoProcessor& processor);

    /** On another export runner, not owned; nullptr for none (tests). */
    TopBar (DravoProcessor& processor, PrintPanel::Runner* runner);

    ~TopBar() override;

    /** Called after every REFRACT click (the editor repaints the loop view). */
    std::function<void()> onRefract;

    /** Re-reads the processor and repaints what changed: the whole bar for a new preset, a
        changed state or BYPASS, only the EXPORT button for the export's state or a progress
        step of more than 1 %. Computes the preset values (some 90 parameter reads). */
    void refresh();

    int zoneAt (juce::Point<float> position) const;

    /** The hint key of the zone under the mouse; empty for none and More. */
    juce::String hintKeyAt() const;
    juce::String getTooltip() override;

    static juce::String hintKeyFor (int zone);
    static juce::String tooltipFor (int zone, bool bypassOn);

    /** One preset back (-1) or on (+1) through the factory presets and then the user's files
        as last listed, wrapping both ways; the folder is listed afresh for the steps after it.
        A user file is read off the message thread; a step made while it loads goes on from it.
        One that turns out not to load is stepped over, going the same way (refresh() sees to
        it). */
    void stepPreset (int delta);

    /** The current preset in that combined list: a user file's place after the factory
        presets while it is listed, else the current program. */
    int currentPresetIndex() const;

    /** What the preset box says in place of the name while a preset file loads or saves;
        empty when nothing is under way. */
    juce::String getActivity() const;

    /** Each does nothing without a parent. */
    void openPresetPicker();
    void openExportPanel();
    void openMoreMenu();

    /** "Save preset": the dialog over the editor, its name field focused. Save writes off the
        message thread: the dialog says "Saving…" and closes once the preset is saved; a
        refused or failed save keeps it open with the reason (and opens it again with the name
        typed, when it was closed while the save was under way). */
    void showSavePresetDialog();

    juce::Rectangle<float> presetBoxArea() const noexcept;
    juce::Rectangle<float> refractButtonArea() const noexcept;
    juce::Rectangle<float> bypassButtonArea() const noexcept;
    juce::Rectangle<float> exportButtonArea() const noexcept;
    juce::Rectangle<float> moreButtonArea() const noexcept;

    /** The EXPORT pill's width: its spaced caption and room for the glyph. */
    static float exportButtonWidth();

    /** Where the name group goes in a preset box, for a name of this width. Pure. */
    static NameGroup nameGroupFor (juce::Rectangle<float> box, float nameWidth, bool changed) noexcept;

    int getHoverZone() const noexcept { return hoverZone; }
    bool isShowingChanged() const noexcept { return lastDirty; }
    PresetPicker& getPicker() noexcept { return picker; }
    MoreMenu& getMenu() noexcept { return menu; }
    PrintPanel& getPanel() noexcept { return panel; }

    /** The open "Save preset" dialog; nullptr when none is open. */
    juce::AlertWindow* getSaveDialog() const noexcept { return saveDialog.get(); }

    /** What the open dialog says under its title. */
    const juce::String& getSaveDialogMessage() const noexcept { return saveDialogMessage; }

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    void wireCards();

    /** Steps on from the index, at most tries presets, stopping at a factory preset or at a
        user file, whose read it follows in refresh(). */
    void stepFrom (int index, int delta, int tries);
    void followStep();

    /** The place of a user file in the combined list, as last listed; -1 when not listed. */
    int indexOfUserFile (const juce::File& file) const;
    void openCard (juce::Rectangle<float> button, const std::function<void (juce::Component&, juce::Rectangle<float>)>& open);
    void flipBypass();
    void setHoverZone (int zone);

    // The save dialog's steps.
    void savePresetFromDialog (int result);
    void focusPresetNameField();
    void enterDialogModalState();
    void sayInDialog (const juce::String& message);
    void followSave();
    juce::String saveFailureText (PresetSaves::Outcome outcome) const;

    // Painting, one control at a time.
    void paintPresetBox (juce::Graphics& g);
    void paintRefractButton (juce::Graphics& g);
    void paintBypassButton (juce::Graphics& g);
    void paintExportButton (juce::Graphics& g);
    void paintMoreButton (juce::Graphics& g);
    void paintArrowButton (juce::Graphics& g, juce::Rectangle<float> area, bool left, bool hovered) const;
    void paintSquareButton (juce::Graphics& g, juce::Rectangle<float> area, int state, bool hovered) const;

    DravoProcessor& processor;
    int hoverZone = none;
    int lastPresetCounter = -1;
    bool lastDirty = false;
    bool lastBypass = false;
    PresetPicker picker;
    MoreMenu menu;
    PrintPanel panel;
    int lastExportState = -1;
    float lastExportProgress = -1.0f;
    std::unique_ptr<juce::AlertWindow> saveDialog;
    juce::String saveDialogMessage;
    juce::String lastActivity;

    /** A save the dialog asked for that is under way, with the name as typed. */
    int saveSerial = 0;
    juce::String savingName;

    /** A step that landed on a user file whose read is under way. */
    struct Step
    {
        int serial = 0, index = 0, delta = 0, triesLeft = 0;
        juce::File file;
    };
    std::optional<Step> step;

    /** Where a step's file is listed now (its place when it was made, if no longer). */
    int placeOf (const Step& s) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (TopBar)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
} // namespace dravo
