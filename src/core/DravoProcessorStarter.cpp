#include "core/DravoProcessorStarter.h"

#include "base/Platform.h"

DravoProcessor::Starter::Starter (DravoProcessor& owner)
    : juce::Thread ("Karvele start"), processor (owner)
{
    started = startThread (juce::Thread::Priority::high);
}

DravoProcessor::Starter::~Starter()
{
    signalThreadShouldExit();
    handOver.wakeWorker();

    // A priming is bounded work, so the thread is left to finish it however slow the machine:
    // stopped by force, it would go on writing into the processor being freed.
    waitForThreadToExit (-1);
    handOver.forget();
}

void DravoProcessor::Starter::wake()
{
    handOver.wakeWorker();
}

void DravoProcessor::Starter::request (const StartRequest& startRequest)
{
    handOver.beginRequest() = startRequest;
    handOver.post();
}

void DravoProcessor::Starter::waitUntilIdle()
{
    while (handOver.hasWork() && isThreadRunning())
        juce::Thread::sleep (1);

    handOver.forget();
}

void DravoProcessor::Starter::run()
{
    while (! threadShouldExit())
    {
        if (handOver.hasWork())
        {
            prime();
            continue;
        }

        // A posted request wakes the thread at once; the timeout is only a safety net.
        handOver.waitForWork (idleCheck.load());

        // A wake of the processor's timer from a thread that may not post messages.
        processor.dutyTimer.postWake();

        if (! handOver.hasWork())
            idleLooks.fetch_add (1, std::memory_order_relaxed);
    }

    if (onThreadEnd != nullptr)
        onThreadEnd();
}

void DravoProcessor::Starter::prime()
{
    juce::ScopedNoDenormals noDenormals;

    if (onPriming != nullptr)
        onPriming();

    const auto& r = handOver.getRequest();
    const auto t0 = dravo::Platform::getHighResolutionTicks();

    if (r.loop != nullptr)
        processor.preRoll (r);
    if (r.sourceLoop != nullptr)
        processor.primeCompareEngine (r);

    const auto seconds = (double) (dravo::Platform::getHighResolutionTicks() - t0)
                         / (double) dravo::Platform::getHighResolutionTicksPerSecond();
    handOver.finish (seconds);
}
