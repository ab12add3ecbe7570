#pragma once

#include <cstddef>

namespace dravo::test
{
/** While alive, every allocation through operator new on the calling thread larger than the
    limit throws std::bad_alloc, as it would on a machine out of memory. (The replaced
    operator new lives with AllocationCounter.)
*/
class AllocationLimit
{
public:
    explicit AllocationLimit (std::size_t maxBytes);
    ~AllocationLimit();

    AllocationLimit (const AllocationLimit&) = delete;
    AllocationLimit& operator= (const AllocationLimit&) = delete;

private:
    std::size_t previous;
};
} // namespace dravo::test
