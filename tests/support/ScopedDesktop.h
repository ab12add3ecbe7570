#pragma once

#include "base/Platform.h"
#include "loop/LoopFixtures.h"

#include <mutex>
#include <string>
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

    /** What was shown in the file browser, in order. Reveals run on read threads: look once
        the asker has seen the reveal's answer, which comes after the record. */
    static std::vector<juce::File>& revealed()
    {
        static std::vector<juce::File> files;
        return files;
    }

    /** How many reveals have been recorded; safe to ask while one may be recording. */
    static size_t revealedCount()
    {
        const std::lock_guard<std::mutex> sl (recordLock());
        return revealed().size();
    }

    TempFolder music;

private:
    static std::mutex& recordLock()
    {
        static std::mutex lock;
        return lock;
    }

    static void record (const std::string& path, bool)
    {
        const std::lock_guard<std::mutex> sl (recordLock());
        revealed().emplace_back (juce::String (juce::CharPointer_UTF8 (path.c_str())));
    }

    JUCE_DECLARE_NON_COPYABLE (ScopedDesktop)
};
} // namespace dravo::test
