#pragma once

#include "base/Platform.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <optional>

namespace dravo
{
/** What the loop view knows of the file system, learned off the message thread: whether the
    loop's file is there (for the loop menu's "Show in Explorer" and its note), the file shown
    in the file browser, and the folder the load dialog starts in.

    Every question goes to a read thread (Platform::revealToUser, OffThreadAsk); the view's ticks
    (refresh) take the answers, and until one comes the view goes on with what it knew before.
    A question still waiting on a silent share is not asked again for the same path, so a
    share that does not answer holds one read thread per kind of question, however often the
    user clicks.

    Each question is counted on the device of the path it asks about (ReadThreads), so checks
    waiting on a silent share never hold up a file elsewhere.

    The load dialog waits for its start folder's answer at most patienceMs; a folder that is
    not there, does not answer by then, or lies where too many files already wait, leaves the
    start to the dialog itself.

    Message thread only. Allocates when it asks.
*/
class LoopFileChecks
{
public:
    static constexpr juce::uint32 patienceMs = 500;

    /** What is known of the loop's file. */
    enum class Known
    {
        unknown,    // not answered yet (a restored loop whose share is silent)
        file,
        notAFile    // nothing there, a folder, or a path saved on another system
    };

    using OpenDialog = std::function<void (const juce::File& startFolder)>;

    LoopFileChecks() = default;

    /** How questions ask what lies at a path, on their read threads (tests put in one that
        stalls as a silent share does); empty: the system. */
    Platform::KindAsker askKindOf;

    /** What is known of the file at the path now, asking about it when it is not the path asked
        about last; never waits. An empty path, or one that names no file here, is known at
        once. */
    Known fileAt (const juce::File& file);

    /** What the last answer about the loop's file said, asking nothing. */
    Known knownFile() const noexcept;

    /** Shows the file in the file browser from a read thread that finds it there; nothing while
        an earlier one still waits. */
    void reveal (const juce::File& file);

    /** Opens the load dialog through open, on a later tick: in the folder once it answers as
        one, else with no start folder (an invalid File). An earlier dialog still waiting for
        its folder is replaced. */
    void openDialogIn (const juce::File& folder, OpenDialog open);

    /** Whether a load dialog waits for its start folder. */
    bool isDialogWaiting() const noexcept { return dialog.open != nullptr; }

    /** The ticks: takes what has been answered, and opens a dialog whose folder is known or
        whose patience ran out. */
    void refresh();

private:
    using KindAsk = OffThreadAsk<Platform::PathKind>;

    /** One question about one path, and its last answer. */
    struct Question
    {
        juce::String path;
        std::unique_ptr<KindAsk> asking;
        std::optional<Platform::PathKind> answer;
        bool busy = false;   // not asked: too many files wait on its disk or share
    };

    /** Asks about the path unless that question is on its way or answered. */
    void ask (Question& question, const juce::File& file);
    static void take (Question& question);

    Question loopFile, startFolder;
    std::unique_ptr<Platform::Reveal> revealing;

    struct Dialog
    {
        OpenDialog open;
        juce::uint32 askedAt = 0;
    };
    Dialog dialog;

    void openDialog (const juce::File& folder);

    JUCE_DECLARE_NON_COPYABLE (LoopFileChecks)
};
} // namespace dravo
