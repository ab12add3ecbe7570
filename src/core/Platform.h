#pragma once

#include <juce_core/juce_core.h>

namespace dravo
{
/** The few things the program needs from the operating system: the user's Music folder,
    a millisecond clock and a high-resolution counter. Tests may replace the folder and
    the millisecond clock so that time- and folder-dependent rules can be driven directly.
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

    /** Wraps at 2^32; compare stamps with unsigned subtraction. */
    static juce::uint32 getMillisecondCounter();
    static void setMillisecondClock (MillisecondClock clock);

    static juce::int64 getHighResolutionTicks();
    static juce::int64 getHighResolutionTicksPerSecond();

    Platform() = delete;
};
} // namespace dravo
