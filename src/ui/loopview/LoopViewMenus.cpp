// The loop view's menus in the card menu: the loop (tempo, TAP, load, show the file), fit,
// direction, slicing and per-slice; and the load dialog.
#include "ui/loopview/LoopView.h"

#include "base/NumberLists.h"
#include "base/ParameterChoices.h"
#include "base/Platform.h"
#include "loop/LoopTempo.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
// At the slowest accepted tempo, 30 BPM, taps are exactly 2000 ms apart. Only a longer pause
// starts a new series, so that tempo can still be tapped.
constexpr double tapSeriesGapMs = 2000.0;
constexpr size_t maxTaps = 16;
// Four taps give three intervals, the fewest from which a median can drop one bad tap.
constexpr size_t tapsForTempo = 4;
constexpr double minTapBpm = 30.0, maxTapBpm = 300.0;
// The wait after the latest tap before its tempo is applied, so that the loop isn't read again on
// each tap.
constexpr int tapApplyDelayMs = 1500;
constexpr double minSongBpm = 30.0, maxSongBpm = 300.0;

// Loop menu ids.
constexpr int loadAnotherId = 1, showFileId = 2, firstTempoId = 100;
// Fit menu ids.
constexpr int fitToggleId = 1, firstSongTempoId = 100;
// Direction menu ids.
constexpr int firstDirectionId = 1, firstOrbitId = 10, firstLapId = 20;
// Per-slice menu ids.
constexpr int cutHereId = 1, joinId = 2, resetSliceId = 3, reversedId = 11, mutedId = 12;
// Pitch ids run from 100 to 124 for -12 to +12 semitones, and level ids from 200 to 206.
// onSliceMenuItem tells items apart by these ranges, so they must not overlap.
constexpr int pitchZeroId = 112, firstLevelId = 200;
// A level's id is firstLevelId plus its place in this table, both when the menu is built and when
// a choice is read back.
constexpr std::array<int, 7> sliceLevels { -24, -12, -6, -3, 0, 3, 6 };

const char* const loopPatterns = "*.wav;*.aif;*.aiff;*.flac;*.mp3;*.ogg";
const char* const notUtf8Text = "Can't read that file: its path isn't UTF-8";

// The place of a choice parameter's present value in its list; the menus compare it with their row
// numbers to set the ticks.
int indexOf (ParamId id, const DravoProcessor& processor)
{
    return processor.getLiveParameters().index (id);
}
} // namespace

//==============================================================================
void LoopView::useSystemDialogs()
{
    // The desktop's own dialog is a process that a read thread starts and waits for (followDialog
    // takes its answer on the ticks); without one here, the framework's dialog.
    chooseLoopFile = [this] (const juce::File& startFolder, std::function<void (const juce::File&)> chosen)
    {
        // Stays 0 when the view isn't on a window; the dialog then gets no parent window.
        juce::uint64 window = 0;

        if (auto* peer = getPeer())
            window = (juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle();

        // Drops a framework dialog left from an earlier request. Assigning nativeDialog below
        // likewise replaces an earlier native one.
        loadChooser.reset();
        nativeDialog = std::make_unique<NativeFileDialog> ("Load a loop", startFolder, loopPatterns, window);
        // Kept for followDialog, which needs the same folder and callback if it has to fall back
        // to the framework's dialog.
        dialogStart = startFolder;
        dialogChosen = std::move (chosen);
    };

    tapClock = [] { return juce::Time::getMillisecondCounterHiRes(); };

    callLater = [] (int delayMs, std::function<void()> call) { juce::Timer::callAfterDelay (delayMs, std::move (call)); };
}

//==============================================================================
juce::File loopFileOf (const juce::String& path)
{
    // A path saved on another system (e.g. "C:\...") is no file here.
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};

    // An absolute path is what juce::File expects. Callers compare the result with an empty
    // juce::File to learn that there is none.
    return juce::File (path);
}

juce::String tempoSourceText (TempoSource source, double heardBpm, TempoSource heardSource)
{
    switch (source)
    {
        case TempoSource::Length:   return "From its length, as whole bars.";
        case TempoSource::Heard:    return "From the beat Karvele hears.";
        case TempoSource::FileName: return "From the file's name.";
        case TempoSource::Tags:     return "From the file's tags.";
        case TempoSource::Project:  return "As the project had it.";
        // Only a tempo set by hand goes on to the second part, which adds what the loop was taken
        // for before.
        case TempoSource::ByHand:   break;
    }

    const auto heard = tempoText (heardBpm);
    juce::String text ("Set by hand. ");

    switch (heardSource)
    {
        case TempoSource::Length:   return text + "By its length it was " + heard + ".";
        case TempoSource::Heard:    return text + "By its beat it was " + heard + ".";
        case TempoSource::FileName: return text + "Its name says " + heard + ".";
        case TempoSource::Tags:     return text + "Its tags say " + heard + ".";
        // These two sources have no heard tempo worth quoting, so the text stays at "Set by hand."
        case TempoSource::Project:
        case TempoSource::ByHand:   break;
    }

    return text;
}

void LoopView::showLoopMenu()
{
    const auto loop = processor.getLoop();

    if (loop == nullptr)
    {
        openLoadDialog();
        return;
    }

    const auto& analysis = loop->analysis;
    const auto [cropStart, cropEnd] = processor.getCrop();
    // The length of the cropped part: 352800 samples at 44100 Hz are 8 s, and a crop to half of
    // that leaves 4 s. A rate of 0 gives 0 instead of a division by zero.
    const auto seconds = loop->rate > 0.0 ? (double) loop->getNumSamples() / loop->rate * (cropEnd - cropStart) : 0.0;

    cardMenu.clear();
    cardMenu.addItem (loadAnotherId, "Load another loop...");
    cardMenu.addHeader ("Read the loop as");

    for (size_t i = 0; i < analysis.tempoChoices.size(); ++i)
    {
        // The length shown follows from the tempo: 120 BPM over 8 s is 120 * 8 / 60 = 16 beats.
        // The tick allows a difference of under 0.01 BPM, as the values are floating point.
        const auto choice = analysis.tempoChoices[i];
        cardMenu.addItem (firstTempoId + (int) i,
                          tempoText (choice) + " BPM, " + lengthInBarsText (choice * seconds / 60.0),
                          std::abs (choice - analysis.bpm) < 0.01);
    }

    // The field's callbacks are kept by the card and run later; this pointer turns null if the
    // view is deleted first.
    const SafePointer<LoopView> self (this);
    cardMenu.addNumberField (tempoText (analysis.bpm), "BPM", "TAP",
                             [self] (double bpm) { if (self != nullptr) self->onTempoTyped (bpm); },
                             [self] { if (self != nullptr) self->onTap(); });
    cardMenu.addNote (tempoSourceText (analysis.tempoSource, analysis.heardBpm, analysis.heardSource));
    cardMenu.addSeparator();

    // As last learned off the message thread; a file not answered for yet may be shown.
    const auto known = fileChecks.fileAt (loopFileOf (loop->path));
    cardMenu.addItem (showFileId, "Show in Explorer", false, known != LoopFileChecks::Known::notAFile);

    // The note appears only when the stored copy really has data.
    if (known == LoopFileChecks::Known::notAFile && loop->storedCopy != nullptr && loop->storedCopy->getSize() > 0)
        cardMenu.addNote ("The file is gone: the project keeps its own copy");

    // The tempo list and path are captured by value. The loop may be replaced while the menu is
    // open, and an id must still find the tempo that its row showed.
    showCardMenu (headerChipArea (1), [this, choices = analysis.tempoChoices, path = loop->path] (int id)
                  { onLoopMenuItem (id, choices, path); });
}

void LoopView::onLoopMenuItem (int id, const std::vector<double>& tempoChoices, const juce::String& path)
{
    if (id == loadAnotherId)
    {
        openLoadDialog();
    }
    else if (id == showFileId)
    {
        // A path that is no absolute path on this system gives an empty file, and nothing is
        // shown.
        if (const auto file = loopFileOf (path); file != juce::File())
            fileChecks.reveal (file);
    }
    else if (id >= firstTempoId && id - firstTempoId < (int) tempoChoices.size())
    {
        // The id is turned back into a place in the list: 102 is the third tempo. The check above
        // keeps it within the list.
        processor.setLoopBpm (tempoChoices[(size_t) (id - firstTempoId)]);
    }

    repaint();
}

//==============================================================================
double tapTempo (const std::vector<double>& taps)
{
    // A result of 0 means no tempo yet; onTap refuses it through its lower limit.
    if (taps.size() < tapsForTempo)
        return 0.0;

    std::vector<double> intervals;

    for (size_t i = 1; i < taps.size(); ++i)
        intervals.push_back (taps[i] - taps[i - 1]);

    std::sort (intervals.begin(), intervals.end());
    // The median ignores one late or early tap: taps at 0, 500, 1000 and 1900 ms give intervals of
    // 500, 500 and 900, so 500 ms and 120 BPM, where the mean would give about 95. With an even
    // number of intervals it takes the upper of the middle two.
    const auto median = intervals[intervals.size() / 2];
    // 60000 is the milliseconds in a minute. Taps with the same time give a median of 0, which
    // must not be divided by.
    return median > 0.0 ? 60000.0 / median : 0.0;
}

// Turns a series of taps into a tempo: from the fourth tap on, each one updates the card's field
// and schedules applyTappedTempo, and the last one scheduled wins.
void LoopView::onTap()
{
    const auto now = tapClock();

    if (! tapTimes.empty() && now - tapTimes.back() > tapSeriesGapMs)
        tapTimes.clear();

    tapTimes.push_back (now);

    // One tap is added per call, so dropping the oldest one is enough to keep 16 of them, or 15
    // intervals.
    if (tapTimes.size() > maxTaps)
        tapTimes.erase (tapTimes.begin());

    auto bpm = tapTempo (tapTimes);

    // Written as a negation so that NaN is refused as well. This also stops the 0 that tapTempo
    // returns for too few taps.
    if (! (bpm >= minTapBpm && bpm <= maxTapBpm))
        return;

    // What was heard, in the loop's own tempo (0 without a loop or when frozen).
    bpm = processor.loopTimeToOutputTime (bpm);

    // Refuses the 0 of a missing or frozen loop before it can be shown or applied.
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        return;

    // As the loop will be re-read at it (whole beats, unless it has a tail), so that the field
    // shows the tempo that is applied.
    if (const auto loop = processor.getLoop())
        bpm = refittedByHand (loop->analysis, loop->audio, loop->rate, bpm).bpm;

    cardMenu.setFieldText (tempoText (bpm));
    // Each accepted tap takes a new number, which makes the calls scheduled before it out of date:
    // after taps numbered 1, 2 and 3, only the call with 3 still matches.
    const auto serial = ++tapSerial;
    callLater (tapApplyDelayMs, [self = SafePointer<LoopView> (this), serial, bpm]
               {
                   if (self != nullptr)
                       self->applyTappedTempo (serial, bpm);
               });
}

void LoopView::applyTappedTempo (int serial, double bpm)
{
    // A later tap has been accepted since this call was scheduled, and its own call will follow.
    if (serial != tapSerial)
        return;

    // Cleared before the menu is checked, so the next tap begins a new series even if this tempo
    // is discarded.
    tapTimes.clear();

    // Closing the menu before this discards the tapped tempo.
    if (! cardMenu.isVisible() || cardMenu.getField() == nullptr || ! cardMenu.getField()->isVisible())
        return;

    // The card's rows describe the reading that the next call replaces.
    cardMenu.dismiss();
    processor.reanalyseLoopAtBpm (bpm);
    repaint();
}

void LoopView::onTempoTyped (double bpm)
{
    // A typed tempo ends the series, so later taps are not mixed with those from before it.
    tapTimes.clear();
    processor.reanalyseLoopAtBpm (bpm);
    repaint();
}

//==============================================================================
void LoopView::openLoadDialog()
{
    // Stays empty when the loop's path is no file on this system; the music folder is used only
    // when there is no loop at all.
    juce::File folder;

    if (const auto loop = processor.getLoop())
    {
        if (const auto file = loopFileOf (loop->path); file != juce::File())
            folder = file.getParentDirectory();
    }
    else
    {
        folder = Platform::getMusicFolder();
    }

    fileChecks.openDialogIn (folder, [this] (const juce::File& startFolder)
    {
        // The answer comes later, once the user has chosen, so the view may be gone by then and is
        // held by a SafePointer.
        chooseLoopFile (startFolder, [self = SafePointer<LoopView> (this)] (const juce::File& file)
                        {
                            if (self != nullptr)
                                self->onLoadChosen (file);
                        });
    });
}

// Called again and again, it does nothing until the native dialog is over. Then it takes one of
// three ways: a refusal text, a call to the stored callback, or the framework's dialog.
void LoopView::followDialog()
{
    using Outcome = NativeFileDialog::Answer::Outcome;

    if (nativeDialog == nullptr || ! nativeDialog->isOver())
        return;

    // A dialog that ended without an answer is treated as a default-made Answer.
    const auto answer = nativeDialog->getAnswer().value_or (NativeFileDialog::Answer {});
    nativeDialog.reset();
    // The dialog and its callback leave the members before the callback runs, so a new dialog
    // opened from there isn't wiped out afterwards.
    auto chosen = std::move (dialogChosen);

    if (answer.outcome == Outcome::notUtf8)
    {
        loadRefusal = notUtf8Text;
        repaint();
        return;
    }

    if (answer.outcome != Outcome::noDialog)
    {
        // Any outcome but a chosen file passes an empty file, which onLoadChosen takes as a
        // cancel.
        chosen (answer.outcome == Outcome::chosen ? juce::File (juce::String::fromUTF8 (answer.path.c_str())) : juce::File());
        return;
    }

    // The framework's own dialog lists the folders the user opens on the message thread; it
    // starts in one that answered a moment ago.
    loadChooser = std::make_unique<juce::FileChooser> ("Load a loop", dialogStart, loopPatterns, false);
    // launchAsync returns at once, and the chooser must live until the user answers; that is why
    // it is a member rather than a local.
    loadChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                              [self = SafePointer<LoopView> (this), chosen] (const juce::FileChooser& c)
                              {
                                  if (self != nullptr)
                                      chosen (c.getResult());
                              });
}

void LoopView::onLoadChosen (const juce::File& file)
{
    // Cancelled: the present loop and any refusal text stay as they are.
    if (file.getFullPathName().isEmpty())
        return;

    requestLoad (file);
}

void LoopView::requestLoad (const juce::File& file)
{
    // An old refusal would otherwise keep hiding the processor's status, since getStatusText puts
    // it first.
    loadRefusal.clear();
    processor.loadLoopFile (file, false, {});
    repaint();
}

juce::String LoopView::getStatusText() const
{
    return loadRefusal.isNotEmpty() ? loadRefusal : processor.getStatusText();
}

//==============================================================================
std::vector<double> fitMenuTempos (const std::vector<double>& loopChoices)
{
    static constexpr std::array<double, 13> usual { 70, 80, 90, 100, 110, 120, 128, 130, 140, 150, 160, 170, 174 };
    auto tempos = loopChoices;

    // A usual tempo is left out when the list has one within 0.5 BPM: a loop choice of 120.3
    // stands in for 120, so the menu doesn't show near twins.
    for (const auto bpm : usual)
        if (std::none_of (tempos.begin(), tempos.end(), [bpm] (double t) { return std::abs (t - bpm) <= 0.5; }))
            tempos.push_back (bpm);

    std::sort (tempos.begin(), tempos.end());
    return tempos;
}

void LoopView::showFitMenu()
{
    const auto loop = processor.getLoop();
    // Without a loop the menu offers just the usual tempos.
    const auto tempos = fitMenuTempos (loop != nullptr ? loop->analysis.tempoChoices : std::vector<double> {});
    const auto songBpm = processor.getSongBpm();

    cardMenu.clear();
    cardMenu.addItem (fitToggleId, "Fit the loop to the song's tempo", processor.getLiveParameters().isOn (ParamId::fit));
    cardMenu.addHeader ("Song tempo, BPM");

    std::vector<CardMenu::Choice> choices;
    // -1 matches no id, so no tempo is marked when the song's is not among them.
    auto current = -1;

    for (size_t i = 0; i < tempos.size(); ++i)
    {
        choices.emplace_back (firstSongTempoId + (int) i, tempoText (tempos[i]));

        if (std::abs (tempos[i] - songBpm) < 0.01)
            current = firstSongTempoId + (int) i;
    }

    cardMenu.addSegments (choices, current, 6);

    if (loop != nullptr)
        cardMenu.addNote ("The loop's own: " + tempoText (loop->analysis.bpm) + " BPM");

    // The list is copied into the callback, so an id is read against the same tempos that the menu
    // showed.
    showCardMenu (headerChipArea (2), [this, tempos] (int id) { onFitMenuItem (id, tempos); });
}

void LoopView::onFitMenuItem (int id, const std::vector<double>& songTempos)
{
    if (id == fitToggleId)
    {
        // Switches from the value at the time of the choice, not from the tick drawn when the menu
        // opened.
        processor.setParameterById (ParamId::fit, processor.getLiveParameters().isOn (ParamId::fit) ? 0.0f : 1.0f);
    }
    else if (id >= firstSongTempoId && id - firstSongTempoId < (int) songTempos.size()
             && ! processor.isHostTempoKnown())
    {
        // The host's tempo wins while it gives one.
        processor.setSongBpm (juce::jlimit (minSongBpm, maxSongBpm, songTempos[(size_t) (id - firstSongTempoId)]));
    }

    repaint();
}

//==============================================================================
void LoopView::showDirectionMenu()
{
    // A row's place is the value written to the parameter, so the rows must keep the order of the
    // parameter's choices. The same holds for the orbit rows.
    static const char* const directionRows[] { "Forward", "Reverse: every slice backwards", "Bounce: there and back",
                                               "Random: a slice at random each time", "Stop: a freeze where the orb is" };
    static const char* const orbitRows[] { "Off", "Sweep: once round the loop", "Swing: back and forth around the orb",
                                           "Drift: wanders around the orb" };
    const auto direction = indexOf (ParamId::direction, processor);
    const auto orbit = indexOf (ParamId::orbit, processor);
    const auto lap = indexOf (ParamId::orbitSteps, processor);
    const auto stopId = firstDirectionId + (int) Direction::stop;

    cardMenu.clear();
    cardMenu.addHeader ("The slices play");

    // Stop stays ticked while Orbit runs; the others give way to it.
    for (int i = 0; i < (int) std::size (directionRows); ++i)
        cardMenu.addItem (firstDirectionId + i, directionRows[i],
                          direction == i && (orbit == 0 || firstDirectionId + i == stopId));

    cardMenu.addHeader ("Orbit: the orb moves each Resync cycle");

    for (int i = 0; i < (int) std::size (orbitRows); ++i)
        cardMenu.addItem (firstOrbitId + i, orbitRows[i], orbit == i);

    cardMenu.addHeader ("A lap takes");
    // The parameter holds the place in this list, not the number shown: "16" has id 22 and is
    // stored as 2.
    cardMenu.addSegments ({ { firstLapId, "4" }, { firstLapId + 1, "8" }, { firstLapId + 2, "16" }, { firstLapId + 3, "32" } },
                          firstLapId + lap, 4);

    if (processor.getLiveParameters().choice<MidiMode> (ParamId::midiMode) == MidiMode::slices)
        cardMenu.addNote ("In MIDI SLICES mode the keys choose where Orbit plays");

    showCardMenu (rightChipArea (0), [this] (int id) { onDirectionMenuItem (id); });
}

void LoopView::onDirectionMenuItem (int id)
{
    // Ids 1 to 5 become directions 0 to 4. The 5 must match the number of direction rows, as the 4
    // in the next two ranges must match theirs.
    if (id >= firstDirectionId && id < firstDirectionId + 5)
    {
        // Choosing a direction ends Orbit.
        processor.setParameterById (ParamId::direction, (float) (id - firstDirectionId));
        processor.setParameterById (ParamId::orbit, 0.0f);
    }
    else if (id >= firstOrbitId && id < firstOrbitId + 4)
    {
        // The direction is left alone here, so it comes back into play once Orbit is off again.
        processor.setParameterById (ParamId::orbit, (float) (id - firstOrbitId));
    }
    else if (id >= firstLapId && id < firstLapId + 4)
    {
        processor.setParameterById (ParamId::orbitSteps, (float) (id - firstLapId));
    }

    repaint();
}

//==============================================================================
void LoopView::showSlicesMenu()
{
    static const char* const rows[] { "Not sliced", "4 equal slices", "8 equal slices", "16 equal slices",
                                      "32 equal slices", "Slices at its hits", "By hand" };
    const auto slices = indexOf (ParamId::slices, processor);
    const auto byHand = (int) Slices::byHand;

    cardMenu.clear();
    cardMenu.addHeader ("Cut the loop into");

    // Ids are the row's place plus 1. "By hand" can be picked only when there are hand cuts to
    // return to.
    for (int i = 0; i < (int) std::size (rows); ++i)
        cardMenu.addItem (i + 1, rows[i], slices == i, i != byHand || ! processor.getHandCuts().empty());

    cardMenu.addNote ("Right-click the wave to cut it by hand");
    showCardMenu (rightChipArea (1), [this] (int id) { onSlicesMenuItem (id); });
}

void LoopView::onSlicesMenuItem (int id)
{
    // The upper limit is taken from byHand, so that has to stay the last row.
    if (id >= 1 && id <= (int) Slices::byHand + 1)
    {
        processor.setParameterById (ParamId::slices, (float) (id - 1));
        // The slice numbers mean other pieces of the loop after a new slicing, so the old
        // selection no longer fits.
        selection.clear();
        updateKeyboardFocus();
    }

    repaint();
}

//==============================================================================
void LoopView::showSliceMenu (juce::Point<float> point)
{
    if (! hasLoop() || getWidth() <= 0)
        return;

    const auto position = juce::jlimit (0.0, 1.0, (double) point.x / (double) juce::jmax (getWidth(), 1));
    // The cut goes to a snapped place, but the slice is the one under the pointer itself. Near a
    // border the two can lie in different slices.
    const auto cut = snapToHit (position);
    // -1 stands for no slice: the menu then leaves out all items that act on one, and
    // onSliceMenuItem ignores their ids.
    const auto slice = sliceCount() < 1 ? -1 : sliceAt (position);
    const auto canCut = processor.canCutByHand();

    cardMenu.clear();

    if (slice >= 0)
    {
        juce::String title ("Slice " + juce::String (slice + 1));

        if (processor.getLiveParameters().choice<MidiMode> (ParamId::midiMode) == MidiMode::slices)
            title << ", key " << sliceLabel (slice);

        cardMenu.addHeader (title);
    }

    cardMenu.addItem (cutHereId, "Cut here", false, canCut);

    if (slice >= 0)
    {
        // The first slice has none before it to join with.
        cardMenu.addItem (joinId, "Join with the slice before", false, canCut && slice > 0);
        cardMenu.addSeparator();

        const auto mark = markAt (processor.getSliceMarksText(), slice);
        cardMenu.addItem (reversedId, "Reversed", isReversedMark (mark));
        cardMenu.addItem (mutedId, "Muted", isMutedMark (mark));

        cardMenu.addHeader ("Pitch, semitones");
        std::vector<CardMenu::Choice> pitches;

        // Each pitch gets its own id around pitchZeroId: -3 is 109 and +12 is 124.
        for (int p = -12; p <= 12; ++p)
            pitches.emplace_back (pitchZeroId + p, signedText (p));

        cardMenu.addSegments (pitches, pitchZeroId + processor.getSlicePitch (slice), 5);

        cardMenu.addHeader ("Level, dB");
        std::vector<CardMenu::Choice> levels;
        const auto level = processor.getSliceLevel (slice);
        auto currentLevel = -1;

        for (size_t i = 0; i < sliceLevels.size(); ++i)
        {
            levels.emplace_back (firstLevelId + (int) i, signedText (sliceLevels[i]));

            // The level may lie between the steps offered: -3.04 marks the -3, while -4.5 marks
            // none.
            if (std::abs (level - (float) sliceLevels[i]) <= 0.05f)
                currentLevel = firstLevelId + (int) i;
        }

        cardMenu.addSegments (levels, currentLevel, 7);
        cardMenu.addSeparator();
        cardMenu.addItem (resetSliceId, "Put this slice back as it was");
    }

    if (! canCut)
        cardMenu.addNote ("Cutting by hand works with Forward and the order as it was");

    // The card is placed against a 1 px area at the press. The slice and the cut position are
    // fixed now, so the choice acts on what was pressed even if the pointer has moved since.
    showCardMenu ({ point.x, point.y, 1.0f, 1.0f }, [this, slice, cut] (int id) { onSliceMenuItem (id, slice, cut); });
}

void LoopView::onSliceMenuItem (int id, int slice, double cutPosition)
{
    // The state may have changed while the menu was open: cutting is checked again.
    if (id == cutHereId)
    {
        if (processor.canCutByHand())
            processor.cutSliceAt (cutPosition);
    }
    else if (id == joinId)
    {
        // The slice number is checked as well: slice 0 has nothing before it, and -1 is no slice.
        if (processor.canCutByHand() && slice > 0)
            processor.joinSliceWithPrevious (slice);
    }
    else if (slice < 0)
    {
        // The rest acts on a slice.
    }
    else if (id == resetSliceId)
    {
        processor.resetSlice (slice);
    }
    else if (id == reversedId || id == mutedId)
    {
        // A set of one slice, so that slice's own mark decides, whatever is selected in the view.
        toggleSliceFlag ({ slice }, id == reversedId ? 'r' : 'm');
    }
    else if (id >= pitchZeroId - 12 && id <= pitchZeroId + 12)
    {
        processor.setSlicePitch (slice, id - pitchZeroId);
    }
    else if (id >= firstLevelId && id < firstLevelId + (int) sliceLevels.size())
    {
        // The id leads back into the table: 203 is place 3, which is -3 dB.
        processor.setSliceLevel (slice, (float) sliceLevels[(size_t) (id - firstLevelId)]);
    }

    repaint();
}
} // namespace dravo
