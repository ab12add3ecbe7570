#pragma once

#include <cstdint>

namespace dravo
{
/** One piece of a planned slice, in samples: where it plays in the slice's output, how long,
    and where in the slice's own audio it is read from. */
struct StutterSegment
{
    std::int32_t start = 0;
    std::int32_t length = 0;
    std::int32_t sourceStart = 0;

    bool operator== (const StutterSegment& o) const noexcept
    {
        return start == o.start && length == o.length && sourceStart == o.sourceStart;
    }

    bool operator!= (const StutterSegment& o) const noexcept { return ! operator== (o); }
};
} // namespace dravo
