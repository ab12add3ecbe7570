#pragma once

#include <cstddef>

namespace dravo::test
{
/** Counts heap allocations made through operator new on the calling thread while alive.
    The test binary replaces the global operator new so that real-time code can be
    checked for "no allocation after prepare".
*/
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::size_t startCount;
    bool wasCounting;
};
} // namespace dravo::test
