/*
 * On Linux, defines the pthread mutex and semaphore calls itself, so that calls reaching these
 * definitions add to a tally of their thread before going on to the system's function. A
 * LockCounter switches tallying on for its thread and reports the growth since its construction,
 * so counters can nest.
 */
#include "support/LockCounter.h"

#if defined(__linux__)
 #include <atomic>
 #include <ctime>
 #include <dlfcn.h>
 #include <pthread.h>
 #include <semaphore.h>
#endif

namespace
{
thread_local std::size_t locks = 0;
thread_local bool counting = false;

void noteLock() noexcept
{
    if (counting)
        ++locks;
}
} // namespace

#if defined(__linux__)
namespace
{
/** The next definition of a function after this program's own: the system's. Looked up on
    first use, without a lock of our own (two threads may both look; they find the same). */
template <typename Function>
Function next (std::atomic<Function>& cache, const char* name) noexcept
{
    auto f = cache.load (std::memory_order_acquire);

    if (f == nullptr)
    {
        // RTLD_NEXT skips this program's definition; finding the wrapper again would recurse
        // without end.
        f = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        cache.store (f, std::memory_order_release);
    }

    return f;
}

using MutexCall = int (*) (pthread_mutex_t*);
using SemWait = int (*) (sem_t*);
using SemTimedWait = int (*) (sem_t*, const timespec*);
using SemClockWait = int (*) (sem_t*, clockid_t, const timespec*);

std::atomic<MutexCall> systemLock { nullptr }, systemTryLock { nullptr };
std::atomic<SemWait> systemSemWait { nullptr };
std::atomic<SemTimedWait> systemSemTimedWait { nullptr };
std::atomic<SemClockWait> systemSemClockWait { nullptr };
} // namespace

extern "C"
{
int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    noteLock();
    return next (systemLock, "pthread_mutex_lock") (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    // Counted before the outcome is known, so a try-lock that finds the mutex taken counts too.
    noteLock();
    return next (systemTryLock, "pthread_mutex_trylock") (mutex);
}

int sem_wait (sem_t* semaphore)
{
    noteLock();
    return next (systemSemWait, "sem_wait") (semaphore);
}

int sem_timedwait (sem_t* semaphore, const timespec* deadline)
{
    noteLock();
    return next (systemSemTimedWait, "sem_timedwait") (semaphore, deadline);
}

int sem_clockwait (sem_t* semaphore, clockid_t clock, const timespec* deadline)
{
    noteLock();
    return next (systemSemClockWait, "sem_clockwait") (semaphore, clock, deadline);
}
}
#endif

namespace dravo::test
{
LockCounter::LockCounter()
    : startCount (locks), wasCounting (counting)
{
    counting = true;
}

LockCounter::~LockCounter()
{
    // Restores the earlier setting instead of clearing it, so an outer counter goes on after an
    // inner one ends.
    counting = wasCounting;
}

std::size_t LockCounter::count() const
{
    // The tally is never reset: built at 7 and read at 10 gives 3. Both numbers must come from the
    // same thread.
    return locks - startCount;
}
} // namespace dravo::test
