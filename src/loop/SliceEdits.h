#pragma once

#include "loop/SliceContext.h"
#include "loop/SliceState.h"
#include "loop/SliceTexts.h"
#include "loop/StutterLists.h"
#include "loop/StutterSettings.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

namespace dravo
{
/** Every edit the user makes to the slices of the current loop: crop, play flags, hand
    cuts, one mark per slice, per-slice pitch, level, stutter overrides and FX-field
    points, the play order, SCRAMBLE and the two seeds.

    They live apart from the loop so that they survive every rebuild and travel in saved
    states and presets. Per-slice entries are indexed by source slice (time order over the
    cropped loop). The crop is a fraction of the source loop; flags and cuts are fractions
    of the cropped loop.

    The texts, lists, cuts, crop and flags are guarded by the settings lock; seeds and the
    scramble amount are atomics. Edits run on the message thread. No edit changes a
    parameter or asks for an arrangement while it holds the lock.
*/
class SliceEdits
{
public:
    /** Sets a parameter by id, in its plain units, as a user gesture. */
    using ParameterSetter = std::function<void (const juce::String& id, float plainValue)>;

    explicit SliceEdits (ParameterSetter setParameter = {});

    /** Called at the end of every edit that changes what is heard, never under the lock. */
    std::function<void()> onArrangementRequested;

    /** The settings lock. */
    juce::CriticalSection& getLock() const noexcept { return lock; }

    //==============================================================================
    /** Everything that is saved and restored, in one record. */
    struct Stored
    {
        juce::String marks, order, pitch, level;
        StutterLists lists;
        std::vector<double> handCuts;
        double cropStart = 0.0, cropEnd = 1.0, flagStart = 0.0, flagEnd = 1.0;
        int randomSeed = 1, bandsSeed = 1;
        float scramble = 0.0f;
    };

    Stored getStored() const;

    /** A record from outside made safe to restore: crop and flags as setCrop and setFlags
        keep them, cuts strictly inside 0..1 (at most maxHandCuts), the texts and lists as
        safeMarks, safeOrder and safeSliceList keep them, seeds below 2 as 1, the scramble
        in 0..1. Pure; any thread. */
    static Stored safeStored (Stored);

    /** Writes a record back as it is and makes the next applySlicesChoice keep it. The
        record is one of getStored or safeStored. */
    void restoreStored (const Stored&);

    /** A newly loaded loop: per-slice edits and cuts cleared, flags opened, crop to the
        loop's whole bars. */
    void resetForNewLoop (double wholeBarsEnd);

    /** True once after resetForNewLoop. */
    bool takeSlicesReset() noexcept { return slicesReset.exchange (false); }

    /** The processor timer's share: after a new loop a "By hand" choice falls back to
        "8", then the slice choice is reconciled and an arrangement is asked for. */
    void timerStep (SliceContext context);

    //==============================================================================
    void setCrop (double start, double end, bool resetEdits, const SliceContext&);
    void resetCrop (const SliceContext&);
    void cropToFlags (const SliceContext&);
    std::pair<double, double> getCrop() const;
    std::pair<double, double> getFlags() const;
    bool isCropActive() const;
    bool areFlagsActive() const;
    void setFlags (double start, double end);

    //==============================================================================
    /** Clears the per-slice edits when the slice count changes and draws a new random
        seed on entering the Random direction. Asks for no arrangement itself. */
    void applySlicesChoice (const SliceContext&);

    /** The slice boundaries, fractions of the cropped loop without the leading 0. */
    std::vector<double> getSliceStarts (const SliceContext&) const;

    bool canCutByHand (const SliceContext&) const;
    void cutSliceAt (double x, const SliceContext&);
    void joinSliceWithPrevious (int slice, const SliceContext&);
    void moveCut (int slice, double x, const SliceContext&);

    /** Stores the cuts as given and switches "slices" to "By hand". */
    void setHandCuts (std::vector<double> cuts, const SliceContext&);

    /** Stores the cleaned cuts without touching "slices" (presets, export copies). */
    void restoreHandCuts (std::vector<double> cuts, const SliceContext&);

    /** Sorted, finite, at least 20 ms apart and from both ends, at most 63. */
    std::vector<double> normaliseCuts (std::vector<double> cuts, const SliceContext&) const;

    std::vector<double> getHandCuts() const;

    //==============================================================================
    /** Reads a stutter text into the six lists; the caller holds the settings lock. */
    void parseSliceStutter (const juce::String& text);
    juce::String formatSliceStutter() const;
    void setSliceStutterText (const juce::String& text);

    //==============================================================================
    void setSliceMark (int slice, juce::juce_wchar mark);
    juce::String getSliceMarksText() const;
    void setSliceMarksText (const juce::String& text);

    void setSlicePitch (int slice, int semitones);
    int getSlicePitch (int slice) const;
    juce::String getSlicePitchText() const;
    void setSlicePitchText (const juce::String& text);

    void setSliceLevel (int slice, float decibels);
    float getSliceLevel (int slice) const;
    juce::String getSliceLevelText() const;
    void setSliceLevelText (const juce::String& text);

    /** Values are times 100. */
    void setSliceListValue (SliceList list, int slice, double value);
    double getSliceListValue (SliceList list, int slice) const;

    void setSliceLoop (int slice, float value);
    float getSliceLoop (int slice) const;
    void setSlicePos (int slice, float value);
    float getSlicePos (int slice) const;
    void setSliceRamp (int slice, float value);
    float getSliceRamp (int slice) const;
    void setSliceStutters (int slice, bool on);
    bool getSliceStutters (int slice) const;

    void setSliceFieldPoint (int slice, float x, float y);
    /** (-1, -1) when the slice has no point of its own; read as getSliceFieldPoints reads it. */
    juce::Point<float> getSliceFieldPoint (int slice) const;

    /** The points of slices 0..count-1 from one read of both lists: (-1, -1) for a slice
        without one (an entry of 0, below 0, not a number or missing), else kept within
        0.03..0.97, so hostile saved lists are never drawn or hit outside the field. */
    std::vector<juce::Point<float>> getSliceFieldPoints (int count) const;

    /** COLLECT: every slice goes back to the one moving point. */
    void clearSliceFieldPoints();

    /** SPREAD: each slice gets a point in its own sector of a circle round the centre. */
    void spreadFieldPoints (const SliceContext&);
    void spreadFieldPoints (const SliceContext&, juce::Random& random);

    /** Puts one slice back as it was. */
    void resetSlice (int slice);

    /** The slice's effective stutter over the given knob values. */
    StutterSettings getSliceStutter (int slice, StutterSettings knobs) const;

    //==============================================================================
    void setSliceOrder (const juce::String& text);
    juce::String getSliceOrderText() const;

    void setScramble (float amount, const SliceContext&);
    float getScramble() const noexcept { return scramble.load(); }

    int getRandomSeed() const noexcept { return randomSeed.load(); }
    void setRandomSeed (int seed) noexcept { randomSeed.store (seed); }
    int getBandsSeed() const noexcept { return bandsSeed.load(); }
    void setBandsSeed (int seed) noexcept { bandsSeed.store (seed); }

    SliceState getSliceState() const;
    void applySliceState (const SliceState&, const SliceContext&);

private:
    void requestArrangement();
    void setParameter (const juce::String& id, float value);
    void clearPerSliceEditsLocked();
    double croppedSecondsLocked (const SliceContext&) const;

    /** The pitch, level and six stutter lists, the ones a cut or join splices. */
    std::array<juce::String*, 8> allListsLocked();

    static int drawRandomSeed();

    ParameterSetter parameterSetter;

    mutable juce::CriticalSection lock;
    juce::String marks, order, pitch, level;
    StutterLists lists;
    std::vector<double> handCuts;
    double cropStart = 0.0, cropEnd = 1.0, flagStart = 0.0, flagEnd = 1.0;

    std::atomic<int> randomSeed { 1 }, bandsSeed { 1 };
    std::atomic<float> scramble { 0.0f };

    std::atomic<int> lastDirection { 0 }, lastSliceCode { 0 };
    std::atomic<bool> keepRestored { true }, slicesReset { false };

    JUCE_DECLARE_NON_COPYABLE (SliceEdits)
};
} // namespace dravo
