// A 200-step drag on the loop view (the start flag, or the LEVEL pill of three selected
// slices): the message thread's cost per step, against the processor's own edit for that step
// called directly (setFlags, or setSliceLevel for each slice), and the arrangement builds the
// whole drag causes, which must coalesce far below one per step.

#include "ui/loopview/LoopView.h"

#include "loop/AnalysisFixtures.h"
#include "loop/LoopLoader.h"
#include "support/MouseEvents.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;
constexpr int steps = 200;

double microsecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
}

/** An offline processor with the generated drum loop in eight slices, arranged. */
struct DragBench
{
    DragBench()
    {
        processor.prepareToPlay (48000.0, 512);
        processor.setParameterById ("slices", 2.0f);
        const auto audio = dravo::test::drumLoop (120.0, 8, 48000.0);
        processor.installLoop (dravo::buildLoop (audio, 48000.0, 48000.0, 120.0, "Drums",
                                                 dravo::TempoHint::fromTempo (120.0, 8, dravo::TempoSource::Tags), false),
                               true);
        view.setSize (892, 292);
        view.refreshFromProcessor();
    }

    /** Waits for the pool, then lets the processor's timer ask for what a running job missed. */
    void settle()
    {
        processor.waitForJobs (10000);
        processor.timerCallback();
        processor.waitForJobs (10000);
    }

    DravoProcessor processor { true };
    dravo::LoopView view { processor };
};

void report (benchmark::State& state, double viewUs, double directUs, int builds)
{
    const auto totalSteps = (double) state.iterations() * steps;
    state.counters["view_step_us"] = viewUs / totalSteps;
    state.counters["direct_step_us"] = directUs / totalSteps;
    state.counters["view_over_direct"] = viewUs / directUs;
    state.counters["builds_per_drag"] = (double) builds / (double) state.iterations();
}

void LoopView_FlagDrag200 (benchmark::State& state)
{
    DragBench bench;
    auto& view = bench.view;
    const juce::Point<float> from (2.0f, 150.0f);
    double viewUs = 0.0, directUs = 0.0;
    int builds = 0;

    for (auto _ : state)
    {
        bench.processor.setFlags (0.0, 1.0);
        bench.settle();
        const auto before = bench.processor.getArrangementBuilds();

        view.mouseDown (dravo::test::makeMouseEvent (view, from));
        auto start = Clock::now();

        for (int i = 1; i <= steps; ++i)
            view.mouseDrag (dravo::test::makeMouseEvent (view, { 2.0f + 2.0f * (float) i, 150.0f }, {}, 1, from, true));

        viewUs += microsecondsSince (start);
        view.mouseUp (dravo::test::makeMouseEvent (view, { 2.0f + 2.0f * steps, 150.0f }, {}, 1, from, true));
        bench.settle();
        builds += bench.processor.getArrangementBuilds() - before;

        // The same flag positions straight into the processor.
        start = Clock::now();

        for (int i = 1; i <= steps; ++i)
            bench.processor.setFlags (std::round ((2.0 + 2.0 * i) / 892.0 * 32.0) / 32.0, 1.0);

        directUs += microsecondsSince (start);
    }

    report (state, viewUs, directUs, builds);
}

void LoopView_PillDrag200 (benchmark::State& state)
{
    DragBench bench;
    auto& view = bench.view;
    view.setSelection ({ 1, 2, 3 });
    const auto from = view.toolArea (dravo::LoopView::toolLevel).getCentre();
    double viewUs = 0.0, directUs = 0.0;
    int builds = 0;

    for (auto _ : state)
    {
        for (const auto s : { 1, 2, 3 })
            bench.processor.setSliceLevel (s, -12.0f);
        bench.settle();
        const auto before = bench.processor.getArrangementBuilds();

        view.mouseDown (dravo::test::makeMouseEvent (view, from));
        auto start = Clock::now();

        for (int i = 1; i <= steps; ++i)
            view.mouseDrag (dravo::test::makeMouseEvent (view, from.translated (0.25f * (float) i, 0.0f), {}, 1, from, true));

        viewUs += microsecondsSince (start);
        view.mouseUp (dravo::test::makeMouseEvent (view, from.translated (0.25f * steps, 0.0f), {}, 1, from, true));
        bench.settle();
        builds += bench.processor.getArrangementBuilds() - before;

        start = Clock::now();

        for (int i = 1; i <= steps; ++i)
            for (const auto s : { 1, 2, 3 })
                bench.processor.setSliceLevel (s, -12.0f + 0.1f * (float) i);

        directUs += microsecondsSince (start);
    }

    report (state, viewUs, directUs, builds);
}
} // namespace

BENCHMARK (LoopView_FlagDrag200)->Unit (benchmark::kMillisecond)->Iterations (10);
BENCHMARK (LoopView_PillDrag200)->Unit (benchmark::kMillisecond)->Iterations (10);
