#pragma once

#include "support/ResidentPeak.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>

namespace dravo::bench
{
using dravo::test::readStatusKb;

inline void resetPeak()
{
    dravo::test::resetResidentPeak();
}

/** Times work() per iteration and reports, as "peakAddedMB", the most resident memory any
    run added at its peak (the high-water mark is reset before each run). What work returns
    is dropped untimed after the peak is read. Make any shared input before the call. */
template <typename Work>
void runWithPeak (benchmark::State& state, Work&& work)
{
    // Large blocks always come from their own mappings and go back when freed, so the resident
    // high-water mark sees every buffer a run makes (glibc would otherwise keep freed ones).
    mallopt (M_MMAP_THRESHOLD, 1 << 20);
    malloc_trim (0);
    double worstAddedMb = 0.0;

    for (auto _ : state)
    {
        state.PauseTiming();
        resetPeak();
        const auto before = readStatusKb ("VmRSS:");
        state.ResumeTiming();

        auto result = work();
        benchmark::DoNotOptimize (result);

        state.PauseTiming();
        const auto peak = readStatusKb ("VmHWM:");
        worstAddedMb = std::max (worstAddedMb, (double) (peak - before) / 1024.0);
        result = decltype (result) {};
        state.ResumeTiming();
    }

    state.counters["peakAddedMB"] = worstAddedMb;
}
} // namespace dravo::bench
