#pragma once

#include "base/ReadThreads.h"
#include "base/StopCheck.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace dravo
{
/** One listing of the entries of a folder whose names end in an extension (in any case), not
    recursing, made with the system's own calls on a read thread (ReadThreads), so that a
    folder that does not answer (a stalled network share) blocks that thread and nothing else.

    Two steps. First the names: opendir and readdir, whose entry types (d_type) tell files from
    folders without asking about each entry. What they leave open, a link or an entry of a type
    the file system does not name, is listed at once as unsure; the second step then asks the
    system what each of those is (stat, following links) one after another, and a folder drops
    out. So an entry whose stat never answers (a link into a silent share) holds up the answer
    for itself alone: the others are listed already. Anything that is not a folder counts as a
    file here; whether it reads is the reader's business.

    The thread owns what it touches (plain strings, a small state it shares with this object)
    and touches nothing else; whoever asked looks at the state whenever it likes and may walk
    away at any time (the destructor does), the thread then ending when its call returns.
    Bounded with the other read threads: while maxThreads of them live for the folder's device,
    nothing is listed there (Status::busy).

    The object: one thread at a time (the one that asked); never waits, but for waitUntilOver.
*/
class FolderListing
{
public:
    enum class Kind
    {
        file,
        folder,
        unsure   // a link, or a type the file system does not say: not asked about yet
    };

    struct Entry
    {
        std::string name;
        Kind kind = Kind::unsure;
    };

    enum class Status
    {
        listing,      // the folder has not given its names yet
        listed,
        missing,      // no folder at the path
        notAFolder,   // something else is there
        unreadable,   // the system refused to list it
        busy          // too many read threads live: nothing was asked
    };

    /** The names step's answer: every entry of the folder, "." and ".." left out. */
    struct Names
    {
        Status status = Status::unreadable;
        std::vector<Entry> entries;
    };

    /** The two steps, run on the read thread. Tests put in ones that stall as a file system that
        does not answer does; they must own everything they use. */
    using ReadNames = std::function<Names (const std::string& folder)>;
    using KindOf = std::function<Kind (const std::string& path)>;

    /** Housekeeping on the read thread once the names are in, before they are answered: given
        the folder and every name it holds, whatever the extension. */
    using Tidy = std::function<void (const std::string& folder, const std::vector<std::string>& names)>;

    struct Steps
    {
        ReadNames readNames = readNamesWithTheSystem;
        KindOf kindOf = kindWithTheSystem;
        Tidy tidy;   // empty: none
    };

    /** opendir and readdir. */
    static Names readNamesWithTheSystem (const std::string& folder);

    /** stat, following links: a folder, else a file (also when the system cannot say). */
    static Kind kindWithTheSystem (const std::string& path);

    /** Starts listing on a thread of its own and returns at once. extension: with its dot. */
    FolderListing (const juce::String& folder, const juce::String& extension);
    FolderListing (const juce::String& folder, const juce::String& extension, Steps steps);

    /** Walks away: the thread ends once its call returns, asking nothing more. */
    ~FolderListing();

    Status getStatus() const;

    /** Rises whenever the names arrive or an unsure entry is settled. */
    int getChanges() const;

    /** The entries with the extension that are not folders, in the folder's order (unsure ones
        included); empty until the names arrive. */
    std::vector<Entry> getEntries() const;

    /** The names are in and every entry is settled, or the listing failed. */
    bool isOver() const;

    /** Waits until isOver; false (and the wait ends) once stop says so first. */
    bool waitUntilOver (const StopCheck& stop);

private:
    struct Shared;
    std::shared_ptr<Shared> shared;

    JUCE_DECLARE_NON_COPYABLE (FolderListing)
};
} // namespace dravo
