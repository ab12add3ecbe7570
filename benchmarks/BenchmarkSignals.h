#pragma once

#include "base/MathConstants.h"
#include "support/TestLoop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>
#include <vector>

#include <time.h>

namespace dravo::bench
{
/** CPU time of the calling thread: on a shared machine wall-clock block times mostly show
    preemption. */
inline double threadSeconds()
{
    timespec t {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double) t.tv_sec + 1.0e-9 * (double) t.tv_nsec;
}

/** Thread CPU time of every timed block, and the worst block in wall-clock time. */
struct BlockTimes
{
    std::vector<double> cpu;
    double totalCpu = 0.0, worstWall = 0.0;

    /** Sorts the block times; call once, after the last run. */
    void finish() { std::sort (cpu.begin(), cpu.end()); }
    double worstCpu() const { return cpu.empty() ? 0.0 : cpu.back(); }
    double p999Cpu() const { return cpu.empty() ? 0.0 : cpu[(size_t) (0.999 * (double) (cpu.size() - 1))]; }
};

/** Renders warm-up blocks untimed, then times each of the timed blocks into `times`. */
template <typename RenderBlock>
void timeBlocks (int warmUpBlocks, int timedBlocks, RenderBlock&& renderBlock, BlockTimes& times)
{
    using Clock = std::chrono::steady_clock;

    for (int b = 0; b < warmUpBlocks; ++b)
        renderBlock();

    for (int b = 0; b < timedBlocks; ++b)
    {
        const auto wallStart = Clock::now();
        const double start = threadSeconds();
        renderBlock();
        const double seconds = threadSeconds() - start;
        times.worstWall = std::max (times.worstWall, std::chrono::duration<double> (Clock::now() - wallStart).count());
        times.totalCpu += seconds;
        times.cpu.push_back (seconds);
    }
}

/** What a timed run of blocks reports: average thread CPU time per second of audio, the
    worst and the 99.9th percentile block in thread CPU time, the worst block in wall time. */
struct Timing
{
    double msPerSecond = 0.0, worstUs = 0.0, p999Us = 0.0, worstWallUs = 0.0;
};

/** The report of finished block times that rendered audioSeconds of audio. */
inline Timing timingOf (const BlockTimes& times, double audioSeconds)
{
    Timing t;
    t.msPerSecond = 1000.0 * times.totalCpu / audioSeconds;
    t.worstUs = 1.0e6 * times.worstCpu();
    t.p999Us = 1.0e6 * times.p999Cpu();
    t.worstWallUs = 1.0e6 * times.worstWall;
    return t;
}

/** Sets the counters of a timed run against a reference run in the same process: the worst and
    99.9th percentile block (thread CPU) of each and their ratios, and, for runs with a steady
    cost (msPerSecond above 0), the time per second of audio of each and its ratio. */
inline void setCountersAgainst (benchmark::State& state, const Timing& t, const Timing& reference)
{
    state.counters["worst_cpu_us"] = t.worstUs;
    state.counters["p999_cpu_us"] = t.p999Us;
    state.counters["ref_worst_cpu_us"] = reference.worstUs;
    state.counters["ref_p999_cpu_us"] = reference.p999Us;
    state.counters["worst_ratio"] = t.worstUs / reference.worstUs;
    state.counters["p999_ratio"] = t.p999Us / reference.p999Us;

    if (t.msPerSecond > 0.0)
    {
        state.counters["cpu_ms_per_s"] = t.msPerSecond;
        state.counters["ref_cpu_ms_per_s"] = reference.msPerSecond;
        state.counters["mean_ratio"] = t.msPerSecond / reference.msPerSecond;
    }
}

/** One timed run outside a benchmark's own loop, for runs compared within one iteration:
    renders warmUpSeconds of blocks of blockSize samples untimed, then times timedSeconds of them. */
template <typename RenderBlock>
Timing timeRun (double warmUpSeconds, double timedSeconds, double sampleRate, int blockSize, RenderBlock&& renderBlock)
{
    const auto warmUpBlocks = (int) (warmUpSeconds * sampleRate / blockSize);
    const auto timedBlocks = (int) (timedSeconds * sampleRate / blockSize);
    BlockTimes times;
    times.cpu.reserve ((size_t) timedBlocks);
    timeBlocks (warmUpBlocks, timedBlocks, renderBlock, times);
    times.finish();
    return timingOf (times, timedBlocks * blockSize / sampleRate);
}

/** Runs a benchmark's iterations, each rendering warm-up blocks untimed and timing the rest
    one by one; sets the counters cpu_ms_per_s (thread CPU time per second of audio),
    worst_cpu_us, p999_cpu_us and worst_wall_us over all the iterations, and returns the sorted
    times. */
template <typename RenderBlock>
BlockTimes runTimedBlocks (benchmark::State& state, int warmUpBlocks, int timedBlocks, double blockSeconds,
                           RenderBlock&& renderBlock)
{
    BlockTimes times;
    times.cpu.reserve ((size_t) timedBlocks * 4);
    int runs = 0;

    for (auto _ : state)
    {
        timeBlocks (warmUpBlocks, timedBlocks, renderBlock, times);
        ++runs;
    }

    times.finish();
    const auto t = timingOf (times, runs * timedBlocks * blockSeconds);
    state.counters["cpu_ms_per_s"] = t.msPerSecond;
    state.counters["worst_cpu_us"] = t.worstUs;
    state.counters["p999_cpu_us"] = t.p999Us;
    state.counters["worst_wall_us"] = t.worstWallUs;
    return times;
}

/** Adds a drum pattern at 120 BPM into two channels of `length` samples: kick, snare and
    closed hats on sixteenths (four bars take 8 s). */
inline void addDrumPattern (float* left, float* right, int length, double sampleRate)
{
    std::mt19937 rng (17);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    const int sixteenth = (int) (0.125 * sampleRate);

    for (int step = 0; step < length / sixteenth; ++step)
    {
        const int start = step * sixteenth;
        const bool kick = step % 8 == 0 || step % 16 == 10;
        const bool snare = step % 8 == 4;
        float previous = 0.0f;

        for (int i = 0; i < sixteenth * 3 && start + i < length; ++i)
        {
            const double t = i / sampleRate;
            float l = 0.0f, r = 0.0f;

            if (kick)
            {
                const auto body = (float) (0.8 * std::exp (-t / 0.12)
                                           * std::sin (twoPi<double> * (50.0 * t + 2.1 * (1.0 - std::exp (-t / 0.03)))));
                l += body;
                r += body;
            }

            if (snare)
            {
                const auto body = (float) (0.3 * std::exp (-t / 0.05) * std::sin (twoPi<double> * 190.0 * t));
                const auto rattle = (float) (0.35 * std::exp (-t / 0.07)) * noise (rng);
                l += body + rattle;
                r += body + 0.9f * rattle;
            }

            if (i < sixteenth)
            {
                // Differenced noise: a bright hat, a little to the right.
                const float n = noise (rng);
                const auto hat = (float) (0.2 * std::exp (-t / 0.015)) * (n - previous);
                previous = n;
                l += 0.7f * hat;
                r += hat;
            }

            left[start + i] += l;
            right[start + i] += r;
        }
    }
}

/** Four bars of the drum pattern at 120 BPM as a stereo loop (16 beats) at sampleRate. */
inline Loop::Ptr makeDrumPatternLoop (double sampleRate)
{
    const int length = (int) (8.0 * sampleRate);
    std::vector<float> left ((size_t) length), right ((size_t) length);
    addDrumPattern (left.data(), right.data(), length, sampleRate);
    return test::TestLoop (sampleRate).samples (length)
        .fill ([&] (int ch, int i) { return (ch == 0 ? left : right)[(size_t) i]; })
        .tempo (120.0, 16.0).build();
}

/** Adds a sustained Cmaj9 voicing (C3 E3 G3 B3 D4) with eight harmonics each and a slow
    tremolo into two channels of `length` samples, slightly detuned between the channels. */
inline void addChord (float* left, float* right, int length, double sampleRate)
{
    const double notes[] = { 130.81, 164.81, 196.0, 246.94, 293.66 };

    for (double note : notes)
        for (int h = 1; h <= 8; ++h)
        {
            const double amplitude = 0.05 / h;

            for (int i = 0; i < length; ++i)
            {
                const double t = (double) i / sampleRate;
                const double tremolo = 1.0 + 0.2 * std::sin (twoPi<double> * 0.7 * t);
                left[i] += (float) (amplitude * tremolo * std::sin (twoPi<double> * h * note * t));
                right[i] += (float) (amplitude * tremolo * std::sin (twoPi<double> * h * note * 1.0007 * t + 0.3 * h));
            }
        }
}
} // namespace dravo::bench
