#pragma once

#include "core/DravoProcessor.h"
#include "core/StartHandOver.h"

#include <atomic>
#include <functional>

/** The start-up thread ("Karvele start"): primes engine A, the tuner, the position history,
    the dry alignment and Bloom for a start (and engine B for the BYPASS compare), so that the
    audio callback can land the start on a beat without doing that work itself.

    The callback hands requests over through the mailbox (getHandOver) and never waits for or
    notifies this thread: it polls, every millisecond for a second after wake() and always in
    Chord mode, else every 100 ms. While it works on a request it is the only writer of what
    it primes. Built and destroyed on the message thread; the destructor stops the thread
    within DravoProcessor::starterStopTimeoutMs.
*/
class DravoProcessor::Starter : private juce::Thread
{
public:
    explicit Starter (DravoProcessor& owner);
    ~Starter() override;

    /** A start is about to be asked for: poll every millisecond for the next second. Any
        thread but the audio thread (it notifies). */
    void wake();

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

    /** Test seam: runs on this thread before each priming. */
    std::function<void()> onPriming;

private:
    void run() override;
    void prime();
    bool isAwake() const;

    DravoProcessor& processor;
    dravo::StartHandOver handOver;
    std::atomic<juce::uint32> wakeDeadline { 0 };
    bool started = false;
};
