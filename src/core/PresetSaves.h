#pragma once

#include "base/OffThreadWrite.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace dravo
{
/** The preset the editor saved last, written off the message thread: its bytes go into the
    presets folder through an OffThreadWrite (made folder, temporary file, moved into place),
    and the processor's timer looks for the answer and makes the preset current there. One save
    at a time: another is not started while one is under way (it would wait on the same folder).
    A write that never answers is simply left to land or fail when the folder answers; its
    thread touches nothing of this object.

    The newest save is kept with whether an editor has shown how it ended, so that a save that
    ends after the editor closed is shown by the next one.

    Message thread only. Allocates when a save starts.
*/
class PresetSaves
{
public:
    enum class Outcome
    {
        none,       // nothing saved yet
        saving,
        saved,
        failed,       // the folder could not be made or the file not written, for another reason
        diskFull,     // no room on the disk, or the quota is used up
        readOnly,     // the folder's file system is read-only
        noPermission, // no permission to write there
        busy          // refused at once: too many files aren't answering
    };

    /** What is asked: the preset under its legal name, its file, its bytes, and the preset
        values it was gathered with (the snapshot it becomes current with). */
    struct Request
    {
        juce::String name;
        juce::File file;
        std::vector<char> bytes;
        std::vector<double> snapshot;
    };

    /** The newest save: serial numbers start at 1 and rise with every save started. */
    struct Save
    {
        int serial = 0;
        juce::String name;
        juce::File file;
        Outcome outcome = Outcome::none;
        bool shown = false;   // an editor has shown how it ended
    };

    /** A save under way that is over. */
    struct Landing
    {
        Request request;
        Outcome outcome = Outcome::failed;
        int changeCountWhenAsked = 0;
    };

    PresetSaves() = default;

    /** Starts writing unless a save is under way (then 0). changeCount: the owner's preset-change
        counter now, handed back with the landing. Returns the new serial. */
    int start (Request request, int changeCount);

    bool isSaving() const noexcept { return latest.outcome == Outcome::saving; }

    /** The save under way, once the write is over; nothing while it runs. */
    std::optional<Landing> takeLanding();

    /** Ends the save under way with that outcome. */
    void settle (Outcome outcome);

    Save getLatest() const { return latest; }

    /** An editor has shown how the save of that serial ended (a later save is not touched). */
    void markShown (int serial) noexcept;

    /** The outcome a write's answer stands for. */
    static Outcome outcomeOf (OffThreadWrite::Status status) noexcept;

    /** The write's answer a failed outcome stands for (failed for any outcome that is not a
        failure with a reason of its own). */
    static OffThreadWrite::Status statusOf (Outcome outcome) noexcept;

    /** How saves started from now on write (OffThreadWrite::Writer): tests put in one that stalls. */
    void setWriter (OffThreadWrite::Writer newWriter) { writer = std::move (newWriter); }

private:
    OffThreadWrite::Writer writer { OffThreadWrite::writeWithTheSystem };
    std::unique_ptr<OffThreadWrite> writing;
    Request asked;
    int changeCountWhenAsked = 0;
    Save latest;

    JUCE_DECLARE_NON_COPYABLE (PresetSaves)
};
} // namespace dravo
