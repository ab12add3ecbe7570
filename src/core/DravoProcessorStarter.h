#pragma once

#include "core/DravoProcessor.h"

/** The start-up thread ("Karvele start") that primes the engines for a start. Until start
    synchronisation is built it only waits to be stopped, and is always idle.
*/
class DravoProcessor::Starter : private juce::Thread
{
public:
    explicit Starter (DravoProcessor& owner);
    ~Starter() override;

    /** Returns once no start is being primed. */
    void waitUntilIdle();

    bool isRunning() const { return isThreadRunning(); }

private:
    void run() override;

    DravoProcessor& processor;
};
