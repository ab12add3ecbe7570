#pragma once

#include "core/DravoProcessor.h"
#include "core/StartHandOver.h"

#include <atomic>
#include <functional>

/** The start-up thread ("Karvele start"): primes engine A, the tuner, the position history,
    the dry alignment and Bloom for a start (and engine B for the BYPASS compare), so that the
    audio callback can land the start on a beat without doing that work itself.

    The callback hands requests over through the mailbox (getHandOver), whose post wakes this
    thread without a lock; it never waits for this thread. While nothing is asked the thread
    sleeps, looking once every idleCheckMs all the same. While it works on a request it is the
    only writer of what it primes. Built and destroyed on the message thread; the destructor
    stops the thread, waiting for a priming under way to end.
*/
class DravoProcessor::Starter : private juce::Thread
{
public:
    explicit Starter (DravoProcessor& owner);
    ~Starter() override;

    /** A start is about to be asked for, or the processor's timer was woken on a thread that
        may not post messages: the thread looks at once, and passes the timer's wake on to the
        message thread. Any thread, the audio thread included. */
    void wake();

    /** The longest the thread sleeps without being woken. */
    static constexpr int idleCheckMs = 100;

    /** Hands a request over as the callback does at a block's end: its loops are referenced
        and the state becomes working. Only while nothing is being worked on. */
    void request (const StartRequest& startRequest);

    /** Waits while a request is being primed and the thread runs, then forgets it and drops
        its loops. Message thread, while no block runs (prepareToPlay). */
    void waitUntilIdle();

    /** Whether the thread could be started; without it every start is primed in the callback. */
    bool isStarted() const noexcept { return started; }

    /** A request is waiting or being primed. */
    bool isPriming() const noexcept { return handOver.hasWork(); }

    /** Seconds the last priming took (both engines); 0.02 until one is measured. */
    double getStartCost() const noexcept { return handOver.getStartCost(); }

    dravo::StartHandOver& getHandOver() noexcept { return handOver; }

    /** Test seams: run on this thread before each priming, and as the thread ends by itself (a
        thread stopped by force never gets there). */
    std::function<void()> onPriming, onThreadEnd;

    /** Test seams: how often the thread has looked and found nothing to prime, and a longer
        safety net than idleCheckMs, so that only a wake can make it look. */
    int getIdleLooks() const noexcept { return idleLooks.load(); }
    void setIdleCheckMs (int milliseconds) noexcept { idleCheck.store (milliseconds); }

private:
    void run() override;
    void prime();

    DravoProcessor& processor;
    dravo::StartHandOver handOver;
    std::atomic<int> idleLooks { 0 }, idleCheck { idleCheckMs };
    bool started = false;
};
