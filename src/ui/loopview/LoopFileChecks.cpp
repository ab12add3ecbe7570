#include "ui/loopview/LoopFileChecks.h"

namespace dravo
{
namespace
{
using Kind = Platform::PathKind;
} // namespace

void LoopFileChecks::ask (Question& question, const juce::File& file)
{
    const auto path = file.getFullPathName();

    if (path != question.path)
    {
        question.path = path;
        question.asking.reset();   // walked away from; it ends on its own
        question.answer.reset();
    }

    if (path.isEmpty() || question.asking != nullptr)
        return;

    // Counted on the path's own device: checks waiting on a silent share hold up only that share.
    const auto p = path.toStdString();
    question.busy = false;
    question.asking = std::make_unique<KindAsk> (p, [asker = askKindOf, p] { return asker ? asker (p) : Platform::kindOfPath (p); });
}

void LoopFileChecks::take (Question& question)
{
    if (question.asking == nullptr || ! question.asking->isOver())
        return;

    // Too many files not answering there: nothing learned.
    if (const auto answer = question.asking->getAnswer())
        question.answer = answer;
    else
        question.busy = true;

    question.asking.reset();
}

LoopFileChecks::Known LoopFileChecks::fileAt (const juce::File& file)
{
    take (loopFile);
    ask (loopFile, file);   // asked again, so that a file gone since shows next time
    return knownFile();
}

LoopFileChecks::Known LoopFileChecks::knownFile() const noexcept
{
    if (loopFile.path.isEmpty())
        return Known::notAFile;

    if (! loopFile.answer.has_value())
        return Known::unknown;

    return *loopFile.answer == Kind::file ? Known::file : Known::notAFile;
}

void LoopFileChecks::reveal (const juce::File& file)
{
    if (revealing != nullptr && ! revealing->isOver())
        return;

    // Only a file is shown: a folder where the loop's file was is not the loop.
    revealing = Platform::revealToUser (file, [asker = askKindOf] (const std::string& path)
    {
        const auto kind = asker ? asker (path) : Platform::kindOfPath (path);
        return kind == Kind::file ? kind : Kind::nothing;
    });
}

void LoopFileChecks::openDialogIn (const juce::File& folder, OpenDialog open)
{
    // An answer from before stands only while its question still waits; else it is asked again.
    take (startFolder);

    if (startFolder.asking == nullptr)
        startFolder.answer.reset();

    ask (startFolder, folder);
    dialog = { std::move (open), Platform::getMillisecondCounter() };
    refresh();
}

void LoopFileChecks::refresh()
{
    take (loopFile);
    take (startFolder);

    if (revealing != nullptr && revealing->isOver())
        revealing.reset();

    if (dialog.open == nullptr)
        return;

    // A folder on a disk where too many files already wait would not answer in time either.
    if (startFolder.path.isEmpty() || startFolder.answer.has_value() || startFolder.busy)
        openDialog (startFolder.answer == Kind::folder ? juce::File (startFolder.path) : juce::File());
    else if (Platform::getMillisecondCounter() - dialog.askedAt > patienceMs)
        openDialog ({});
}

void LoopFileChecks::openDialog (const juce::File& folder)
{
    // Taken out first: opening may ask for another dialog.
    const auto open = std::move (dialog.open);
    dialog = {};
    open (folder);
}
} // namespace dravo
