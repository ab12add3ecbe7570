#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace dravo::test
{
/** The first direct child of a component that is a Child, or nullptr: how a test finds a
    panel the editor holds privately. Message thread. */
template <typename Child>
Child* childOf (juce::Component& parent)
{
    for (auto* c : parent.getChildren())
        if (auto* child = dynamic_cast<Child*> (c))
            return child;

    return nullptr;
}
} // namespace dravo::test
