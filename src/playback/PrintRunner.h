#pragma once

#include "core/DravoProcessor.h"

/** Renders exports on its own one-thread pool. Until the export is built it holds the
    pool and the stop rule only; no export job is ever queued.
*/
class DravoProcessor::PrintRunner
{
public:
    explicit PrintRunner (DravoProcessor& owner);
    ~PrintRunner();

    static constexpr int stopTimeoutMs = 30000;

private:
    DravoProcessor& processor;
    std::atomic<bool> stopRequested { false };
    juce::CriticalSection lock;
    juce::ThreadPool pool { 1 };
};
