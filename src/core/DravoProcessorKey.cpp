#include "core/DravoProcessor.h"

namespace
{
using dravo::ParamId;
} // namespace

bool DravoProcessor::isKeyFromMidi() const
{
    return params.choice<dravo::MidiMode> (ParamId::midiMode) == dravo::MidiMode::chord
           && (midiKeyMask.load (std::memory_order_relaxed) & 0xfff) != 0;
}
