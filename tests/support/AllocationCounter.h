#pragma once

#include <cstddef>

namespace dravo::test
{
/** Counts heap allocations made on the calling thread while alive. The test programs replace
    the global operator new, and outside the sanitizer builds the C library's allocation calls
    too (malloc and its kin), so that real-time code can be checked for "no allocation after
    prepare" whoever allocates: operator new, the framework's heap blocks, or the C library
    giving a thread a loaded library's thread-locals.
*/
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const;

    /** False in the sanitizer builds, where only operator new is counted. */
    static bool countsEveryHeapCall() noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::size_t startCount;
    bool wasCounting;
};
} // namespace dravo::test
