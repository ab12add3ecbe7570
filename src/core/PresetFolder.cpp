#include "core/PresetFolder.h"

#include "base/TemporaryFile.h"
#include "core/PresetFile.h"

#include <algorithm>

namespace dravo
{
void PresetFolder::request (const juce::File& presetsFolder)
{
    // A listing that is over, though nobody looked at it yet, makes way for a fresh one.
    takeArrival();

    if (listing != nullptr)
        return;

    folder = presetsFolder;

    // Temporary files of saves cut short go when the folder is next listed; those of saves
    // still under way, in any process, stay.
    auto withTidy = steps;
    withTidy.tidy = TemporaryFile::tidy;

    listing = std::make_unique<FolderListing> (folder.getFullPathName(), PresetFile::extension, std::move (withTidy));
    ++listingsStarted;
    seenChanges = 0;
    startedAt = juce::Time::getMillisecondCounter();
}

PresetFolder::Listing PresetFolder::get()
{
    takeArrival();

    const auto waitingForNames = listing != nullptr && listing->getStatus() == FolderListing::Status::listing
                              && juce::Time::getMillisecondCounter() - startedAt > patienceMs;
    setWaiting (couldNotAsk || waitingForNames);
    known.underWay = listing != nullptr;
    return known;
}

void PresetFolder::takeArrival()
{
    if (listing == nullptr)
        return;

    // The thread publishes as it goes, so each later read is at least as new as the one before
    // it: over first (then the count is final), the count next (then the status and the
    // entries are those it counts, or newer ones that the next look takes in again).
    const auto over = listing->isOver();
    const auto changes = listing->getChanges();
    const auto status = listing->getStatus();

    // Too many files not answering: the folder was not even asked.
    couldNotAsk = status == FolderListing::Status::busy;

    if (changes != seenChanges)
    {
        seenChanges = changes;
        auto files = PresetFile::filesOf (folder, listing->getEntries());

        // Files saved after this listing started may be missing from it; once a listing made
        // after them arrives, it speaks for them.
        added.erase (std::remove_if (added.begin(), added.end(),
                                     [this] (const Added& a) { return a.listingsBefore < listingsStarted; }),
                     added.end());

        for (const auto& a : added)
            if (! files.contains (a.file))
                files.add (a.file);

        std::sort (files.begin(), files.end(), PresetFile::isBaseNameBefore);

        known.files = std::move (files);
        known.known = true;
        known.notAFolder = status == FolderListing::Status::notAFolder;
        ++known.version;
    }

    if (over)
        listing.reset();
}

void PresetFolder::setWaiting (bool notAnswering)
{
    if (notAnswering != known.notAnswering)
    {
        known.notAnswering = notAnswering;
        ++known.version;
    }
}

void PresetFolder::add (const juce::File& file)
{
    added.push_back ({ file, listingsStarted });

    if (! known.files.contains (file))
    {
        known.files.add (file);
        std::sort (known.files.begin(), known.files.end(), PresetFile::isBaseNameBefore);
        ++known.version;
    }
}
} // namespace dravo
