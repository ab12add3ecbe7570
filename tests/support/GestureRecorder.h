#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace dravo::test
{
/** Listens to every parameter of a processor and checks the host-gesture protocol: each
    change gesture begins once and ends once, never nested, and counts gestures and value
    changes per parameter id. Changes made outside a gesture are counted too (the editor
    should make none). Any thread; attach and detach on the message thread. */
class GestureRecorder : private juce::AudioProcessorParameter::Listener
{
public:
    explicit GestureRecorder (juce::AudioProcessor& processor);
    ~GestureRecorder() override;

    /** Completed begin/end pairs of one parameter. */
    int gestures (const juce::String& id) const;
    /** Completed gestures inside which the value changed at least once. */
    int gesturesWithChanges (const juce::String& id) const;
    int valueChanges (const juce::String& id) const;
    int changesOutsideGestures (const juce::String& id) const;

    /** Empty when every gesture begun has ended and none began twice or ended unbegun;
        else what went wrong, one line per fault. */
    juce::String problems() const;

    void reset();

private:
    struct Counts
    {
        int begun = 0, completed = 0, completedWithChanges = 0, changes = 0, outside = 0;
        bool open = false, changedInOpen = false;
    };

    void parameterValueChanged (int index, float newValue) override;
    void parameterGestureChanged (int index, bool starting) override;
    juce::String idOf (int index) const;
    template <typename Field>
    int read (const juce::String& id, Field field) const;

    juce::AudioProcessor& processor;
    juce::CriticalSection lock;
    std::map<juce::String, Counts> counts;
    juce::StringArray faults;
};
} // namespace dravo::test
