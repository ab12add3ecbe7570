#pragma once

#include <cstdint>

namespace dravo
{
/** Where a loop's tempo came from. The numbers are stored in saved states. */
enum class TempoSource : std::uint8_t
{
    Length = 0,   // the length read as whole bars, or nothing better known
    Heard = 1,    // found by listening to the hits
    FileName = 2,
    Tags = 3,
    Project = 4,  // restored as the saved project had it
    ByHand = 5
};

/** What a caller already knows of a loop's tempo when it asks for a loop to be built. */
struct TempoHint
{
    double bpm = 0.0;
    double beats = 0.0;
    TempoSource source = TempoSource::Length;
    TempoSource projectSource = TempoSource::Project;
    double heardBpm = 0.0;
    TempoSource heardSource = TempoSource::Project;

    bool hasTempo() const noexcept { return bpm > 0.0 || beats > 0.0; }

    static TempoHint fromTempo (double bpm, double beats, TempoSource source) noexcept
    {
        TempoHint h;
        h.bpm = bpm;
        h.beats = beats;
        h.source = source;
        return h;
    }
};
} // namespace dravo
