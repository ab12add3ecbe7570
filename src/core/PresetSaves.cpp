/*
 * Runs one preset save at a time and translates between write statuses and outcomes. The owner
 * calls start, polls takeLanding until the write is over, then calls settle; until it does,
 * isSaving stays true and start refuses another save.
 */
#include "core/PresetSaves.h"

namespace dravo
{
int PresetSaves::start (Request request, int changeCount)
{
    if (isSaving())
        return 0;

    // Must come before request is moved from below, which takes its file and bytes away.
    writing = std::make_unique<OffThreadWrite> (request.file, request.bytes, writer);
    // shown is left out and so starts as false: the new save's ending is still to be shown.
    latest = { latest.serial + 1, request.name, request.file, Outcome::saving };
    asked = std::move (request);
    // Each landing copies asked, so the bytes are not kept in it.
    asked.bytes.clear();
    changeCountWhenAsked = changeCount;
    return latest.serial;
}

std::optional<PresetSaves::Landing> PresetSaves::takeLanding()
{
    if (! isSaving() || writing == nullptr || ! writing->isOver())
        return std::nullopt;

    Landing landing;
    landing.request = asked;
    landing.changeCountWhenAsked = changeCountWhenAsked;

    landing.outcome = outcomeOf (writing->getStatus());
    return landing;
}

PresetSaves::Outcome PresetSaves::outcomeOf (OffThreadWrite::Status status) noexcept
{
    using Status = OffThreadWrite::Status;

    switch (status)
    {
        case Status::written:  return Outcome::saved;
        case Status::busy:     return Outcome::busy;
        case Status::diskFull: return Outcome::diskFull;
        case Status::readOnly: return Outcome::readOnly;
        case Status::denied:   return Outcome::noPermission;
        case Status::writing:
        case Status::noFolder:
        case Status::failed:   break;
    }

    return Outcome::failed;
}

OffThreadWrite::Status PresetSaves::statusOf (Outcome outcome) noexcept
{
    using Status = OffThreadWrite::Status;

    // Not an exact inverse of outcomeOf: noFolder becomes failed there and comes back as failed.
    switch (outcome)
    {
        case Outcome::diskFull:     return Status::diskFull;
        case Outcome::readOnly:     return Status::readOnly;
        case Outcome::noPermission: return Status::denied;
        case Outcome::busy:         return Status::busy;
        case Outcome::none:
        case Outcome::saving:
        case Outcome::saved:
        case Outcome::failed:       break;
    }

    return Status::failed;
}

void PresetSaves::markShown (int serial) noexcept
{
    // A late call for serial 3 leaves save 4 alone, and a running save has no ending to show yet.
    if (serial == latest.serial && latest.outcome != Outcome::saving)
        latest.shown = true;
}

void PresetSaves::settle (Outcome outcome)
{
    writing.reset();
    latest.outcome = outcome;
}
} // namespace dravo
