#pragma once

#include "base/WakeSignal.h"
#include "dsp/spectral/BloomEngine.h"
#include "dsp/spectral/Tuner.h"
#include "loop/Loop.h"
#include "playback/PlaybackEngine.h"

#include <atomic>

namespace dravo
{
/** The mailbox between the audio callback and the start-up thread: one start request at a
    time, the word that says whose turn it is, and what the last priming cost.

    The state is idle (0), working (1: a request waits or is being primed; the worker alone
    touches what it primes) or done (2: the callback collects the result). The callback
    writes a request only while the state is not working and stores working last (release);
    the worker reads it only in that state and stores done last (release), so everything it
    primed is visible to the callback once it reads done (acquire).

    The request's loop references are taken by the callback (increments only, no allocation)
    and always dropped by the worker when it finishes, or by forget() while no block runs:
    the audio thread never drops a reference, let alone the last one.

    The worker sleeps until a request is posted (waitForWork): posting wakes it without a
    lock, so it neither polls nor misses a request.
*/
class StartHandOver
{
public:
    enum State : int
    {
        idle = 0,
        working = 1,
        done = 2
    };

    /** One start: engine A's and, for the BYPASS compare, engine B's. */
    struct Request
    {
        Loop::Ptr loop;                     // the arranged loop to start; none: no main start
        double position = 0.0;              // song beat engine A starts at
        double tempo = 120.0;               // BPM
        PlaybackEngine::Settings settings;  // engine A's
        Loop::Ptr sourceLoop;               // the source loop for engine B; none: no compare start
        double sourcePosition = 0.0;        // song beat engine B starts at
        PlaybackEngine::Settings sourceSettings;
        Tuner::Settings tuner;              // the requesting block's, for the priming
        BloomEngine::Settings bloom;
    };

    /** The start cost assumed until one is measured, in seconds. */
    static constexpr double initialStartCost = 0.02;

    //==============================================================================
    // Audio thread.

    State getState() const noexcept { return (State) state.load (std::memory_order_acquire); }

    /** After reading done: the result is the callback's and the mailbox is idle again. */
    void collect() noexcept;

    /** The request to fill, at its defaults. Only while the state is idle. */
    Request& beginRequest() noexcept;

    /** Hands the filled request to the worker and wakes it. */
    void post() noexcept;

    /** Seconds the last priming of a main start took. Any thread. */
    double getStartCost() const noexcept { return startCost.load (std::memory_order_relaxed); }

    //==============================================================================
    // The worker.

    bool hasWork() const noexcept { return getState() == working; }

    /** Sleeps until a request is posted, wakeWorker() is called or timeoutMs pass; then
        look at hasWork() (and whatever else the wake may be for). */
    void waitForWork (int timeoutMs) noexcept { workPosted.wait (timeoutMs); }

    /** Ends the worker's wait early (to stop it, or to have it look again). Any thread. */
    void wakeWorker() noexcept { workPosted.wake(); }

    /** The request to prime; valid while hasWork(). */
    const Request& getRequest() const noexcept { return request; }

    /** Drops the request's loops, keeps the measured cost (when the request started engine A)
        and hands the result back. */
    void finish (double costSeconds) noexcept;

    //==============================================================================
    /** Drops a request nobody will collect: no block runs and the worker is idle or gone. */
    void forget() noexcept;

private:
    void dropLoops() noexcept;

    std::atomic<int> state { idle };
    Request request;
    std::atomic<double> startCost { initialStartCost };
    WakeSignal workPosted;
};
} // namespace dravo
