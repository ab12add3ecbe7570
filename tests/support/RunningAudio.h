#pragma once

#include "core/DravoProcessor.h"

#include <atomic>
#include <thread>

namespace dravo::test
{
/** An audio thread for as long as it lives: the processor's callback called block after block,
    as a host calls it while its window is open. Prepare the processor first; make the editor
    after or before, as the test needs. Stops and joins on destruction. */
class RunningAudio
{
public:
    explicit RunningAudio (DravoProcessor& p, int blockSize = 512) : processor (p), size (blockSize)
    {
        thread = std::thread ([this] { run(); });
    }

    ~RunningAudio()
    {
        stop = true;
        thread.join();
    }

    /** Blocks processed so far. */
    int blocks() const noexcept { return done.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, size);
        juce::MidiBuffer midi;

        while (! stop)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            ++done;
            std::this_thread::yield();
        }
    }

    DravoProcessor& processor;
    const int size;
    std::atomic<bool> stop { false };
    std::atomic<int> done { 0 };
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (RunningAudio)
};
} // namespace dravo::test
