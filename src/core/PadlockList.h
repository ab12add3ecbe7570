#pragma once

#include <juce_core/juce_core.h>

namespace dravo
{
/** The parameters the user has padlocked: random variation (REFRACT) leaves them alone. An
    ordered list of parameter ids, each at most once; an id is locked while it is in the list,
    compared exactly (case matters). The editor's padlocks add and remove ids; the saved state
    keeps the list.

    Changed on the message thread; read there and by whoever saves the state or copies the
    settings for an export, so every call takes the list's own lock (held for the call only,
    nothing else taken under it). Never on the audio thread. Changes and getIds allocate.
*/
class PadlockList
{
public:
    bool isLocked (const juce::String& id) const;

    /** On adds the id unless an equal one is there already; off removes every equal id. */
    void setLocked (const juce::String& id, bool on);

    /** Replaces the whole list (a restored state): the ids in their order, each kept once. */
    void setIds (const juce::StringArray& newIds);

    /** The ids in the order they were locked. */
    juce::StringArray getIds() const;

private:
    juce::CriticalSection lock;
    juce::StringArray ids;
};
} // namespace dravo
