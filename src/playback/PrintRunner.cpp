#include "playback/PrintRunner.h"

DravoProcessor::PrintRunner::PrintRunner (DravoProcessor& owner) : processor (owner) {}

DravoProcessor::PrintRunner::~PrintRunner()
{
    stopRequested = true;
    pool.removeAllJobs (true, stopTimeoutMs);
}
