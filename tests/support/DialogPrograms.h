#pragma once

#include "loop/LoopFixtures.h"

#include <cstdlib>
#include <string>

#include <sys/stat.h>

namespace dravo::test
{
/** Stand-ins for the desktop's dialog programs: shell scripts in a folder of their own, which
    answer as the real ones do where it matters here. Each records the arguments of its last
    dialog, one per line, in arguments(), and each "--version" it answers as a line in
    versionAsks(). Answers are printf formats ("\351" for a byte that is not UTF-8). */
struct DialogPrograms
{
    /** The text zenity gives, with exit 255, for an option it does not know. */
    static constexpr const char* zenityRefusal = "This option is not available. Please see --help for all possible usages.";

    std::string searchPath() const { return folder.folder.getFullPathName().toStdString(); }
    juce::File arguments() const { return folder.file ("arguments"); }
    juce::File versionAsks() const { return folder.file ("version asks"); }

    /** zenity of that version ("3.44.0", "4.0.1"; empty: one that cannot say) choosing the
        answer. From 3.91 on it refuses --confirm-overwrite, as zenity 4 does. */
    void zenity (const juce::String& version, const juce::String& answer)
    {
        const auto refusesConfirm = version.isNotEmpty()
                                 && (version.getIntValue() > 3
                                     || (version.getIntValue() == 3 && version.fromFirstOccurrenceOf (".", false, false).getIntValue() >= 91));
        juce::String script;
        script << "if [ \"$1\" = --version ]; then echo >> '" << versionAsks().getFullPathName() << "'; "
               << (version.isEmpty() ? juce::String ("exit 255") : "echo " + version + "; exit 0") << "; fi\n";

        if (refusesConfirm)
            script << "for a in \"$@\"; do [ \"$a\" = --confirm-overwrite ] && { echo '" << zenityRefusal << "' >&2; exit 255; }; done\n";

        add ("zenity", script + recordAndAnswer (answer));
    }

    void kdialog (const juce::String& answer) { add ("kdialog", recordAndAnswer (answer)); }

    /** A program under that name that refuses whatever it is asked, as zenity refuses an option
        it does not know. */
    void refusing (const char* name) { add (name, "echo '" + juce::String (zenityRefusal) + "' >&2\nexit 255"); }

    /** A program under that name running the script. */
    void add (const char* name, const juce::String& script)
    {
        const auto program = folder.file (name);
        program.replaceWithText ("#!/bin/sh\n" + script + "\n", false, false, "\n");
        ::chmod (program.getFullPathName().toRawUTF8(), 0755);
    }

    void remove (const char* name) { folder.file (name).deleteFile(); }

    juce::String recordAndAnswer (const juce::String& answer) const
    {
        return "for a in \"$@\"; do echo \"$a\"; done > '" + arguments().getFullPathName() + "'\nprintf '"
             + answer.replace ("%", "%%") + "\\n'";
    }

    TempFolder folder;
};

/** PATH set to one folder while it lives, so that the dialog programs found are a test's own. */
struct SearchPathIn
{
    explicit SearchPathIn (const std::string& folder) : before (std::getenv ("PATH") != nullptr ? std::getenv ("PATH") : "")
    {
        ::setenv ("PATH", folder.c_str(), 1);
    }

    ~SearchPathIn() { ::setenv ("PATH", before.c_str(), 1); }

    std::string before;
};
} // namespace dravo::test
