#pragma once

#include <atomic>

#if ! defined(_WIN32)
 #include <semaphore.h>
#endif

namespace dravo
{
/** Lets one thread sleep until another has something for it, where that other may be the
    audio thread: wake() takes no lock, allocates nothing and never waits (at most one
    semaphore post, which is one system call when the sleeper sleeps).

    Wakes that come while nobody sleeps are kept as one: the next wait() returns at once. After
    every return the sleeper looks at everything it may have been woken for, since a wake that
    comes just as it wakes is folded into this one. Any number of wakers; one sleeper.
*/
class WakeSignal
{
public:
    WakeSignal();
    ~WakeSignal();

    /** Any thread, the audio thread included. */
    void wake() noexcept;

    /** Sleeps until woken or timeoutMs have passed (a negative timeout: until woken). True when
        woken. The sleeper's thread only. */
    bool wait (int timeoutMs) noexcept;

    WakeSignal (const WakeSignal&) = delete;
    WakeSignal& operator= (const WakeSignal&) = delete;

private:
    std::atomic<bool> pending { false };

#if defined(_WIN32)
    void* semaphore = nullptr;
#else
    sem_t semaphore;
#endif
};
} // namespace dravo
