#pragma once

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace dravo
{
/** Runs a set of message-thread duties every periodMs while they have something to do, and
    sleeps while they have not: a tick after which hasWork() is false and no wake() came since
    it began stops the timer, and the next wake() starts it again with a tick at once. A
    sleeping timer costs no wake-up of any thread.

    wake() may be called on any thread. On the message thread it posts a message. On any other
    (the audio thread among them) it only sets a flag and calls the helper given at
    construction, which must neither lock, allocate nor wait (a semaphore post); the helper's
    thread then calls postWake(), which posts the message. Without a helper the timer never
    sleeps, so that no wake can be lost.

    While an editor drives the duties from its own timer (driveFromOutside), this timer stays
    stopped and the editor's tickFromOutside() runs them.

    Built, started, stopped and destroyed on the message thread; stop() before whatever the
    duties use goes away.
*/
class DutyTimer : private juce::Timer, private juce::AsyncUpdater
{
public:
    DutyTimer (int periodMs, std::function<void()> duties, std::function<bool()> hasWork,
               std::function<void()> wakeHelper);
    ~DutyTimer() override;

    /** Starts ticking; the timer falls asleep at the first tick that finds nothing to do. */
    void start();

    /** Stops for good: no tick, no wake, no posted message runs afterwards. */
    void stop();

    /** Something the duties look at may have changed. Any thread; no lock, no allocation on
        any thread but the message thread. */
    void wake() noexcept;

    /** Posts the wake asked for off the message thread, if any. The helper's thread. */
    void postWake();

    /** While on (counted: every on needs an off), the timer stays stopped and the duties run
        only through tickFromOutside(); the last off starts the timer again. Message thread. */
    void driveFromOutside (bool on);

    /** One tick of the duties, for the one driving them from outside; nothing before start()
        or after stop(). Message thread. */
    void tickFromOutside();

    /** The timer is stopped until the next wake. */
    bool isAsleep() const noexcept { return asleep.load(); }

    /** Ticks run so far, whoever drove them. */
    int getTicks() const noexcept { return ticks.load(); }

private:
    void timerCallback() override;
    void handleAsyncUpdate() override;
    void tick();

    const int periodMs;
    std::function<void()> duties;
    std::function<bool()> hasWork;
    std::function<void()> wakeHelper;

    std::atomic<bool> wanted { false }, asleep { false }, wakeAsked { false }, stopped { true };
    std::atomic<int> ticks { 0 };
    int outsideDrivers = 0;

    JUCE_DECLARE_NON_COPYABLE (DutyTimer)
};
} // namespace dravo
