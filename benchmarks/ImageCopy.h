#pragma once

#include <juce_graphics/juce_graphics.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

// The editor benchmarks' reference: copying an ARGB image of the painted size, pixel data and
// all, timed in the same run as what is measured.
namespace dravo::bench
{
using Clock = std::chrono::steady_clock;

inline double microsecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
}

struct ImageCopy
{
    ImageCopy (int width, int height) : source (juce::Image::ARGB, width, height, true)
    {
        juce::Graphics g (source);
        g.fillAll (juce::Colour (0xfffbf8f4));
    }

    /** One copy, in microseconds. */
    double time()
    {
        const auto start = Clock::now();
        auto copy = source.createCopy();
        benchmark::DoNotOptimize (copy.getPixelData());
        return microsecondsSince (start);
    }

    juce::Image source;
};

/** Per run: the time measured and the copy's, and their ratio. */
inline void report (benchmark::State& state, const std::string& what, double measuredUs, double copyUs)
{
    const auto runs = (double) state.iterations();
    state.counters[what + "_us"] = measuredUs / runs;
    state.counters["image_copy_us"] = copyUs / runs;
    state.counters[what + "_over_copy"] = measuredUs / copyUs;
}
} // namespace dravo::bench
