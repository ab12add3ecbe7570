#pragma once

#include <juce_core/juce_core.h>

namespace dravo
{
/** The parameters the user has padlocked: random variation (REFRACT) leaves them alone. An
    ordered list of parameter ids; an id is locked while it is in the list, compared exactly
    (case matters). The editor's padlocks add and remove ids; the saved state keeps the list.

    Message thread (state saving and restoring read and replace it there too). Changes
    allocate; lookups do not.
*/
class PadlockList
{
public:
    bool isLocked (const juce::String& id) const;

    /** On adds the id unless an equal one is there already; off removes every equal id. */
    void setLocked (const juce::String& id, bool on);

    /** The ids in the order they were locked. */
    const juce::StringArray& getIds() const noexcept { return ids; }

private:
    juce::StringArray ids;
};
} // namespace dravo
