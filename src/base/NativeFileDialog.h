#pragma once

#include "base/OffThreadAsk.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <string>

namespace dravo
{
/** The desktop's own "open a file" or "save as" dialog (zenity, else kdialog; kdialog first in
    a KDE session) run as a process of its own, started and waited for on a read thread
    (ReadThreads): finding the program, starting it in the folder given and reading its answer
    all happen there, so the message thread never waits for the dialog nor for a folder the
    user browses into.

    Where the system has neither program (or is not Linux), the answer says so at once and the
    caller shows a dialog of its own.

    The object: one thread at a time (the one that asked); never waits. Destroying it ends the
    dialog's process, if it is still open; its thread then ends on its own.
*/
class NativeFileDialog
{
public:
    struct Answer
    {
        enum class Outcome
        {
            chosen,
            cancelled,
            noDialog   // no dialog program here: nothing was shown
        };

        Outcome outcome = Outcome::noDialog;
        std::string path;
    };

    /** Starts the dialog: title, the folder it opens in (an invalid File: the dialog's own
        choice; it should be known to answer), the patterns ("*.wav;*.aif") and the window
        it belongs to (0 for none). The programs are looked for in the folders of searchPath
        (":"-separated), by default the PATH variable's. Returns at once. */
    NativeFileDialog (const juce::String& title, const juce::File& startFolder, const juce::String& patterns,
                      juce::uint64 parentWindow, std::optional<std::string> searchPath = std::nullopt);

    /** A "save as" dialog suggesting the file name, in the start folder or, with none, in the
        user's desktop folder (found on the read thread); the dialog asks before a file there is
        replaced. */
    struct SaveAs
    {
        std::string suggestedName;
    };

    NativeFileDialog (const juce::String& title, const juce::File& startFolder, const juce::String& patterns,
                      juce::uint64 parentWindow, std::optional<std::string> searchPath, SaveAs saveAs);

    /** The user's desktop folder: the one their folder settings name, when it is a folder, else
        "Desktop" in their home folder when that is one, else the home folder. Waits on the file
        system; plain standard types. */
    static std::string desktopFolder (const std::string& home);

    /** Ends the dialog's process if it is still open. */
    ~NativeFileDialog();

    bool isOver() const { return ask->isOver(); }

    /** Once over: the file chosen, a cancel, or no dialog here (also when no read thread could
        be had, as too many wait on silent shares). */
    std::optional<Answer> getAnswer() const;

    /** The dialog's process as its thread and the asker share it. */
    struct Process;

private:
    void start (const juce::String& title, const juce::File& startFolder, const juce::String& patterns,
                juce::uint64 parentWindow, std::optional<std::string> searchPath, std::optional<SaveAs> saveAs);

    std::shared_ptr<Process> process;
    std::unique_ptr<OffThreadAsk<Answer>> ask;

    JUCE_DECLARE_NON_COPYABLE (NativeFileDialog)
};
} // namespace dravo
