// The BANDS panel's cost on every editor tick when nothing changed: building its signature from
// the nineteen parameters it shows and comparing it, with no repaint. As a ratio, measured in the
// same run, to one paint of the panel: the repaint the signature saves.

#include "core/DravoProcessor.h"
#include "ui/panels/BandsView.h"

#include "ImageCopy.h"

#include <benchmark/benchmark.h>

namespace
{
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

    dravo::bench::measureIdleTicks (state, view, canvas, [&] { return view.syncFromProcessor(); });
}
} // namespace

BENCHMARK (BandsView_TickWithNothingChanged)->Unit (benchmark::kMicrosecond);
