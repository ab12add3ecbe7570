#pragma once

#include <atomic>
#include <cstdint>

namespace dravo
{
/** The small lock over the published loop pointers. Only pointer copies, reference-count
    changes and retired-list bookkeeping happen under it. The audio thread makes exactly one
    attempt per block (tryEnter) and never waits; everyone else spins briefly, then yields.
*/
class LoopSpinLock
{
public:
    bool tryEnter() noexcept
    {
        std::int32_t expected = 0;
        return word.compare_exchange_strong (expected, 1, std::memory_order_acquire);
    }

    void enter() noexcept;

    void exit() noexcept { word.exchange (0, std::memory_order_release); }

    /** Attempts made back to back before yielding between attempts. */
    static constexpr int spinAttempts = 21;

    class ScopedLock
    {
    public:
        explicit ScopedLock (LoopSpinLock& l) noexcept : lock (l) { lock.enter(); }
        ~ScopedLock() { lock.exit(); }

        ScopedLock (const ScopedLock&) = delete;
        ScopedLock& operator= (const ScopedLock&) = delete;

    private:
        LoopSpinLock& lock;
    };

private:
    std::atomic<std::int32_t> word { 0 };
};
} // namespace dravo
