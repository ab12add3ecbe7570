#pragma once

#include "support/InsideBlock.h"
#include "support/ThreadWakeups.h"
#include "support/WaitUntil.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace dravo::test
{
/** A stopped host's audio thread: calls the processor's audio callback with silence and no
    MIDI every block's length (at the given rate), on a thread of its own, until destroyed. Its
    play head says nothing (a stopped host), but can make a call from inside a block. Built
    after prepareToPlay; destroyed before the processor. Measuring aid for idle costs.
*/
class StoppedHost
{
public:
    StoppedHost (juce::AudioProcessor& p, double sampleRate, int samplesPerBlock)
        : processor (p), rate (sampleRate), blockSize (samplesPerBlock)
    {
        processor.setPlayHead (&playHead);
        thread = std::thread ([this] { run(); });
        while (threadId.load() == 0)
            std::this_thread::yield();
    }

    ~StoppedHost()
    {
        running = false;
        thread.join();
        processor.setPlayHead (nullptr);
    }

    /** Runs the call inside the next block, on this host's thread; returns once it has run
        (or, should the thread hang, once waitUntil gives up). */
    void callInsideNextBlock (std::function<void()> call)
    {
        const auto before = playHead.calls.load();
        playHead.callInsideNextBlock (std::move (call));
        waitUntil ([this, before] { return playHead.calls.load() != before; });
    }

    /** The thread's id as ThreadWakeups names it. */
    int getThreadId() const noexcept { return threadId.load(); }
    juce::int64 getCallbacks() const noexcept { return callbacks.load(); }

    StoppedHost (const StoppedHost&) = delete;
    StoppedHost& operator= (const StoppedHost&) = delete;

private:
    void run()
    {
        threadId = ThreadWakeups::currentThreadId();
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double> (blockSize / rate));
        auto next = std::chrono::steady_clock::now();

        while (running)
        {
            buffer.clear();
            processor.processBlock (buffer, midi);
            ++callbacks;
            next += period;
            std::this_thread::sleep_until (next);
        }
    }

    juce::AudioProcessor& processor;
    CallingPlayHead playHead;
    const double rate;
    const int blockSize;
    std::atomic<bool> running { true };
    std::atomic<int> threadId { 0 };
    std::atomic<juce::int64> callbacks { 0 };
    std::thread thread;
};
} // namespace dravo::test
