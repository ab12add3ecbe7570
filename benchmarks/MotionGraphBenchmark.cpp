// A lens card's motion graph on the editor tick while the sound plays (it repaints on every
// tick then): its refresh, and its paint as that repaint would draw it, with one motion value
// per pixel column. As ratios measured in the same run: the paint to a plain fill of the
// graph's area (the floor of any paint there) and to the bare curve (the motion values of one
// bar's columns, computed and nothing drawn), the refresh to the paint.

#include "PanelTick.h"
#include "playback/Motion.h"
#include "support/DesktopHost.h"
#include "ui/panels/MotionGraph.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using dravo::bench::Clock;
using dravo::bench::microsecondsSince;

constexpr int graphWidth = 376, graphHeight = 80; // as in a lens card

void MotionGraph_TickWhilePlaying (benchmark::State& state)
{
    // refresh() works only on a graph on screen.
    if (! dravo::test::DesktopHost::hasDisplay())
    {
        state.SkipWithError ("needs a display: run under xvfb-run");
        return;
    }

    dravo::bench::PlayingProcessor playing;
    auto& processor = playing.processor;
    dravo::MotionGraph graph (processor);
    graph.setSize (graphWidth, graphHeight);
    graph.bind (1, dravo::ParamId::heatAmt, false, false);
    dravo::test::DesktopHost onScreen (graph);

    if (! processor.isSounding() || ! graph.refresh())
    {
        state.SkipWithError ("the graph does not move");
        return;
    }

    juce::Image canvas (juce::Image::ARGB, graphWidth, graphHeight, true);
    {
        juce::Graphics g (canvas);
        graph.paintEntireComponent (g, false); // the first paint builds the dot's glow
    }

    dravo::bench::TickTimes times;
    double curveUs = 0.0;
    float sink = 0.0f;

    for (auto _ : state)
    {
        playing.tick();
        times.measure (graph, canvas, juce::Colour (0xffffffff), [&] { benchmark::DoNotOptimize (graph.refresh()); });

        // The reference curve: HEAT's moving amount at each column of the bar shown.
        const auto beat = processor.getCurrentBeat();
        const auto barStart = 4.0 * std::floor (beat / 4.0);
        const auto start = Clock::now();

        for (int j = 0; j <= graphWidth; ++j)
            sink += dravo::applyMotion (0.6f, 1, 4, 0.7f, barStart + 4.0 * j / graphWidth);

        benchmark::DoNotOptimize (sink);
        curveUs += microsecondsSince (start);
    }

    times.report (state);
    state.counters["curve_us"] = curveUs / (double) state.iterations();
    state.counters["paint_over_curve"] = times.paintUs / curveUs;
}
} // namespace

BENCHMARK (MotionGraph_TickWhilePlaying)->Unit (benchmark::kMicrosecond);
