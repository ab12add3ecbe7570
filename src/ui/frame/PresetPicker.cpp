/*
 * Shows the preset browser: factory presets in captioned columns, the user's files in a scrolling
 * list, and two buttons with a status line. open lays everything out in card coordinates,
 * placeCard moves it to overlay coordinates, and from then on painting and hit testing read the
 * same rectangles. One index space covers both kinds of preset: factory presets from 0, user files
 * from factoryCount on. Listing the folder, reading a file and making the folder finish elsewhere,
 * so their results reach the card only when refresh is called.
 */
#include "ui/frame/PresetPicker.h"

#include "base/OffThreadFile.h"
#include "base/Platform.h"
#include "ui/frame/ThemeDrawing.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
// The layout, in card coordinates.
constexpr float edge = 14.0f;
// The columns start at 14, 176, 338 and 500, so the fourth ends at 650. The divider at 662.5 lies
// midway between that and the user list at 675.
constexpr float columnWidth = 150.0f, columnStep = 162.0f;
constexpr int columnsPerLine = 4;
constexpr float captionHeight = 12.0f, captionToRows = 16.0f;
constexpr float afterPlainRows = 10.0f, betweenLines = 28.0f;
constexpr float userCaptionX = 679.0f, userListX = 675.0f, userListTop = 30.0f, userListWidth = 176.0f;
constexpr float dividerX = 662.5f;
// The buttons end 22 + 28 = 50 px below the factory rows, which leaves the 14 px edge under them
// in the 64.
constexpr float ruleBelowFactory = 12.0f, buttonsBelowFactory = 22.0f, cardBelowFactory = 64.0f;
constexpr float buttonWidth = 132.0f, buttonHeight = 28.0f, buttonGap = 8.0f;
constexpr float anchorGap = 6.0f;

constexpr float fadeHeight = 18.0f;
constexpr float thumbGap = 5.0f, thumbWidth = 3.0f;
// A wheel delta of 0.25 moves three rows.
constexpr float wheelRowsPerUnit = 12.0f;

constexpr int givenFiles = -1;   // the listing's version when open was given the files: they stay

const juce::Colour thumbColour (0x33221e33);
const juce::Colour buttonFill (0xfff5f2fa);
const juce::Colour buttonHovered (0xffede8f6);

const juce::String emptyListText ("Presets you save show up here.");
const juce::String notAnsweringListText ("Your presets folder isn't answering. Its presets show up here once it does.");
const juce::String notAnsweringStatus ("Your presets folder isn't answering.");
const juce::String openingFolderText (juce::CharPointer_UTF8 ("Opening the presets folder\xe2\x80\xa6"));
const juce::String saveText (juce::CharPointer_UTF8 ("Save preset\xe2\x80\xa6"));
const juce::String folderText ("Show folder");
const juce::String ellipsis (juce::CharPointer_UTF8 ("\xe2\x80\xa6"));

juce::String captionForUsers (int files)
{
    return files == 0 ? juce::String ("Yours") : "Yours  " + juce::String (files);
}

} // namespace

PresetPicker::PresetPicker (DravoProcessor& p) : processor (p)
{
    getProperties().set ("hint", "presets");
}

PresetPicker::~PresetPicker()
{
    rows.clear();
    captions.clear();
    userFiles.clear();
    onChosen = nullptr;
    onSave = nullptr;
}

//==============================================================================
void PresetPicker::open (juce::Component& parent, juce::Rectangle<float> anchorArea, int currentIndex)
{
    // What is known now; a fresh listing takes its place when it arrives.
    processor.requestUserPresetFiles();
    const auto known = processor.getKnownUserPresetFiles();
    open (parent, anchorArea, currentIndex, getFactoryPresets(), known.files);
    // Must follow the call above, which marks the listing as given files. Putting the real version
    // back lets refreshListing replace it when a newer one arrives.
    listing = known;
}

void PresetPicker::open (juce::Component& parent, juce::Rectangle<float> anchorArea, int currentIndex,
                         const std::vector<FactoryPreset>& factory, const juce::Array<juce::File>& files)
{
    // Comes first because placeCard needs the anchor and the overlay's size.
    attachTo (parent, anchorArea);
    current = currentIndex;
    userFiles = files;
    listing = {};
    listing.files = files;
    listing.known = true;
    // With this version refreshListing leaves the list alone, so files passed in by a caller are
    // not replaced by the processor's.
    listing.version = givenFiles;
    factoryCount = (int) factory.size();
    rows.clear();
    captions.clear();
    status.clear();
    makingFolder.reset();

    // The factory rows must be laid out first: the user rows follow them in the same vector, and
    // paintUserList finds file j at factoryCount + j. The returned bottom then sets the height of
    // the list, the buttons and the card.
    const auto bottom = layOutFactoryRows (factory);
    layOutUserList (bottom);
    placeCard (bottom);
    scrollToCurrent();
    show (true);
}

// Places the factory rows in the order given and returns the y where they end, in card
// coordinates.
float PresetPicker::layOutFactoryRows (const std::vector<FactoryPreset>& factory)
{
    rows.reserve (factory.size() + (size_t) userFiles.size());

    auto y = edge;
    size_t next = 0;

    // The presets without a category ("Init") stand above the columns.
    for (; next < factory.size() && juce::String (factory[next].category).isEmpty(); ++next)
    {
        rows.push_back ({ factory[next].name, (int) next, { edge, y, columnWidth, rowHeight } });
        y += rowHeight;
    }

    if (next > 0)
        y += afterPlainRows;

    // Every run of one category is a captioned column; four columns make a line.
    int column = 0, longestRun = 0;
    bool anyCategory = false;

    while (next < factory.size())
    {
        // A column lasts as long as neighbouring presets share a category, so the presets must
        // come grouped; a category that returns later gets a second column.
        const juce::String category (factory[next].category);
        const auto x = edge + columnStep * (float) column;
        captions.push_back ({ category, { x + 4.0f, y, columnWidth, captionHeight } });

        int run = 0;

        for (; next < factory.size() && category == factory[next].category; ++next, ++run)
            rows.push_back ({ factory[next].name, (int) next,
                              { x, y + captionToRows + rowHeight * (float) run, columnWidth, rowHeight } });

        anyCategory = true;
        longestRun = juce::jmax (longestRun, run);

        if (++column == columnsPerLine)
        {
            // The 28 px include the 16 between caption and rows, so the next line's caption stands
            // 12 px under the longest column.
            y += rowHeight * (float) longestRun + betweenLines;
            column = 0;
            longestRun = 0;
        }
    }

    const bool lineComplete = column == 0;

    // An unfinished line has not moved y yet, so its bottom is worked out from its longest column.
    if (anyCategory && ! lineComplete)
        return y + captionToRows + rowHeight * (float) longestRun;

    // After a full line y has already moved on to the next caption, 12 px past the last row, and
    // taking 12 off gives that row's bottom.
    return y - ruleBelowFactory;
}

void PresetPicker::layOutUserList (float bottom)
{
    // Remembered because showListing rewrites this caption when the number of files changes.
    userCaption = captions.size();
    captions.push_back ({ captionForUsers (userFiles.size()), { userCaptionX, edge, userListWidth, captionHeight } });
    // Ends level with the factory rows, so a bottom of 300 gives a list 270 px high; extra files
    // scroll instead of making the card taller.
    userArea = { userListX, userListTop, userListWidth, juce::jmax (bottom - userListTop, 0.0f) };
    addUserRows();

    divider = { dividerX, edge, bottom, bottom + ruleBelowFactory };
    saveButton = { edge, bottom + buttonsBelowFactory, buttonWidth, buttonHeight };
    folderButton = saveButton.translated (buttonWidth + buttonGap, 0.0f);
}

// Appends one row per file in listing order, numbered on from the factory presets. The bounds are
// those of an unscrolled list; scrolled shifts them at the moment of use.
void PresetPicker::addUserRows()
{
    // From the list's top, wherever the list is now (card or overlay coordinates).
    for (int j = 0; j < userFiles.size(); ++j)
        rows.push_back ({ userFiles.getReference (j).getFileNameWithoutExtension(), factoryCount + j,
                          userArea.withHeight (rowHeight).translated (0.0f, rowHeight * (float) j) });
}

void PresetPicker::placeCard (float bottom)
{
    // Centred under the anchor; near the window's edges Popover::setCard keeps it 8 px inside.
    setCard ({ getAnchor().getCentreX() - cardWidth * 0.5f, getAnchor().getBottom() + anchorGap, cardWidth,
               bottom + cardBelowFactory });

    // Taken from the card as placed, which may differ from the one asked for. The shift is added
    // to the stored bounds, so this may run only once for each layout.
    const auto offset = card.getTopLeft();

    for (auto& row : rows)
        row.bounds += offset;

    for (auto& caption : captions)
        caption.bounds += offset;

    userArea += offset;
    saveButton += offset;
    folderButton += offset;
    // The fields are x, top, bottom and the y of the horizontal rule, so only the first moves with
    // the card's x.
    divider = { divider.x + offset.x, divider.top + offset.y, divider.bottom + offset.y, divider.ruleY + offset.y };
}

void PresetPicker::scrollToCurrent()
{
    scroll = 0;
    wheelRemainder = 0.0f;

    // A current user preset comes to the middle of the list where the list allows.
    if (current >= factoryCount)
        scrollTo (current - factoryCount - visibleRows() / 2);
}

//==============================================================================
void PresetPicker::scrollTo (int row)
{
    // With 30 files and 10 visible rows the top row can be 0 to 20. The inner maximum keeps the
    // upper limit from going negative when the files all fit.
    const auto limited = juce::jlimit (0, juce::jmax (0, userFiles.size() - visibleRows()), row);

    if (limited != scroll)
    {
        scroll = limited;
        repaintCard();
    }
}

int PresetPicker::visibleRows() const noexcept
{
    // Counts whole rows, so a list 5.6 rows high gives 5. At least 1 is returned even for a list
    // without height.
    return juce::jmax (1, (int) (userArea.getHeight() / rowHeight));
}

bool PresetPicker::hasTopFade() const noexcept
{
    // The fade shows that rows are hidden above; its counterpart below goes once the last file is
    // in view.
    return userFiles.size() > visibleRows() && scroll > 0;
}

bool PresetPicker::hasBottomFade() const noexcept
{
    return userFiles.size() > visibleRows() && scroll + visibleRows() < userFiles.size();
}

bool PresetPicker::hasThumb() const noexcept
{
    return userFiles.size() > visibleRows();
}

juce::Rectangle<float> PresetPicker::scrolled (juce::Rectangle<float> userRow) const noexcept
{
    return userRow.translated (0.0f, -rowHeight * (float) scroll);
}

void PresetPicker::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    if (! card.contains (e.position) || userFiles.size() <= visibleRows())
        return;

    // Small wheel steps add up until they make a whole row.
    wheelRemainder -= wheel.deltaY * wheelRowsPerUnit;
    // Two deltas of -0.05 add up to 0.6 and then 1.2: the first moves nothing, the second one row
    // and keeps 0.2. The cast cuts toward zero, so both directions behave alike.
    const auto rowsToMove = (int) wheelRemainder;

    if (rowsToMove == 0)
        return;

    wheelRemainder -= (float) rowsToMove;
    scrollTo (scroll + rowsToMove);

    // The rows moved under the pointer.
    if (const auto item = itemAt (e.position); item != hoverItem)
    {
        hoverItem = item;
        repaintCard();
    }
}

//==============================================================================
int PresetPicker::itemAt (juce::Point<float> position)
{
    // The buttons are tested before the rows, and their item numbers are handled in itemClicked
    // before any preset index.
    if (saveButton.contains (position))
        return saveItem;

    if (folderButton.contains (position))
        return folderItem;

    // A user row counts only where its scrolled bounds meet the list area. Without the area test,
    // rows scrolled out of view would still answer above or below the list.
    for (const auto& row : rows)
    {
        if (row.index < factoryCount)
        {
            if (row.bounds.contains (position))
                return row.index;
        }
        else if (userArea.contains (position) && scrolled (row.bounds).contains (position))
        {
            return row.index;
        }
    }

    return -1;
}

void PresetPicker::itemClicked (int item)
{
    if (item == saveItem)
    {
        // dismiss runs onDismiss, whose handler may delete the picker, so onSave is reached only
        // if it is still there.
        const SafePointer<PresetPicker> self (this);
        dismiss();

        if (self != nullptr && onSave)
            onSave();

        return;
    }

    if (item == folderItem)
    {
        // The card stays open here, because the status line reports how making and opening the
        // folder goes.
        openPresetsFolder();
        return;
    }

    choosePreset (item);
}

void PresetPicker::refresh()
{
    // Each step returns early when it has nothing to report, so calling this often costs little.
    refreshRead();
    refreshListing();
    refreshFolder();
}

void PresetPicker::refreshListing()
{
    // A hidden picker needs no update, since the next open fetches the known files again.
    if (! isVisible() || listing.version == givenFiles)
        return;

    if (const auto known = processor.getKnownUserPresetFiles(); known.version != listing.version)
        showListing (known);
}

void PresetPicker::showListing (const PresetFolder::Listing& known)
{
    // The mark stays on its file, wherever that is listed now.
    const auto currentFile = current >= factoryCount && current - factoryCount < userFiles.size()
                                 ? userFiles[current - factoryCount] : juce::File();

    listing = known;
    userFiles = known.files;
    // The factory rows keep their order at the front, and the user rows are built anew behind them
    // with indexes that match the new list.
    rows.erase (std::remove_if (rows.begin(), rows.end(), [this] (const Row& row) { return row.index >= factoryCount; }),
                rows.end());
    addUserRows();
    captions[userCaption].text = captionForUsers (userFiles.size());

    if (currentFile != juce::File())
        current = userFiles.contains (currentFile) ? factoryCount + userFiles.indexOf (currentFile) : -1;

    // Brings the scroll position back into range when the list has become shorter.
    scrollTo (scroll);
    // The rows may have changed under the pointer; the next mouse move finds the item again.
    hoverItem = -1;
    repaintCard();
}

void PresetPicker::refreshRead()
{
    using Outcome = PresetReads::Outcome;

    // Zero means that no read is being waited for.
    if (readSerial == 0)
        return;

    const auto read = processor.getPresetRead();

    // Keeps waiting only while the latest read is still this picker's own. If another has taken
    // its place, the code below just clears the status and reports nothing.
    if (read.serial == readSerial && read.outcome == Outcome::loading)
        return;

    status.clear();

    // An error code means the file itself could not be read; without one, the content was not a
    // usable preset.
    if (read.serial == readSerial && read.outcome == Outcome::unreadable && read.readError != 0)
        status = OffThreadFile::refusedReadText (read.file.getFileName(), read.readError);
    else if (read.serial == readSerial && read.outcome == Outcome::unreadable)
        status = "Couldn't load " + read.file.getFileName() + ": it isn't a readable preset.";
    else if (read.serial == readSerial && read.outcome == Outcome::busy)
        status = "Couldn't load " + read.file.getFileName() + ": too many files aren't answering.";

    // Ends the wait, so an outcome is reported once and later calls return at the top.
    readSerial = 0;
    repaintCard();
}

void PresetPicker::openPresetsFolder()
{
    // One request at a time: a second click is ignored until the folder has been made and the file
    // browser's answer is in.
    if (makingFolder != nullptr || revealing != nullptr)
        return;

    // Made, then shown, off the message thread (refreshFolder); the card says so meanwhile.
    makingFolder = std::make_unique<OffThreadWrite> (processor.getPresetsFolder());
    status = openingFolderText;
    repaintCard();
    // Checked at once, in case the write is over already.
    refreshFolder();
}

// Works in two stages, each waited for across calls: makingFolder first, then revealing. Both can
// finish in one call, as the second check follows straight on from the first.
void PresetPicker::refreshFolder()
{
    const auto folder = processor.getPresetsFolder();

    if (makingFolder != nullptr && makingFolder->isOver())
    {
        const auto made = makingFolder->getStatus() == OffThreadWrite::Status::written;
        makingFolder.reset();

        // A folder that cannot be made stays named on the card, which stays open.
        if (! made)
        {
            status = "Can't make the presets folder " + folder.getFullPathName() + ".";
            repaintCard();
            return;
        }

        // The file browser starts from the read thread that finds the folder there.
        revealing = Platform::revealToUser (folder, askKindOf);
    }

    if (revealing == nullptr || ! revealing->isOver())
        return;

    // Copied out before the object that holds it is released.
    const auto found = revealing->getAnswer();
    revealing.reset();

    // Clears only its own message: a preset chosen in the meantime may have put its loading text
    // there.
    if (status == openingFolderText)
        status.clear();

    if (found == Platform::PathKind::folder)
    {
        // The user may have closed the card while the folder was opening.
        if (isVisible())
            dismiss();

        return;
    }

    // No answer at all means the check could not be run; any answer other than a folder means the
    // path cannot be opened as one.
    status = found.has_value() ? "Can't open the presets folder " + folder.getFullPathName() + "."
                               : juce::String ("Couldn't open the presets folder now: too many files aren't answering.");
    repaintCard();
}

juce::String PresetPicker::getStatus() const
{
    // What the user has just done takes precedence over the folder's standing condition.
    return status.isNotEmpty() ? status : folderStatus();
}

juce::String PresetPicker::folderStatus() const
{
    // A file standing in the folder's place is named whether or not presets are listed.
    if (listing.notAFolder)
        return "Can't use the presets folder: " + processor.getPresetsFolder().getFullPathName() + " is a file.";

    // With files known from before the list shows them; the line says they may not be all.
    if (listing.notAnswering && ! userFiles.isEmpty())
        return notAnsweringStatus;

    return {};
}

juce::String PresetPicker::getUserListText() const
{
    if (! userFiles.isEmpty())
        return {};

    if (listing.notAnswering)
        return notAnsweringListText;

    // Until a first listing is known the list stays blank, so the hint for an empty folder does
    // not show too early.
    return listing.known ? emptyListText : juce::String();
}

void PresetPicker::choosePreset (int item)
{
    // Forgets any earlier read along with its message, so a late outcome for the previous choice
    // cannot appear under the new one.
    status.clear();
    readSerial = 0;

    if (item >= 0 && item < factoryCount)
    {
        processor.applyProgramFromEditor (item);
    }
    else if (item >= factoryCount && item - factoryCount < userFiles.size())
    {
        // Marked at once; a file that does not load changes nothing, and is named when that shows.
        const auto& file = userFiles.getReference (item - factoryCount);
        // The returned serial is what refreshRead compares, to tell this request's outcome from
        // another's. With 40 factory presets, item 43 requests file 3.
        readSerial = processor.requestPresetFile (file);
        status = juce::String ("Loading ") + file.getFileNameWithoutExtension() + ellipsis;
    }

    current = item;
    // The handler may delete the picker, so the repaint depends on its still being there. The card
    // is not dismissed here, which lets the user go on trying presets.
    const SafePointer<PresetPicker> self (this);

    if (onChosen)
        onChosen();

    if (self != nullptr)
        repaintCard();
}

//==============================================================================
void PresetPicker::paintContent (juce::Graphics& g)
{
    for (const auto& caption : captions)
        paintCaption (g, caption.text, caption.bounds);

    g.setColour (theme::hairline);
    // Half a pixel off each side of 662.5 gives a line from 662 to 663 in card coordinates.
    g.fillRect (juce::Rectangle<float> (divider.x - 0.5f, divider.top, 1.0f, divider.bottom - divider.top));
    g.fillRect (juce::Rectangle<float> (card.getX() + edge, divider.ruleY, card.getWidth() - 2.0f * edge, 1.0f));

    for (const auto& row : rows)
        if (row.index < factoryCount)
            paintListRow (g, row.bounds, row.name, row.index == current, row.index == hoverItem, 0.0f);

    paintUserList (g);

    paintButton (g, saveButton, saveText, saveItem,
                 theme::saveIconPath ({ saveButton.getX() + 17.0f, saveButton.getCentreY() }));
    paintButton (g, folderButton, folderText, folderItem,
                 folderIconPath ({ folderButton.getX() + 17.0f, folderButton.getCentreY() }));

    if (const auto line = getStatus(); line.isNotEmpty())
    {
        // Failures in the failure colour; what is under way, or waited for, quieter.
        const auto quiet = isStatusLoading() || makingFolder != nullptr || (status.isEmpty() && ! listing.notAFolder);
        // The status line takes what is left of the card's width beside the buttons, and longer
        // text is cut with an ellipsis.
        const auto left = folderButton.getRight() + edge;
        g.setColour (quiet ? theme::dim : theme::failure);
        g.setFont (theme::font (12.0f, theme::semiBold));
        g.drawText (line, juce::Rectangle<float> (left, folderButton.getY(),
                                                    juce::jmax (card.getRight() - edge - left, 0.0f), buttonHeight),
                    juce::Justification::centredLeft, true);
    }
}

void PresetPicker::paintUserList (juce::Graphics& g)
{
    if (userFiles.isEmpty())
    {
        // The hint in two lines; a folder that does not answer takes up to four.
        const auto text = getUserListText();
        const auto lines = text == emptyListText ? 2 : 4;
        g.setColour (theme::dim);
        g.setFont (theme::font (12.0f, theme::semiBold));
        g.drawFittedText (text,
                          juce::Rectangle<float> (userArea.getX() + 4.0f, userArea.getY(), userArea.getWidth() - 8.0f,
                                                  20.0f * (float) lines)
                              .toNearestInt(),
                          juce::Justification::topLeft, lines);
        return;
    }

    const auto visible = visibleRows();
    {
        // The clip keeps the part-row inside the list and ends with this block, because the scroll
        // thumb lies 5 px to the right of the list area.
        juce::Graphics::ScopedSaveState clip (g);
        g.reduceClipRegion (userArea.getSmallestIntegerContainer());

        // Only the rows in view (one more for the part-row at the bottom).
        const auto last = juce::jmin (userFiles.size(), scroll + visible + 1);

        for (int j = scroll; j < last; ++j)
        {
            const auto& row = rows[(size_t) (factoryCount + j)];
            paintListRow (g, scrolled (row.bounds), row.name, row.index == current, row.index == hoverItem, 0.0f);
        }
    }

    // Past this point there are more files than visible rows, which also keeps the division for
    // the thumb's position from being by zero.
    if (! hasThumb())
        return;

    // Both ends are the card's own white and differ only in alpha, so rows seem to sink into the
    // card. The fades must be painted after the rows they cover.
    const auto white = theme::white, clear = theme::white.withAlpha (0.0f);

    if (hasBottomFade())
    {
        const auto fade = userArea.withTop (userArea.getBottom() - fadeHeight);
        g.setGradientFill ({ clear, 0.0f, fade.getY(), white, 0.0f, fade.getBottom(), false });
        g.fillRect (fade);
    }

    if (hasTopFade())
    {
        const auto fade = userArea.withHeight (fadeHeight);
        g.setGradientFill ({ white, 0.0f, fade.getY(), clear, 0.0f, fade.getBottom(), false });
        g.fillRect (fade);
    }

    const auto files = (float) userFiles.size(), shown = (float) visible, height = userArea.getHeight();
    // With 40 files, 10 visible and a 200 px list the thumb is 50 px high. At scroll 15 it stands
    // 150 * 15 / 30 = 75 px down, and at the last position, 30, it touches the bottom.
    const auto thumbHeight = shown * height / files;
    const auto thumbTop = userArea.getY() + (height - thumbHeight) * (float) scroll / (files - shown);
    g.setColour (thumbColour);
    g.fillRoundedRectangle ({ userArea.getRight() + thumbGap, thumbTop, thumbWidth, thumbHeight }, thumbWidth * 0.5f);
}

void PresetPicker::paintButton (juce::Graphics& g, juce::Rectangle<float> bounds, const juce::String& text, int item,
                                const juce::Path& icon)
{
    const auto hovered = item == hoverItem;
    g.setColour (hovered ? buttonHovered : buttonFill);
    // Half the shorter side as corner radius gives fully round ends, 14 px on a 28 px button.
    g.fillRoundedRectangle (bounds, juce::jmin (bounds.getWidth(), bounds.getHeight()) * 0.5f);

    g.setColour (hovered ? theme::ink : theme::dim);
    g.strokePath (icon, juce::PathStrokeType (1.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    g.setColour (theme::ink);
    g.setFont (theme::font (12.0f, theme::bold));
    // The text starts 32 px in, to the right of the icon, whose centre the callers put at 17.
    g.drawText (text, bounds.withTrimmedLeft (32.0f), juce::Justification::centredLeft, true);
}

juce::Path PresetPicker::folderIconPath (juce::Point<float> centre)
{
    const auto cx = centre.x, cy = centre.y;
    juce::Path p;
    // Traced clockwise from the top left: a 4.5 px tab, a slope 2 px down to the folder's lid,
    // then the body, 14 x 10 px in all around the centre.
    p.startNewSubPath (cx - 7.0f, cy - 5.0f);
    p.lineTo (cx - 2.5f, cy - 5.0f);
    p.lineTo (cx - 0.5f, cy - 3.0f);
    p.lineTo (cx + 7.0f, cy - 3.0f);
    p.lineTo (cx + 7.0f, cy + 5.0f);
    p.lineTo (cx - 7.0f, cy + 5.0f);
    p.closeSubPath();
    return p;
}
} // namespace dravo
