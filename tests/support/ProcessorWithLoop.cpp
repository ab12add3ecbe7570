/*
 * Prepares the processor on construction, then generates, builds and installs a drum loop on each
 * call.
 */
#include "support/ProcessorWithLoop.h"

#include "loop/AnalysisFixtures.h"
#include "loop/LoopLoader.h"

namespace dravo::test
{
ProcessorWithLoop::ProcessorWithLoop()
{
    processor.prepareToPlay (sampleRate, blockSize);
}

Loop::Ptr ProcessorWithLoop::installDrumLoop (double bpm, int beats)
{
    const auto audio = drumLoop (bpm, beats, sampleRate);
    // Built for the processor's host rate, so the constructor's prepareToPlay has to come first.
    auto loop = buildLoop (audio, sampleRate, processor.getHostSampleRate(), bpm, "Drums",
                           TempoHint::fromTempo (bpm, beats, TempoSource::Tags), false);
    processor.installLoop (loop, true);   // builds and publishes the arrangement before it returns
    return loop;
}
} // namespace dravo::test
