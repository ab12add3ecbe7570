#pragma once

#include <atomic>
#include <functional>

namespace dravo
{
/** Detached threads that each run one body to its end, counted from their start until the
    body and all it holds are gone, and bounded where a limit is given. For work that must not
    be waited for (a call stalled in the system, a pool left to end on its own): the body owns
    what it touches.

    Any thread; never waits.
*/
class CountedThreads
{
public:
    /** limit 0: no bound. */
    constexpr explicit CountedThreads (int maxLive = 0) noexcept : limit (maxLive) {}

    enum class Start
    {
        started,
        full,       // the limit is reached
        noThread    // the system gave no thread
    };

    /** Runs the body on a new detached thread, unless the limit is reached or the system gives no
        thread (then nothing runs). */
    Start start (std::function<void()> body);

    /** Threads started that have not ended yet. */
    int live() const noexcept { return alive.load(); }

private:
    const int limit;
    std::atomic<int> alive { 0 };

    CountedThreads (const CountedThreads&) = delete;
    CountedThreads& operator= (const CountedThreads&) = delete;
};
} // namespace dravo
