// The BANDS panel's cost on every editor tick when nothing changed: building its signature from
// the nineteen parameters it shows and comparing it, with no repaint. As a ratio, measured in the
// same run, to one paint of the panel: the repaint the signature saves.

#include "core/DravoProcessor.h"
#include "ui/panels/BandsView.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace
{
using Clock = std::chrono::steady_clock;

double microsecondsSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::micro> (Clock::now() - start).count();
}

void BandsView_TickWithNothingChanged (benchmark::State& state)
{
    DravoProcessor processor (true);
    processor.setParameterById ("bandsOn", 1.0f);
    processor.setParameterById ("bandsCount", 2.0f);

    for (int band = 1; band <= 8; ++band)
    {
        processor.setParameterById ("band" + juce::String (band) + "Level", 0.1f * (float) band);
        processor.setParameterById ("band" + juce::String (band) + "Shift", (float) (band - 4));
    }

    dravo::BandsView view (processor);
    view.setSize (164, 156);
    view.syncFromProcessor();

    juce::Image canvas (juce::Image::ARGB, 164, 156, true);
    {
        juce::Graphics g (canvas);
        view.paintEntireComponent (g, false);   // the first paint builds the switch's glow
    }

    double syncUs = 0.0, paintUs = 0.0;
    int repaints = 0;

    for (auto _ : state)
    {
        auto start = Clock::now();
        repaints += view.syncFromProcessor() ? 1 : 0;
        syncUs += microsecondsSince (start);

        juce::Graphics g (canvas);
        start = Clock::now();
        view.paintEntireComponent (g, false);
        paintUs += microsecondsSince (start);
    }

    if (repaints > 0)
    {
        state.SkipWithError ("the panel repainted with nothing changed");
        return;
    }

    const auto runs = (double) state.iterations();
    state.counters["sync_us"] = syncUs / runs;
    state.counters["paint_us"] = paintUs / runs;
    state.counters["sync_over_paint"] = syncUs / paintUs;
}
} // namespace

BENCHMARK (BandsView_TickWithNothingChanged)->Unit (benchmark::kMicrosecond);
