#include "base/Platform.h"

#include <gtest/gtest.h>

// The Music and desktop folders come from the user's folder settings as written there, never
// asked about on the file system (a Music folder on a silent share would hold the caller).
TEST (PlatformTest, UserFoldersAreReadFromTheSettingsAsWritten)
{
    const juce::StringArray settings {
        "# written by xdg-user-dirs-update",
        "XDG_DESKTOP_DIR=\"$HOME/Desktop\"",
        "XDG_MUSIC_DIRECTORY=\"/nowhere\"",
        "  XDG_MUSIC_DIR = \"/mnt/share/Music library\"",
        "XDG_VIDEOS_DIR=\"Videos\"",
    };

    const struct
    {
        const char* type;
        juce::File folder;
    } cases[] {
        { "XDG_DESKTOP_DIR", juce::File ("/home/someone/Desktop") },
        { "XDG_MUSIC_DIR", juce::File ("/mnt/share/Music library") },
        { "XDG_VIDEOS_DIR", juce::File() },     // not an absolute path
        { "XDG_PICTURES_DIR", juce::File() },   // not named
    };

    for (const auto& c : cases)
        EXPECT_EQ (dravo::Platform::folderNamedIn (settings, c.type, "/home/someone"), c.folder) << c.type;
}
