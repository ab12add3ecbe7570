#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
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

/** The whole component painted once into the canvas, in microseconds. */
inline double timePaint (juce::Component& component, juce::Image& canvas)
{
    const auto start = Clock::now();
    {
        juce::Graphics g (canvas);
        component.paintEntireComponent (g, false);
    }
    return microsecondsSince (start);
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

/** The component painted whole into the canvas on every run of the state, each paint timed
    against one copy of the reference, and reported as `what`. Paint once before to fill the
    caches a paint on screen finds full. */
inline void measurePaints (benchmark::State& state, const std::string& what, juce::Component& component,
                           juce::Image& canvas, ImageCopy& reference)
{
    double paintUs = 0.0, copyUs = 0.0;

    for (auto _ : state)
    {
        paintUs += timePaint (component, canvas);
        copyUs += reference.time();
    }

    report (state, what, paintUs, copyUs);
}

/** An idle editor tick: `tick` (true when it asked for a repaint) timed on every run with one
    paint of the component, reported as the tick's cost against the paint it saves. A tick that
    repaints with nothing changed fails the benchmark. */
inline void measureIdleTicks (benchmark::State& state, juce::Component& component, juce::Image& canvas,
                              const std::function<bool()>& tick)
{
    double tickUs = 0.0, paintUs = 0.0;
    int repaints = 0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        repaints += tick() ? 1 : 0;
        tickUs += microsecondsSince (start);
        paintUs += timePaint (component, canvas);
    }

    if (repaints > 0)
    {
        state.SkipWithError ("an idle tick repainted");
        return;
    }

    const auto runs = (double) state.iterations();
    state.counters["tick_us"] = tickUs / runs;
    state.counters["paint_us"] = paintUs / runs;
    state.counters["tick_over_paint"] = tickUs / paintUs;
}
} // namespace dravo::bench
