#pragma once

#include <cstdint>
#include <vector>

namespace dravo
{
/** Per arranged slice: where it starts, which source slice it plays and how. Empty in source loops. */
struct SliceTable
{
    std::vector<std::int32_t> starts;
    std::vector<std::int32_t> sources;
    std::vector<std::uint8_t> marks;   // 0 plain, 1 reversed, 2 muted
    std::vector<float> pitches;        // semitones
    std::vector<float> levels;         // dB
    std::int32_t sourceSliceCount = 0;
    std::vector<double> startFractions;
};
} // namespace dravo
