/*
 * Keeps the key, held as twelve on/off note parameters, and the shift that moves a loop into it. A
 * key edit raises keyChangeCounter, which the timer compares to decide whether applyAutoShift()
 * has to run again.
 */
#include "core/DravoProcessor.h"

#include "loop/NoteSlices.h"

#include <cmath>

namespace
{
using dravo::ParamId;
} // namespace

bool DravoProcessor::isKeyFromMidi() const
{
    // Only the low twelve bits, one for each pitch class, count as a played chord.
    return params.choice<dravo::MidiMode> (ParamId::midiMode) == dravo::MidiMode::chord
           && (midiKeyMask.load (std::memory_order_relaxed) & 0xfff) != 0;
}

void DravoProcessor::setKeyMask (std::uint16_t mask)
{
    for (int pitchClass = 0; pitchClass < 12; ++pitchClass)
    {
        const auto& row = dravo::rowOf (dravo::noteParam (pitchClass));
        // Bit n belongs to pitch class n: a mask of 0x91 has bits 0, 4 and 7 set, so those three
        // notes go to 1 and the other nine to 0.
        const auto target = (mask & (1u << pitchClass)) != 0 ? 1.0f : 0.0f;

        // Only the notes that change are set, so the host records no empty gestures.
        if (auto* parameter = parameters.getParameter (row.id))
            if (std::abs (parameter->getValue() - target) > 0.5f)
                setParameterById (row.id, target);
    }

    // Counted even when no note changed, so setting the same key again also brings back the
    // automatic shift if that is on.
    ++keyChangeCounter;
}

dravo::KeyDescription DravoProcessor::currentScaleName() const
{
    return dravo::describeKey (getNoteParameterMask(), keyRoot.load(), keyScale.load());
}

int DravoProcessor::shiftForKey (const dravo::LoopAnalysis& loopKey, std::uint16_t mask, int preferredRoot)
{
    return dravo::shiftForKey (loopKey.keyRoot, loopKey.minor, mask, preferredRoot);
}

void DravoProcessor::applyAutoShift()
{
    if (! params.isOn (ParamId::autoShift))
        return;

    // The target is always the note parameters, never a chord played in Chord mode.
    const auto loop = getArrangedLoop();
    // A negative root means the analysis has no key to shift from, so the present shift stays.
    if (loop == nullptr || loop->analysis.keyRoot < 0)
        return;

    const auto shift = shiftForKey (loop->analysis, getNoteParameterMask(), keyRoot.load());

    // A shift already in place is not set again, which spares the host an empty gesture.
    if (std::abs (params.value (ParamId::shift) - (float) shift) > 0.01f)
        setParameterById (dravo::rowOf (ParamId::shift).id, (float) shift);
}

void DravoProcessor::setAutoShift (bool on)
{
    setParameterById (dravo::rowOf (ParamId::autoShift).id, on ? 1.0f : 0.0f);

    // Applied at once instead of at the next tick; when the tick then sees the switch turned on,
    // it finds the shift already in place.
    if (on)
        applyAutoShift();
}

int DravoProcessor::noteToSlice (const dravo::Loop* arrangedLoop, int note)
{
    return arrangedLoop != nullptr ? dravo::noteToSlice (*arrangedLoop, note) : -1;
}
