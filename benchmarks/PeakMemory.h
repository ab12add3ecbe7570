#pragma once

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <fstream>
#include <string>

namespace dravo::bench
{
/** A field of /proc/self/status in kB ("VmRSS:", "VmHWM:"), -1 when missing. */
inline long readStatusKb (const char* key)
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind (key, 0) == 0)
            return std::stol (line.substr (std::string (key).size()));
    return -1;
}

/** Linux: "5" into clear_refs resets the peak resident size (VmHWM) to the current one. */
inline void resetPeak()
{
    std::ofstream ("/proc/self/clear_refs") << "5";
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
