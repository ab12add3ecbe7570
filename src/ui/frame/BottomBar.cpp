/*
 * Draws a strip with a switch, a line of text and a level meter, and keeps what it shows in
 * members so that it repaints only on a change. read gathers the processor's values; updateFrom
 * turns them into text and level, compares these with the members and stores them, and the paint
 * methods draw from the members alone. showHint joins the same path: it records a key and two
 * times, from which updateTip works out the tip now due.
 */
#include "ui/frame/BottomBar.h"

#include "base/NumberLists.h"
#include "base/Platform.h"
#include "ui/frame/Click.h"
#include "ui/frame/HintTable.h"
#include "ui/frame/ThemeDrawing.h"

#include <cmath>

namespace dravo
{
namespace
{
const char* const switchTooltip = "HINTS: tips like this one. Click to turn them off.";
constexpr float switchLeft = 12.0f, switchRight = 82.0f;
constexpr float textLeft = 96.0f;
constexpr float meterMargin = 14.0f;    // right of the meter
constexpr float tipGap = 286.0f;        // between the tip's end and the meter
constexpr float levelStep = 0.004f;     // smaller level changes wait for the next one

const juce::Colour bulbFill { 0xffffe9b8 };
const juce::Colour bulbLit { 0xfff2a93c };

/** A tempo as the status line writes it; "–" for one that is not a number above 0. */
juce::String statusTempo (double bpm)
{
    if (! std::isfinite (bpm) || bpm <= 0.0)
        return juce::String (juce::CharPointer_UTF8 ("\xe2\x80\x93"));

    return tempoText (bpm);
}

/** The bulb's glass, around the bar's vertical centre y. */
juce::Path bulbPath (float y)
{
    // The two curves run from the lower left over the top to the lower right, mirrored about x =
    // 24; closing the path draws the flat base.
    juce::Path p;
    p.startNewSubPath (22.33f, y + 2.67f);
    p.cubicTo (18.67f, y + 0.33f, 19.33f, y - 6.0f, 24.0f, y - 6.0f);
    p.cubicTo (28.67f, y - 6.0f, 29.33f, y + 0.33f, 25.67f, y + 2.67f);
    p.closeSubPath();
    return p;
}
} // namespace

BottomBar::BottomBar (DravoProcessor& p) : processor (p)
{
    // Fills the shown values at once, so the first paint already has a status line.
    updateText();
}

//==============================================================================
void BottomBar::showHint (const juce::String& key)
{
    if (! processor.areHintsOn() || hintsFor (key).isEmpty())
        return;

    const auto now = Platform::getMillisecondCounter();

    if (key != currentKey)
    {
        currentKey = key;
        keyTime = now;
    }

    touchTime = now;
    updateText();
}

bool BottomBar::updateFrom (const Readings& readings)
{
    const auto hintsOn = processor.areHintsOn();
    // Runs whatever the readings are, since it also drops an expired key.
    auto changed = updateTip (hintsOn);

    const auto newStatus = statusText (readings.loopBpm, readings.songBpm, readings.fitOn);
    const auto newLevel = meterLevel (readings.peak);
    // The bar appearing or going counts whatever the step: silence never keeps a bar.
    const auto levelMoved = std::abs (newLevel - level) > levelStep || ((newLevel > 0.0f) != (level > 0.0f));

    // The level is compared with the one on screen, not with the last reading, so slow drifts
    // still add up: from 0.500, a reading of 0.503 waits and one of 0.505 is taken over.
    if (newStatus != status || levelMoved || hintsOn != hintsShown)
    {
        // Split here, before status is overwritten, so that paintStatus needs no parsing and its
        // segments always match the text.
        if (newStatus != status)
            statusSegments = juce::StringArray::fromTokens (newStatus, "|", "");

        status = newStatus;
        level = newLevel;
        hintsShown = hintsOn;
        changed = true;
    }

    if (changed)
        repaint();

    return changed;
}

bool BottomBar::updateTip (bool hintsOn)
{
    juce::String due;

    if (hintsOn && currentKey.isNotEmpty())
    {
        const auto now = Platform::getMillisecondCounter();

        // Unsigned subtraction survives the wrap: a touch at 4294967000 read at 704 is 1000 ms
        // old.
        if (now - touchTime <= touchMs)
        {
            const auto tips = hintsFor (currentKey);

            // The check also keeps the modulo from dividing by 0. With 3 tips, 15000 ms after
            // keyTime gives 15000 / 7000 = 2, the third tip; at 21000 ms the first returns.
            if (! tips.isEmpty())
                due = tips[(int) (((now - keyTime) / tipMs) % (juce::uint32) tips.size())];
        }
        else
        {
            // With the key forgotten, a later touch on the same control counts as new and starts
            // from the first tip.
            currentKey = {};
        }
    }

    if (due == tip)
        return false;

    tip = due;
    return true;
}

BottomBar::Readings BottomBar::read() const
{
    Readings readings;

    if (const auto loop = processor.getLoop())
        readings.loopBpm = loop->analysis.bpm;

    readings.songBpm = processor.getSongBpm();
    readings.fitOn = processor.getLiveParameters().isOn (ParamId::fit);
    readings.peak = processor.getPeakLevel();
    return readings;
}

juce::String BottomBar::statusText (std::optional<double> loopBpm, double songBpm, bool fitOn)
{
    const auto song = statusTempo (songBpm);

    if (! loopBpm.has_value())
        return "song |" + song + " BPM|";

    const auto loop = statusTempo (*loopBpm);

    // The two tempos land in segments 1 and 3, the odd ones that paintStatus emphasises.
    if (fitOn)
        return "loop |" + loop + "| " + juce::String (juce::CharPointer_UTF8 ("\xe2\x86\x92")) + " song |" + song
             + " BPM|, following";

    // Here only the loop's tempo is emphasised; the song's stays in the plain segment 2.
    return "loop |" + loop + " BPM|, song " + song;
}

float BottomBar::meterLevel (float peak) noexcept
{
    // In float: a peak of 0.001 is -60 dB exactly, no bar.
    if (! std::isfinite (peak) || peak <= 0.0f)
        return 0.0f;

    // A peak of 0.1 is -20 dB, which gives 40 / 60 = 0.667; peaks above 1 stay at 1.
    const auto decibels = juce::jmax (20.0f * std::log10 (peak), -60.0f);
    return juce::jlimit (0.0f, 1.0f, (decibels + 60.0f) / 60.0f);
}

float BottomBar::meterBarWidth (float level) noexcept
{
    // A level of 0.5 is 60 wide; 0.02 would be 2.4 and is raised to 10, the width of the track's
    // two rounded ends.
    return level > 0.0f ? juce::jmax (level * meterWidth, meterMinimumBar) : 0.0f;
}

//==============================================================================
bool BottomBar::isOnHintsSwitch (juce::Point<float> position) const noexcept
{
    return position.x >= switchLeft && position.x < switchRight && position.y >= 0.0f
        && position.y < (float) getHeight();
}

void BottomBar::setHovered (bool isOver)
{
    // mouseMove calls this on each movement, so the guard limits cursor, tooltip and repaint to
    // real changes.
    if (isOver == hovered)
        return;

    hovered = isOver;
    setMouseCursor (isOver ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    setTooltip (isOver ? switchTooltip : "");
    repaint();
}

void BottomBar::mouseMove (const juce::MouseEvent& e)
{
    setHovered (isOnHintsSwitch (e.position));
}

void BottomBar::mouseExit (const juce::MouseEvent&)
{
    setHovered (false);
}

void BottomBar::mouseUp (const juce::MouseEvent& e)
{
    if (isClick (e) && isOnHintsSwitch (e.position))
        processor.toggleHints();

    // Comes after the toggle, so the bar takes up the new state without waiting for the next tick.
    updateText();
}

//==============================================================================
void BottomBar::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    const auto corner = juce::jmin (area.getWidth(), area.getHeight()) * 0.5f;

    g.setColour (theme::white.withAlpha ((juce::uint8) 0x99));
    g.fillRoundedRectangle (area, corner);
    g.setColour (theme::outline);
    g.drawRoundedRectangle (area.reduced (0.5f), corner, 1.0f);

    paintSwitch (g);

    if (tip.isNotEmpty())
    {
        g.setColour (theme::ink);
        g.setFont (theme::font (10.0f, theme::bold));
        // On a bar 1000 wide the tip ends at 1000 - 14 - 120 - 286 = 580, leaving 484 from
        // textLeft; on a narrow bar jmax gives an empty box instead of a negative width.
        const auto right = area.getWidth() - meterMargin - meterWidth - tipGap;
        g.drawText (tip, juce::Rectangle<float> (textLeft, 0.0f, juce::jmax (right - textLeft, 0.0f), area.getHeight()),
                    juce::Justification::centredLeft, true);
    }
    else
    {
        paintStatus (g);
    }

    paintMeter (g);
}

void BottomBar::paintSwitch (juce::Graphics& g) const
{
    const auto y = (float) getHeight() * 0.5f;
    const auto bulb = bulbPath (y);

    // Follows the stored hintsShown, not the processor, so the drawing agrees with the state
    // updateFrom compares against.
    if (hintsShown)
    {
        g.setColour (bulbFill);
        g.fillPath (bulb);
    }

    g.setColour (hintsShown ? bulbLit : theme::dim);
    g.strokePath (bulb, juce::PathStrokeType (1.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    g.drawLine (22.33f, y + 4.33f, 25.67f, y + 4.33f, 1.5f);
    g.drawLine (23.0f, y + 6.0f, 25.0f, y + 6.0f, 1.5f);

    g.setColour (hintsShown || hovered ? theme::ink : theme::dim);
    g.setFont (theme::font (9.0f, theme::extraBold));
    theme::drawSpacedText (g, "HINTS", { 36.0f, 0.0f, 46.0f, (float) getHeight() }, juce::Justification::centredLeft,
                           0.12f);
}

void BottomBar::paintStatus (juce::Graphics& g) const
{
    const juce::Font plain = theme::font (10.0f, theme::bold), emphasised = theme::font (10.0f, theme::extraBold);
    auto x = textLeft;

    for (int i = 0; i < statusSegments.size(); ++i)
    {
        const auto& segment = statusSegments[i];
        const auto& font = i % 2 == 0 ? plain : emphasised;
        const auto width = font.getStringWidthFloat (segment);

        g.setColour (i % 2 == 0 ? theme::dim : theme::ink);
        g.setFont (font);
        // The box is 2 wider than the measured text, as slack against an ellipsis; x advances by
        // the text's width alone, so the segments join without gaps.
        g.drawText (segment, juce::Rectangle<float> (x, 0.0f, width + 2.0f, (float) getHeight()),
                    juce::Justification::centredLeft, true);
        x += width;
    }
}

void BottomBar::paintMeter (juce::Graphics& g) const
{
    const juce::Rectangle<float> track ((float) getWidth() - meterMargin - meterWidth, (float) getHeight() * 0.5f - 5.0f,
                                        meterWidth, 10.0f);
    constexpr float corner = 5.0f;

    g.setColour (theme::mist);
    g.fillRoundedRectangle (track, corner);

    const auto width = meterBarWidth (level);

    if (width <= 0.0f)
        return;

    // The gradient spans the whole track, not the bar, so each place on the meter keeps its colour
    // and a louder signal uncovers more of it.
    juce::ColourGradient gradient (theme::violet, track.getX(), 0.0f, theme::rose, track.getRight(), 0.0f, false);
    gradient.addColour (0.7, theme::lilac);
    g.setGradientFill (gradient);
    g.fillRoundedRectangle (track.withWidth (width), corner);
}
} // namespace dravo
