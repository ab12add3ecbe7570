#pragma once

#include <cstddef>

namespace dravo::test
{
/** Counts, on the calling thread while alive, the mutex locks (lock and try-lock) and
    semaphore waits it makes: what a real-time thread may not do. The test binary wraps the
    system's pthread_mutex_lock, pthread_mutex_trylock and sem_wait family for it, so JUCE's
    critical sections and waitable events, std::mutex and condition variables all count.
    Linux only; elsewhere it counts nothing. Use with AllocationCounter to check a real-time
    path for "no allocation, lock or wait".
*/
class LockCounter
{
public:
    LockCounter();
    ~LockCounter();

    std::size_t count() const;

    LockCounter (const LockCounter&) = delete;
    LockCounter& operator= (const LockCounter&) = delete;

private:
    std::size_t startCount;
    bool wasCounting;
};
} // namespace dravo::test
