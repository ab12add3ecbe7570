#include "core/DravoProcessorStarter.h"

#include "base/Platform.h"

namespace
{
constexpr int awakeMilliseconds = 1000;
constexpr int awakePollMs = 1, idlePollMs = 100;
} // namespace

DravoProcessor::Starter::Starter (DravoProcessor& owner)
    : juce::Thread ("Karvele start"), processor (owner)
{
    started = startThread (juce::Thread::Priority::high);
}

DravoProcessor::Starter::~Starter()
{
    signalThreadShouldExit();
    notify();
    stopThread (DravoProcessor::starterStopTimeoutMs);
    handOver.forget();
}

void DravoProcessor::Starter::wake()
{
    wakeDeadline.store (dravo::Platform::getMillisecondCounter() + (juce::uint32) awakeMilliseconds);
    notify();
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

bool DravoProcessor::Starter::isAwake() const
{
    // Compared as a difference, so the counter may wrap.
    const auto ahead = (juce::int32) (wakeDeadline.load() - dravo::Platform::getMillisecondCounter());
    return ahead > 0 || processor.params.choice<dravo::MidiMode> (dravo::ParamId::midiMode) == dravo::MidiMode::chord; // a chord may start it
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

        wait (isAwake() ? awakePollMs : idlePollMs);
    }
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
