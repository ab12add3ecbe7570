/*
 * Passes slice, crop, cut, stutter and field point edits on to sliceEdits, which keeps the edited
 * values. Calls that depend on the loop or the slicing choice also get a SliceContext, built
 * afresh from the parameters and the loop jobs. An edit is stored first and the timer woken
 * afterwards, so that a later tick can arrange it; plain getters wake nothing. Stutter settings
 * are the one place where knob values are handed in with a slice index.
 */
#include "core/DravoProcessor.h"

#include "loop/LoopRanges.h"

// Reads the loops under their own lock, so build the context before taking the settings lock, as
// reanalyseLoopAtBpm does. It describes one moment: after a new loop or slicing choice, build
// another.
dravo::SliceContext DravoProcessor::makeSliceContext() const
{
    dravo::SliceContext context;
    context.slices = params.choice<dravo::Slices> (dravo::ParamId::slices);
    context.direction = params.choice<dravo::Direction> (dravo::ParamId::direction);

    // Fetched once, so the length, the hit starts and the serial compared below all belong to the
    // same loop even if another is installed meanwhile. Without a source the loop fields keep
    // their defaults.
    const auto source = loopJobs.getSource();

    if (source != nullptr)
    {
        context.loopLoaded = true;
        // A rate of zero gives a length of 0 instead of a division by zero. For example, 96000
        // samples at 48000 give 2.0 seconds.
        context.loopSeconds = source->rate > 0.0 ? source->getNumSamples() / source->rate : 0.0;
        // Finding the hits is put off until someone calls this, and is done again at each call.
        // The lambda holds its own copy of the source pointer, so it does not depend on this
        // function's locals.
        context.sourceHitStarts = [source]
        {
            std::vector<double> starts;
            const auto n = (double) source->getNumSamples();
            const auto samples = dravo::sliceStartSamples (*source, 0);
            // Starts at the second entry, so the first slice start is left out. In a loop of 96000
            // samples, starts at 0, 24000 and 48000 give 0.25 and 0.5. With one entry or none the
            // list is empty.
            for (size_t i = 1; i < samples.size(); ++i)
                starts.push_back (samples[i] / n);
            return starts;
        };
    }

    // Only an arrangement of the loop now installed: a new loop shows its own hits, not the
    // slices of the loop it replaces, until its arrangement is in.
    if (const auto arranged = loopJobs.getArranged();
        arranged != nullptr && source != nullptr && arranged->getCutSource() == source->getSerial())
    {
        // An arrangement without any starts counts as not sliced, even though it belongs to this
        // loop.
        context.arrangedSliced = ! arranged->slices.starts.empty();
        context.arrangedStartFractions = arranged->slices.startFractions;
    }

    return context;
}

//==============================================================================
// Every edit wakes the timer: its next tick arranges what the edit did not ask for itself.
void DravoProcessor::setCrop (double start, double end, bool resetEdits) { sliceEdits.setCrop (start, end, resetEdits, makeSliceContext()); wakeTimer(); }
// The context is an argument, so it is complete before sliceEdits is entered, and the loops are
// not being read while sliceEdits works on its own data. The same holds for the other calls here
// that pass one.
void DravoProcessor::resetCrop()                                       { sliceEdits.resetCrop (makeSliceContext()); wakeTimer(); }
void DravoProcessor::cropToFlags()                                     { sliceEdits.cropToFlags (makeSliceContext()); wakeTimer(); }
// Start and end are fractions of the loop, 0 and 1 being the whole of it. reanalyseLoopAtBpm
// relies on this to tell whether the crop was moved.
std::pair<double, double> DravoProcessor::getCrop() const              { return sliceEdits.getCrop(); }
std::pair<double, double> DravoProcessor::getFlags() const             { return sliceEdits.getFlags(); }
bool DravoProcessor::isCropActive() const                              { return sliceEdits.isCropActive(); }
bool DravoProcessor::areFlagsActive() const                            { return sliceEdits.areFlagsActive(); }
void DravoProcessor::setFlags (double start, double end)               { sliceEdits.setFlags (start, end); wakeTimer(); }

//==============================================================================
void DravoProcessor::applySlicesChoice()                               { sliceEdits.applySlicesChoice (makeSliceContext()); }
// Each call builds a new context, so the answer follows the present loop and slicing choice. Keep
// the result when looping over slices instead of asking again for each one.
std::vector<double> DravoProcessor::getSliceStarts() const             { return sliceEdits.getSliceStarts (makeSliceContext()); }
bool DravoProcessor::canCutByHand() const                              { return sliceEdits.canCutByHand (makeSliceContext()); }
// The edit comes before the wake. The other way round, a tick could look before the cut is in,
// find nothing to do and let the timer sleep again.
void DravoProcessor::cutSliceAt (double x)                             { sliceEdits.cutSliceAt (x, makeSliceContext()); wakeTimer(); }
void DravoProcessor::joinSliceWithPrevious (int slice)                 { sliceEdits.joinSliceWithPrevious (slice, makeSliceContext()); wakeTimer(); }
void DravoProcessor::moveCut (int slice, double x)                     { sliceEdits.moveCut (slice, x, makeSliceContext()); wakeTimer(); }
// The list is taken by value and moved on, so a caller that is done with its own can move it in
// without a copy. Building the context does not touch the cuts, so the order in which the two
// arguments are evaluated does not matter.
void DravoProcessor::setHandCuts (std::vector<double> cuts)            { sliceEdits.setHandCuts (std::move (cuts), makeSliceContext()); wakeTimer(); }
void DravoProcessor::restoreHandCuts (std::vector<double> cuts)        { sliceEdits.restoreHandCuts (std::move (cuts), makeSliceContext()); wakeTimer(); }
// Works on the list it is given and returns the result, so there is no edit to arrange and no
// wake.
std::vector<double> DravoProcessor::normaliseCuts (std::vector<double> cuts) const { return sliceEdits.normaliseCuts (std::move (cuts), makeSliceContext()); }
// Asks for the hand cuts alone, without a context; getSliceStarts is the call that takes the loop
// and the slicing choice into account.
std::vector<double> DravoProcessor::getHandCuts() const                { return sliceEdits.getHandCuts(); }

//==============================================================================
void DravoProcessor::parseSliceStutter (const juce::String& text)      { sliceEdits.parseSliceStutter (text); wakeTimer(); }
juce::String DravoProcessor::formatSliceStutter() const                { return sliceEdits.formatSliceStutter(); }
void DravoProcessor::setSliceStutterText (const juce::String& text)    { sliceEdits.setSliceStutterText (text); wakeTimer(); }

//==============================================================================
void DravoProcessor::setSliceMark (int slice, juce::juce_wchar mark)   { sliceEdits.setSliceMark (slice, mark); wakeTimer(); }
juce::String DravoProcessor::getSliceMarksText() const                 { return sliceEdits.getSliceMarksText(); }
void DravoProcessor::setSliceMarksText (const juce::String& text)      { sliceEdits.setSliceMarksText (text); wakeTimer(); }
// Slice index and value are passed on as given, here and in the other setters for single slices;
// no limits are applied at this level.
void DravoProcessor::setSlicePitch (int slice, int semitones)          { sliceEdits.setSlicePitch (slice, semitones); wakeTimer(); }
int DravoProcessor::getSlicePitch (int slice) const                    { return sliceEdits.getSlicePitch (slice); }
juce::String DravoProcessor::getSlicePitchText() const                 { return sliceEdits.getSlicePitchText(); }
void DravoProcessor::setSlicePitchText (const juce::String& text)      { sliceEdits.setSlicePitchText (text); wakeTimer(); }
void DravoProcessor::setSliceLevel (int slice, float decibels)         { sliceEdits.setSliceLevel (slice, decibels); wakeTimer(); }
float DravoProcessor::getSliceLevel (int slice) const                  { return sliceEdits.getSliceLevel (slice); }
juce::String DravoProcessor::getSliceLevelText() const                 { return sliceEdits.getSliceLevelText(); }
void DravoProcessor::setSliceLevelText (const juce::String& text)      { sliceEdits.setSliceLevelText (text); wakeTimer(); }

// One entry point for several per-slice lists: the list argument picks which, and the value
// travels as a double whatever the list.
void DravoProcessor::setSliceListValue (dravo::SliceList list, int slice, double value) { sliceEdits.setSliceListValue (list, slice, value); wakeTimer(); }
double DravoProcessor::getSliceListValue (dravo::SliceList list, int slice) const       { return sliceEdits.getSliceListValue (list, slice); }

void DravoProcessor::setSliceLoop (int slice, float value)             { sliceEdits.setSliceLoop (slice, value); wakeTimer(); }
float DravoProcessor::getSliceLoop (int slice) const                   { return sliceEdits.getSliceLoop (slice); }
void DravoProcessor::setSlicePos (int slice, float value)              { sliceEdits.setSlicePos (slice, value); wakeTimer(); }
float DravoProcessor::getSlicePos (int slice) const                    { return sliceEdits.getSlicePos (slice); }
void DravoProcessor::setSliceRamp (int slice, float value)             { sliceEdits.setSliceRamp (slice, value); wakeTimer(); }
float DravoProcessor::getSliceRamp (int slice) const                   { return sliceEdits.getSliceRamp (slice); }
void DravoProcessor::setSliceStutters (int slice, bool on)             { sliceEdits.setSliceStutters (slice, on); wakeTimer(); }
bool DravoProcessor::getSliceStutters (int slice) const                { return sliceEdits.getSliceStutters (slice); }

void DravoProcessor::setSliceFieldPoint (int slice, float x, float y)  { sliceEdits.setSliceFieldPoint (slice, x, y); wakeTimer(); }
juce::Point<float> DravoProcessor::getSliceFieldPoint (int slice) const { return sliceEdits.getSliceFieldPoint (slice); }
void DravoProcessor::clearSliceFieldPoints()                           { sliceEdits.clearSliceFieldPoints(); wakeTimer(); }
// No context is passed here, so the caller has to say how many slices it wants points for.
std::vector<juce::Point<float>> DravoProcessor::getSliceFieldPoints (int count) const { return sliceEdits.getSliceFieldPoints (count); }
void DravoProcessor::spreadFieldPoints()                               { sliceEdits.spreadFieldPoints (makeSliceContext()); wakeTimer(); }
// Lets the caller supply the generator, so a seeded one can make the spread repeatable.
void DravoProcessor::spreadFieldPoints (juce::Random& random)          { sliceEdits.spreadFieldPoints (makeSliceContext(), random); wakeTimer(); }
void DravoProcessor::resetSlice (int slice)                            { sliceEdits.resetSlice (slice); wakeTimer(); }

// The knob values are read at each call and handed in beside the index, so the answer follows the
// knobs and no copy of them has to be kept up to date.
dravo::StutterSettings DravoProcessor::getSliceStutter (int slice) const
{
    return sliceEdits.getSliceStutter (slice, getStutterKnobs());
}

dravo::StutterSettings DravoProcessor::getStutterKnobs() const
{
    using dravo::ParamId;
    // Filled by position as loop, position, ramp. All three come from the same kind of call, so a
    // swapped pair would still compile and quietly exchange two settings.
    return { params.value (ParamId::stutterLoop), params.value (ParamId::stutterPos), params.value (ParamId::stutterRamp) };
}

//==============================================================================
void DravoProcessor::setSliceOrder (const juce::String& text)          { sliceEdits.setSliceOrder (text); wakeTimer(); }
juce::String DravoProcessor::getSliceOrderText() const                 { return sliceEdits.getSliceOrderText(); }
void DravoProcessor::setScramble (float amount)                        { sliceEdits.setScramble (amount, makeSliceContext()); wakeTimer(); }
float DravoProcessor::getScramble() const noexcept                     { return sliceEdits.getScramble(); }
DravoProcessor::SliceState DravoProcessor::getSliceState() const       { return sliceEdits.getSliceState(); }
// Puts a whole state in with one call and one wake, where the single setters would wake the timer
// once for each value.
void DravoProcessor::applySliceState (const SliceState& state)         { sliceEdits.applySliceState (state, makeSliceContext()); wakeTimer(); }

// Lets a caller hold the lock over several steps, such as testing the crop and then changing it;
// the lock is re-entrant, so sliceEdits can take it again inside. While holding it, call
// sliceEdits with a context made beforehand, because the wrappers here that build their own would
// read the loops under this lock.
juce::CriticalSection& DravoProcessor::getSettingsLock() const noexcept { return sliceEdits.getLock(); }
