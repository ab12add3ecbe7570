#pragma once

#include "core/DravoProcessor.h"

#include <optional>

namespace dravo
{
/** The strip along the window's bottom: the HINTS switch, the tips of the control touched
    last or else the tempo status line, and the output level meter.

    A touch on a control with hint key k (showHint) shows k's tips one after the other, each
    for 7 s, until 30 s have passed since the last touch; a touch with the same key only
    extends the 30 s, another key starts its tips from the first. While the processor's hints
    switch is off, touches are ignored and the status line shows, but the key is kept: the
    switch turned on again within the 30 s brings its tips back where their cycle stands.

    The bar keeps what it shows and repaints only when the tip, the status text, the hints
    state or the meter level (by more than 0.004, or to or from none) changed; the editor
    calls updateText on every tick. Times come from Platform's millisecond clock and are
    compared in unsigned 32-bit arithmetic, so the counter's wrap is harmless.

    Message thread only. The processor outlives the bar.
*/
class BottomBar : public juce::Component,
                  public juce::SettableTooltipClient
{
public:
    explicit BottomBar (DravoProcessor& processor);

    /** A touch on a control with this key: nothing while hints are off or the key has no tips. */
    void showHint (const juce::String& key);

    /** What the status line and the meter are made from, as read on a tick. */
    struct Readings
    {
        std::optional<double> loopBpm;   // none without a loop
        double songBpm = 120.0;
        bool fitOn = true;
        float peak = 0.0f;               // linear
    };

    /** The source loop's tempo (the loop held only while it is read), the song tempo, ParamId::fit
        and the output peak, each read as one value. */
    Readings read() const;

    /** Rebuilds the tip, the status text and the meter level from the processor and repaints
        the bar when any of them or the hints state changed. Returns whether it repainted. */
    bool updateText() { return updateFrom (read()); }

    /** updateText with the readings given (the hints switch and the clock are still read). */
    bool updateFrom (const Readings& readings);

    /** The status line: segments separated by "|", plain and emphasised in turn (plain
        first). No loop: the song alone. A tempo that is not a number above 0 is written "–". */
    static juce::String statusText (std::optional<double> loopBpm, double songBpm, bool fitOn);

    /** The meter's level, 0..1, for a linear peak: dB over -60..0. Anything not a finite
        number above 0 gives 0. */
    static float meterLevel (float peak) noexcept;

    /** The meter bar's width for a level: 0 for none, else at least the bar's minimum. */
    static float meterBarWidth (float level) noexcept;

    /** Whether a point lies on the HINTS switch (x 12 up to 82, the bar's whole height). */
    bool isOnHintsSwitch (juce::Point<float> position) const noexcept;

    const juce::String& getCurrentKey() const noexcept { return currentKey; }
    const juce::String& getTip() const noexcept { return tip; }
    const juce::String& getStatusText() const noexcept { return status; }
    float getLevel() const noexcept { return level; }
    bool isSwitchHovered() const noexcept { return hovered; }

    static constexpr juce::uint32 tipMs = 7000, touchMs = 30000;
    static constexpr float meterWidth = 120.0f, meterMinimumBar = 10.0f;

    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

private:
    /** The tip now due, clearing the key once 30 s have passed; true when it changed. */
    bool updateTip (bool hintsOn);
    void setHovered (bool isOver);

    void paintSwitch (juce::Graphics&) const;
    void paintStatus (juce::Graphics&) const;
    void paintMeter (juce::Graphics&) const;

    juce::String currentKey, tip;
    juce::uint32 keyTime = 0, touchTime = 0;
    juce::String status;
    juce::StringArray statusSegments;
    float level = 0.0f;
    bool hintsShown = true;
    bool hovered = false;
    DravoProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BottomBar)
};
} // namespace dravo
