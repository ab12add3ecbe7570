#pragma once

#include "base/Platform.h"
#include "loop/LoopFixtures.h"

#include <vector>

namespace dravo::test
{
/** For as long as it lives: the user's Music folder (presets, exports) in a fresh temp folder,
    and the file browser replaced by a record of what it was asked to show. Make it before the
    processor, which reads the Music folder when it is built. One at a time; message thread. */
class ScopedDesktop
{
public:
    ScopedDesktop()
    {
        Platform::setMusicFolderOverride (music.folder);
        revealed().clear();
        Platform::setRevealer (&record);
    }

    ~ScopedDesktop()
    {
        Platform::setRevealer (nullptr);
        Platform::clearMusicFolderOverride();
    }

    /** What was shown in the file browser, in order. */
    static std::vector<juce::File>& revealed()
    {
        static std::vector<juce::File> files;
        return files;
    }

    TempFolder music;

private:
    static void record (const juce::File& f) { revealed().push_back (f); }

    JUCE_DECLARE_NON_COPYABLE (ScopedDesktop)
};
} // namespace dravo::test
