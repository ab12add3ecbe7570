#pragma once

#include "base/OffThreadAsk.h"
#include "base/NativeFileDialog.h"
#include "playback/PrintRunner.h"
#include "ui/frame/Popover.h"

#include <functional>
#include <memory>
#include <vector>

namespace dravo
{
/** The export card under the top bar's EXPORT button, 312 x 312: the export's length (1, 2
    or 4 loops, laps while an orbit mode is on) and tail, the button that starts and stops the
    export and shows its progress, a question before exports longer than 120 s, and the
    result: a card with the file's overview that drags out of the window as the file itself,
    "SAVE AS WAV..." and "SHOW IN FOLDER".

    The panel keeps no export state of its own: it drives the processor's export runner and
    reads it on a 50 ms timer (stopped while the panel is hidden), repainting when the runner
    finished or started one (its generation) or moved on by more than 0.4 %. The two choices
    live in the processor (exportLoopCount, exportTail), saved with the project. An export
    goes on when the panel closes or the editor goes; the next panel shows where it is.

    Items: 0..2 the length chips, 3 and 4 the tail chips, 5 EXPORT, 6 STOP, 7 and 8 the
    question's answers, 9 the result card, 10 save as, 11 show in folder; -1 nothing.

    A copy saved elsewhere keeps the ".wav" name; when that is not the name the chooser
    confirmed and a file of that name exists, or the dialog did not ask, the panel asks before
    replacing it. A copy that fails says so in the footer, through the runner's message, with
    why where the system said, as does a path chosen that is not UTF-8.

    Nothing here waits on the file system: whether the last export is still there, the save
    dialog (the desktop's own, in a process of its own, or a path asked in the editor when there
    is none or it refuses its options) and the copy are asked of other threads, and the panel shows what it last knew until
    their answers come, looking for them on its timer (which runs on while one is awaited).

    Message thread only. The processor (and a runner given) outlive the panel.
*/
class PrintPanel : public Popover, public juce::Timer
{
public:
    using Request = DravoProcessor::PrintRunner::Request;

    /** What the panel reads of an export runner and asks of it: the processor's own, or a
        stand-in (tests). */
    class Runner
    {
    public:
        virtual ~Runner() = default;

        virtual int getState() const = 0;        // DravoProcessor::PrintRunner::State
        virtual float getProgress() const = 0;
        virtual int getGeneration() const = 0;
        virtual bool start (Request request) = 0;
        virtual void stop() = 0;
        virtual juce::String message() const = 0;
        virtual juce::String lastFile() const = 0;
        virtual std::vector<float> overview() const = 0;
        virtual void setMessage (const juce::String& text) = 0;
        virtual double lengthSeconds (Request request) const = 0;
    };

    enum Item
    {
        lengthOne = 0, lengthTwo, lengthFour, tailCut, tailRing, exportButton, stopButton, exportAnyway, notNow,
        resultCard, saveAs, showInFolder
    };

    static constexpr float cardSize = 312.0f;
    static constexpr double confirmAboveSeconds = 120.0;
    static constexpr int timerMs = 50;

    /** On the processor's runner (none on an offline processor: the panel then shows and does
        nothing). */
    explicit PrintPanel (DravoProcessor& processor);

    /** On another runner, not owned; nullptr for none. */
    PrintPanel (DravoProcessor& processor, Runner* runner);

    ~PrintPanel() override;

    //==============================================================================
    // The ways out of the window, replaceable (tests). The defaults use the system's.

    /** Called back with the file chosen (no file when cancelled) and whether replacing a file of
        that very name was confirmed. */
    using Chosen = std::function<void (const juce::File& file, bool replaceConfirmed)>;

    /** Asks where to save the copy, suggesting the name in the desktop folder; calls back on the
        message thread. The default dialog lives in the panel. */
    std::function<void (const juce::String& suggestedName, Chosen chosen)> chooseCopyFile;

    /** Asks a yes-or-no question about replacing a file; calls back with the answer. The
        default question window lives in the panel. */
    std::function<void (const juce::String& question, std::function<void (bool)> answer)> askToReplace;

    /** Starts dragging the file out of the window, as a file that may not be moved. */
    std::function<void (const juce::File& file)> dragFileOut;

    /** The file calls the panel asks of read threads; tests put in ones that stall as a silent
        share does. They must own everything they use. */
    struct FileSteps
    {
        std::function<bool (const std::string& path)> isFile = isFileWithTheSystem;
        std::function<CopyOutcome (const std::string& from, const std::string& to, bool keepExisting)> copy =
            copyFileWithTheSystem;
    };

    FileSteps fileSteps;

    /** stat: a regular file is there. */
    static bool isFileWithTheSystem (const std::string& path);

    //==============================================================================
    /** Covers the parent, places the card under the anchor (the EXPORT button in the parent's
        coordinates), its right edge on the anchor's, clears the question, starts the timer
        and shows the card with the keyboard focus. */
    void open (juce::Component& parent, juce::Rectangle<float> anchor);

    /** Starts an export with the processor's choices unless one runs; clears the question. */
    void startExport();

    /** Where an item lies on the card as placed now; empty for other numbers. */
    juce::Rectangle<float> itemBounds (int item) const noexcept;

    bool isConfirming() const noexcept { return confirmShown; }

    /** A dialog, a copy or a look at the last export's file is awaited. */
    bool isAwaitingFiles() const noexcept { return dialog != nullptr || copying != nullptr || fileLook != nullptr; }

    /** How often the last export's file is looked at while the panel shows. */
    static constexpr juce::uint32 lookEveryMs = 1000;

    /** The runner the panel drives; nullptr for none. */
    Runner* getRunner() const noexcept { return runner; }

    /** Seconds as the question words them: "59 s", "2 min 30 s" (whole seconds, ties to even). */
    static juce::String durationText (double seconds);

    /** The question before a long export. */
    static juce::String confirmationText (double seconds);

    /** The export button's text: "EXPORT 2 LOOPS", "EXPORT 1 LAP", "EXPORTING 37 %   ·   STOP". */
    static juce::String buttonText (bool running, float progress, int loops, bool orbitOn);

    /** A length chip's label: "1 loop", "2 laps", ... */
    static juce::String lengthLabel (int loops, bool orbitOn);

    static const juce::String placeholderText, footerText;

    int itemAt (juce::Point<float> position) override;
    void itemClicked (int item) override;
    void paintContent (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void timerCallback() override;

private:
    Request request() const noexcept;
    bool orbitOn() const;

    /** The runner's message is a failure to show: a failed export, or a failed copy since the
        runner last started or finished one. */
    bool showsFailure (const Runner& r) const;

    /** The last export's file, when it was there at the last look (or has just been written). */
    juce::File shownFile();
    bool lookAtFile();
    bool takeAnswers();

    // The save-as steps.
    void saveCopy();
    void askForPathInTheEditor (Chosen chosen);
    void showQuestion (std::unique_ptr<juce::AlertWindow> window, std::function<void (int result, juce::AlertWindow&)> answered);
    void copyChosen (const juce::File& source, const juce::File& chosen, bool replaceConfirmed);
    void startCopy (const juce::File& source, const juce::File& target, bool keepExisting);
    void copyAnswered (CopyOutcome outcome);

    void useSystemDialogs();

    void paintHeader (juce::Graphics& g, bool running);
    void paintChoiceChip (juce::Graphics& g, int item, const juce::String& label, bool selected, bool running);
    void paintButtonRow (juce::Graphics& g, const Runner& r, bool running);
    void paintQuestion (juce::Graphics& g, const Runner& r);
    void paintResult (juce::Graphics& g, const Runner& r);
    void paintPlaceholder (juce::Graphics& g, const Runner& r);
    void paintFooter (juce::Graphics& g, const Runner& r, bool fileShown);
    void paintSmallButton (juce::Graphics& g, int item, const juce::String& label, juce::Colour fill,
                           juce::Colour hoveredFill, juce::Colour text, float fontHeight);

    DravoProcessor& processor;
    std::unique_ptr<Runner> ownRunner;
    Runner* runner = nullptr;
    std::unique_ptr<juce::AlertWindow> question;

    // What is known of the last export's file, and the look under way.
    juce::String knownPath;
    bool knownThere = false;
    juce::uint32 lastLook = 0;
    std::unique_ptr<OffThreadAsk<bool>> fileLook;

    std::unique_ptr<NativeFileDialog> dialog;
    Chosen dialogChosen;

    std::unique_ptr<OffThreadAsk<CopyOutcome>> copying;
    juce::File copySource, copyTarget;
    juce::String copySuggestion;

    bool confirmShown = false;
    bool dragStarted = false;
    int lastGeneration = -1;
    float lastProgress = -1.0f;
    int copyFailedGeneration = -1;   // the runner's generation when a copy last failed

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PrintPanel)
};
} // namespace dravo
