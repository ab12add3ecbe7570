#pragma once

#include <juce_core/juce_core.h>

namespace dravo
{
/** The few things the program needs from the operating system: the user's Music and
    desktop folders, the file browser, what lies at a path, a millisecond clock and a
    high-resolution counter. Tests may replace the Music folder, the file browser and the
    millisecond clock so that time- and folder-dependent rules can be driven directly.
*/
class Platform
{
public:
    using MillisecondClock = juce::uint32 (*)();

    /** The user's Music folder, or an invalid File when the system names none. */
    static juce::File getMusicFolder();

    /** Where the program keeps its own folders ("Dravo DSP/Karvele/..."): the Music folder,
        or the user's home folder when there is no Music folder, never the filesystem root. */
    static juce::File getDocumentsRoot();

    static void setMusicFolderOverride (const juce::File& folder);
    static void clearMusicFolderOverride();

    /** The user's desktop folder, or the documents root when the system names none. */
    static juce::File getDesktopFolder();

    using Revealer = void (*) (const juce::File&);

    /** Shows a file or folder in the system's file browser: a folder is opened; a file is
        shown in its folder (selected where the system can, which Linux cannot). */
    static void revealToUser (const juce::File& fileOrFolder);

    /** Replaces the file browser (tests); nullptr brings the system's back. */
    static void setRevealer (Revealer revealer);

    /** What lies at a path, symbolic links followed. */
    enum class PathKind
    {
        nothing,     // no entry, or one that cannot be reached
        folder,
        file,        // a regular file
        other        // a pipe, a device or a socket: opening one may wait for ever
    };

    /** Asks the file system without opening anything, so a pipe or a device is never woken.
        Any thread; it waits as long as the file system takes to answer. */
    static PathKind kindOfPath (const juce::File& path);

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
