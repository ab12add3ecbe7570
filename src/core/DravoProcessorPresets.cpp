/*
 * Reads and writes user preset files, either at once or in the background. A background request
 * notes presetChangeCounter when it starts, and the timer later settles it: if the counter has
 * moved by then, another preset or state has become current and is not replaced. Loading and
 * gathering hold stateChangeLock so that each deals with one whole state. A finished load or save
 * ends in setPresetFile(), which names the current preset and raises the counter.
 */
#include "core/DravoProcessor.h"

#include "core/ParameterLayout.h"
#include "core/PresetFile.h"

juce::Array<juce::File> DravoProcessor::getUserPresetFiles() const
{
    return dravo::PresetFile::listFolder (presetsFolder);
}

bool DravoProcessor::isBaseNameBefore (const juce::File& a, const juce::File& b)
{
    return dravo::PresetFile::isBaseNameBefore (a, b);
}

bool DravoProcessor::loadPresetFile (const juce::File& file)
{
    const auto contents = dravo::PresetFile::read (file);

    // A file that cannot be read leaves the current state untouched.
    if (! contents.has_value())
        return false;

    applyPresetContents (*contents, file);
    return true;
}

void DravoProcessor::applyPresetContents (const dravo::PresetFile::Contents& contents, const juce::File& file)
{
    // The file replaces a program still waiting, and nothing interleaves with it.
    const juce::ScopedLock sl (stateChangeLock);
    pendingProgram.store (-1);

    // A parameter the file has no value for goes to its default, and the slices choice is left
    // alone when the file does not set it.
    applyPresetParameters (contents.values, contents.setsSlicesChoice);

    // After the parameters, so that the slice state records the file's slicing and direction.
    if (contents.slices.has_value())
    {
        if (contents.handCuts.has_value())
            restoreHandCuts (*contents.handCuts);

        applySliceState (*contents.slices);
    }

    lensOrder.store (dravo::packLensOrder (contents.lensOrder));
    // Comes last because it takes the snapshot that isPresetModified() compares with; taken before
    // the lens order or slices were in place, it would show a freshly loaded preset as modified.
    setPresetFile (contents.name.value_or (file.getFileNameWithoutExtension()), file.getFullPathName());
}

int DravoProcessor::requestPresetFile (const juce::File& file)
{
    const auto serial = presetReads.start (file, presetChangeCounter.load());
    // The timer has to run for the read to be settled, as that is where the arrival is collected.
    wakeTimer();
    return serial;
}

void DravoProcessor::settlePresetRead()
{
    using Outcome = dravo::PresetReads::Outcome;

    if (! presetReads.isLoading())
        return;

    // A program, another preset file or a restored state made current since: that one stands.
    if (presetChangeCounter.load() != presetReads.getChangeCountWhenAsked())
    {
        presetReads.settle (Outcome::givenUp);
        return;
    }

    if (const auto arrival = presetReads.takeArrival())
    {
        // The timer already holds stateChangeLock here and applyPresetContents() takes it again,
        // which works because a JUCE CriticalSection is re-entrant.
        if (arrival->contents.has_value())
            applyPresetContents (*arrival->contents, arrival->file);

        presetReads.settle (arrival->outcome, arrival->readError);
    }
}

void DravoProcessor::requestUserPresetFiles()
{
    userPresets.request (presetsFolder);
}

dravo::PresetFolder::Listing DravoProcessor::getKnownUserPresetFiles()
{
    return userPresets.get();
}

std::optional<dravo::PresetSaves::Request> DravoProcessor::gatherPresetSave (const juce::String& name)
{
    const auto legalName = dravo::PresetFile::legalName (name);

    // A name with nothing left after being made legal gives no request, and both ways of saving
    // then report failure.
    if (legalName.isEmpty())
        return std::nullopt;

    dravo::PresetFile::Contents contents;
    contents.name = legalName;
    dravo::PresetSaves::Request request;

    {
        // One whole state, never half of a restore or a program another thread is making.
        const juce::ScopedLock sl (stateChangeLock);
        const auto& order = dravo::presetParameters();

        for (size_t slot = 0; slot < order.size(); ++slot)
        {
            const auto& parameter = dravo::parameterOf (*this, order[slot]);
            // The file gets plain values, while the snapshot below keeps the normalised ones that
            // isPresetModified() compares.
            contents.values[slot] = dravo::plainValueOf (parameter, parameter.getValue());
        }

        contents.lensOrder = getLensOrder();
        contents.slices = getSliceState();

        // Hand cuts go into the file only while slicing is by hand; otherwise the field stays
        // empty and loading the file restores none.
        if (params.choice<dravo::Slices> (dravo::ParamId::slices) == dravo::Slices::byHand)
            contents.handCuts = getHandCuts();

        request.snapshot = getPresetValues();
    }

    // The name, path and bytes come from local copies, so the lock is not held while they are
    // made.
    request.name = legalName;
    request.file = dravo::PresetFile::fileFor (presetsFolder, legalName);
    request.bytes = dravo::PresetFile::toBytes (contents);
    return request;
}

void DravoProcessor::makeSavedPresetCurrent (const dravo::PresetSaves::Request& saved)
{
    const juce::ScopedLock sl (stateChangeLock);
    setPresetFile (saved.name, saved.file.getFullPathName());

    // The values the file holds, also when they were changed while it was being written.
    const juce::ScopedLock pl (presetLock);
    // Replaces the snapshot setPresetFile() has just taken of the present values. If a parameter
    // went from 0.2 to 0.5 during the write, the snapshot holds 0.2 and the preset shows as
    // modified.
    presetSnapshot = saved.snapshot;
}

bool DravoProcessor::savePresetFile (const juce::String& name)
{
    const auto request = gatherPresetSave (name);

    if (! request.has_value())
        return false;

    // Nothing becomes current and the list stays as it was unless the write succeeded.
    if (! dravo::PresetFile::write (request->bytes, request->file))
        return false;

    makeSavedPresetCurrent (*request);
    userPresets.add (request->file);
    return true;
}

int DravoProcessor::requestPresetSave (const juce::String& name)
{
    // One background save at a time: a second request is turned down with 0, as is a name that
    // cannot be used.
    if (presetSaves.isSaving())
        return 0;

    // The state is gathered here, on the calling thread, so later edits do not reach the file.
    auto request = gatherPresetSave (name);

    if (! request.has_value())
        return 0;

    const auto serial = presetSaves.start (std::move (*request), presetChangeCounter.load());
    wakeTimer();
    return serial;
}

void DravoProcessor::settlePresetSave()
{
    using Outcome = dravo::PresetSaves::Outcome;

    if (const auto landing = presetSaves.takeLanding())
    {
        if (landing->outcome == Outcome::saved)
        {
            // Something made current while the file was on its way stands; the file is there all the same.
            if (presetChangeCounter.load() == landing->changeCountWhenAsked)
                makeSavedPresetCurrent (landing->request);

            // Added straight away so that the list shows the file before the folder listing
            // requested next has come in.
            userPresets.add (landing->request.file);
            userPresets.request (presetsFolder);
        }

        // Reached for a failed save too, so that the request is closed whatever its outcome.
        presetSaves.settle (landing->outcome);
    }
}
