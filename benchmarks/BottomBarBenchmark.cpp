// The bottom bar's share of the editor's 33 ms tick: updateText with nothing changed (a tip
// showing, which it must not repaint) and with the meter moving on every tick (a repaint
// asked for each time), each as a ratio to painting the bar once into an image, the work a
// repaint it asks for costs, measured in the same run.

#include "base/Platform.h"
#include "ui/frame/BottomBar.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace
{
using Clock = std::chrono::steady_clock;

double microsecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
}

/** A millisecond clock that stands still, so a tip never moves on by itself. */
juce::uint32 stillClock()
{
    return 1000u;
}

/** The reference: the bar painted whole into an image of its size. */
struct BarPaint
{
    explicit BarPaint (dravo::BottomBar& b) : bar (b) { time(); }   // the first paint fills the caches

    double time()
    {
        const auto start = Clock::now();
        {
            juce::Graphics g (canvas);
            bar.paintEntireComponent (g, false);
        }
        return microsecondsSince (start);
    }

    dravo::BottomBar& bar;
    juce::Image canvas { juce::Image::ARGB, 912, 34, true };
};

/** range(0): 0 nothing changes, 1 the meter moves every tick. */
void BottomBar_UpdateText (benchmark::State& state)
{
    const auto meterMoves = state.range (0) != 0;
    dravo::Platform::setMillisecondClock (&stillClock);

    DravoProcessor processor (true);
    dravo::BottomBar bar (processor);
    bar.setSize (912, 34);
    bar.showHint ("stretch");
    BarPaint reference (bar);

    auto readings = bar.read();
    double updateUs = 0.0, paintUs = 0.0;
    std::int64_t repaints = 0;
    int tick = 0;

    for (auto _ : state)
    {
        // -20 dB up to -2.5 dB and back down, 1.5 dB (0.025 of the meter) a tick.
        if (meterMoves)
        {
            const auto step = tick++ % 26;
            readings.peak = 0.1f * std::pow (10.0f, 0.075f * (float) (step < 13 ? step : 26 - step));
        }

        const auto start = Clock::now();
        repaints += (meterMoves ? bar.updateFrom (readings) : bar.updateText()) ? 1 : 0;
        updateUs += microsecondsSince (start);
        paintUs += reference.time();
    }

    dravo::Platform::setMillisecondClock (nullptr);

    const auto runs = (double) state.iterations();
    state.counters["update_us"] = updateUs / runs;
    state.counters["bar_paint_us"] = paintUs / runs;
    state.counters["update_over_paint"] = updateUs / paintUs;
    state.counters["repaints_per_tick"] = (double) repaints / runs;
}
} // namespace

BENCHMARK (BottomBar_UpdateText)->Arg (0)->Arg (1)->Unit (benchmark::kMicrosecond);
