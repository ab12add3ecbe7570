/*
 * Replaces the global operator new and delete and, outside the sanitizer builds, the C allocation
 * functions, so that a thread's allocations can be counted and the size of its operator new
 * requests capped. The counter, the switch and the limit are thread-local; AllocationCounter and
 * AllocationLimit save the earlier switch or limit and put it back, so nested scopes must end in
 * reverse order.
 */
#include "support/AllocationCounter.h"
#include "support/AllocationLimit.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// The sanitizers bring their own allocator, which a test program cannot stand in for: there
// only operator new is counted.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define DRAVO_COUNTS_HEAP_CALLS 0
#else
 #define DRAVO_COUNTS_HEAP_CALLS 1
#endif

namespace
{
// Never reset: each counter subtracts the value it started from, so a nested one leaves the outer
// one's count intact.
thread_local std::size_t allocations = 0;
thread_local bool counting = false;
thread_local std::size_t sizeLimit = 0;   // 0: no limit

void countAllocation() noexcept
{
    if (counting)
        ++allocations;
}

void checkLimit (std::size_t size)
{
    // A request of exactly sizeLimit bytes still passes. Direct malloc calls don't come through
    // here.
    if (sizeLimit > 0 && size > sizeLimit)
        throw std::bad_alloc();
}

void* allocate (std::size_t size)
{
   #if ! DRAVO_COUNTS_HEAP_CALLS
    // In the other builds the malloc below does the counting, and counting here as well would make
    // one new count twice.
    countAllocation();
   #endif

    checkLimit (size);

    // malloc (0) may return null, which would be taken for a failure, while operator new must
    // return a real pointer.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
   #if ! DRAVO_COUNTS_HEAP_CALLS
    countAllocation();
   #endif

    checkLimit (size);

    const auto a = static_cast<std::size_t> (alignment);
    // Rounds up to a multiple of the alignment for aligned_alloc: 100 bytes at 64 become 163 / 64
    // * 64 = 128. The limit was checked against the 100.
    const auto rounded = ((size == 0 ? 1 : size) + a - 1) / a * a;

    if (auto* p = std::aligned_alloc (a, rounded))
        return p;

    throw std::bad_alloc();
}
} // namespace

#if DRAVO_COUNTS_HEAP_CALLS
// Every heap call of the program is counted, whoever makes it: operator new, the framework's
// own blocks, and the C library itself, which takes the memory of a loaded library's
// thread-locals from the heap when a thread first touches them. (The dynamic loader takes the
// program's malloc once it has started.)
extern "C"
{
// The C library's own entry points; calling malloc from its replacement would recurse without end.
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, std::size_t size)
{
    countAllocation();
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* memalign (std::size_t alignment, std::size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 48 & 47 is 32 and
    // is refused, uncounted.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;

    countAllocation();
    *result = __libc_memalign (alignment, size);
    return *result != nullptr || size == 0 ? 0 : ENOMEM;
}
}
#endif

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // Both a request over the limit and an exhausted heap end as null here.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }

void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace dravo::test
{
AllocationCounter::AllocationCounter()
    : startCount (allocations), wasCounting (counting)
{
    counting = true;
}

AllocationCounter::~AllocationCounter()
{
    counting = wasCounting;
}

// Must be asked on the thread that made the counter, since allocations is thread-local.
std::size_t AllocationCounter::count() const
{
    return allocations - startCount;
}

bool AllocationCounter::countsEveryHeapCall() noexcept
{
    return DRAVO_COUNTS_HEAP_CALLS != 0;
}

AllocationLimit::AllocationLimit (std::size_t maxBytes)
    : previous (sizeLimit)
{
    // Zero lifts an outer limit for this scope.
    sizeLimit = maxBytes;
}

AllocationLimit::~AllocationLimit()
{
    sizeLimit = previous;
}
} // namespace dravo::test
