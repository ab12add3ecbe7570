#include "ui/frame/BottomBar.h"
#include "ui/frame/DravoEditor.h"
#include "ui/frame/HintTable.h"
#include "ui/frame/LookAndFeel.h"
#include "ui/frame/Theme.h"
#include "ui/frame/TopBar.h"
#include "ui/loopview/LoopView.h"
#include "ui/panels/BandsView.h"

#include "base/Platform.h"
#include "support/ChildOf.h"
#include "support/DesktopHost.h"
#include "support/MessagePump.h"
#include "support/PixelProbe.h"
#include "support/ProcessorWithLoop.h"
#include "support/RunningAudio.h"
#include "support/Snapshot.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>

namespace
{
using namespace dravo;

//==============================================================================
/** Platform's millisecond clock, moved by hand. It starts just short of the counter's wrap,
    so every cycle below runs across it. */
class HandClock
{
public:
    HandClock()
    {
        now = std::numeric_limits<juce::uint32>::max() - 10000u;
        Platform::setMillisecondClock (&read);
    }

    ~HandClock() { Platform::setMillisecondClock (nullptr); }

    /** Sets the clock to `ms` after the start. */
    void at (juce::uint32 ms) { now = start + ms; }

private:
    static juce::uint32 read() { return now.load(); }

    static inline std::atomic<juce::uint32> now { 0 };
    const juce::uint32 start = std::numeric_limits<juce::uint32>::max() - 10000u;
};

struct BottomBarTest : ::testing::Test
{
    BottomBarTest()
    {
        bar.setLookAndFeel (&lookAndFeel);
        bar.setSize (912, 34);
    }

    ~BottomBarTest() override { bar.setLookAndFeel (nullptr); }

    /** The bar at the clock's time `ms`, after a tick. */
    const juce::String& tipAt (juce::uint32 ms)
    {
        clock.at (ms);
        bar.updateText();
        return bar.getTip();
    }

    void touch (const juce::String& key, juce::uint32 ms)
    {
        clock.at (ms);
        bar.showHint (key);
    }

    HandClock clock;
    test::ProcessorWithLoop fixture;
    DravoProcessor& processor = fixture.processor;
    theme::LookAndFeel lookAndFeel;
    BottomBar bar { processor };
};

juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}
} // namespace

//==============================================================================
TEST (HintTable, KeysAndTheirTips)
{
    EXPECT_EQ (hintTable().size(), 41u);

    for (const auto& [key, tips] : hintTable())
    {
        EXPECT_TRUE (tips.size() >= 1 && tips.size() <= 4) << key;
        for (const auto& tip : tips)
            EXPECT_TRUE (tip.isNotEmpty()) << key;
    }

    struct Case
    {
        const char* key;
        int tips;
        const char* first;
        const char* last;
    };

    const Case cases[] {
        // A lens: its own two, then the lens strip's four.
        { "heat", 6, "HEAT to the left is warm; to the right it gets edgy.", "Click a lens's name for its card and MOTION." },
        { "haze", 6, "A little HAZE glues the slices together.", "Click a lens's name for its card and MOTION." },
        // BLOOM sits in the strip but is no lens.
        { "bloom", 3, "BLOOM glows from the loop's own sound, under it.", "Click BLOOM to light it; drag it up or down for how much." },
        { "fit", 1, "FIT keeps the loop on the song's tempo as it changes.", "FIT keeps the loop on the song's tempo as it changes." },
        { "output", 1, "Double-click OUTPUT for 0 dB.", "Double-click OUTPUT for 0 dB." },
        { "nope", 0, "", "" },
        { "", 0, "", "" },
        { "Heat", 0, "", "" },
    };

    for (const auto& c : cases)
    {
        const auto tips = hintsFor (c.key);
        EXPECT_EQ (tips.size(), c.tips) << c.key;
        EXPECT_EQ (tips[0], c.first) << c.key;
        EXPECT_EQ (tips[tips.size() - 1], juce::String (c.last)) << c.key;
    }

    EXPECT_EQ (hintsFor ("heat")[1], "A little HEAT before HAZE thickens the space.");
    EXPECT_EQ (hintsFor ("heat")[2], "Click a lens to light it; drag it up or down for how much.");
}

//==============================================================================
TEST_F (BottomBarTest, TipsCycleEverySevenSecondsUntilHalfAMinuteAfterTheLastTouch)
{
    const auto stretch = hintsFor ("stretch");
    ASSERT_EQ (stretch.size(), 3);
    const auto status = bar.getStatusText();

    touch ("stretch", 0);
    EXPECT_EQ (bar.getTip(), stretch[0]) << "at once";
    EXPECT_EQ (tipAt (6999), stretch[0]);
    EXPECT_EQ (tipAt (7000), stretch[1]);
    EXPECT_EQ (tipAt (14000), stretch[2]);
    EXPECT_EQ (tipAt (21000), stretch[0]) << "round again";
    EXPECT_EQ (tipAt (30000), stretch[1]) << "30 s after the touch, still";

    EXPECT_EQ (tipAt (30001), "");
    EXPECT_EQ (bar.getCurrentKey(), "");
    EXPECT_EQ (bar.getStatusText(), status);

    // One tip: shown for the whole half minute.
    touch ("fit", 40000);
    EXPECT_EQ (tipAt (40000 + 29000), hintsFor ("fit")[0]);
    EXPECT_EQ (tipAt (40000 + 30001), "");
}

TEST_F (BottomBarTest, TheSameKeyKeepsItsCycleAnotherStartsAfresh)
{
    const auto stretch = hintsFor ("stretch"), grain = hintsFor ("grain");

    // Touched every 20 s: the tips stay, their cycle runs on from the first touch.
    for (juce::uint32 t = 0; t <= 80000; t += 20000)
        touch ("stretch", t);

    EXPECT_EQ (tipAt (84000), stretch[(84000 / 7000) % 3]);
    EXPECT_EQ (tipAt (110000), stretch[(110000 / 7000) % 3]) << "30 s after the last touch";
    EXPECT_EQ (tipAt (110001), "");

    touch ("stretch", 120000);
    EXPECT_EQ (tipAt (130000), stretch[1]);
    touch ("grain", 131000);
    EXPECT_EQ (bar.getTip(), grain[0]);
    EXPECT_EQ (tipAt (137999), grain[0]);
    EXPECT_EQ (tipAt (138000), grain[1]);
}

TEST_F (BottomBarTest, HintsOffIgnoresTouchesAndOnAgainResumes)
{
    const auto stretch = hintsFor ("stretch");
    touch ("stretch", 0);

    processor.setHintsOn (false);
    EXPECT_EQ (tipAt (1000), "") << "gone at the next tick";
    touch ("grain", 2000);
    EXPECT_EQ (bar.getCurrentKey(), "stretch") << "touches are ignored, the key stays";
    EXPECT_EQ (bar.getTip(), "");

    // Back within 30 s of the last touch: where the cycle stands.
    processor.setHintsOn (true);
    EXPECT_EQ (tipAt (8000), stretch[1]);

    // Off past the 30 s: the key is gone once hints are back.
    processor.setHintsOn (false);
    EXPECT_EQ (tipAt (20000), "");
    processor.setHintsOn (true);
    EXPECT_EQ (tipAt (31000), "");
    EXPECT_EQ (bar.getCurrentKey(), "");

    // A key without tips changes nothing.
    for (const auto* key : { "nope", "" })
    {
        touch (key, 32000);
        EXPECT_EQ (bar.getCurrentKey(), "") << key;
        EXPECT_EQ (bar.getTip(), "") << key;
    }
}

//==============================================================================
TEST (BottomBarStatus, TempoTextsInSegments)
{
    struct Case
    {
        std::optional<double> loop;
        double song;
        bool fit;
        const char* text;
    };

    const auto nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();

    const Case cases[] {
        { 120.0, 128.0, true, "loop |120| \xe2\x86\x92 song |128 BPM|, following" },
        { 87.5, 127.96, false, "loop |87.5 BPM|, song 128" },
        { std::nullopt, 127.9, true, "song |127.9 BPM|" },
        { std::nullopt, 119.97, false, "song |120 BPM|" },
        // Nothing a host or a state could send ends in "nan" or "inf".
        { std::nullopt, nan, true, "song |\xe2\x80\x93 BPM|" },
        { 120.0, inf, true, "loop |120| \xe2\x86\x92 song |\xe2\x80\x93 BPM|, following" },
        { 0.0, -inf, false, "loop |\xe2\x80\x93 BPM|, song \xe2\x80\x93" },
        { nan, 0.0, false, "loop |\xe2\x80\x93 BPM|, song \xe2\x80\x93" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (BottomBar::statusText (c.loop, c.song, c.fit), utf8 (c.text)) << c.text;
}

TEST (BottomBarStatus, MeterLevelFromThePeak)
{
    struct Case
    {
        float peak, level, bar;
    };

    const Case cases[] {
        { 0.0f, 0.0f, 0.0f },
        { 0.001f, 0.0f, 0.0f },          // -60 dB, computed in float
        { 0.0011f, 0.013801f, 10.0f },   // the smallest bar
        { 0.1f, 2.0f / 3.0f, 80.0f },
        { 1.0f, 1.0f, 120.0f },
        { 4.0f, 1.0f, 120.0f },
        { -0.5f, 0.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f },
        { std::numeric_limits<float>::infinity(), 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto level = BottomBar::meterLevel (c.peak);
        EXPECT_NEAR (level, c.level, 1.0e-5f) << c.peak;
        EXPECT_NEAR (BottomBar::meterBarWidth (level), c.bar, 1.0e-3f) << c.peak;
    }
}

TEST_F (BottomBarTest, ReadsTheProcessorAndRepaintsOnlyOnAChange)
{
    processor.setSongBpm (128.0);
    fixture.installDrumLoop (120.0);
    processor.setParameterById ("fit", 1.0f);
    bar.updateText();
    EXPECT_EQ (bar.getStatusText(), utf8 ("loop |120| \xe2\x86\x92 song |128 BPM|, following"));

    processor.setParameterById ("fit", 0.0f);
    EXPECT_TRUE (bar.updateText());
    EXPECT_EQ (bar.getStatusText(), "loop |120 BPM|, song 128");
    EXPECT_FALSE (bar.updateText()) << "nothing changed";

    // The meter moves only by more than 0.004, except to and from nothing.
    auto readings = bar.read();
    readings.peak = 0.5f;
    EXPECT_TRUE (bar.updateFrom (readings));
    const auto level = bar.getLevel();
    readings.peak = 0.5f * std::pow (10.0f, 0.2f / 20.0f);   // 0.2 dB: 0.0033 of the scale
    EXPECT_FALSE (bar.updateFrom (readings));
    EXPECT_EQ (bar.getLevel(), level);
    readings.peak = 0.5f * std::pow (10.0f, 0.3f / 20.0f);   // 0.005
    EXPECT_TRUE (bar.updateFrom (readings));

    readings.peak = 0.00101f;
    EXPECT_TRUE (bar.updateFrom (readings));
    readings.peak = 0.0f;
    EXPECT_TRUE (bar.updateFrom (readings)) << "silence leaves no bar behind";
    EXPECT_EQ (bar.getLevel(), 0.0f);

    // The hints switch alone repaints (the bulb and the caption change).
    processor.setHintsOn (false);
    EXPECT_TRUE (bar.updateFrom (readings));
    EXPECT_FALSE (bar.updateFrom (readings));
}

//==============================================================================
TEST_F (BottomBarTest, TheHintsSwitchTakesClicksOnly)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (bar);

    struct Case
    {
        const char* what;
        juce::Point<float> from, to;
        bool toggles;
    };

    const Case cases[] {
        { "a click on the bulb", { 24.0f, 17.0f }, { 24.0f, 17.0f }, true },
        { "a click on its left edge", { 12.0f, 5.0f }, { 12.0f, 5.0f }, true },
        { "a click on HINTS", { 81.0f, 30.0f }, { 81.0f, 30.0f }, true },
        { "a 3 px slip", { 40.0f, 17.0f }, { 43.0f, 17.0f }, true },
        { "a 4 px drag", { 40.0f, 17.0f }, { 44.0f, 17.0f }, false },
        { "a click right of it", { 82.0f, 17.0f }, { 82.0f, 17.0f }, false },
        { "a click left of it", { 11.0f, 17.0f }, { 11.0f, 17.0f }, false },
        { "a click on the status", { 200.0f, 17.0f }, { 200.0f, 17.0f }, false },
    };

    for (const auto& c : cases)
    {
        const auto before = processor.areHintsOn();
        host.wait (1000);

        if (c.from == c.to)
            host.click (c.from);
        else
            host.drag (c.from, c.to, 4);

        EXPECT_EQ (processor.areHintsOn() != before, c.toggles) << c.what;
    }

    // Over the switch: a pointing hand and the switch's tooltip; elsewhere neither.
    host.moveTo ({ 50.0f, 17.0f });
    EXPECT_TRUE (bar.isSwitchHovered());
    EXPECT_EQ (bar.getMouseCursor(), juce::MouseCursor (juce::MouseCursor::PointingHandCursor));
    EXPECT_EQ (bar.getTooltip(), "HINTS: tips like this one. Click to turn them off.");
    host.moveTo ({ 300.0f, 17.0f });
    EXPECT_FALSE (bar.isSwitchHovered());
    EXPECT_EQ (bar.getTooltip(), "");
    host.moveTo ({ 50.0f, 17.0f });
    host.leave();
    EXPECT_FALSE (bar.isSwitchHovered());
}

TEST_F (BottomBarTest, Snapshots)
{
    processor.setHintsOn (true);
    touch ("stretch", 0);
    BottomBar::Readings readings;
    readings.loopBpm = 87.5;
    readings.songBpm = 127.96;
    readings.fitOn = false;
    readings.peak = 0.25f;
    bar.updateFrom (readings);
    const auto withTip = test::snapshotOf (bar);

    processor.setHintsOn (false);
    readings.fitOn = true;
    readings.peak = 0.0f;
    bar.updateFrom (readings);
    const auto withStatus = test::snapshotOf (bar);

    // One image: the tip with a meter level, then the status line with hints off.
    juce::Image sheet (juce::Image::ARGB, 912, 2 * 34 + 8, true);
    {
        juce::Graphics g (sheet);
        g.fillAll (theme::paper);
        g.drawImageAt (withTip, 0, 0);
        g.drawImageAt (withStatus, 0, 42);
    }

    EXPECT_TRUE (test::matchesSnapshot (sheet, "ui/frame/BottomBar"));

    // The meter: a violet bar from the track's left to a quarter's level, mist after it.
    const auto level = BottomBar::meterLevel (0.25f);
    const auto barEnd = 912 - 14 - 120 + juce::roundToInt (level * 120.0f);
    EXPECT_TRUE (test::nearColour (withTip.getPixelAt (912 - 14 - 120 + 3, 17), theme::violet, 24));
    EXPECT_TRUE (test::nearColour (withTip.getPixelAt (barEnd + 4, 17), theme::mist, 6));
    EXPECT_TRUE (test::nearColour (withStatus.getPixelAt (912 - 14 - 120 + 6, 17), theme::mist, 6)) << "no bar";

    // The bulb lit with hints on, an outline only with them off; "HINTS" in ink, then dim.
    const auto bulb = [] (const juce::Image& image)
    { return test::countPixelsNear (image, { 19, 10, 12, 12 }, juce::Colour (0xfff2a93c), 40); };
    EXPECT_GT (bulb (withTip), 4);
    EXPECT_EQ (bulb (withStatus), 0);
    const auto inkText = [] (const juce::Image& image)
    { return test::countPixelsNear (image, { 36, 0, 46, 34 }, theme::ink, 50); };
    EXPECT_GT (inkText (withTip), 10);
    EXPECT_EQ (inkText (withStatus), 0);

    // The tip in ink from x 96, cut before the meter's room; the status's numbers in ink too.
    const auto isInk = [] (juce::Colour p) { return test::nearColour (p, theme::ink, 60); };
    const auto tip = test::boundsOfPixels (withTip, { 90, 0, 700, 34 }, isInk);
    EXPECT_NEAR (tip.getX(), 96, 2);
    EXPECT_LE (tip.getRight(), 912 - 14 - 120 - 286);
    EXPECT_FALSE (test::boundsOfPixels (withStatus, { 90, 0, 400, 34 }, isInk).isEmpty());
}

//==============================================================================
namespace
{
using dravo::test::childOf;

struct EditorHintsTest : ::testing::Test
{
    EditorHintsTest() { editor->setSize (960, 780); }

    BottomBar& bar() { return *childOf<BottomBar> (editor->getSurface()); }
    juce::TooltipWindow* tooltipWindow() { return childOf<juce::TooltipWindow> (*editor); }

    juce::Point<float> centreOf (juce::Component& c)
    {
        return editor->getLocalArea (&c, c.getLocalBounds()).toFloat().getCentre();
    }

    HandClock clock;
    test::ProcessorWithLoop fixture;
    DravoProcessor& processor = fixture.processor;
    std::unique_ptr<DravoEditor> editor = std::make_unique<DravoEditor> (processor);
};
} // namespace

TEST_F (EditorHintsTest, APressShowsTheTipsOfTheFirstKeyUpTheTree)
{
    SKIP_WITHOUT_DISPLAY();
    test::DesktopHost host (*editor);

    auto& stretch = *editor->getKnob (ParamId::stretch);
    const auto dial = centreOf (stretch.slider);

    // The dial has no key of its own: its knob's shows.
    host.click (dial);
    EXPECT_EQ (bar().getCurrentKey(), "stretch");
    EXPECT_EQ (bar().getTip(), hintsFor ("stretch")[0]);

    // A section control, and the wheel turned over one.
    host.wait (1000);
    auto* resync = editor->getSurface().getChildComponent (2);
    ASSERT_NE (dynamic_cast<ResyncSwitch*> (resync), nullptr);
    host.click (centreOf (*resync).withX ((float) resync->getX() + 10.0f));
    EXPECT_EQ (bar().getCurrentKey(), "resync");

    auto* mode = editor->getSurface().getChildComponent (4);
    ASSERT_NE (dynamic_cast<ModeSwitch*> (mode), nullptr);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.1f;
    host.peer().handleMouseWheel (juce::MouseInputSource::InputSourceType::mouse, centreOf (*mode),
                                  juce::Time::currentTimeMillis(), wheel);
    EXPECT_EQ (bar().getCurrentKey(), "tuneMode");

    // The first key found ends the walk, tips or not: the knob's is never reached.
    stretch.slider.getProperties().set (hintProperty, "nope");
    host.wait (1000);
    host.click (dial);
    EXPECT_EQ (bar().getCurrentKey(), "tuneMode");
    stretch.slider.getProperties().remove (hintProperty);

    // A panel's background and the bar itself carry no key.
    host.wait (1000);
    host.click ({ 30.0f, 380.0f });
    host.wait (1000);
    host.click ({ 300.0f, 750.0f });
    EXPECT_EQ (bar().getCurrentKey(), "tuneMode");

    // With hints off a press changes nothing in the bar.
    processor.setHintsOn (false);
    host.wait (1000);
    host.click (dial);
    EXPECT_EQ (bar().getCurrentKey(), "tuneMode");
}

TEST_F (EditorHintsTest, AKnobsTipStaysWhileTheKnobIsDragged)
{
    SKIP_WITHOUT_DISPLAY();

    // As a host runs it: a loop playing and the callback called all along.
    fixture.installDrumLoop();
    processor.setPreviewPlaying (true);
    test::RunningAudio audio (processor);
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return audio.blocks() > 0; })) << "the callback runs";
    test::DesktopHost host (*editor);
    juce::uint32 start = 0;

    for (const auto param : { ParamId::spray, ParamId::grain, ParamId::mix, ParamId::output })
    {
        const auto* id = rowOf (param).id;
        SCOPED_TRACE (id);
        const auto tips = hintsFor (id);
        const auto dial = centreOf (editor->getKnob (param)->slider);
        const auto value = processor.getParameterValue (param);
        // Up, unless the knob is at the top already (MIX starts there): then down.
        const auto way = value > 0.5f ? 1.0f : -1.0f;

        clock.at (start);
        host.press (dial);
        ASSERT_EQ (bar().getTip(), tips[0]);

        // 20 px over 40 s: the tips go on cycling every 7 s for as long as the drag lasts.
        for (int step = 1; step <= 20; ++step)
        {
            const auto elapsed = (juce::uint32) step * 2000;
            clock.at (start + elapsed);
            host.dragTo (dial.translated (0.0f, way * (float) step));
            editor->refreshFromProcessor();
            EXPECT_EQ (bar().getTip(), tips[(int) (elapsed / 7000) % tips.size()]) << elapsed << " ms into the drag";
        }

        host.release();
        EXPECT_NE (processor.getParameterValue (param), value) << "the drag moved the knob";

        // Half a minute after the drag's last move, the tempo line.
        clock.at (start + 40000 + 30000);
        editor->refreshFromProcessor();
        EXPECT_TRUE (bar().getTip().isNotEmpty());
        clock.at (start + 40000 + 30001);
        editor->refreshFromProcessor();
        EXPECT_TRUE (bar().getTip().isEmpty());

        start += 100000;
        host.wait (1000);
    }

}

// The framework shows tooltips only while the process has the window system's focus, which
// all windows on the display share: these run alone.
struct TooltipFocusTest : EditorHintsTest
{
};

TEST_F (TooltipFocusTest, AnOpenCardsOverlayHidesTheTooltipsUnderItButNotItsOwn)
{
    SKIP_WITHOUT_DISPLAY();
    fixture.installDrumLoop();
    editor->refreshFromProcessor();
    test::DesktopHost host (*editor);

    // The tooltip window comes with the mouse over the editor, and stays while it is.
    host.moveTo (centreOf (editor->getKnob (ParamId::stretch)->slider));
    ASSERT_TRUE (test::pumpMessagesUntil ([this] { return tooltipWindow() != nullptr; }));
    auto* window = tooltipWindow();
    editor->getPeer()->grabFocus();
    ASSERT_TRUE (test::pumpMessagesUntil ([] { return juce::Process::isForegroundProcess(); }));

    // The tip the window would show for what the pointer is over.
    const auto tipAt = [&] (juce::Point<float> point)
    {
        host.moveTo (point);
        auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();
        return under != nullptr ? window->getTipFor (*under) : juce::String();
    };

    auto& view = editor->getLoopView();
    const auto chip = [&] (int i) { return editor->getLocalArea (&view, view.headerChipArea (i)).getCentre(); };
    const auto fit = chip (2);
    const auto stretch = centreOf (editor->getKnob (ParamId::stretch)->slider);
    const juce::Point<float> bandsHeader { 650.0f, 580.0f };

    const auto fitTip = tipAt (fit);
    const auto stretchTip = tipAt (stretch);
    ASSERT_TRUE (fitTip.startsWith ("FIT")) << fitTip;
    ASSERT_TRUE (stretchTip.startsWith ("STRETCH")) << stretchTip;

    // The BANDS card open: the FIT chip under its overlay, a knob under the card itself and
    // the BANDS panel it opened from say nothing.
    auto& bands = childOf<BandsView> (editor->getSurface())->getPopover();
    host.wait (1000);
    host.click (bandsHeader);
    ASSERT_TRUE (bands.isVisible());

    for (const auto point : { fit, stretch, bands.getCard().getCentre(), bandsHeader })
        EXPECT_EQ (tipAt (point), "") << point.toString();

    // Closed: they speak again.
    bands.dismiss();
    EXPECT_EQ (tipAt (fit), fitTip);
    EXPECT_EQ (tipAt (stretch), stretchTip);

    // The KEY card keeps the tooltips of its own parts.
    auto& keyCard = view.getKeyCard();
    host.wait (1000);
    host.click (chip (3));
    ASSERT_TRUE (keyCard.isVisible());
    juce::Point<float> own;
    juce::String ownTip;

    // A point well inside a part that has a tooltip (the pointer lands on whole pixels).
    const auto sameAround = [&] (juce::Point<float> p)
    {
        const auto tip = keyCard.tooltipAt (p);

        for (const auto d : { juce::Point<float> (-3.0f, -3.0f), { 3.0f, -3.0f }, { -3.0f, 3.0f }, { 3.0f, 3.0f } })
            if (keyCard.tooltipAt (p + d) != tip)
                return juce::String();

        return tip;
    };

    for (float y = keyCard.getCard().getY(); y < keyCard.getCard().getBottom() && ownTip.isEmpty(); y += 4.0f)
        for (float x = keyCard.getCard().getX(); x < keyCard.getCard().getRight() && ownTip.isEmpty(); x += 4.0f)
            if ((ownTip = sameAround ({ x, y })).isNotEmpty())
                own = editor->getLocalPoint (&keyCard, juce::Point<float> { x, y });

    ASSERT_TRUE (ownTip.isNotEmpty());

    // The card reads its parts under the system's pointer: put that there.
    juce::Desktop::setMousePosition (editor->localPointToGlobal (own.roundToInt()));
    ASSERT_TRUE (test::pumpMessagesUntil ([&] { return keyCard.getTooltip() == ownTip; }));
    EXPECT_EQ (window->getTipFor (keyCard), ownTip);
    EXPECT_EQ (tipAt (fit), "");
}

TEST_F (EditorHintsTest, EveryKeyTheEditorGivesHasTips)
{
    juce::StringArray keys;
    std::function<void (const juce::Component&)> collect = [&] (const juce::Component& c)
    {
        keys.addIfNotAlreadyThere (c.getProperties()[hintProperty].toString());
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (*editor);

    for (int zone = LoopView::zoneNone; zone <= LoopView::zoneWave; ++zone)
        keys.addIfNotAlreadyThere (LoopView::hintKeyFor (zone));
    for (int zone = TopBar::none; zone <= TopBar::moreButton; ++zone)
        keys.addIfNotAlreadyThere (TopBar::hintKeyFor (zone));

    keys.removeEmptyStrings();

    // The knobs, the section controls, the tiles and the zones that show a parameter's tips.
    for (const auto* key : { "stretch", "grain", "spray", "punch", "stutterLoop", "stutterRamp", "stutterPos", "envAttack",
                             "envRelease", "tune", "shift", "glide", "mix", "output", "resync", "tuneMode", "fit",
                             "slices", "direction", "bypass" })
        EXPECT_TRUE (keys.contains (key)) << key;

    for (const auto& key : keys)
        EXPECT_FALSE (hintsFor (key).isEmpty()) << key;
}

// The tooltip window watches the mouse on two timers of its own (the desktop's mouse poll among
// them), so it lives only while it may show something: hints on and the mouse over the editor.
TEST_F (EditorHintsTest, TheTooltipWindowLivesOnlyWhileHintsAreOnAndTheMouseIsOverTheEditor)
{
    SKIP_WITHOUT_DISPLAY();
    ASSERT_TRUE (processor.areHintsOn());

    {
        test::DesktopHost host (*editor);   // the pointer starts in the screen's far corner
        editor->refreshFromProcessor();
        EXPECT_EQ (tooltipWindow(), nullptr);

        host.moveTo (centreOf (editor->getKnob (ParamId::stretch)->slider));
        ASSERT_TRUE (test::pumpMessagesUntil ([this] { return tooltipWindow() != nullptr; }));
        EXPECT_FALSE (tooltipWindow()->isOpaque());

        // Gone within a tick of the switch going off, back within a tick of it coming on.
        processor.setHintsOn (false);
        EXPECT_TRUE (test::pumpMessagesUntil ([this] { return tooltipWindow() == nullptr; }));
        processor.setHintsOn (true);
        EXPECT_TRUE (test::pumpMessagesUntil ([this] { return tooltipWindow() != nullptr; }));

        // Gone within a tick of the mouse leaving the window.
        host.moveTo ({ -30.0f, -30.0f });
        EXPECT_TRUE (test::pumpMessagesUntil ([this] { return tooltipWindow() == nullptr; }));
    }

    // A window opened with hints off has none.
    processor.setHintsOn (false);
    editor.reset();
    DravoEditor closed (processor);
    EXPECT_EQ (childOf<juce::TooltipWindow> (closed), nullptr);
}
