#include "ui/loopview/LoopView.h"

#include <algorithm>

namespace dravo
{
namespace
{
const char* const loopExtensions = "wav;aif;aiff;flac;mp3;ogg";

bool isLoopFile (const juce::String& path)
{
    return juce::File::createFileWithoutCheckingPath (path).hasFileExtension (loopExtensions);
}
} // namespace

LoopView::LoopView (DravoProcessor& p) : processor (p)
{
    setOpaque (false);
}

void LoopView::setSelection (SelectionSet slices)
{
    selection = std::move (slices);
    repaint();
}

void LoopView::refreshFromProcessor()
{
    keyCard.refresh();
}

void LoopView::showCardMenu (juce::Rectangle<float> anchor, std::function<void (int)> onChosen)
{
    auto* parent = getParentComponent();

    if (parent == nullptr)
        parent = this;

    cardMenu.showAt (*parent, parent->getLocalArea (this, anchor), std::move (onChosen));
}

bool LoopView::isInterestedInFileDrag (const juce::StringArray& files)
{
    return std::any_of (files.begin(), files.end(), isLoopFile);
}

void LoopView::filesDropped (const juce::StringArray& files, int, int)
{
    for (const auto& path : files)
    {
        if (isLoopFile (path))
        {
            processor.loadLoopFile (juce::File (path), false, {});
            break;
        }
    }

    repaint();
}
} // namespace dravo
