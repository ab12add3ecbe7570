#include "base/WakeSignal.h"

#if defined(_WIN32)
 #include <windows.h>
#else
 #include <cerrno>
 #include <ctime>
#endif

namespace dravo
{
#if defined(_WIN32)
WakeSignal::WakeSignal() : semaphore (CreateSemaphoreW (nullptr, 0, 1, nullptr)) {}
WakeSignal::~WakeSignal() { CloseHandle (semaphore); }

void WakeSignal::wake() noexcept
{
    if (! pending.exchange (true, std::memory_order_acq_rel))
        ReleaseSemaphore (semaphore, 1, nullptr);
}

bool WakeSignal::wait (int timeoutMs) noexcept
{
    const auto woken = WaitForSingleObject (semaphore, timeoutMs < 0 ? INFINITE : (DWORD) timeoutMs) == WAIT_OBJECT_0;

    if (woken)
        pending.exchange (false, std::memory_order_acq_rel);

    return woken;
}
#else
WakeSignal::WakeSignal() { sem_init (&semaphore, 0, 0); }
WakeSignal::~WakeSignal() { sem_destroy (&semaphore); }

void WakeSignal::wake() noexcept
{
    // Only the wake that raises the flag posts, so the count never passes 1.
    if (! pending.exchange (true, std::memory_order_acq_rel))
        sem_post (&semaphore);
}

bool WakeSignal::wait (int timeoutMs) noexcept
{
    int result = 0;

    if (timeoutMs < 0)
    {
        do { result = sem_wait (&semaphore); } while (result != 0 && errno == EINTR);
    }
    else
    {
        // A monotonic deadline: setting the wall clock neither shortens nor stretches the wait.
        timespec deadline {};
        clock_gettime (CLOCK_MONOTONIC, &deadline);
        deadline.tv_sec += timeoutMs / 1000;
        deadline.tv_nsec += (long) (timeoutMs % 1000) * 1000000L;

        if (deadline.tv_nsec >= 1000000000L)
        {
            ++deadline.tv_sec;
            deadline.tv_nsec -= 1000000000L;
        }

        do { result = sem_clockwait (&semaphore, CLOCK_MONOTONIC, &deadline); } while (result != 0 && errno == EINTR);
    }

    if (result != 0)
        return false;

    // Cleared after the count was taken: a wake from here on posts again. One that came
    // between the two is folded into this one, and the caller looks at everything next.
    pending.exchange (false, std::memory_order_acq_rel);
    return true;
}
#endif
} // namespace dravo
