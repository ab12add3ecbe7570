#include "core/DutyTimer.h"

namespace dravo
{
namespace
{
bool onMessageThread() noexcept
{
    auto* manager = juce::MessageManager::getInstanceWithoutCreating();
    return manager != nullptr && manager->isThisTheMessageThread();
}
} // namespace

DutyTimer::DutyTimer (int period, std::function<void()> dutiesToRun, std::function<bool()> workTest,
                      std::function<void()> helper)
    : periodMs (period), duties (std::move (dutiesToRun)), hasWork (std::move (workTest)), wakeHelper (std::move (helper))
{
    jassert (periodMs > 0 && duties != nullptr && hasWork != nullptr);
}

DutyTimer::~DutyTimer()
{
    stop();
}

void DutyTimer::start()
{
    stopped.store (false);
    asleep.store (false);

    if (outsideDrivers == 0)
        startTimer (periodMs);
}

void DutyTimer::stop()
{
    stopped.store (true);
    asleep.store (false);
    stopTimer();
    cancelPendingUpdate();
}

void DutyTimer::wake() noexcept
{
    wanted.store (true);

    // Only a sleeping timer needs a message; a running one sees the flag at its next tick.
    if (! asleep.load() || stopped.load())
        return;

    if (onMessageThread())
    {
        triggerAsyncUpdate();
        return;
    }

    wakeAsked.store (true);
    if (wakeHelper != nullptr)
        wakeHelper();
}

void DutyTimer::postWake()
{
    if (wakeAsked.exchange (false))
        triggerAsyncUpdate();
}

void DutyTimer::handleAsyncUpdate()
{
    if (stopped.load() || ! asleep.exchange (false))
        return;

    startTimer (periodMs);
    tick();
}

void DutyTimer::timerCallback()
{
    tick();
}

void DutyTimer::tick()
{
    // A wake that comes while the duties run keeps the timer going for one more tick.
    wanted.store (false);
    ++ticks;
    duties();

    if (outsideDrivers > 0 || wakeHelper == nullptr || hasWork())
        return;

    // Asleep first, then the last look: a wake either sees the timer asleep and posts, or
    // comes before and is seen here.
    asleep.store (true);

    if (wanted.load())
    {
        asleep.store (false);
        return;
    }

    stopTimer();
}

void DutyTimer::driveFromOutside (bool on)
{
    outsideDrivers += on ? 1 : -1;
    jassert (outsideDrivers >= 0);

    asleep.store (false);

    if (outsideDrivers > 0)
        stopTimer();
    else if (! stopped.load())
        startTimer (periodMs);
}

void DutyTimer::tickFromOutside()
{
    jassert (outsideDrivers > 0);

    // Never started (an offline processor has no timer) or stopped: no duties either.
    if (! stopped.load())
        tick();
}
} // namespace dravo
