#pragma once

#include <cstdint>

namespace dravo
{
/** One replayed piece of a stutter roll, in samples. */
struct StutterSegment
{
    std::int32_t start = 0;
    std::int32_t length = 0;
    std::int32_t sourceStart = 0;
};
} // namespace dravo
