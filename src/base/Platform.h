#pragma once

#include "base/OffThreadAsk.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>

namespace dravo
{
/** The few things the program needs from the operating system: the user's Music and
    desktop folders, the file browser, what lies at a path, a millisecond clock and a
    high-resolution counter. Tests may replace the Music folder, the file browser and the
    millisecond clock so that time- and folder-dependent rules can be driven directly.

    The Music folder is asked of the system once per process (it reads the user's settings
    file); every other call that touches the file system says so, and the message thread only
    asks them through a read thread (revealToUser).
*/
class Platform
{
public:
    using MillisecondClock = juce::uint32 (*)();

    /** The user's Music folder, or an invalid File when the system names none. The system is
        asked once per process; then it is a copy. */
    static juce::File getMusicFolder();

    /** Where the program keeps its own folders ("Dravo DSP/Karvele/..."): the Music folder,
        or the user's home folder when there is no Music folder, never the filesystem root. */
    static juce::File getDocumentsRoot();

    static void setMusicFolderOverride (const juce::File& folder);
    static void clearMusicFolderOverride();

    /** The user's desktop folder, or the documents root when the system names none. */
    static juce::File getDesktopFolder();

    /** What lies at a path, symbolic links followed. */
    enum class PathKind
    {
        nothing,     // no entry, or one that cannot be reached
        folder,
        file,        // a regular file
        other        // a pipe, a device or a socket: opening one may wait for ever
    };

    /** What the file browser is started with: the path, found a folder or a file a moment ago.
        A folder is opened; a file is shown in its folder (selected where the system can, which
        Linux cannot). Runs on a read thread; asks the file system nothing more, and on Linux
        touches nothing of the framework's. */
    using Revealer = void (*) (const std::string& fileOrFolder, bool isFolder);

    /** How a reveal asks what lies at its path, on its read thread (tests put in one that
        stalls as a silent share does); empty: kindOfPath. */
    using KindAsker = std::function<PathKind (const std::string& path)>;

    using Reveal = OffThreadAsk<PathKind>;

    /** Shows a file or folder in the system's file browser without waiting for it: a read thread
        asks what lies at the path and, for a folder or a file, starts the file browser with the
        path it now knows. The answer is what it found (nothing: nothing was shown); dropping it
        walks away, the reveal goes on. Any thread; never waits. */
    static std::unique_ptr<Reveal> revealToUser (const juce::File& fileOrFolder, KindAsker askKind = {});

    /** Replaces the file browser (tests); nullptr brings the system's back. Reveals asked from
        then on use it. */
    static void setRevealer (Revealer revealer);

    /** Asks the file system without opening anything, so a pipe or a device is never woken.
        Any thread; it waits as long as the file system takes to answer. */
    static PathKind kindOfPath (const juce::File& path);
    static PathKind kindOfPath (const std::string& path);

    /** Keeps the program's code loaded until the process ends, even when the host unloads the
        plug-in: called before a thread is left to end on its own (one stalled in the system),
        which still runs this code when it gets on. Any thread; cheap after the first call. */
    static void keepCodeLoaded();

    /** Wraps at 2^32; compare stamps with unsigned subtraction. */
    static juce::uint32 getMillisecondCounter();
    static void setMillisecondClock (MillisecondClock clock);

    static juce::int64 getHighResolutionTicks();
    static juce::int64 getHighResolutionTicksPerSecond();

    Platform() = delete;
};
} // namespace dravo
