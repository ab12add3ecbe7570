#pragma once

#include "base/FolderListing.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace dravo
{
/** The presets folder's files as the editor knows them: the last listing that arrived, listed
    afresh off the message thread (a FolderListing, one at a time) whenever the editor asks, so
    that the picker and the arrows always have something at once and never wait for a folder
    that does not answer. The files follow PresetFile::listFolder's rules and order.

    A listing that has waited longer than patienceMs for the folder's names counts as not
    answering; the files known from before stay meanwhile. Files a save has just put there are
    added at once and kept until a listing made after them arrives. A listing also removes the
    temporary files of writes cut short (TemporaryFile::tidy), but for those still being
    written, in this process or another.

    Message thread only. Allocates when a listing starts and when one arrives.
*/
class PresetFolder
{
public:
    static constexpr juce::uint32 patienceMs = 500;

    struct Listing
    {
        juce::Array<juce::File> files;
        bool known = false;          // the folder has given its names at least once (a missing one: none)
        bool notAnswering = false;   // the listing under way waits for the folder's names, or cannot be asked now
        bool notAFolder = false;     // something else is where the folder should be
        int version = 0;             // rises whenever anything above changes
        bool underWay = false;       // a listing has been asked for and is not over
    };

    PresetFolder() = default;

    /** Starts listing the folder unless a listing is under way. */
    void request (const juce::File& folder);

    /** What is known now, with whatever arrived since the last look. */
    Listing get();

    /** A preset file now in the folder (just saved). */
    void add (const juce::File& file);

    /** How listings asked for from now on list (FolderListing::Steps): tests put in ones that
        stall. */
    void setSteps (FolderListing::Steps newSteps) { steps = std::move (newSteps); }

private:
    struct Added
    {
        juce::File file;
        int listingsBefore = 0;   // listings started before it was added
    };

    FolderListing::Steps steps;
    juce::File folder;
    std::unique_ptr<FolderListing> listing;
    int listingsStarted = 0, seenChanges = 0;
    juce::uint32 startedAt = 0;
    bool couldNotAsk = false;
    std::vector<Added> added;
    Listing known;

    void takeArrival();
    void setWaiting (bool notAnswering);

    JUCE_DECLARE_NON_COPYABLE (PresetFolder)
};
} // namespace dravo
