#pragma once

#include "base/OffThreadFile.h"
#include "core/PresetFile.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>

namespace dravo
{
/** The preset file the editor asked for last, read off the message thread: its bytes come
    through an OffThreadFile (the loop reads' way, with the same bound on read threads), and the
    processor's timer looks for them and applies the preset there. Only the newest read counts:
    asking for another gives the one under way up, and so does its owner when something newer
    became current meanwhile (a program, another preset, a restored state). A read that never
    returns is simply left behind; its thread touches nothing of this object.

    Message thread only. Allocates when a read starts and when it arrives.
*/
class PresetReads
{
public:
    enum class Outcome
    {
        none,         // nothing asked for yet
        loading,
        applied,
        unreadable,   // not a preset file that can be read, or the system refused a read (readError)
        busy,         // refused at once: too many files aren't answering
        givenUp       // something newer came first
    };

    /** The newest read: serial numbers start at 1 and rise with every read asked for. */
    struct Read
    {
        int serial = 0;
        juce::File file;
        Outcome outcome = Outcome::none;
        int readError = 0;   // the system's error number of a read it refused; 0: none was
    };

    /** What arrived for the newest read, when it is over. */
    struct Arrival
    {
        juce::File file;
        std::optional<PresetFile::Contents> contents;
        Outcome outcome = Outcome::unreadable;   // applied when it holds contents, else why not
        int readError = 0;
        int changeCountWhenAsked = 0;
    };

    PresetReads() = default;

    /** Starts reading the file; a read under way is given up. changeCount: the owner's
        preset-change counter now, handed back with the arrival. Returns the new serial. */
    int start (const juce::File& file, int changeCount);

    bool isLoading() const noexcept { return latest.outcome == Outcome::loading; }

    /** The preset-change counter when the read under way was asked for. */
    int getChangeCountWhenAsked() const noexcept { return changeCountWhenAsked; }

    /** The read under way, once it is over (its bytes parsed); nothing while it runs. */
    std::optional<Arrival> takeArrival();

    /** Settles the read under way: it ends with that outcome (and the system's error number of
        a read it refused), and its file is walked away from. */
    void settle (Outcome outcome, int readError = 0);

    Read getLatest() const { return latest; }

    /** How the files of reads asked for from now on are opened (OffThreadFile::Opener): tests
        put in one that stalls. */
    void setOpener (OffThreadFile::Opener newOpener) { opener = std::move (newOpener); }

private:
    OffThreadFile::Opener opener { OffThreadFile::openWithTheSystem };
    std::unique_ptr<OffThreadFile> reading;
    Read latest;
    int changeCountWhenAsked = 0;

    JUCE_DECLARE_NON_COPYABLE (PresetReads)
};
} // namespace dravo
