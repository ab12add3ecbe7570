#include "core/PadlockList.h"

namespace dravo
{
bool PadlockList::isLocked (const juce::String& id) const
{
    return ids.contains (id, false);
}

void PadlockList::setLocked (const juce::String& id, bool on)
{
    if (! on)
        ids.removeString (id, false);
    else if (! isLocked (id))
        ids.add (id);
}
} // namespace dravo
