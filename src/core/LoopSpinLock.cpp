/*
 * Waits by repeating tryEnter until it succeeds; a thread already holding the lock never returns.
 */
#include "core/LoopSpinLock.h"

#include <thread>

namespace dravo
{
void LoopSpinLock::enter() noexcept
{
    for (int i = 0; i < spinAttempts; ++i)
        if (tryEnter())
            return;

    while (! tryEnter())
        std::this_thread::yield();
}
} // namespace dravo
