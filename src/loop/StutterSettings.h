#pragma once

namespace dravo
{
/** One slice's stutter. loop: fraction of the slice that repeats (0: none); pos: fraction
    skipped at its start; ramp: fraction of the rest turned into a roll, above 0 at the
    start, below 0 at the end (0: none).
*/
struct StutterSettings
{
    float loop = 0.0f, pos = 0.0f, ramp = 0.0f;

    bool isActive() const noexcept { return loop > 0.0f || pos > 0.0f || ramp != 0.0f; }

    bool operator== (const StutterSettings& other) const noexcept
    {
        return loop == other.loop && pos == other.pos && ramp == other.ramp;
    }

    bool operator!= (const StutterSettings& other) const noexcept { return ! operator== (other); }
};
} // namespace dravo
