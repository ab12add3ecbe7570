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
    (ReadThreads, on a count apart: it waits on the user, not on a disk, so dialogs never take
    the place of reads, nor reads waiting on a silent share theirs): finding the program,
    learning its version, starting it in the folder given and reading its answer all happen
    there, so the message thread never waits for the dialog nor for a folder the user browses
    into.

    Only options the program's version takes are passed: zenity before 3.91 is told to ask
    before a file is replaced, later ones ask by themselves and refuse that option. Its version
    is learned once per program file ("zenity --version").

    Where the system has neither program (or is not Linux), or the program refuses what it is
    asked (an option it does not know), the answer says there was no dialog and the caller
    shows a dialog of its own. A path chosen that is not UTF-8 is refused: the program's texts
    and the framework's files are UTF-8, so it would name another file.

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
            noDialog,   // nothing was shown: no dialog program here, or it refused its options
            notUtf8     // a path was chosen that is not UTF-8: refused (path is empty)
        };

        Outcome outcome = Outcome::noDialog;
        std::string path;
        bool replaceAsked = false;   // a "save as" dialog asked before a file at path is replaced
    };

    /** The count apart the dialogs' threads are counted on. */
    static ReadThreads::Apart threadCount() { return { "desktop dialogs" }; }

    /** Whether the bytes are UTF-8: no stray, overlong or surrogate sequence, nothing past
        U+10FFFF. Pure. */
    static bool isUtf8 (const std::string& bytes);

    /** Starts the dialog: title, the folder it opens in (an invalid File: the dialog's own
        choice; it should be known to answer), the patterns ("*.wav;*.aif") and the window
        it belongs to (0 for none). The programs are looked for in the folders of searchPath
        (":"-separated), by default the PATH variable's. Returns at once. */
    NativeFileDialog (const juce::String& title, const juce::File& startFolder, const juce::String& patterns,
                      juce::uint64 parentWindow, std::optional<std::string> searchPath = std::nullopt);

    /** A "save as" dialog suggesting the file name, in the start folder or, with none, in the
        user's desktop folder (found on the read thread). The answer says whether the dialog
        asked before a file there is replaced (not when zenity's version is unknown). */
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

    /** Once over: the file chosen, a cancel, a path refused, or no dialog here (also when no
        read thread could be had, as too many dialogs are open). */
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
