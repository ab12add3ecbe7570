#include "base/NativeFileDialog.h"
#include "base/ReadThreads.h"

#include "loop/LoopFixtures.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
using dravo::NativeFileDialog;
using Outcome = NativeFileDialog::Answer::Outcome;
using namespace dravo::test;

/** A stand-in for the desktop's dialog program: a shell script under the given name. */
void writeProgram (const juce::File& folder, const juce::String& name, const juce::String& body)
{
    const auto program = folder.getChildFile (name);
    ASSERT_TRUE (program.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n"));
    ASSERT_EQ (::chmod (program.getFullPathName().toRawUTF8(), 0755), 0);
}

NativeFileDialog::Answer answerOf (NativeFileDialog& dialog)
{
    EXPECT_TRUE (waitUntil ([&] { return dialog.isOver(); }));
    return dialog.getAnswer().value_or (NativeFileDialog::Answer {});
}
} // namespace

// The dialog program is found on the search path, started in the folder given with the
// patterns, and what it prints is the file chosen; a cancel and a missing program say so.
TEST (NativeFileDialogTest, RunsTheDesktopsDialogAndReadsItsAnswer)
{
    TempFolder temp;
    const auto bin = temp.file ("bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto start = temp.file ("Loops");
    ASSERT_TRUE (start.createDirectory());
    const auto path = bin.getFullPathName().toStdString();

    // Prints the chosen file: its arguments, one per line, as a file name nobody has.
    writeProgram (bin, "zenity", "for a in \"$@\"; do echo \"$a\"; done > \"" + temp.file ("args").getFullPathName()
                                      + "\"\necho \"/music/Chosen one.wav\"");
    {
        NativeFileDialog dialog ("Load a loop", start, "*.wav;*.flac", 0, path);
        const auto answer = answerOf (dialog);
        EXPECT_EQ (answer.outcome, Outcome::chosen);
        EXPECT_EQ (answer.path, "/music/Chosen one.wav");
        EXPECT_EQ (temp.file ("args").loadFileAsString(),
                   "--file-selection\n--title=Load a loop\n--file-filter=*.wav *.flac\n--filename="
                       + start.getFullPathName() + "/\n");
    }

    // Saving: the suggested name in the folder, and the dialog asks before replacing a file.
    {
        NativeFileDialog dialog ("Save the export as", start, "*.wav", 0, path, NativeFileDialog::SaveAs { "take.wav" });
        EXPECT_EQ (answerOf (dialog).outcome, Outcome::chosen);
        EXPECT_EQ (temp.file ("args").loadFileAsString(),
                   "--file-selection\n--title=Save the export as\n--file-filter=*.wav\n--save\n--confirm-overwrite\n--filename="
                       + start.getFullPathName() + "/take.wav\n");
    }

    writeProgram (bin, "zenity", "exit 1");
    {
        NativeFileDialog dialog ("Load a loop", {}, "*.wav", 0, path);
        EXPECT_EQ (answerOf (dialog).outcome, Outcome::cancelled);
    }

    {
        NativeFileDialog dialog ("Load a loop", start, "*.wav", 0, temp.file ("nothing here").getFullPathName().toStdString());
        EXPECT_EQ (answerOf (dialog).outcome, Outcome::noDialog);
    }
}

// A dialog still open when its asker goes (the editor closed) is ended, and its thread with it.
TEST (NativeFileDialogTest, ADialogLeftOpenIsEndedWithItsAsker)
{
    ASSERT_TRUE (waitUntil ([] { return dravo::ReadThreads::live() == 0; }));
    TempFolder temp;
    const auto started = temp.file ("started");
    writeProgram (temp.folder, "zenity", "touch \"" + started.getFullPathName() + "\"\nexec sleep 600");

    {
        NativeFileDialog dialog ("Load a loop", {}, "*.wav", 0, temp.folder.getFullPathName().toStdString());
        ASSERT_TRUE (waitUntil ([&] { return started.exists(); }));
        EXPECT_FALSE (dialog.isOver());
    }

    EXPECT_TRUE (waitUntil ([] { return dravo::ReadThreads::live() == 0; }));
}
