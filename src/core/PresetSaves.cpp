#include "core/PresetSaves.h"

#include "core/PresetFile.h"

namespace dravo
{
int PresetSaves::start (Request request, int changeCount)
{
    if (isSaving())
        return 0;

    writing = std::make_unique<OffThreadWrite> (request.file, PresetFile::temporaryName(), request.bytes, writer);
    latest = { latest.serial + 1, request.name, request.file, Outcome::saving };
    asked = std::move (request);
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

    const auto status = writing->getStatus();
    landing.outcome = status == OffThreadWrite::Status::written ? Outcome::saved
                    : status == OffThreadWrite::Status::busy    ? Outcome::busy
                                                                : Outcome::failed;

    return landing;
}

void PresetSaves::settle (Outcome outcome)
{
    writing.reset();
    latest.outcome = outcome;
}
} // namespace dravo
