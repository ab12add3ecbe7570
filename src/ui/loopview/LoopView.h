#pragma once

#include "core/DravoProcessor.h"

#include <set>

namespace dravo
{
/** The large panel that shows the loop and edits it. So far it holds its place in the window,
    the slice selection and the file drop (the editor forwards drops anywhere on the window
    here). Message thread only. */
class LoopView : public juce::Component,
                 public juce::FileDragAndDropTarget
{
public:
    explicit LoopView (DravoProcessor& processor);

    /** Selected slices, in ascending order. */
    using SelectionSet = std::set<int>;
    const SelectionSet& getSelection() const noexcept { return selection; }
    void setSelection (SelectionSet slices);

    /** The hint key of the zone under the mouse; none until the zones exist. */
    juce::String hoverHintKey() const { return {}; }

    /** The editor's tick: catches up with the processor. */
    void refreshFromProcessor();

    /** Any file with a loop's extension (wav, aif, aiff, flac, mp3, ogg; any case). */
    bool isInterestedInFileDrag (const juce::StringArray& files) override;

    /** Loads the first file with a loop's extension, as a new loop; the position is ignored. */
    void filesDropped (const juce::StringArray& files, int x, int y) override;

private:
    DravoProcessor& processor;
    SelectionSet selection;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoopView)
};
} // namespace dravo
