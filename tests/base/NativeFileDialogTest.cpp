#include "base/NativeFileDialog.h"
#include "base/ReadThreads.h"

#include "loop/LoopFixtures.h"
#include "support/DialogPrograms.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

namespace
{
using dravo::NativeFileDialog;
using Outcome = NativeFileDialog::Answer::Outcome;
using namespace dravo::test;

NativeFileDialog::Answer answerOf (NativeFileDialog& dialog)
{
    EXPECT_TRUE (waitUntil ([&] { return dialog.isOver(); }));
    return dialog.getAnswer().value_or (NativeFileDialog::Answer {});
}

NativeFileDialog::Answer saveAs (const DialogPrograms& programs, const juce::File& folder)
{
    NativeFileDialog dialog ("Save the export as", folder, "*.wav", 0, programs.searchPath(), NativeFileDialog::SaveAs { "take.wav" });
    return answerOf (dialog);
}

juce::String lines (std::initializer_list<juce::String> arguments)
{
    juce::String text;

    for (const auto& a : arguments)
        text << a << "\n";

    return text;
}
} // namespace

// The dialog program is found on the search path, started in the folder given with the
// patterns, and what it prints is the file chosen; a cancel and a missing program say so.
TEST (NativeFileDialogTest, RunsTheDesktopsDialogAndReadsItsAnswer)
{
    DialogPrograms programs;
    TempFolder temp;
    const auto start = temp.file ("Loops");
    ASSERT_TRUE (start.createDirectory());

    programs.zenity ("3.44.0", "/music/Chosen one.wav");
    {
        NativeFileDialog dialog ("Load a loop", start, "*.wav;*.flac", 0, programs.searchPath());
        const auto answer = answerOf (dialog);
        EXPECT_EQ (answer.outcome, Outcome::chosen);
        EXPECT_EQ (answer.path, "/music/Chosen one.wav");
        EXPECT_EQ (programs.arguments().loadFileAsString(),
                   lines ({ "--file-selection", "--title=Load a loop", "--file-filter=*.wav *.flac",
                            "--filename=" + start.getFullPathName() + "/" }));
        EXPECT_FALSE (programs.versionAsks().exists()) << "an open dialog needs no version";
    }

    programs.add ("zenity", "exit 1");
    {
        NativeFileDialog dialog ("Load a loop", {}, "*.wav", 0, programs.searchPath());
        EXPECT_EQ (answerOf (dialog).outcome, Outcome::cancelled);
    }

    {
        NativeFileDialog dialog ("Load a loop", start, "*.wav", 0, temp.file ("nothing here").getFullPathName().toStdString());
        EXPECT_EQ (answerOf (dialog).outcome, Outcome::noDialog);
    }
}

// "Save as" opens with zenity 3, with zenity 4 (which refuses the option asking before a file is
// replaced, and asks by itself) and with kdialog; the answer says whether the dialog asked.
TEST (NativeFileDialogTest, SaveDialogsGetOnlyTheOptionsTheirVersionTakes)
{
    TempFolder temp;
    const auto folder = temp.folder.getFullPathName();

    const auto zenityArguments = [&] (bool confirm)
    {
        return lines ({ "--file-selection", "--title=Save the export as", "--file-filter=*.wav", "--save" })
             + (confirm ? "--confirm-overwrite\n" : "") + "--filename=" + folder + "/take.wav\n";
    };

    const struct
    {
        const char* what;
        const char* program;
        const char* version;
        juce::String arguments;
        bool replaceAsked;
    } cases[] {
        { "zenity 3", "zenity", "3.44.0", zenityArguments (true), true },
        { "zenity 4", "zenity", "4.0.1", zenityArguments (false), true },
        { "zenity 3.91, the first to ask by itself", "zenity", "3.91.0", zenityArguments (false), true },
        { "a zenity that does not say its version: told nothing, the caller asks", "zenity", "", zenityArguments (false), false },
        { "kdialog", "kdialog", "", lines ({ "--title", "Save the export as", "--getsavefilename", folder + "/take.wav", "(*.wav)" }), true },
    };

    for (const auto& c : cases)
    {
        DialogPrograms programs;

        if (juce::String (c.program) == "zenity")
            programs.zenity (c.version, "/music/take.wav");
        else
            programs.kdialog ("/music/take.wav");

        const auto answer = saveAs (programs, temp.folder);
        EXPECT_EQ (answer.outcome, Outcome::chosen) << c.what;
        EXPECT_EQ (answer.path, "/music/take.wav") << c.what;
        EXPECT_EQ (answer.replaceAsked, c.replaceAsked) << c.what;
        EXPECT_EQ (programs.arguments().loadFileAsString(), c.arguments) << c.what;
    }
}

// A program that refuses what it is asked showed nothing: the caller's own dialog follows, as
// when there is no program. A cancel is a cancel.
TEST (NativeFileDialogTest, ADialogThatRefusesItsOptionsIsNoDialog)
{
    const struct
    {
        const char* what;
        const char* program;
        juce::String script;
        Outcome outcome;
    } cases[] {
        { "zenity refusing an option", "zenity", juce::String ("echo '") + DialogPrograms::zenityRefusal + "' >&2\nexit 255", Outcome::noDialog },
        { "kdialog refusing an option", "kdialog", "echo \"kdialog: Unknown option 'attach'.\" >&2\nexit 1", Outcome::noDialog },
        { "a program that crashed", "zenity", "kill -SEGV $$", Outcome::noDialog },
        { "zenity cancelled, warnings and all", "zenity", "echo 'Gtk-WARNING **: no theme' >&2\nexit 1", Outcome::cancelled },
        { "kdialog cancelled", "kdialog", "exit 1", Outcome::cancelled },
        { "nothing printed", "zenity", "exit 0", Outcome::cancelled },
    };

    TempFolder temp;

    for (const auto& c : cases)
    {
        for (const bool save : { false, true })
        {
            DialogPrograms programs;
            programs.add (c.program, "[ \"$1\" = --version ] && { echo 3.44.0; exit 0; }\n" + c.script);

            if (save)
            {
                EXPECT_EQ (saveAs (programs, temp.folder).outcome, c.outcome) << c.what << ", saving";
            }
            else
            {
                NativeFileDialog dialog ("Load a loop", temp.folder, "*.wav", 0, programs.searchPath());
                EXPECT_EQ (answerOf (dialog).outcome, c.outcome) << c.what;
            }
        }
    }
}

// zenity's version is asked once per program file, and again once the file is another one.
TEST (NativeFileDialogTest, ZenitysVersionIsLearnedOncePerProgram)
{
    TempFolder temp;
    DialogPrograms programs;
    const auto asks = [&] { return programs.versionAsks().loadFileAsString().length(); };

    programs.zenity ("3.44.0", "/music/take.wav");
    EXPECT_EQ (saveAs (programs, temp.folder).outcome, Outcome::chosen);
    EXPECT_EQ (saveAs (programs, temp.folder).outcome, Outcome::chosen);
    EXPECT_EQ (asks(), 1);
    EXPECT_TRUE (programs.arguments().loadFileAsString().contains ("--confirm-overwrite"));

    // Upgraded meanwhile: zenity 4 now.
    programs.zenity ("4.0.1", "/music/take.wav");
    EXPECT_EQ (saveAs (programs, temp.folder).outcome, Outcome::chosen);
    EXPECT_EQ (asks(), 2);
    EXPECT_FALSE (programs.arguments().loadFileAsString().contains ("--confirm-overwrite"));
}

// A path that is not UTF-8 would name another file once it is text: refused, whichever dialog
// gave it.
TEST (NativeFileDialogTest, APathThatIsNotUtf8IsRefused)
{
    TempFolder temp;

    for (const bool kde : { false, true })
    {
        DialogPrograms programs;

        if (kde)
            programs.kdialog ("/music/Caf\\351.wav");
        else
            programs.zenity ("3.44.0", "/music/Caf\\351.wav");

        const auto answer = saveAs (programs, temp.folder);
        EXPECT_EQ (answer.outcome, Outcome::notUtf8) << kde;
        EXPECT_TRUE (answer.path.empty());

        NativeFileDialog dialog ("Load a loop", temp.folder, "*.wav", 0, programs.searchPath());
        EXPECT_EQ (answerOf (dialog).outcome, Outcome::notUtf8) << kde;
    }

    const struct
    {
        const char* bytes;
        bool utf8;
    } cases[] {
        { "/music/plain.wav", true },
        { "/music/Caf\xc3\xa9 \xe2\x99\xab \xf0\x9f\x8e\xb5.wav", true },   // two, three and four bytes
        { "/music/Caf\xe9.wav", false },                                  // Latin-1
        { "/music/\xc3", false },                                         // cut short
        { "/music/\xc3(.wav", false },                                    // a lead without its follower
        { "/music/\x80.wav", false },                                     // a follower without a lead
        { "/music/\xc0\xaf.wav", false },                                 // "/" written long
        { "/music/\xe0\x80\xaf.wav", false },                             // the same in three bytes
        { "/music/\xed\xa0\x80.wav", false },                             // a surrogate half
        { "/music/\xf4\x90\x80\x80.wav", false },                         // past U+10FFFF
        { "/music/\xef\xbf\xbd.wav", true },                              // U+FFFD itself
    };

    for (const auto& c : cases)
        EXPECT_EQ (NativeFileDialog::isUtf8 (c.bytes), c.utf8) << c.bytes;
}

// A dialog still open when its asker goes (the editor closed) is ended, and its thread with it,
// whether it is the dialog or zenity asked for its version; dialogs are counted apart from reads.
TEST (NativeFileDialogTest, ADialogLeftOpenIsEndedWithItsAsker)
{
    ASSERT_TRUE (waitUntil ([] { return dravo::ReadThreads::live() == 0; }));
    TempFolder temp;
    const auto started = temp.file ("started");

    for (const bool inVersion : { false, true })
    {
        started.deleteFile();
        DialogPrograms programs;
        programs.add ("zenity", juce::String (inVersion ? "" : "[ \"$1\" = --version ] && { echo 3.44.0; exit 0; }\n")
                                    + "touch '" + started.getFullPathName() + "'\nexec sleep 600");

        {
            NativeFileDialog dialog ("Save the export as", temp.folder, "*.wav", 0, programs.searchPath(),
                                     NativeFileDialog::SaveAs { "take.wav" });
            ASSERT_TRUE (waitUntil ([&] { return started.exists(); }));
            EXPECT_FALSE (dialog.isOver());
            EXPECT_EQ (dravo::ReadThreads::liveOn (NativeFileDialog::threadCount()), 1);
            EXPECT_EQ (dravo::ReadThreads::liveOn (temp.folder.getFullPathName().toStdString()), 0);
        }

        EXPECT_TRUE (waitUntil ([] { return dravo::ReadThreads::live() == 0; })) << inVersion;
    }
}
