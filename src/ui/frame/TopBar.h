#pragma once

#include "core/DravoProcessor.h"

#include <functional>

namespace dravo
{
/** The bar along the window's top: the wordmark, the preset box, REFRACT, BYPASS, EXPORT and
    the More menu. So far it only holds its place in the window. Message thread only. */
class TopBar : public juce::Component
{
public:
    explicit TopBar (DravoProcessor& p) : processor (p) {}

    /** The hint key of the zone under the mouse; none until the zones exist. */
    juce::String hintKeyAt() const { return {}; }

    /** Called after a REFRACT, so that the editor can show the new sound's loop. */
    std::function<void()> onRefract;

private:
    [[maybe_unused]] DravoProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TopBar)
};
} // namespace dravo
