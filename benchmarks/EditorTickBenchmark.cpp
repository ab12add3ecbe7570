// The editor's 33 ms tick while everything moves: a sliced loop playing with every lens and BLOOM
// lit and moving, bands on and slice points on a moving FX field (the tick alone with the FX FIELD
// card open, the repaints with it open and closed).
// Measured: one tick alone (median and worst, no painting), the paint of what a playing tick
// repaints (at scale 1 and 1.5), and the big field painted with seven lenses and 32 slice points,
// each also as a ratio to copying one 960 x 780 ARGB image in the same run.

#include "ui/frame/DravoEditor.h"
#include "ui/panels/FieldView.h"

#include "ImageCopy.h"
#include "PanelTick.h"
#include "support/DesktopHost.h"
#include "support/RepaintLog.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace
{
using dravo::bench::Clock;
using dravo::bench::microsecondsSince;

constexpr int maxSlices = 32;

/** Every lens moving (PlayingProcessor), cut into 32 slices that all carry points, bands on
    and a field that laps every bar. */
struct BusyProcessor : dravo::bench::PlayingProcessor
{
    BusyProcessor()
    {
        processor.setParameterById ("slices", 4.0f);   // 32
        processor.setParameterById ("bandsOn", 1.0f);
        processor.setParameterById ("fieldRate", 3.0f);
        processor.setParameterById ("fieldShape", 1.0f);
        processor.setParameterById ("fieldSize", 0.7f);

        juce::StringArray xs, ys;

        for (int i = 0; i < maxSlices; ++i)
        {
            xs.add (juce::String (10 + (i * 37) % 80));
            ys.add (juce::String (10 + (i * 53) % 80));
        }

        processor.setSliceStutterText ("fieldX=" + xs.joinIntoString (",") + ";fieldY=" + ys.joinIntoString (","));
        processor.applySlicesChoice();
        processor.arrangeNow();
        advance();
    }

    /** What the audio thread does between two ticks, at 120 BPM. */
    void advance()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int block = 0; block < 3; ++block)
            processor.processBlock (buffer, midi);

        tick();
    }
};

/** The busy processor's editor at a width, on screen when there is a display, with the FX FIELD
    card open. */
struct BusyEditor
{
    explicit BusyEditor (int width, bool cardOpen = true)
    {
        editor.setSize (width, width * 780 / 960);

        if (dravo::test::DesktopHost::hasDisplay())
            onScreen = std::make_unique<dravo::test::DesktopHost> (editor);

        if (cardOpen)
        {
            auto& field = editor.getFieldView();
            field.getPopover().open (*field.getParentComponent(), field.getBounds().toFloat());
        }

        editor.refreshFromProcessor();
    }

    BusyProcessor busy;
    DravoEditor editor { busy.processor };
    std::unique_ptr<dravo::test::DesktopHost> onScreen;
};

double median (std::vector<double> values)
{
    if (values.empty())
        return 0.0;

    std::nth_element (values.begin(), values.begin() + (long) values.size() / 2, values.end());
    return values[values.size() / 2];
}

void EditorTick_Playing (benchmark::State& state)
{
    BusyEditor busy (960);
    dravo::bench::ImageCopy reference (960, 780);
    std::vector<double> ticks;
    double copyUs = 0.0;

    for (auto _ : state)
    {
        busy.busy.advance();

        const auto start = Clock::now();
        busy.editor.refreshFromProcessor();
        ticks.push_back (microsecondsSince (start));

        copyUs += reference.time();
    }

    const auto copy = copyUs / (double) state.iterations();
    const auto middle = median (ticks);
    const auto worst = *std::max_element (ticks.begin(), ticks.end());
    state.counters["tick_median_us"] = middle;
    state.counters["tick_worst_us"] = worst;
    state.counters["image_copy_us"] = copy;
    state.counters["tick_median_over_copy"] = middle / copy;
    state.counters["tick_worst_over_copy"] = worst / copy;
}

/** What one playing tick asks to repaint, painted as the window would paint it; with the FX
    FIELD card open (second argument 1) or not. */
void EditorTick_PlayingRepaints (benchmark::State& state)
{
    const auto width = (int) state.range (0);
    BusyEditor busy (width, state.range (1) != 0);
    dravo::bench::ImageCopy reference (960, 780);
    juce::Image canvas (juce::Image::ARGB, busy.editor.getWidth(), busy.editor.getHeight(), true);
    dravo::bench::timePaint (busy.editor, canvas);   // the first paint fills the caches

    std::vector<double> repaints;
    double copyUs = 0.0, area = 0.0;

    for (auto _ : state)
    {
        auto& log = dravo::test::RepaintLog::attachTo (busy.editor);
        busy.busy.advance();
        busy.editor.refreshFromProcessor();

        juce::RectangleList<int> dirty;
        for (const auto& r : log.areas)
            dirty.add (r);

        log.detach();
        area += (double) dirty.getBounds().getWidth() * dirty.getBounds().getHeight();

        const auto start = Clock::now();
        {
            juce::Graphics g (canvas);
            g.reduceClipRegion (dirty);
            busy.editor.paintEntireComponent (g, false);
        }
        repaints.push_back (microsecondsSince (start));

        copyUs += reference.time();
    }

    const auto copy = copyUs / (double) state.iterations();
    const auto middle = median (repaints);
    state.counters["repaint_median_us"] = middle;
    state.counters["repaint_worst_us"] = *std::max_element (repaints.begin(), repaints.end());
    state.counters["image_copy_us"] = copy;
    state.counters["repaint_median_over_copy"] = middle / copy;
    state.counters["dirty_bounds_px"] = area / (double) state.iterations();
}

void FieldPaint_BigWithSevenLensesAndThirtyTwoSlices (benchmark::State& state)
{
    BusyProcessor busy;
    const juce::Rectangle<float> area (0.0f, 0.0f, 282.0f, 272.0f);

    if (dravo::litLenses (busy.processor).size() != 7 || dravo::FieldView::sliceCount (busy.processor) != maxSlices)
    {
        state.SkipWithError ("the field is not as busy as it should be");
        return;
    }

    dravo::bench::ImageCopy reference (960, 780);
    juce::Image canvas (juce::Image::ARGB, 282, 272, true);
    double paintUs = 0.0, copyUs = 0.0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        {
            juce::Graphics g (canvas);
            dravo::paintField (g, area, busy.processor, true);
        }
        paintUs += microsecondsSince (start);
        copyUs += reference.time();
    }

    dravo::bench::report (state, "field_paint", paintUs, copyUs);
}
} // namespace

BENCHMARK (EditorTick_Playing)->Unit (benchmark::kMicrosecond)->Iterations (300);
BENCHMARK (EditorTick_PlayingRepaints)->Args ({ 960, 0 })->Args ({ 1440, 0 })->Args ({ 960, 1 })->Args ({ 1440, 1 })->Unit (benchmark::kMillisecond)->Iterations (60);
BENCHMARK (FieldPaint_BigWithSevenLensesAndThirtyTwoSlices)->Unit (benchmark::kMicrosecond);
