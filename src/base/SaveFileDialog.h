#pragma once

#include "base/CountedThreads.h"

#include <memory>
#include <optional>
#include <string>

namespace dravo
{
/** The desktop's own "save as" dialog (zenity, or kdialog in a KDE session or without zenity),
    run as a process of its own from a thread of its own, so that nothing of it happens on the
    asker's thread: finding the user's desktop folder (their folder settings file, a look at the
    folder), finding the program, starting it and waiting for the user all happen there. The
    dialog asks about replacing a file that is there.

    The thread owns what it touches (plain standard types) and ends when the dialog does; one
    walked away from (the destructor) closes its dialog.

    The object: one thread at a time (the one that asked); never waits.
*/
class SaveFileDialog
{
public:
    struct Answer
    {
        enum class Kind
        {
            chosen,       // path: the file the user confirmed
            cancelled,
            noProgram     // no dialog program to run; path: where the dialog would have started
        };

        Kind kind = Kind::cancelled;
        std::string path;
    };

    /** Starts the dialog titled so, at the desktop folder with the suggested file name and the
        pattern ("*.wav"). searchPath: where programs are looked for (the PATH variable's text). */
    SaveFileDialog (const std::string& title, const std::string& suggestedName, const std::string& pattern,
                    const std::string& searchPath);

    /** Closes the dialog if it is still open; returns at once. */
    ~SaveFileDialog();

    /** The answer once the dialog has ended; nothing before. */
    std::optional<Answer> getAnswer() const;

    /** The user's desktop folder: the one their folder settings name, when it is a folder, else
        "Desktop" in their home folder when that is one, else the home folder. Waits on the file
        system. */
    static std::string desktopFolder();

private:
    struct Shared;
    std::shared_ptr<Shared> shared;
};
} // namespace dravo
