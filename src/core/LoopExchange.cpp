/*
 * Swaps loops under a spin lock while the audio thread reads them as plain pointers. Publishing
 * parks the replaced loop with the current epoch, pick-ups and drops advance that epoch, and
 * releaseRetired collects by age and epoch.
 */
#include "core/LoopExchange.h"

namespace dravo
{
LoopExchange::LoopExchange()
{
    retired.reserve (16);
}

bool LoopExchange::publishSource (Loop::Ptr loop, std::uint32_t nowMs)
{
    Loop::Ptr old;
    {
        const LoopSpinLock::ScopedLock sl (lock);

        if (loop == source)
            return false;

        // Retired before the swap, so the list keeps the loop alive for a block still using its
        // plain pointer.
        retired.retire (source, nowMs, audioEpoch.load());
        old = std::exchange (source, std::move (loop));
    }
    return true; // `old` is still retired, so dropping it here frees nothing
}

void LoopExchange::publishArranged (Loop::Ptr loop, std::uint32_t nowMs)
{
    // Outlives the lock's scope, so its reference drops after unlocking.
    Loop::Ptr old;
    {
        const LoopSpinLock::ScopedLock sl (lock);

        if (loop == arranged)
            return;

        retired.retire (arranged, nowMs, audioEpoch.load());
        old = std::exchange (arranged, std::move (loop));
    }
}

Loop::Ptr LoopExchange::getSource() const
{
    const LoopSpinLock::ScopedLock sl (lock);
    return source;
}

Loop::Ptr LoopExchange::getArranged() const
{
    const LoopSpinLock::ScopedLock sl (lock);
    return arranged;
}

bool LoopExchange::tryPickUp (const Loop*& sourceOut, const Loop*& arrangedOut) noexcept
{
    if (! lock.tryEnter())
        return false;

    sourceOut = source.get();
    arrangedOut = arranged.get();
    // Advanced under the lock, so a publish falls wholly before or after this pick-up.
    audioEpoch.fetch_add (1);
    lock.exit();
    return true;
}

void LoopExchange::audioDroppedPointers() noexcept
{
    // Lets loops retired earlier go without waiting for another pick-up.
    audioEpoch.fetch_add (1);
}

int LoopExchange::releaseRetired (std::uint32_t nowMs)
{
    std::vector<Loop::Ptr> released;
    {
        const LoopSpinLock::ScopedLock sl (lock);
        retired.collect (nowMs, audioEpoch.load(), released);
    }
    return static_cast<int> (released.size()); // released here, outside the lock
}

std::size_t LoopExchange::numRetired() const
{
    const LoopSpinLock::ScopedLock sl (lock);
    return retired.size();
}
} // namespace dravo
