#include "core/DravoProcessorStarter.h"

DravoProcessor::Starter::Starter (DravoProcessor& owner)
    : juce::Thread ("Karvele start"), processor (owner)
{
    startThread (juce::Thread::Priority::high);
}

DravoProcessor::Starter::~Starter()
{
    signalThreadShouldExit();
    notify();
    stopThread (DravoProcessor::starterStopTimeoutMs);
}

void DravoProcessor::Starter::waitUntilIdle() {}

void DravoProcessor::Starter::run()
{
    while (! threadShouldExit())
        wait (-1);
}
