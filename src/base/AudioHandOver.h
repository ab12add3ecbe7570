#pragma once

#include "base/RetiredList.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

namespace dravo
{
/** Hands one reference-counted object at a time (a set of key slices) to the audio thread
    through a single atomic pointer.

    A publisher replaces the object; the audio thread picks up a plain pointer once per block
    and never counts references, frees or waits. Its players may keep plain pointers into what
    they played across blocks, for a crossfade out of a replaced object, so a replaced object
    is parked in a retired list until it is more than two seconds old AND the audio thread's
    epoch has moved twice since.

    The audio thread moves its epoch as it picks up, and only while its players hold nothing
    but what they took from the last pointer they were given ("settled"). The first move after
    a replacement is followed by a pick-up that reads the new pointer; the second tells that
    the players have let go of everything they still held of the old one. A host that stops
    calling the audio callback, at any moment, therefore never has its players' pointers freed.

    Publishing, reading the current object and releasing take an internal lock and may
    allocate: never on the audio thread. pickUp() and audioDroppedPointers() are for the audio
    thread (or while it does not run) and only touch atomics.
*/
template <typename Object>
class AudioHandOver
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Object>;

    /** Replacing takes two moves of the audio epoch: see the class comment. */
    static constexpr std::uint32_t epochMovesToRelease = 2;

    AudioHandOver() { retired.reserve (16); }

    /** Makes object (or none) the one the audio thread picks up next; the replaced one is
        retired. Not on the audio thread. */
    void publish (Ptr object, std::uint32_t nowMs)
    {
        Ptr replaced;
        const juce::ScopedLock sl (lock);

        if (object == current)
            return;

        replaced = std::exchange (current, std::move (object));
        forAudio.store (current.get());
        retired.retire (std::move (replaced), nowMs, audioEpoch.load());
    }

    /** A counted reference to the current object. Not on the audio thread. */
    Ptr get() const
    {
        const juce::ScopedLock sl (lock);
        return current;
    }

    /** Audio thread, once per block, before the players run: the object to play from.
        settled: the players hold nothing but what they took from the last pointer picked up. */
    const Object* pickUp (bool settled) noexcept
    {
        // The epoch moves before the pointer is read: see the class comment.
        if (settled)
            audioEpoch.fetch_add (1);

        return forAudio.load();
    }

    /** The players dropped every pointer (they were reset while no block ran). */
    void audioDroppedPointers() noexcept { audioEpoch.fetch_add (epochMovesToRelease); }

    /** Releases, outside the lock, every retired object that may go; returns how many went. */
    int releaseRetired (std::uint32_t nowMs)
    {
        std::vector<Ptr> released;
        {
            const juce::ScopedLock sl (lock);
            retired.collect (nowMs, audioEpoch.load(), released);
        }
        return static_cast<int> (released.size());
    }

    std::size_t numRetired() const
    {
        const juce::ScopedLock sl (lock);
        return retired.size();
    }

private:
    mutable juce::CriticalSection lock;
    Ptr current;
    std::atomic<Object*> forAudio { nullptr };
    RetiredList<Ptr> retired { epochMovesToRelease };
    std::atomic<std::uint32_t> audioEpoch { 0 };
};
} // namespace dravo
