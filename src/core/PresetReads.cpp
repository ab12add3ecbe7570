/*
 * Keeps one preset read going at a time: start opens it, takeArrival is polled until it hands over
 * the parsed result, and settle must follow, since until then the read still counts as loading.
 */
#include "core/PresetReads.h"

namespace dravo
{
int PresetReads::start (const juce::File& file, int changeCount)
{
    if (isLoading())
        settle (Outcome::givenUp);

    reading = std::make_unique<OffThreadFile> (file.getFullPathName(), PresetFile::maxBytes + 1, opener);
    // readError is left out and so starts at 0 again, not at the last read's error.
    latest = { latest.serial + 1, file, Outcome::loading };
    changeCountWhenAsked = changeCount;
    return latest.serial;
}

std::optional<PresetReads::Arrival> PresetReads::takeArrival()
{
    if (! isLoading() || reading == nullptr || ! reading->isWholeReadOver())
        return std::nullopt;

    Arrival arrival;
    arrival.file = latest.file;
    arrival.changeCountWhenAsked = changeCountWhenAsked;

    if (auto bytes = reading->takeWhole())
        arrival.contents = PresetFile::fromBytes (*bytes);

    // Bytes that arrived but did not parse stay unreadable, the Arrival's default.
    if (arrival.contents.has_value())
        arrival.outcome = Outcome::applied;
    else if (reading->getStatus() == OffThreadFile::Status::busy)
        arrival.outcome = Outcome::busy;
    else
        arrival.readError = reading->getReadError();

    return arrival;
}

void PresetReads::settle (Outcome outcome, int readError)
{
    reading.reset();
    latest.outcome = outcome;
    latest.readError = readError;
}
} // namespace dravo
