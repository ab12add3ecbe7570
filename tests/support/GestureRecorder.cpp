/*
 * Listens to each parameter of a processor and turns its callbacks into tallies per id and a list
 * of protocol faults. A value change is sorted by whether a gesture is open at that moment, and an
 * end closes what its begin opened. Callbacks, getters and reset share one lock.
 */
#include "support/GestureRecorder.h"

namespace dravo::test
{
GestureRecorder::GestureRecorder (juce::AudioProcessor& p) : processor (p)
{
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);
}

GestureRecorder::~GestureRecorder()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
}

juce::String GestureRecorder::idOf (int index) const
{
    if (auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (processor.getParameters()[index]))
        return withId->paramID;

    // Parameters without an ID are keyed by index, so index 3 becomes "#3".
    return "#" + juce::String (index);
}

void GestureRecorder::parameterValueChanged (int index, float)
{
    const juce::ScopedLock sl (lock);
    auto& c = counts[idOf (index)];
    ++c.changes;
    c.outside += c.open ? 0 : 1;
    c.changedInOpen = c.changedInOpen || c.open;
}

void GestureRecorder::parameterGestureChanged (int index, bool starting)
{
    const juce::ScopedLock sl (lock);
    const auto id = idOf (index);
    auto& c = counts[id];

    if (starting)
    {
        if (c.open)
            faults.add (id + ": a gesture began inside another");

        // A nested begin still lands here and clears changedInOpen. Begin, begin, end, end
        // therefore gives one completed gesture and two faults: the inner begin and the second
        // end.
        ++c.begun;
        c.open = true;
        c.changedInOpen = false;
        return;
    }

    if (! c.open)
    {
        faults.add (id + ": a gesture ended that had not begun");
        return;
    }

    ++c.completed;
    c.completedWithChanges += c.changedInOpen ? 1 : 0;
    c.open = false;
}

template <typename Field>
int GestureRecorder::read (const juce::String& id, Field field) const
{
    const juce::ScopedLock sl (lock);
    const auto found = counts.find (id);
    return found == counts.end() ? 0 : found->second.*field;
}

int GestureRecorder::gestures (const juce::String& id) const              { return read (id, &Counts::completed); }
int GestureRecorder::gesturesWithChanges (const juce::String& id) const   { return read (id, &Counts::completedWithChanges); }
int GestureRecorder::valueChanges (const juce::String& id) const          { return read (id, &Counts::changes); }
int GestureRecorder::changesOutsideGestures (const juce::String& id) const { return read (id, &Counts::outside); }

juce::String GestureRecorder::problems() const
{
    const juce::ScopedLock sl (lock);
    // Works on a copy, so a gesture still open is listed now but not stored as a fault once it
    // ends.
    auto all = faults;

    for (const auto& [id, c] : counts)
        if (c.open)
            all.add (id + ": a gesture is still open");

    return all.joinIntoString ("\n");
}

void GestureRecorder::reset()
{
    const juce::ScopedLock sl (lock);
    // The open flags go too: a gesture begun before the reset and ended after it is reported as
    // not begun.
    counts.clear();
    faults.clear();
}
} // namespace dravo::test
