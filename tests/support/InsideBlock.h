#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <memory>

namespace dravo::test
{
/** A play head that runs a call handed to it the next time a block reads it: a host choosing a
    program from inside processBlock, as some do for automation. It says nothing else (no
    tempo, no position), as a stopped host without a play head would. Any thread may hand a
    call; the block's thread runs it. */
struct CallingPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (auto call = std::unique_ptr<std::function<void()>> (pending.exchange (nullptr)))
        {
            (*call)();
            ++calls;
        }

        return {};
    }

    /** Hands the call over; it replaces one not yet run. */
    void callInsideNextBlock (std::function<void()> call)
    {
        delete pending.exchange (new std::function<void()> (std::move (call)));
    }

    ~CallingPlayHead() override { delete pending.exchange (nullptr); }

    mutable std::atomic<std::function<void()>*> pending { nullptr };
    mutable std::atomic<int> calls { 0 };
};

/** Runs the call from inside one block of a prepared processor, on this thread; no other
    thread may be calling its processBlock. */
inline void callInsideBlock (juce::AudioProcessor& processor, std::function<void()> call)
{
    CallingPlayHead head;
    auto* const before = processor.getPlayHead();
    processor.setPlayHead (&head);
    head.callInsideNextBlock (std::move (call));

    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    processor.setPlayHead (before);
}
} // namespace dravo::test
