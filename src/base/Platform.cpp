#include "base/Platform.h"

#include <atomic>

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <dlfcn.h>
 #include <spawn.h>
 #include <sys/stat.h>
 #include <sys/wait.h>
 #include <cerrno>

extern char** environ;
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

#if JUCE_LINUX || JUCE_BSD
/** Starts the desktop's opener on the folder (or on a file's folder) through a shell that puts
    it in the background and ends at once, so nothing is left to reap and nothing waits for the
    file browser. The path goes in as an argument, never as part of the command. */
void systemReveal (const std::string& fileOrFolder, bool isFolder)
{
    const auto slash = fileOrFolder.find_last_of ('/');
    const auto folder = isFolder                   ? fileOrFolder
                      : slash == 0                 ? std::string ("/")
                      : slash != std::string::npos ? fileOrFolder.substr (0, slash)
                                                   : std::string();

    if (folder.empty())
        return;

    static const char* const script =
        "(xdg-open \"$1\" || /etc/alternatives/x-www-browser \"$1\" || firefox \"$1\" || konqueror \"$1\")"
        " </dev/null >/dev/null 2>&1 &";
    const char* const argv[] { "/bin/sh", "-c", script, "sh", folder.c_str(), nullptr };

    pid_t shell = 0;

    if (::posix_spawn (&shell, argv[0], nullptr, nullptr, const_cast<char* const*> (argv), environ) != 0)
        return;

    while (::waitpid (shell, nullptr, 0) < 0 && errno == EINTR)
    {
    }
}
#else
void systemReveal (const std::string& fileOrFolder, bool)
{
    juce::File (juce::String (juce::CharPointer_UTF8 (fileOrFolder.c_str()))).revealToUser();
}
#endif

std::atomic<Platform::Revealer> revealer { &systemReveal };

juce::SpinLock overrideLock;
juce::File& musicFolderOverride()
{
    static juce::File folder;
    return folder;
}
bool hasMusicFolderOverride = false;

/** The folder the user's folder settings name for the type ("XDG_MUSIC_DIR"), else the
    fallback under the home folder. Read from the settings file without asking whether the
    folder is there (the framework's own lookup does, and a Music folder on a silent share
    would hold whoever asks): a folder that is missing is made when it is first written to. */
juce::File userFolder (const char* type, const char* fallback)
{
   #if JUCE_LINUX || JUCE_BSD
    const auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    juce::StringArray lines;
    juce::File (home + "/.config/user-dirs.dirs").readLines (lines);

    const auto named = Platform::folderNamedIn (lines, type, home);
    return named != juce::File() ? named : juce::File (fallback);
   #else
    juce::ignoreUnused (type);
    return juce::File::getSpecialLocation (juce::String (fallback) == "~/Desktop" ? juce::File::userDesktopDirectory
                                                                                 : juce::File::userMusicDirectory);
   #endif
}
} // namespace

juce::File Platform::folderNamedIn (const juce::StringArray& settings, const juce::String& type, const juce::String& home)
{
    for (const auto& l : settings)
    {
        const auto line = l.trimStart();

        if (line.startsWith (type) && line.substring (type.length()).trimStart().startsWithChar ('='))
        {
            const auto path = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted().replace ("$HOME", home);

            if (juce::File::isAbsolutePath (path))
                return juce::File (path);
        }
    }

    return {};
}

juce::File Platform::getMusicFolder()
{
    {
        const juce::SpinLock::ScopedLockType sl (overrideLock);
        if (hasMusicFolderOverride)
            return musicFolderOverride();
    }

    // Read once: the settings file does not change under a running program.
    static const juce::File music = []
    {
        const auto named = userFolder ("XDG_MUSIC_DIR", "~/Music");

        // A missing folder still counts as the Music folder: folders under it are made on demand.
        return named.getFullPathName().isNotEmpty() ? named : juce::File();
    }();

    return music;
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
    const auto desktop = userFolder ("XDG_DESKTOP_DIR", "~/Desktop");
    return desktop.getFullPathName().isNotEmpty() ? desktop : getDocumentsRoot();
}

std::unique_ptr<Platform::Reveal> Platform::revealToUser (const juce::File& fileOrFolder, KindAsker askKind)
{
    // Counted on the device of the path it asks about, so a silent share holds up its own.
    return std::make_unique<Reveal> (fileOrFolder.getFullPathName().toStdString(),
                                     [path = fileOrFolder.getFullPathName().toStdString(), askKind = std::move (askKind),
                                      reveal = revealer.load()]
                                     {
                                         const auto kind = askKind ? askKind (path) : kindOfPath (path);

                                         if (kind == PathKind::folder || kind == PathKind::file)
                                             reveal (path, kind == PathKind::folder);

                                         return kind;
                                     });
}

void Platform::setRevealer (Revealer newRevealer)
{
    revealer.store (newRevealer != nullptr ? newRevealer : &systemReveal);
}

Platform::PathKind Platform::kindOfPath (const juce::File& path)
{
    return kindOfPath (path.getFullPathName().toStdString());
}

Platform::PathKind Platform::kindOfPath (const std::string& path)
{
    if (path.empty())
        return PathKind::nothing;

   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    struct stat info {};

    if (::stat (path.c_str(), &info) != 0)
        return PathKind::nothing;

    if (S_ISDIR (info.st_mode))
        return PathKind::folder;

    return S_ISREG (info.st_mode) ? PathKind::file : PathKind::other;
   #else
    // Named pipes and devices have paths of their own here, which no loop or preset has.
    const juce::File file (juce::String (juce::CharPointer_UTF8 (path.c_str())));

    if (file.isDirectory())
        return PathKind::folder;

    return file.existsAsFile() ? PathKind::file : PathKind::nothing;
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
