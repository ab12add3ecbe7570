// The loop view's costs. Its caches: the wave peaks of a 60 s loop at 48 and 192 kHz, against
// one pass over the same samples (their sum), and the bands overlay of eight 60 s layers. Its
// paint, repeated on every editor tick: 32 slices, every other one stuttered, eight band
// layers (or the wave columns), for a 1 s and a 60 s loop painted in the same run, at scale 1
// and 1.5, against one copy of an image of the painted size. The columns come from the cached
// peaks, so the 60 s loop should paint as fast as the 1 s loop. And the tick of an idle view,
// against the paint it saves.

#include "ui/loopview/LoopView.h"

#include "ImageCopy.h"
#include "support/TestLoop.h"

#include <benchmark/benchmark.h>

namespace
{
using dravo::bench::Clock;
using dravo::bench::microsecondsSince;

juce::AudioBuffer<float> minuteOfNoise (double rate, int channels)
{
    return dravo::test::TestLoop (rate).seconds (60.0).channels (channels).noise (9, 0.8f).build()->audio;
}

double sumPass (const juce::AudioBuffer<float>& audio)
{
    double sum = 0.0;

    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        const auto* data = audio.getReadPointer (ch);

        for (int i = 0; i < audio.getNumSamples(); ++i)
            sum += data[i];
    }

    return sum;
}

void reportRebuild (benchmark::State& state, double buildUs, double passUs)
{
    const auto runs = (double) state.iterations();
    state.counters["rebuild_ms"] = buildUs / runs / 1000.0;
    state.counters["sum_pass_ms"] = passUs / runs / 1000.0;
    state.counters["rebuild_over_pass"] = buildUs / passUs;
}

void LoopView_PeakRebuild (benchmark::State& state)
{
    const auto audio = minuteOfNoise ((double) state.range (0), 2);
    double buildUs = 0.0, passUs = 0.0;

    for (auto _ : state)
    {
        auto start = Clock::now();
        auto peaks = dravo::LoopView::computePeaks (audio, 0.0, 1.0, 892);
        benchmark::DoNotOptimize (peaks.data());
        buildUs += microsecondsSince (start);

        start = Clock::now();
        benchmark::DoNotOptimize (sumPass (audio));
        passUs += microsecondsSince (start);
    }

    reportRebuild (state, buildUs, passUs);
}

void LoopView_OverlayRebuild (benchmark::State& state)
{
    // Eight layers over one buffer: the memory of a single minute, read eight times.
    auto layer = minuteOfNoise ((double) state.range (0), 2);
    std::vector<juce::AudioBuffer<float>> layers (8);

    for (auto& l : layers)
        l.setDataToReferTo (layer.getArrayOfWritePointers(), 2, layer.getNumSamples());
    double buildUs = 0.0, passUs = 0.0;

    for (auto _ : state)
    {
        auto start = Clock::now();
        auto overlay = dravo::LoopView::computeOverlay (layers, 892);
        benchmark::DoNotOptimize (overlay.data());
        buildUs += microsecondsSince (start);

        start = Clock::now();

        for (const auto& l : layers)
            benchmark::DoNotOptimize (sumPass (l));

        passUs += microsecondsSince (start);
    }

    reportRebuild (state, buildUs, passUs);
}

/** A prepared processor with a sliced, stuttered loop of the given length, and a view of it. */
struct SlicedView
{
    SlicedView (double seconds, bool bands)
    {
        processor.prepareToPlay (48000.0, 512);
        processor.setParameterById ("slices", dravo::choiceValue (dravo::Slices::thirtyTwo));
        processor.setParameterById ("bandsOn", bands ? 1.0f : 0.0f);
        processor.setParameterById ("bandsCount", dravo::choiceValue (dravo::BandsCount::eight));
        const auto beats = std::round (seconds * 2.0);
        processor.installLoop (dravo::test::TestLoop (48000.0).seconds (seconds).noise (4, 0.7f).tempo (120.0, beats).build(),
                               true);

        for (int slice = 1; slice < 32; slice += 2)
        {
            processor.setSliceListValue (dravo::SliceList::chopOff, slice, 0.0);
            processor.setSliceListValue (dravo::SliceList::loop, slice, 50.0);
            processor.setSliceListValue (dravo::SliceList::pos, slice, 20.0);
        }

        processor.requestArrangement();
        processor.waitForJobs (120000);
        view.setSize (892, 292);
        view.setSelection ({ 3 });
        view.refreshFromProcessor();

        for (int tick = 0; tick < 3000 && view.isOverlayPending(); ++tick)
        {
            juce::Thread::sleep (10);
            view.refreshFromProcessor();
        }
    }

    DravoProcessor processor { true };
    dravo::LoopView view { processor };
};

double paintOnce (dravo::LoopView& view, juce::Image& canvas, float scale)
{
    juce::Graphics g (canvas);
    g.addTransform (juce::AffineTransform::scale (scale));
    const auto start = Clock::now();
    view.paintEntireComponent (g, false);
    return microsecondsSince (start);
}

void LoopView_Paint (benchmark::State& state)
{
    const auto scale = (float) state.range (0) / 100.0f;
    const auto bands = state.range (1) != 0;
    SlicedView shortLoop (1.0, bands), longLoop (60.0, bands);

    if (bands && (shortLoop.view.getBandsOverlay().size() != 8 || longLoop.view.getBandsOverlay().size() != 8))
    {
        state.SkipWithError ("no band split");
        return;
    }

    const auto width = juce::roundToInt (892.0f * scale), height = juce::roundToInt (292.0f * scale);
    juce::Image canvas (juce::Image::ARGB, width, height, true);
    dravo::bench::ImageCopy reference (width, height);
    paintOnce (shortLoop.view, canvas, scale);   // the first paint fills the shadow cache
    double shortUs = 0.0, longUs = 0.0, copyUs = 0.0;

    for (auto _ : state)
    {
        shortUs += paintOnce (shortLoop.view, canvas, scale);
        longUs += paintOnce (longLoop.view, canvas, scale);
        copyUs += reference.time();
    }

    const auto runs = (double) state.iterations();
    state.counters["paint_1s_ms"] = shortUs / runs / 1000.0;
    state.counters["paint_60s_ms"] = longUs / runs / 1000.0;
    state.counters["image_copy_us"] = copyUs / runs;
    state.counters["paint_1s_over_copy"] = shortUs / copyUs;
    state.counters["60s_over_1s"] = longUs / shortUs;
}
/** The editor's tick on an idle view (nothing changed, nothing sounding): what it costs to find
    out that no repaint is needed, against the paint it saves. */
void LoopView_IdleTick (benchmark::State& state)
{
    SlicedView sliced (60.0, true);
    juce::Image canvas (juce::Image::ARGB, 892, 292, true);
    paintOnce (sliced.view, canvas, 1.0f);
    sliced.view.refreshFromProcessor();
    dravo::bench::measureIdleTicks (state, sliced.view, canvas, [&] { return sliced.view.refreshFromProcessor(); });
}
} // namespace

BENCHMARK (LoopView_IdleTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (LoopView_PeakRebuild)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);
BENCHMARK (LoopView_OverlayRebuild)->Arg (48000)->Arg (192000)->Unit (benchmark::kMillisecond);
BENCHMARK (LoopView_Paint)->Args ({ 100, 1 })->Args ({ 150, 1 })->Args ({ 100, 0 })->Args ({ 150, 0 })
    ->Unit (benchmark::kMillisecond);
