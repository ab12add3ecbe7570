#include "base/Platform.h"

#include <atomic>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <dlfcn.h>
 #include <sys/stat.h>
#elif JUCE_WINDOWS
 #ifndef NOMINMAX
  #define NOMINMAX
 #endif
 #include <windows.h>
#endif

namespace dravo
{
namespace
{
juce::uint32 systemMilliseconds()
{
    return juce::Time::getMillisecondCounter();
}

std::atomic<Platform::MillisecondClock> millisecondClock { &systemMilliseconds };

void systemReveal (const juce::File& fileOrFolder)
{
    fileOrFolder.revealToUser();
}

std::atomic<Platform::Revealer> revealer { &systemReveal };

juce::SpinLock overrideLock;
juce::File& musicFolderOverride()
{
    static juce::File folder;
    return folder;
}
bool hasMusicFolderOverride = false;
} // namespace

juce::File Platform::getMusicFolder()
{
    {
        const juce::SpinLock::ScopedLockType sl (overrideLock);
        if (hasMusicFolderOverride)
            return musicFolderOverride();
    }

    const auto music = juce::File::getSpecialLocation (juce::File::userMusicDirectory);

    // JUCE falls back to "~/Music" even when it does not exist; an absent folder still
    // counts as the Music folder because folders under it are created on demand.
    return music.getFullPathName().isNotEmpty() ? music : juce::File();
}

juce::File Platform::getDocumentsRoot()
{
    const auto music = getMusicFolder();
    if (music != juce::File())
        return music;

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    if (home != juce::File() && ! home.isRoot())
        return home;

    return juce::File::getSpecialLocation (juce::File::tempDirectory);
}

void Platform::setMusicFolderOverride (const juce::File& folder)
{
    const juce::SpinLock::ScopedLockType sl (overrideLock);
    musicFolderOverride() = folder;
    hasMusicFolderOverride = true;
}

void Platform::clearMusicFolderOverride()
{
    const juce::SpinLock::ScopedLockType sl (overrideLock);
    musicFolderOverride() = juce::File();
    hasMusicFolderOverride = false;
}

juce::File Platform::getDesktopFolder()
{
    const auto desktop = juce::File::getSpecialLocation (juce::File::userDesktopDirectory);
    return desktop.getFullPathName().isNotEmpty() ? desktop : getDocumentsRoot();
}

void Platform::revealToUser (const juce::File& fileOrFolder)
{
    revealer.load() (fileOrFolder);
}

void Platform::setRevealer (Revealer newRevealer)
{
    revealer.store (newRevealer != nullptr ? newRevealer : &systemReveal);
}

Platform::PathKind Platform::kindOfPath (const juce::File& path)
{
    if (path.getFullPathName().isEmpty())
        return PathKind::nothing;

   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    struct stat info {};

    if (::stat (path.getFullPathName().toRawUTF8(), &info) != 0)
        return PathKind::nothing;

    if (S_ISDIR (info.st_mode))
        return PathKind::folder;

    return S_ISREG (info.st_mode) ? PathKind::file : PathKind::other;
   #else
    // Named pipes and devices have paths of their own here, which no loop or preset has.
    if (path.isDirectory())
        return PathKind::folder;

    return path.existsAsFile() ? PathKind::file : PathKind::nothing;
   #endif
}

void Platform::keepCodeLoaded()
{
    static std::atomic<bool> kept { false };

    if (kept.exchange (true))
        return;

    // The module holding this function is loaded once more and marked never to be unloaded;
    // the handle is kept on purpose.
   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    Dl_info module {};

    if (::dladdr (reinterpret_cast<void*> (&Platform::keepCodeLoaded), &module) != 0 && module.dli_fname != nullptr)
        ::dlopen (module.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
   #elif JUCE_WINDOWS
    HMODULE module = nullptr;
    ::GetModuleHandleExW (GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                          reinterpret_cast<LPCWSTR> (&Platform::keepCodeLoaded), &module);
   #endif
}

juce::uint32 Platform::getMillisecondCounter()
{
    return millisecondClock.load()();
}

void Platform::setMillisecondClock (MillisecondClock clock)
{
    millisecondClock.store (clock != nullptr ? clock : &systemMilliseconds);
}

juce::int64 Platform::getHighResolutionTicks()
{
    return juce::Time::getHighResolutionTicks();
}

juce::int64 Platform::getHighResolutionTicksPerSecond()
{
    return juce::Time::getHighResolutionTicksPerSecond();
}
} // namespace dravo
