#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace dravo
{
/** Objects the audio thread may still be reading, parked until it surely is not.

    An entry is released once it is older than the hold time AND the audio thread has
    refreshed or dropped its plain pointers since the entry was retired (its "epoch" moved
    on, by at least the number of moves the owner asks for). The age alone is not enough: a
    host that stops calling the audio callback for a while leaves the callback holding the
    pointers of its last block.

    Not thread-safe by itself: the owner guards it with its own lock and drops the
    collected objects outside that lock. Ptr is a counted reference (e.g. Loop::Ptr).
*/
template <typename Ptr>
class RetiredList
{
public:
    static constexpr std::uint32_t holdMs = 2000;

    /** epochMovesToRelease: how often the audio epoch must move after an entry was retired
        before it may go (at least 1). */
    explicit RetiredList (std::uint32_t epochMovesToRelease = 1)
        : minimumMoves (epochMovesToRelease > 0 ? epochMovesToRelease : 1)
    {
    }

    /** Keeps one more reference to the object. May allocate (never call on the audio thread). */
    void retire (Ptr object, std::uint32_t nowMs, std::uint32_t audioEpoch)
    {
        if (object != nullptr)
            entries.push_back ({ std::move (object), nowMs, audioEpoch });
    }

    /** Moves every releasable entry, oldest first, into `released`, keeping the order of the
        rest. The caller drops `released` outside its lock. */
    void collect (std::uint32_t nowMs, std::uint32_t audioEpoch, std::vector<Ptr>& released)
    {
        auto keep = entries.begin();

        for (auto it = entries.begin(); it != entries.end(); ++it)
        {
            const auto age = static_cast<std::uint32_t> (nowMs - it->stampMs);
            const auto moves = static_cast<std::uint32_t> (audioEpoch - it->epoch);

            if (age > holdMs && moves >= minimumMoves)
                released.push_back (std::move (it->object));
            else
                *keep++ = std::move (*it);
        }

        entries.erase (keep, entries.end());
    }

    /** Reserves room so that retiring does not allocate in the common case. */
    void reserve (std::size_t n) { entries.reserve (n); }

    std::size_t size() const noexcept { return entries.size(); }
    bool empty() const noexcept { return entries.empty(); }

private:
    struct Entry
    {
        Ptr object;
        std::uint32_t stampMs;
        std::uint32_t epoch;
    };

    std::vector<Entry> entries;
    std::uint32_t minimumMoves;
};
} // namespace dravo
