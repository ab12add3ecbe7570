#pragma once

#include "core/DravoProcessor.h"
#include "base/OffThreadWrite.h"
#include "base/Platform.h"
#include "core/FactoryPreset.h"
#include "ui/frame/Popover.h"

#include <functional>
#include <memory>
#include <vector>

namespace dravo
{
/** The wide card under the top bar's preset box: every factory preset at once, the ones
    without a category first, then the categories in captioned columns, four to a line; on
    the right the user's preset files in a scrolling list headed "Yours"; below, the buttons
    "Save preset…" and "Show folder".

    A click on a preset applies it at once and the card stays open, so presets can be tried
    one after another; the current one carries the list's dot. A user file is read off the
    message thread (DravoProcessor::requestPresetFile): the card says it is loading, right of
    the buttons, until it is applied, turns out unreadable or is overtaken by something newer;
    refresh() follows it on the editor's ticks.

    The card never waits for the presets folder: it opens with the user files as last listed
    (DravoProcessor::getKnownUserPresetFiles) and asks for a fresh listing, whose files take
    their places in the list when they arrive. A folder that does not answer is said so in the
    list, or right of the buttons while files known from before are shown. "Show folder" makes
    the folder off the message thread too, and a read thread that finds it there starts the
    file browser; the card says "Opening the presets folder…" until then, and closes once it
    is shown.

    Opening lays everything out in overlay coordinates, so painting and hit-testing only read
    what opening (or an arriving listing) computed. User rows keep their unscrolled places;
    the list is drawn and hit moved up by 24 px per scrolled row.

    Items: a preset's index (factory presets by their place in the factory table, user files
    by the factory count plus their place in the listing), saveItem, folderItem, -1 nothing.

    What goes wrong with user files is shown on the card, right of the buttons, and changes
    nothing: a file that does not load, or a presets folder that cannot be made or is a file.
    A file still loading, and a folder that does not answer, are named there too, in the
    quieter colour.

    Message thread only. The processor outlives the picker.
*/
class PresetPicker : public Popover
{
public:
    struct Row
    {
        juce::String name;
        int index = -1;
        juce::Rectangle<float> bounds;   // user rows: before scrolling
    };

    struct Caption
    {
        juce::String text;
        juce::Rectangle<float> bounds;
    };

    /** The vertical line between the factory columns and the user list, and the rule above
        the buttons. */
    struct Divider
    {
        float x = 0.0f, top = 0.0f, bottom = 0.0f, ruleY = 0.0f;
    };

    static constexpr int saveItem = 100000, folderItem = 100001;
    static constexpr float rowHeight = 24.0f;
    static constexpr float cardWidth = 865.0f;

    explicit PresetPicker (DravoProcessor& processor);
    ~PresetPicker() override;

    /** After a preset was chosen (the top bar refreshes its preset box). */
    std::function<void()> onChosen;

    /** After the save button closed the card (the top bar opens its save dialog). */
    std::function<void()> onSave;

    /** How "Show folder" asks what lies at the folder before showing it, on a read thread
        (tests put in one that stalls); empty: the system. */
    Platform::KindAsker askKindOf;

    /** Lists the factory presets and the presets folder, lays the card out under the anchor
        (the preset box, in the parent's coordinates), scrolls a current user preset to the
        middle of its list and shows the card with the keyboard focus. currentIndex: a factory
        index, the factory count plus a user file's place, or -1. */
    void open (juce::Component& parent, juce::Rectangle<float> anchor, int currentIndex);

    /** The same with the tables given (tests): factory presets in program order, their
        categories contiguous, and the user files in listing order, as a folder that answered. */
    void open (juce::Component& parent, juce::Rectangle<float> anchor, int currentIndex,
               const std::vector<FactoryPreset>& factory, const juce::Array<juce::File>& files);

    /** Scrolls the user list so that its first visible row is `row`, clamped to what the
        list allows; repaints when that changed. */
    void scrollTo (int row);

    /** Whole user rows that fit the list's height; at least 1. */
    int visibleRows() const noexcept;

    int getScroll() const noexcept { return scroll; }
    int getCurrent() const noexcept { return current; }
    int getFactoryCount() const noexcept { return factoryCount; }
    const std::vector<Row>& getRows() const noexcept { return rows; }
    const std::vector<Caption>& getCaptions() const noexcept { return captions; }
    const juce::Array<juce::File>& getUserFiles() const noexcept { return userFiles; }
    juce::Rectangle<float> getUserArea() const noexcept { return userArea; }
    juce::Rectangle<float> getSaveButton() const noexcept { return saveButton; }
    juce::Rectangle<float> getFolderButton() const noexcept { return folderButton; }
    Divider getDivider() const noexcept { return divider; }

    /** The line right of the buttons: a failure, the loading file, the folder being made, or
        a folder that does not answer while files known from before are listed; empty when
        there is none. */
    juce::String getStatus() const;
    bool isStatusLoading() const noexcept { return readSerial != 0; }

    /** The user list's line when it shows no files: the hint, the folder not answering, or
        nothing while the folder's first listing is on its way. */
    juce::String getUserListText() const;

    /** What the editor's ticks see to (the top bar calls it on every refresh): refreshRead,
        refreshListing and the folder "Show folder" asked for, made and shown. */
    void refresh();

    /** Follows the preset read the card asked for: its status once it has loaded, failed or
        been overtaken. */
    void refreshRead();

    /** Takes a listing of the presets folder that arrived while the card is open: the user
        rows, the caption and the mark follow; the scroll stays where the list allows. */
    void refreshListing();

    /** The user list's fades and scroll thumb as painted now. */
    bool hasTopFade() const noexcept;
    bool hasBottomFade() const noexcept;
    bool hasThumb() const noexcept;

    /** The folder glyph: a 14 x 10 outline with a tab, to stroke. */
    static juce::Path folderIconPath (juce::Point<float> centre);

    void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
    int itemAt (juce::Point<float> position) override;
    void itemClicked (int item) override;
    void paintContent (juce::Graphics& g) override;

private:
    // open's steps, in card coordinates until placeCard moves everything onto the card.
    float layOutFactoryRows (const std::vector<FactoryPreset>& factory);
    void layOutUserList (float bottom);
    void placeCard (float bottom);
    void scrollToCurrent();

    void addUserRows();
    void showListing (const PresetFolder::Listing& listing);

    void openPresetsFolder();
    void refreshFolder();
    void choosePreset (int item);
    juce::String folderStatus() const;

    void paintUserList (juce::Graphics& g);
    void paintButton (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text, int item,
                      const juce::Path& icon);

    juce::Rectangle<float> scrolled (juce::Rectangle<float> userRow) const noexcept;

    DravoProcessor& processor;
    juce::Array<juce::File> userFiles;
    std::vector<Row> rows;
    std::vector<Caption> captions;
    juce::Rectangle<float> userArea, saveButton, folderButton;
    Divider divider;
    float wheelRemainder = 0.0f;
    int current = -1;
    int factoryCount = 0;
    int scroll = 0;
    size_t userCaption = 0;   // the "Yours" caption's place in captions
    PresetFolder::Listing listing;   // as shown
    juce::String status;
    int readSerial = 0;   // the preset read under way that the card asked for; 0 none
    std::unique_ptr<OffThreadWrite> makingFolder;   // "Show folder": the folder being made
    std::unique_ptr<Platform::Reveal> revealing;     // then being shown

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetPicker)
};
} // namespace dravo
