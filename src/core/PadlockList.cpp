#include "core/PadlockList.h"

#include <set>

namespace dravo
{
bool PadlockList::isLocked (const juce::String& id) const
{
    const juce::ScopedLock sl (lock);
    return ids.contains (id, false);
}

void PadlockList::setLocked (const juce::String& id, bool on)
{
    const juce::ScopedLock sl (lock);

    if (! on)
        ids.removeString (id, false);
    else if (! ids.contains (id, false))
        ids.add (id);
}

void PadlockList::setIds (const juce::StringArray& newIds)
{
    // A set finds repeats, so a long list from outside costs n log n, not n squared.
    juce::StringArray unique;
    std::set<juce::String> seen;

    for (const auto& id : newIds)
        if (seen.insert (id).second)
            unique.add (id);

    const juce::ScopedLock sl (lock);
    ids = std::move (unique);
}

juce::StringArray PadlockList::getIds() const
{
    const juce::ScopedLock sl (lock);
    return ids;
}
} // namespace dravo
