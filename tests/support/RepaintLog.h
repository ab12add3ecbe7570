#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

namespace dravo::test
{
/** Records the areas a component asks to repaint, without a window: installed as the
    component's cached image (which the component owns), it sees every repaint of the
    component while it is visible and lets none through. While it is installed the component
    paints nothing; detach() before painting it. Message thread. */
class RepaintLog : public juce::CachedComponentImage
{
public:
    /** Installs a log on the component and returns it; the component owns it. */
    static RepaintLog& attachTo (juce::Component& component)
    {
        auto* log = new RepaintLog (component);
        component.setCachedComponentImage (log);
        log->clear();   // installing it repaints
        return *log;
    }

    /** Removes (and deletes) the log. */
    void detach() { owner.setCachedComponentImage (nullptr); }

    void clear() { areas.clear(); }

    std::vector<juce::Rectangle<int>> areas;

    void paint (juce::Graphics&) override {}
    bool invalidateAll() override
    {
        areas.push_back (owner.getLocalBounds());
        return false;
    }
    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.push_back (area);
        return false;
    }
    void releaseResources() override {}

private:
    explicit RepaintLog (juce::Component& c) : owner (c) {}

    juce::Component& owner;
};
} // namespace dravo::test
