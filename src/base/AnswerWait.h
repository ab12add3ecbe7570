#pragma once

#include "base/StopCheck.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>

namespace dravo
{
/** Waits for a thread's answer in the state it shares: until ready() holds (asked under the
    lock), looking at the stop check every few milliseconds outside the lock, as a check may
    take its time. Once ready, then() runs still under the lock. False once stop says so first;
    an empty check never stops. */
inline bool waitForAnswer (std::mutex& lock, std::condition_variable& changed, const std::function<bool()>& ready,
                           const StopCheck& stop, const std::function<void()>& then = {})
{
    constexpr auto stopPoll = std::chrono::milliseconds (5);

    for (;;)
    {
        {
            std::unique_lock<std::mutex> sl (lock);

            if (changed.wait_for (sl, stopPoll, ready))
            {
                if (then)
                    then();

                return true;
            }
        }

        if (stopAsked (stop))
            return false;
    }
}
} // namespace dravo
