// What the plug-in costs while nothing happens: a prepared, stopped processor with a loop loaded,
// a host thread calling the audio callback every 10.7 ms as a stopped host does, the message
// thread running, for four seconds.
// Measured: how often each of the plug-in's threads woke in that time (Linux scheduler counts,
// support/ThreadWakeups.h), per second and per host callback; the host's callback thread is
// counted apart. In "Slices" and "Chord" MIDI mode, editor closed, and (with a display) with the
// editor open. Then the idle processor's audio callback as a share of a core (its time per
// block over the block's length), and one editor tick of it: its time as a ratio to copying one
// 960 x 780 ARGB image in the same run, and the area it asks to repaint (none when idle).

#include "base/ParameterChoices.h"
#include "core/DravoProcessor.h"
#include "ui/frame/DravoEditor.h"

#include "ImageCopy.h"
#include "support/DesktopHost.h"
#include "support/MessagePump.h"
#include "support/RepaintLog.h"
#include "support/StoppedHost.h"
#include "support/TestLoop.h"
#include "support/ThreadWakeups.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

namespace
{
using dravo::test::StoppedHost;
using dravo::test::ThreadWakeups;

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int idleMs = 4000;

// Before measuring: the parameter state's timer slows from 20 ms to its idle pace of 500 ms over
// about 6.5 s after the last change, and a window keeps its back buffer, and the repaint timer
// that releases it, for 3 s after its last paint.
constexpr int settleMs = 7000;

/** An interactive processor, prepared, stopped, with an arranged loop whose keys are all
    rendered, in the given MIDI mode, called by a stopped host. Built on the message thread. */
struct IdleProcessor
{
    explicit IdleProcessor (dravo::MidiMode mode)
    {
        processor.prepareToPlay (rate, blockSize);
        host = std::make_unique<StoppedHost> (processor, rate, blockSize);
        processor.setParameterById ("midiMode", dravo::choiceValue (mode));
        processor.installLoop (dravo::test::TestLoop (rate).samples (96000).sine (0.03, 0.4f).tempo (120.0, 4.0)
                                   .withFileAudio().build(), true);
        processor.waitForJobs (20000);

        // Settled: every slice rendered for the keys, and no job left.
        ready = dravo::test::pumpMessagesUntil ([this]
        {
            const auto keys = processor.getKeysRender();
            if (keys == nullptr || keys->size() == 0 || processor.hasPendingJobs())
                return false;

            for (int i = 0; i < keys->size(); ++i)
                if (keys->getSlice (i) == nullptr)
                    return false;

            return true;
        }, 30000);
    }

    DravoProcessor processor;
    std::unique_ptr<StoppedHost> host;   // stops before the processor goes
    bool ready = false;
};

/** Runs the message thread (this one) for a while, waking only for messages. */
void runMessagesFor (int milliseconds)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;

    // The parameter state's timer posts at least every 500 ms, so the wait ends soon after.
    while ((juce::int32) (deadline - juce::Time::getMillisecondCounter()) > 0)
        juce::dispatchNextMessageOnSystemQueue (false);
}

/** Idles the processor with a stopped host for idleMs and reports the wake-ups per group of
    threads: per second, and in all (the host's thread left out) per host callback. */
void measureIdle (benchmark::State& state, const StoppedHost& host)
{
    const auto messageThread = ThreadWakeups::currentThreadId();
    juce::int64 total = 0, voluntary = 0, callbacks = 0;
    std::map<juce::String, juce::int64> groups;
    double seconds = 0.0;

    for (auto _ : state)
    {
        runMessagesFor (settleMs);

        const auto before = ThreadWakeups::take();
        const auto firstCallback = host.getCallbacks();
        const auto start = std::chrono::steady_clock::now();
        runMessagesFor (idleMs);
        const auto after = ThreadWakeups::take();
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        callbacks += host.getCallbacks() - firstCallback;

        auto byName = ThreadWakeups::between (before, after, { host.getThreadId(), messageThread });
        byName["message"] = ThreadWakeups::of (messageThread, before, after);

        for (const auto& [name, thread] : byName)
        {
            const auto known = name == "message" || name == "Karvele start" || name == "Dravo keys" || name == "Pool"
                               || name == "JUCE Timer";
            groups[known ? name : juce::String ("other")] += thread.switches();
            voluntary += thread.voluntary;
        }
    }

    for (const auto& [name, count] : groups)
    {
        state.counters[(name.replaceCharacter (' ', '_') + "_per_s").toStdString()] = (double) count / seconds;
        total += count;
    }

    state.counters["total_per_s"] = (double) total / seconds;
    state.counters["total_voluntary_per_s"] = (double) voluntary / seconds;
    state.counters["total_per_callback"] = callbacks > 0 ? (double) total / (double) callbacks : 0.0;
    state.counters["callbacks_per_s"] = (double) callbacks / seconds;
}

void Idle_Wakeups (benchmark::State& state)
{
    IdleProcessor idle (state.range (0) == 0 ? dravo::MidiMode::chord : dravo::MidiMode::slices);

    if (! idle.ready)
    {
        state.SkipWithError ("the keys were never all rendered");
        return;
    }

    measureIdle (state, *idle.host);
}

void Idle_WakeupsWithEditorOpen (benchmark::State& state)
{
    if (! dravo::test::DesktopHost::hasDisplay())
    {
        state.SkipWithError ("needs a display: run under xvfb-run");
        return;
    }

    IdleProcessor idle (dravo::MidiMode::chord);
    DravoEditor editor (idle.processor);
    dravo::test::DesktopHost window (editor);

    if (! idle.ready)
    {
        state.SkipWithError ("the keys were never all rendered");
        return;
    }

    measureIdle (state, *idle.host);
}

/** The idle processor's audio callback, on this thread instead of the host's: its time per
    block as a share of the block's own length, i.e. of one core. */
void Idle_CallbackShareOfACore (benchmark::State& state)
{
    IdleProcessor idle (dravo::MidiMode::chord);
    idle.host.reset();

    if (! idle.ready)
    {
        state.SkipWithError ("the keys were never all rendered");
        return;
    }

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    double blockUs = 0.0;

    for (auto _ : state)
    {
        buffer.clear();
        const auto start = dravo::bench::Clock::now();
        idle.processor.processBlock (buffer, midi);
        blockUs += dravo::bench::microsecondsSince (start);
    }

    const auto perBlock = blockUs / (double) state.iterations();
    state.counters["block_us"] = perBlock;
    state.counters["share_of_core"] = perBlock / (1.0e6 * blockSize / rate);
}

/** One editor tick of the idle processor, and the area it asks to repaint. */
void EditorTick_Idle (benchmark::State& state)
{
    IdleProcessor idle (dravo::MidiMode::chord);
    DravoEditor editor (idle.processor);
    std::unique_ptr<dravo::test::DesktopHost> onScreen;

    if (dravo::test::DesktopHost::hasDisplay())
        onScreen = std::make_unique<dravo::test::DesktopHost> (editor);

    // The first ticks show what the processor holds.
    for (int i = 0; i < 5; ++i)
        editor.refreshFromProcessor();

    dravo::bench::ImageCopy reference (960, 780);
    double tickUs = 0.0, copyUs = 0.0, area = 0.0;

    for (auto _ : state)
    {
        auto& log = dravo::test::RepaintLog::attachTo (editor);

        const auto start = dravo::bench::Clock::now();
        editor.refreshFromProcessor();
        tickUs += dravo::bench::microsecondsSince (start);

        juce::RectangleList<int> dirty;
        for (const auto& r : log.areas)
            dirty.add (r);
        log.detach();
        area += (double) dirty.getBounds().getWidth() * dirty.getBounds().getHeight();

        copyUs += reference.time();
    }

    const auto runs = (double) state.iterations();
    state.counters["tick_us"] = tickUs / runs;
    state.counters["image_copy_us"] = copyUs / runs;
    state.counters["tick_over_copy"] = tickUs / copyUs;
    state.counters["dirty_bounds_px"] = area / runs;
}
} // namespace

BENCHMARK (Idle_Wakeups)->Arg (1)->Arg (0)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (Idle_WakeupsWithEditorOpen)->Iterations (1)->Unit (benchmark::kMillisecond)->UseRealTime();
BENCHMARK (Idle_CallbackShareOfACore)->Iterations (2000)->Unit (benchmark::kMicrosecond);
BENCHMARK (EditorTick_Idle)->Iterations (300)->Unit (benchmark::kMicrosecond);
