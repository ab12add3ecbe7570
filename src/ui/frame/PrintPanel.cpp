/*
 * Draws and runs the card that exports the loop to a WAV file and hands the result on by dragging,
 * by saving a copy or by showing it in its folder. Clicks go from itemAt to itemClicked, which
 * changes the processor's export settings or drives the runner; painting reads the same item
 * rectangles. Work that could block goes to other threads: the look at the file, the save dialog
 * and the copy each leave an answer that timerCallback collects. A dialog's answer leads to
 * copyChosen and startCopy, and the copy's outcome to copyAnswered. The runner may be null, so
 * code that uses it tests for that first.
 */
#include "ui/frame/PrintPanel.h"

#include "base/Platform.h"
#include "ui/frame/ThemeDrawing.h"

#include <cmath>

#include <sys/stat.h>

namespace dravo
{
namespace
{
// The layout: the card's inner edge, the rows and their offsets from the card's top.
constexpr float edge = 14.0f;
constexpr float firstRow = 42.0f, rowStep = 28.0f, rowHeight = 24.0f;
// These offsets add up from the card's top: the button row starts at 42 + 66 = 108 and ends at
// 144, and the lower block starts at 108 + 48 = 156.
constexpr float buttonRowBelowFirst = 66.0f, buttonHeight = 36.0f, lowerBlockBelowButton = 48.0f;
constexpr float captionWidth = 60.0f, chipsLeft = 64.0f;
// Question and result share the lower block. The question's text is 30 px high, so its answers at
// 34 clear it; the result is 64 px high, so its actions at 74 leave a gap of 10.
constexpr float resultHeight = 64.0f, answersBelow = 34.0f, answerHeight = 28.0f;
constexpr float actionsBelow = 74.0f, actionHeight = 30.0f, halfGap = 4.0f;
constexpr float anchorGap = 6.0f;
constexpr int dragThreshold = 4;         // a press moved further than this (rounded) drags the file
constexpr float progressStep = 0.004f;   // less progress than this does not repaint

const juce::Colour chipFill (0xfff7f5fb);
const juce::Colour chipHovered (0xfff1edf8);
const juce::Colour emptyResult (0xfffaf9fc);
const juce::Colour buttonShadow (0x40462882);

const juce::String title ("EXPORT");
// The bytes c2 b7 are the middle dot in UTF-8. They need the explicit UTF-8 pointer because a
// juce::String made from a plain char pointer expects ASCII.
const juce::String formatText (juce::CharPointer_UTF8 ("WAV \xc2\xb7 48 kHz \xc2\xb7 24-bit"));
const juce::String dialogTitle ("Save the export as");
const juce::String notUtf8Text ("Couldn't save the copy: the path chosen isn't UTF-8.");

/** The processor's own runner seen through the panel's interface. */
class ProcessorRunner final : public PrintPanel::Runner
{
public:
    // Holds a reference, so the processor's runner has to outlive this adapter.
    explicit ProcessorRunner (DravoProcessor::PrintRunner& r) : runner (r) {}

    int getState() const override { return runner.getState(); }
    float getProgress() const override { return runner.getProgress(); }
    int getGeneration() const override { return runner.getGeneration(); }
    bool start (PrintPanel::Request request) override { return runner.start (request); }
    void stop() override { runner.stop(); }
    juce::String message() const override { return runner.message(); }
    juce::String lastFile() const override { return runner.lastFile(); }
    std::vector<float> overview() const override { return runner.overview(); }
    void setMessage (const juce::String& text) override { runner.setMessage (text); }
    double lengthSeconds (PrintPanel::Request request) const override { return runner.lengthSeconds (request); }

private:
    DravoProcessor::PrintRunner& runner;
};

// Half the shorter side turns a rounded rectangle into a pill: a button 30 px high gets corners of
// 15.
float cornerOf (juce::Rectangle<float> r)
{
    return juce::jmin (r.getWidth(), r.getHeight()) * 0.5f;
}

bool isRunning (const PrintPanel::Runner& r)
{
    return r.getState() == DravoProcessor::PrintRunner::running;
}

} // namespace

bool PrintPanel::isFileWithTheSystem (const std::string& path)
{
    // stat follows symbolic links, so a link to a regular file counts as a file. A folder, a
    // dangling link or an error gives false.
    struct stat info {};
    return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode);
}

const juce::String PrintPanel::placeholderText ("Your export lands here, ready to drag into the DAW.");
const juce::String PrintPanel::footerText (
    "The loop through everything, joined at the seam. Exports stay in Music/Dravo DSP/Karvele/Exports.");

//==============================================================================
PrintPanel::PrintPanel (DravoProcessor& p) : processor (p)
{
    // The processor may have no runner. The adapter is owned through ownRunner, while the other
    // methods go through the plain pointer runner, so they work the same with a runner passed in.
    if (auto* own = p.getPrintRunner())
    {
        ownRunner = std::make_unique<ProcessorRunner> (*own);
        runner = ownRunner.get();
    }

    getProperties().set ("hint", "export");
    useSystemDialogs();
}

// The runner passed in is not owned and must outlive the panel. With null the card finds no item
// under the mouse and paints no content.
PrintPanel::PrintPanel (DravoProcessor& p, Runner* r) : processor (p), runner (r)
{
    getProperties().set ("hint", "export");
    useSystemDialogs();
}

PrintPanel::~PrintPanel()
{
    // The timer stops first, so no tick can collect an answer while the windows below are being
    // taken down.
    stopTimer();
    question.reset();
    dialog.reset();   // closes the desktop's dialog if it is open
}

void PrintPanel::useSystemDialogs()
{
    // The framework's file chooser looks at its starting folder, makes it the process's current
    // folder and, without a dialog program, lists folders, all on the message thread.
    chooseCopyFile = [this] (const juce::String& suggestedName, Chosen chosen)
    {
        // A panel that is not on the desktop has no peer; the dialog then gets 0 as its window
        // handle.
        auto* peer = getPeer();
        const auto window = peer != nullptr ? (juce::uint64) (juce::pointer_sized_uint) peer->getNativeHandle() : 0;
        dialog = std::make_unique<NativeFileDialog> (dialogTitle, juce::File(), "*.wav", window, std::nullopt,
                                                     NativeFileDialog::SaveAs { suggestedName.toStdString() });
        // Kept until takeAnswers finds the dialog's answer and moves this out. That happens on a
        // tick, which is why the timer is started here.
        dialogChosen = std::move (chosen);
        startTimer (timerMs);
    };

    askToReplace = [this] (const juce::String& text, std::function<void (bool)> answer)
    {
        auto window = std::make_unique<juce::AlertWindow> (dialogTitle, text, juce::MessageBoxIconType::QuestionIcon, this);
        window->addButton ("Replace", 1, juce::KeyPress (juce::KeyPress::returnKey));
        window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
        // Just the "Replace" button gives 1, so closing the question in another way counts as no.
        showQuestion (std::move (window), [answer] (int result, juce::AlertWindow&) { answer (result == 1); });
    };

    dragFileOut = [this] (const juce::File& file)
    {
        // The false forbids the drop target to move the file, so the export stays where it is
        // after a drag.
        juce::DragAndDropContainer::performExternalDragDropOfFiles ({ file.getFullPathName() }, false, this);
    };
}

//==============================================================================
void PrintPanel::open (juce::Component& parent, juce::Rectangle<float> anchorArea)
{
    attachTo (parent, anchorArea);
    // The card is a square whose right edge lines up with the anchor's, 6 px below it.
    setCard ({ anchorArea.getRight() - cardSize, anchorArea.getBottom() + anchorGap, cardSize, cardSize });
    confirmShown = false;
    // Forgets the generation seen at an earlier opening, so that the first tick takes the runner's
    // present one as news and repaints.
    lastGeneration = -1;
    lastLook = juce::Time::getMillisecondCounter() - lookEveryMs;   // a fresh look at the file
    lookAtFile();
    startTimer (timerMs);
    show (true);
}

PrintPanel::Request PrintPanel::request() const noexcept
{
    // Read from the processor at each call; the panel keeps no copy of the length or tail that
    // could fall out of step.
    return { processor.getExportLoopCount(), processor.isExportTailOn() };
}

bool PrintPanel::orbitOn() const
{
    return processor.getParameterValue (ParamId::orbit) > 0.0f;
}

bool PrintPanel::showsFailure (const Runner& r) const
{
    // A failed copy is tied to the generation at which its message was set. If that was 7, the
    // failure shows while the runner stays at 7 and lapses by itself once it moves on.
    return r.getState() == DravoProcessor::PrintRunner::failed || r.getGeneration() == copyFailedGeneration;
}

void PrintPanel::startExport()
{
    if (runner == nullptr)
        return;

    confirmShown = false;

    // A running export is left alone, so a second call does not disturb it.
    if (! isRunning (*runner))
        runner->start (request());

    repaintCard();
}

//==============================================================================
juce::Rectangle<float> PrintPanel::itemBounds (int item) const noexcept
{
    // The one source of the card's geometry: itemAt tests these rectangles and the paint methods
    // draw in them, so a change here moves both together.
    const auto left = card.getX() + edge, inner = card.getWidth() - 2.0f * edge, half = inner * 0.5f;
    const auto lengthRow = card.getY() + firstRow, tailRow = lengthRow + rowStep;
    const auto buttonRow = lengthRow + buttonRowBelowFirst, lower = buttonRow + lowerBlockBelowButton;
    const auto lengthChip = (inner - chipsLeft) / 3.0f, tailChip = (inner - chipsLeft) / 2.0f;
    const auto leftHalf = [&] (float y, float h) { return juce::Rectangle<float> (left, y, half - halfGap, h); };
    // The left half ends 4 px before the middle and the right one starts 4 px after it, which
    // leaves 8 px between the two and lets the right one end at the card's inner edge.
    const auto rightHalf = [&] (float y, float h) { return leftHalf (y, h).translated (half + halfGap, 0.0f); };

    switch (item)
    {
        case lengthOne:
        case lengthTwo:
        case lengthFour:
            // The item is used as the column without subtracting lengthOne, so this needs
            // lengthOne to be 0 and the other two lengths to follow as 1 and 2.
            return { left + chipsLeft + (float) item * lengthChip, lengthRow, lengthChip, rowHeight };
        case tailCut:
        case tailRing:
            return { left + chipsLeft + (float) (item - tailCut) * tailChip, tailRow, tailChip, rowHeight };
        case exportButton:
        case stopButton:
            // Export and stop share one rectangle; itemAt tells them apart by whether the runner
            // is running.
            return { left, buttonRow, inner, buttonHeight };
        case exportAnyway: return leftHalf (lower + answersBelow, answerHeight);
        case notNow: return rightHalf (lower + answersBelow, answerHeight);
        case resultCard: return { left, lower, inner, resultHeight };
        case saveAs: return leftHalf (lower + actionsBelow, actionHeight);
        case showInFolder: return rightHalf (lower + actionsBelow, actionHeight);
        // An empty rectangle contains no point, so an unknown item cannot be hit.
        default: return {};
    }
}

int PrintPanel::itemAt (juce::Point<float> position)
{
    if (runner == nullptr)
        return -1;

    const auto running = isRunning (*runner);
    const auto inside = [&] (int item) { return itemBounds (item).contains (position); };

    // The length and tail chips do not react during an export. The loop counts through the items,
    // so the chips' values must be consecutive from lengthOne to tailRing.
    if (! running)
        for (int item = lengthOne; item <= tailRing; ++item)
            if (inside (item))
                return item;

    if (const auto button = running ? stopButton : exportButton; inside (button))
        return button;

    // The same condition as in paintContent: the question covers the place of the result, so the
    // file's items must not be hit while it shows.
    if (confirmShown && ! running)
    {
        for (const auto item : { exportAnyway, notNow })
            if (inside (item))
                return item;
    }
    else if (shownFile() != juce::File())
    {
        for (const auto item : { resultCard, saveAs, showInFolder })
            if (inside (item))
                return item;
    }

    return -1;
}

void PrintPanel::itemClicked (int item)
{
    // The calls below run code outside the panel, which might delete it; the pointer then turns
    // null and the repaint at the end is skipped.
    const SafePointer<PrintPanel> self (this);

    switch (item)
    {
        case lengthOne:
        case lengthTwo:
        case lengthFour:
            // The chips stand for powers of two: the first gives 1 << 0 = 1 loop, the second 2,
            // the third 4.
            processor.setExportLoopCount (1 << (item - lengthOne));
            // The open question names the duration and size of the old choice, so a new choice
            // withdraws it.
            confirmShown = false;
            break;
        case tailCut:
        case tailRing:
            processor.setExportTail (item == tailRing);
            confirmShown = false;
            break;
        case exportButton:
            // A long export shows the question and starts nothing until exportAnyway is clicked. A
            // length of exactly confirmAboveSeconds still starts at once.
            if (runner != nullptr && runner->lengthSeconds (request()) > confirmAboveSeconds)
                confirmShown = true;
            else
                startExport();
            break;
        case stopButton:
            if (runner != nullptr)
                runner->stop();
            break;
        case exportAnyway: startExport(); break;
        case notNow: confirmShown = false; break;
        case saveAs: saveCopy(); break;
        case showInFolder:
            if (runner != nullptr)
                Platform::revealToUser (juce::File (runner->lastFile()));
            break;
        default: break;
    }

    if (self != nullptr)
        repaintCard();
}

//==============================================================================
juce::File PrintPanel::shownFile()
{
    // Nothing is offered during an export, even if an earlier file is still there.
    if (runner == nullptr || isRunning (*runner))
        return {};

    // A new export: the runner has just seen it land.
    if (const auto path = runner->lastFile(); path != knownPath)
    {
        knownPath = path;
        // A path that has just appeared is taken as present without a look, so the result can show
        // at once. Later looks correct this if the file goes.
        knownThere = path.isNotEmpty();
        // A look still under way is about the old path; its answer must not be applied to the new
        // one.
        fileLook.reset();
    }

    // Answers from what is remembered and asks the file system nothing, so painting and
    // hit-testing can call it freely.
    return knownThere ? juce::File (knownPath) : juce::File();
}

bool PrintPanel::lookAtFile()
{
    // Taken before an answer is applied, so that the return value tells whether the file came into
    // view or went out of it.
    const auto wasShown = shownFile() != juce::File();

    if (fileLook != nullptr && fileLook->isOver())
    {
        // A look that ended without an answer changes nothing: the file stays shown or hidden as
        // before.
        if (const auto there = fileLook->getAnswer())
            knownThere = *there;

        fileLook.reset();
    }

    const auto now = juce::Time::getMillisecondCounter();

    // One look at a time, and at least lookEveryMs between their starts. A slow folder therefore
    // does not pile up looks.
    if (fileLook == nullptr && knownPath.isNotEmpty() && now - lastLook >= lookEveryMs)
    {
        lastLook = now;
        // The other thread gets copies of the path and the function, not the panel, so it touches
        // no member.
        fileLook = std::make_unique<OffThreadAsk<bool>> (knownPath.toStdString(),
                                                         [path = knownPath.toStdString(), isFile = fileSteps.isFile]
                                                         { return isFile (path); });
    }

    return (shownFile() != juce::File()) != wasShown;
}

bool PrintPanel::takeAnswers()
{
    bool changed = false;

    if (dialog != nullptr)
    {
        if (const auto answer = dialog->getAnswer())
        {
            // The dialog and its callback are cleared before the callback runs, so that the
            // callback finds no dialog open and may start something new.
            dialog.reset();
            auto chosen = std::move (dialogChosen);
            const auto text = juce::String::fromUTF8 (answer->path.c_str());
            // juce::File expects an absolute path. Other text becomes an empty File, which the
            // branches below treat as nothing chosen.
            const auto path = juce::File::isAbsolutePath (text) ? juce::File (text) : juce::File();

            using Outcome = NativeFileDialog::Answer::Outcome;

            if (answer->outcome == Outcome::chosen && path != juce::File())
            {
                chosen (path, answer->replaceAsked);
            }
            else if (answer->outcome == Outcome::noDialog)
            {
                // Without a dialog on the system the same callback is handed to a text field
                // inside the editor.
                askForPathInTheEditor (std::move (chosen));
            }
            else if (answer->outcome == Outcome::notUtf8 && runner != nullptr)
            {
                // Said in the footer, as a copy that fails is.
                runner->setMessage (notUtf8Text);
                // Read after setMessage, so that it still matches if setting the message moved the
                // generation.
                copyFailedGeneration = runner->getGeneration();
                changed = true;
            }
            else
            {
                // An empty File tells the callback that nothing was chosen; saveCopy's callback
                // ignores it.
                chosen ({}, false);
            }
        }
    }

    if (copying != nullptr && copying->isOver())
    {
        // A copy that ended without an answer counts as failed, so the user hears about it.
        const auto outcome = copying->getAnswer().value_or (CopyOutcome::failed);
        // Cleared before the outcome is handled: copyAnswered may lead to a new copy in the same
        // member, and a reset afterwards would drop it.
        copying.reset();
        copyAnswered (outcome);
        changed = true;
    }

    return changed;
}

//==============================================================================
void PrintPanel::saveCopy()
{
    // One dialog or copy at a time, since both have a single member to live in. A second click on
    // the button meanwhile does nothing.
    if (runner == nullptr || runner->lastFile().isEmpty() || dialog != nullptr || copying != nullptr)
        return;

    // Fixed now and captured below: if another export lands while the dialog is open, the copy is
    // still made of the file the user clicked for.
    const juce::File source (runner->lastFile());
    copySuggestion = source.getFileName();

    chooseCopyFile (source.getFileName(), [self = SafePointer<PrintPanel> (this), source] (const juce::File& chosen, bool confirmed)
    {
        if (self != nullptr && chosen != juce::File())
            self->copyChosen (source, chosen, confirmed);
    });
}

void PrintPanel::askForPathInTheEditor (Chosen chosen)
{
    // Suggested in the home folder, which is known without asking the file system.
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", "/");
    // Trimming keeps the slash single: "/home/user/" gives "/home/user/" plus the name, and a home
    // of "/" gives "/" plus the name.
    const auto suggestion = home.trimCharactersAtEnd ("/") + "/" + copySuggestion;

    auto window = std::make_unique<juce::AlertWindow> (dialogTitle, "Where should the copy go?", juce::MessageBoxIconType::NoIcon, this);
    window->addTextEditor ("path", suggestion);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));

    showQuestion (std::move (window), [chosen] (int result, juce::AlertWindow& done)
    {
        // The window's text is still readable here, because showQuestion keeps the window alive
        // until this callback returns.
        const auto text = done.getTextEditorContents ("path").trim();

        // Nobody was asked about a file there: the copy asks.
        if (result == 1 && juce::File::isAbsolutePath (text))
            chosen (juce::File (text), false);
    });
}

void PrintPanel::showQuestion (std::unique_ptr<juce::AlertWindow> window, std::function<void (int, juce::AlertWindow&)> answered)
{
    // A modal window of the editor, over everything in it; it goes with the panel.
    question = std::move (window);
    // Placed in the top-level component rather than the card, so the window can be larger than the
    // card and is centred on the whole editor.
    auto* editor = getTopLevelComponent();
    editor->addAndMakeVisible (*question);
    question->setCentrePosition (editor->getLocalBounds().getCentre());
    question->enterModalState (true, juce::ModalCallbackFunction::create (
                                         [self = SafePointer<PrintPanel> (this), answered] (int result)
                                         {
                                             if (self == nullptr)
                                                 return;

                                             // Moved out of the member first, so the answer may
                                             // open another question without destroying this
                                             // window. It is deleted when the callback ends; the
                                             // false passed to enterModalState leaves that to the
                                             // panel.
                                             const auto done = std::move (self->question);
                                             answered (result, *done);
                                         }),
                               false);
}

void PrintPanel::copyChosen (const juce::File& source, const juce::File& chosen, bool replaceConfirmed)
{
    // The dialog asked about the name as chosen; a different ".wav" name gets its own question.
    const auto target = chosen.hasFileExtension ("wav") ? chosen : chosen.withFileExtension ("wav");
    // A confirmation holds just for the name it was given for. With "take.aif" confirmed, the
    // target becomes "take.wav", which nobody was asked about, so an existing file is kept. With
    // "take.wav" confirmed, it is replaced.
    startCopy (source, target, ! (replaceConfirmed && target == chosen));
}

void PrintPanel::startCopy (const juce::File& source, const juce::File& target, bool keepExisting)
{
    // Remembered for copyAnswered, which needs both files to repeat the copy after a yes and the
    // target's name for its messages.
    copySource = source;
    copyTarget = target;
    copying = std::make_unique<OffThreadAsk<CopyOutcome>> (
        target.getFullPathName().toStdString(),
        [from = source.getFullPathName().toStdString(), to = target.getFullPathName().toStdString(), keepExisting,
         copy = fileSteps.copy] { return copy (from, to, keepExisting); });
    // The outcome is collected on a tick, and the timer may have stopped if the card was hidden in
    // the meantime.
    startTimer (timerMs);
}

void PrintPanel::copyAnswered (CopyOutcome outcome)
{
    if (runner == nullptr)
        return;

    // The target exists and nobody agreed to replace it. A yes repeats the same copy with
    // keepExisting off; a no ends the matter without a message. Both files are captured by value,
    // as a later copy could overwrite the members while the question is open.
    if (outcome == CopyOutcome::targetTaken)
    {
        askToReplace (copyTarget.getFileName() + " already exists. Replace it?",
                      [self = SafePointer<PrintPanel> (this), source = copySource, target = copyTarget] (bool replace)
                      {
                          if (self != nullptr && replace)
                              self->startCopy (source, target, false);
                      });
        return;
    }

    if (outcome == CopyOutcome::copied)
    {
        // A copy that succeeded takes back the failure shown for an earlier one.
        copyFailedGeneration = -1;
    }
    else
    {
        const juce::String reason (reasonOf (outcome));
        // Without a reason the sentence ends after the path, with no colon.
        runner->setMessage ("Couldn't save the copy as " + copyTarget.getFullPathName()
                            + (reason.isNotEmpty() ? ": " + reason : juce::String()) + ".");
        copyFailedGeneration = runner->getGeneration();
        lastLook = juce::Time::getMillisecondCounter() - lookEveryMs;   // the export may be gone
    }

    repaintCard();
}

//==============================================================================
void PrintPanel::mouseDown (const juce::MouseEvent& e)
{
    dragStarted = false;
    Popover::mouseDown (e);
}

void PrintPanel::mouseDrag (const juce::MouseEvent& e)
{
    if (dragStarted || runner == nullptr)
        return;

    // The drag starts beyond 4 px after rounding: 4.4 px is still a click, 4.6 px rounds to 5 and
    // drags. What counts is where the press began, so the pointer may already have left the result
    // card.
    if (juce::roundToInt (e.mouseDownPosition.getDistanceFrom (e.position)) <= dragThreshold
        || itemAt (e.mouseDownPosition.roundToInt().toFloat()) != resultCard)
        return;

    // The file as last seen; the host that takes the drop reads it, not this thread.
    const auto file = shownFile();

    if (file == juce::File())
        return;

    // Set before the drag starts, because more mouse moves can arrive during it; one press thus
    // starts at most one drag.
    dragStarted = true;
    dragFileOut (file);
}

void PrintPanel::timerCallback()
{
    // Comes before the visibility test, so that a dialog or copy is followed to its end even after
    // the card was closed.
    auto changed = takeAnswers();

    // Runs on while hidden only for an answer awaited from a dialog or a copy.
    if (! isVisible())
    {
        if (dialog == nullptr && copying == nullptr)
            stopTimer();

        return;
    }

    if (runner == nullptr)
        return;

    // lookAtFile stands on the left so that it runs on each visible tick; the other way round, a
    // change already found would skip it.
    changed = lookAtFile() || changed;

    const auto generation = runner->getGeneration();
    const auto progress = runner->getProgress();

    if (generation != lastGeneration || std::abs (progress - lastProgress) > progressStep)
    {
        // Updated just when a repaint is due, so small steps add up: with 0.003 more progress per
        // tick, the second tick reaches 0.006 and repaints.
        lastGeneration = generation;
        lastProgress = progress;
        changed = true;
    }

    if (changed)
        repaintCard();
}

//==============================================================================
juce::String PrintPanel::durationText (double seconds)
{
    // Rounding comes before the split into minutes, so 59.6 s becomes "1 min 0 s" and not "60 s";
    // 125 s becomes "2 min 5 s".
    const auto s = juce::roundToInt (seconds);   // ties to even

    if (s < 60)
        return juce::String (s) + " s";

    return juce::String (s / 60) + " min " + juce::String (s % 60) + " s";
}

juce::String PrintPanel::confirmationText (double seconds)
{
    // Two channels of 3 bytes per sample. At 48 kHz that is 288000 bytes a second, so 60 s give
    // 17280000 bytes, shown as 16 MB of 1024 x 1024 bytes.
    const auto bytesPerSecond = DravoProcessor::PrintRunner::sampleRate * 2.0 * 3.0;
    const auto megabytes = juce::roundToInt (seconds * bytesPerSecond / (1024.0 * 1024.0));
    return "This export runs " + durationText (seconds) + " (" + juce::String (megabytes) + " MB). Export it anyway?";
}

juce::String PrintPanel::buttonText (bool running, float progress, int loops, bool orbit)
{
    // While running, loops and orbit are not used, so paintButtonRow can pass 0 and false. A
    // progress of 0.42 reads "EXPORTING 42 %", followed by the dot and "STOP".
    if (running)
        return "EXPORTING " + juce::String (juce::roundToInt (100.0f * progress)) + " %   "
             + juce::String (juce::CharPointer_UTF8 ("\xc2\xb7")) + "   STOP";

    // One loop gives "EXPORT 1 LOOP"; four with the orbit on give "EXPORT 4 LAPS".
    return "EXPORT " + juce::String (loops) + (orbit ? " LAP" : " LOOP") + (loops == 1 ? "" : "S");
}

juce::String PrintPanel::lengthLabel (int loops, bool orbit)
{
    return juce::String (loops) + (orbit ? " lap" : " loop") + (loops == 1 ? "" : "s");
}

//==============================================================================
void PrintPanel::paintContent (juce::Graphics& g)
{
    if (runner == nullptr)
        return;

    const auto& r = *runner;
    const auto running = isRunning (r);

    paintHeader (g, running);
    paintButtonRow (g, r, running);

    // The question takes the place of the result and leaves the footer out too.
    if (confirmShown && ! running)
    {
        paintQuestion (g, r);
        return;
    }

    // Asked once and passed on, so that a failure is told in one place: in the footer when a file
    // is shown, otherwise in the placeholder.
    const auto fileShown = shownFile() != juce::File();

    if (fileShown)
        paintResult (g, r);
    else
        paintPlaceholder (g, r);

    paintFooter (g, r, fileShown);
}

void PrintPanel::paintHeader (juce::Graphics& g, bool running)
{
    const auto left = card.getX() + edge, inner = card.getWidth() - 2.0f * edge, top = card.getY() + edge;

    g.setColour (theme::ink);
    g.setFont (theme::font (10.5f, theme::extraBold));
    theme::drawSpacedText (g, title, { left, top, 80.0f, 18.0f }, juce::Justification::centredLeft, 0.14f);

    g.setColour (theme::dim);
    g.setFont (theme::font (10.0f, theme::semiBold));
    g.drawText (formatText, juce::Rectangle<float> (left, top, inner, 18.0f), juce::Justification::centredRight, true);

    const auto lengthRow = itemBounds (lengthOne).getY(), tailRow = itemBounds (tailCut).getY();
    paintCaption (g, "Length", { left, lengthRow, captionWidth, rowHeight });
    paintCaption (g, "Tail", { left, tailRow, captionWidth, rowHeight });

    const auto loops = processor.getExportLoopCount();
    const auto orbit = orbitOn();

    for (int item = lengthOne; item <= lengthFour; ++item)
    {
        // The reverse of what a click sets in itemClicked. A loop count other than 1, 2 or 4
        // leaves the three chips unselected.
        const auto chipLoops = 1 << (item - lengthOne);
        paintChoiceChip (g, item, lengthLabel (chipLoops, orbit), loops == chipLoops, running);
    }

    const auto tail = processor.isExportTailOn();
    paintChoiceChip (g, tailCut, "Cut", ! tail, running);
    paintChoiceChip (g, tailRing, "Let it ring", tail, running);
}

void PrintPanel::paintChoiceChip (juce::Graphics& g, int item, const juce::String& label, bool selected, bool running)
{
    // The chips' rectangles touch, so there is no dead strip between them for the mouse; drawing
    // them 2 px narrower on both sides makes the visible gap of 4 px.
    const auto chip = itemBounds (item).reduced (2.0f, 0.0f);
    g.setColour (selected ? theme::ink : item == hoverItem ? chipHovered : chipFill);
    g.fillRoundedRectangle (chip, chip.getHeight() * 0.5f);

    g.setColour (selected ? theme::white : running ? theme::faint : theme::ink);
    g.setFont (theme::font (10.0f, theme::extraBold));
    g.drawText (label, chip, juce::Justification::centred, true);
}

void PrintPanel::paintButtonRow (juce::Graphics& g, const Runner& r, bool running)
{
    const auto button = itemBounds (exportButton);
    const auto corner = cornerOf (button);

    if (running)
    {
        const auto progress = r.getProgress();
        g.setColour (chipHovered);
        g.fillRoundedRectangle (button, corner);
        g.setColour (theme::accent.withAlpha (0.35f));
        // The bar is at least as wide as it is high, 36 px, so that its round ends keep their
        // shape near 0 %.
        g.fillRoundedRectangle (button.withWidth (juce::jmax (progress * button.getWidth(), button.getHeight())), corner);

        g.setColour (theme::ink);
        g.setFont (theme::font (10.5f, theme::extraBold));
        theme::drawSpacedText (g, buttonText (true, progress, 0, false), button, juce::Justification::centred, 0.1f);
        return;
    }

    juce::Path shape;
    shape.addRoundedRectangle (button, corner);
    // Drawn before the button is filled, so that the shadow lies beneath it.
    theme::drawShadow (g, shape, buttonShadow, 10, { 0, 3 });
    g.setColour (hoverItem == exportButton ? theme::accent.brighter (0.25f) : theme::accent);
    g.fillPath (shape);

    g.setColour (theme::white);
    g.setFont (theme::font (11.0f, theme::extraBold));
    theme::drawSpacedText (g, buttonText (false, 0.0f, processor.getExportLoopCount(), orbitOn()), button,
                           juce::Justification::centred, 0.12f);
}

void PrintPanel::paintQuestion (juce::Graphics& g, const Runner& r)
{
    const auto lower = itemBounds (resultCard);
    g.setColour (theme::ink);
    g.setFont (theme::font (12.0f, theme::semiBold));
    g.drawFittedText (confirmationText (r.lengthSeconds (request())), lower.withHeight (30.0f).toNearestInt(),
                      juce::Justification::centredLeft, 2);

    paintSmallButton (g, exportAnyway, "EXPORT IT", theme::accent, theme::accent.darker (0.1f), theme::white, 10.0f);
    paintSmallButton (g, notNow, "NOT NOW", chipFill, chipHovered, theme::ink, 10.0f);
}

void PrintPanel::paintSmallButton (juce::Graphics& g, int item, const juce::String& label, juce::Colour fill,
                                   juce::Colour hoveredFill, juce::Colour text, float fontHeight)
{
    const auto area = itemBounds (item);
    g.setColour (item == hoverItem ? hoveredFill : fill);
    g.fillRoundedRectangle (area, cornerOf (area));

    g.setColour (text);
    g.setFont (theme::font (fontHeight, theme::extraBold));
    theme::drawSpacedText (g, label, area, juce::Justification::centred, 0.1f);
}

void PrintPanel::paintResult (juce::Graphics& g, const Runner& r)
{
    const auto result = itemBounds (resultCard);
    const auto left = result.getX(), top = result.getY();

    g.setColour (hoverItem == resultCard ? chipHovered : chipFill);
    g.fillRoundedRectangle (result, 12.0f);
    g.setColour (theme::white);
    g.fillRoundedRectangle ({ left + 6.0f, top + 6.0f, 92.0f, 52.0f }, 6.0f);

    // The overview: min and max pairs, as 1 px bars scaled to the loudest.
    const auto overview = r.overview();
    const auto pairs = (int) overview.size() / 2;
    // The tiny floor keeps the divisions below defined when the overview is silent.
    float peak = 1.0e-6f;

    for (auto v : overview)
        peak = juce::jmax (peak, std::abs (v));

    const auto centre = top + 32.0f;
    g.setColour (theme::accent);

    for (int i = 0; i < pairs; ++i)
    {
        // Spreads the pairs over 84 px, from 10 to 94 inside the white field that spans 6 to 98.
        // The jmax avoids dividing by zero for a single pair. Whole pixels keep the bars sharp.
        const auto x = (float) juce::roundToInt (left + 10.0f + 84.0f * (float) i / (float) juce::jmax (pairs - 1, 1));
        // The odd entry is the pair's maximum and gives the upper end, 22 px above the centre at
        // the peak. With a peak of 0.5, the pair -0.25 and 0.5 runs from 22 px above to 11 px
        // below, plus the extra pixel added next.
        const auto y0 = centre - overview[(size_t) (2 * i + 1)] / peak * 22.0f;
        const auto y1 = centre - overview[(size_t) (2 * i)] / peak * 22.0f + 1.0f;

        if (y1 > y0)
            g.fillRect (juce::Rectangle<float> (x, y0, 1.0f, y1 - y0));
    }

    // The text starts 120 px from the left and is 124 px narrower than the card, so it ends 4 px
    // before the right edge; on a very narrow card the width stops at 0.
    const auto textWidth = juce::jmax (0.0f, juce::jmax (0.0f, result.getWidth() - 116.0f) - 8.0f);
    g.setColour (theme::ink);
    g.setFont (theme::font (12.0f, theme::extraBold));
    g.drawText ("Drag into your DAW", juce::Rectangle<float> (left + 120.0f, top + 10.0f, textWidth, 18.0f),
                juce::Justification::centredLeft, true);

    g.setColour (theme::dim);
    g.setFont (theme::font (10.0f, theme::semiBold));
    g.drawFittedText (juce::File (r.lastFile()).getFileName(),
                      juce::Rectangle<float> (left + 120.0f, top + 30.0f, textWidth, 24.0f).toNearestInt(),
                      juce::Justification::topLeft, 2);

    paintSmallButton (g, saveAs, "SAVE AS WAV...", chipFill, chipHovered, theme::ink, 9.5f);
    paintSmallButton (g, showInFolder, "SHOW IN FOLDER", chipFill, chipHovered, theme::ink, 9.5f);
}

void PrintPanel::paintPlaceholder (juce::Graphics& g, const Runner& r)
{
    const auto result = itemBounds (resultCard);
    g.setColour (emptyResult);
    g.fillRoundedRectangle (result, 12.0f);

    // With no file to show, the failure message takes the place of the hint, as the footer then
    // keeps its usual text.
    const auto failed = showsFailure (r);
    g.setColour (failed ? theme::failure : theme::faint);
    g.setFont (theme::font (11.0f, theme::semiBold));
    g.drawFittedText (failed ? r.message() : placeholderText,
                      juce::Rectangle<float> (result.getX() + edge, result.getY() + 8.0f,
                                              juce::jmax (0.0f, result.getWidth() - 2.0f * edge), 48.0f)
                          .toNearestInt(),
                      juce::Justification::centred, 2);
}

void PrintPanel::paintFooter (juce::Graphics& g, const Runner& r, bool fileShown)
{
    // Covers a failure while a file is still shown, such as a copy that could not be saved;
    // without a file the placeholder has already said it.
    const auto failed = fileShown && showsFailure (r);
    const juce::Rectangle<float> footer (card.getX() + edge, card.getBottom() - 40.0f, card.getWidth() - 2.0f * edge, 26.0f);

    g.setColour (failed ? theme::failure : theme::faint);
    g.setFont (theme::font (9.5f, failed ? theme::extraBold : theme::semiBold));
    g.drawFittedText (failed ? r.message() : footerText, footer.toNearestInt(), juce::Justification::centredLeft, 2);
}
} // namespace dravo
