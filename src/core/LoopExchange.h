#pragma once

#include "core/LoopSpinLock.h"
#include "base/RetiredList.h"
#include "loop/Loop.h"

#include <atomic>
#include <vector>

namespace dravo
{
/** Hands the source and arranged loops to the audio thread.

    Both are published as counted references under a spin lock. The audio thread takes plain
    pointers with one try of the lock per block and never counts references, frees or waits;
    every replaced loop is parked in a retired list until it is more than two seconds old and
    the audio thread has picked up fresh pointers (or dropped its pointers) since.
*/
class LoopExchange
{
public:
    LoopExchange();

    /** Publishes a new source loop; the old one, when it differs, is retired. Not on the
        audio thread. Returns false when `loop` already was the source. */
    bool publishSource (Loop::Ptr loop, std::uint32_t nowMs);
    void publishArranged (Loop::Ptr loop, std::uint32_t nowMs);

    Loop::Ptr getSource() const;
    Loop::Ptr getArranged() const;

    /** Audio thread: one attempt at the lock. On success the plain pointers are refreshed and
        true is returned; otherwise they keep the previous block's values. */
    bool tryPickUp (const Loop*& source, const Loop*& arranged) noexcept;

    /** The audio thread holds no pointers any more (called while no block runs, e.g. from
        prepareToPlay and releaseResources). */
    void audioDroppedPointers() noexcept;

    /** Releases every retired loop that may go, outside the lock. Returns how many went. */
    int releaseRetired (std::uint32_t nowMs);

    std::size_t numRetired() const;

    /** Counts the audio thread's pick-ups and drops; any thread (tests wait for a pick-up). */
    std::uint32_t getAudioEpoch() const noexcept { return audioEpoch.load(); }

private:
    mutable LoopSpinLock lock;
    Loop::Ptr source, arranged;
    RetiredList<Loop::Ptr> retired;
    std::atomic<std::uint32_t> audioEpoch { 0 };
};
} // namespace dravo
