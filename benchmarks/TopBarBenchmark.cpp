// The top bar's refresh on an editor tick where nothing changed, as a ratio measured in the
// same run: to the preset values alone (the changed test's floor: some 90 parameter reads, the
// slice texts copied under the settings lock and hashed), which the refresh computes each tick.

#include "core/DravoProcessor.h"
#include "base/Platform.h"
#include "ui/frame/TopBar.h"

#include "PanelTick.h"
#include "loop/LoopFixtures.h"
#include "support/FakePrintRunner.h"

#include <benchmark/benchmark.h>

namespace
{
using dravo::bench::Clock;
using dravo::bench::microsecondsSince;

void TopBar_RefreshWithNothingChanged (benchmark::State& state)
{
    dravo::test::TempFolder music;
    dravo::Platform::setMusicFolderOverride (music.folder);

    {
        DravoProcessor processor { true };
        dravo::test::FakeRunner runner;
        runner.state = DravoProcessor::PrintRunner::written;
        runner.progress = 1.0f;
        dravo::TopBar bar (processor, &runner);
        bar.setBounds (0, 0, 912, 44);
        bar.refresh();

        double refreshUs = 0.0, valuesUs = 0.0;

        for (auto _ : state)
        {
            auto start = Clock::now();
            benchmark::DoNotOptimize (processor.getPresetValues());
            valuesUs += microsecondsSince (start);

            start = Clock::now();
            bar.refresh();
            refreshUs += microsecondsSince (start);
        }

        const auto runs = (double) state.iterations();
        state.counters["refresh_us"] = refreshUs / runs;
        state.counters["values_us"] = valuesUs / runs;
        state.counters["refresh_over_values"] = refreshUs / valuesUs;
        state.counters["tick_share_pct"] = 100.0 * (refreshUs / runs) / 33000.0;
    }

    dravo::Platform::clearMusicFolderOverride();
}
} // namespace

BENCHMARK (TopBar_RefreshWithNothingChanged)->Unit (benchmark::kMicrosecond);
