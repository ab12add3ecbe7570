#include "core/DravoProcessor.h"

#include "core/FactoryPreset.h"
#include "core/ParameterLayout.h"

namespace
{
const dravo::FactoryPreset* factoryPreset (int index)
{
    const auto& table = dravo::getFactoryPresets();
    return (unsigned int) index < (unsigned int) table.size() ? &table[(size_t) index] : nullptr;
}
} // namespace

int DravoProcessor::getNumPrograms() { return (int) dravo::getFactoryPresets().size(); }
int DravoProcessor::getCurrentProgram() { return currentProgram; }
void DravoProcessor::changeProgramName (int, const juce::String&) {}

const juce::String DravoProcessor::getProgramName (int index)
{
    const auto* preset = factoryPreset (index);
    return preset != nullptr ? juce::String (preset->name) : juce::String();
}

void DravoProcessor::setCurrentProgram (int index)
{
    if (factoryPreset (index) == nullptr)
        return;

    // Inside processBlock the choice only waits in its slot, without a lock or an allocation,
    // for the next timer tick.
    if (isProcessingThread())
    {
        currentProgram = index;
        pendingProgram.store (index);
        wakeTimer();
        return;
    }

    // Anywhere else it is applied before this returns, on the calling thread: a host calls from
    // a thread of its own while the plug-in runs its messages on another, and goes on with a
    // restore or parameter changes at once.
    const juce::ScopedLock sl (stateChangeLock);
    pendingProgram.store (-1);   // a later choice replaces one still waiting
    currentProgram = index;
    applyProgram (index);
}

// The caller holds stateChangeLock.
void DravoProcessor::applyPendingProgram()
{
    const auto index = pendingProgram.exchange (-1);

    if (factoryPreset (index) != nullptr)
        applyProgram (index);
}

void DravoProcessor::applyProgram (int index)
{
    const auto& preset = *factoryPreset (index);

    // The parameters first, so that the slice state records the program's slicing and
    // direction and the next slices-choice check keeps its edits and seed.
    applyPresetParameters (preset.parameterValues(), true);
    applySliceState (preset.slices);
    lensOrder.store (dravo::defaultPackedLensOrder);
    setPresetFile (preset.name, {});
}

void DravoProcessor::applyProgramFromEditor (int index)
{
    if (factoryPreset (index) == nullptr)
        return;

    setCurrentProgram (index);
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void DravoProcessor::resetToInit()
{
    jassert (juce::MessageManager::existsAndIsLockedByCurrentThread());

    {
        const juce::ScopedLock sl (stateChangeLock);
        setCurrentProgram (0);

        locks.setIds ({});

        // No crop, open flags, no per-slice edits, cuts or scramble; the seeds stay.
        const auto now = sliceEdits.getStored();
        dravo::SliceEdits::Stored cleared;
        cleared.randomSeed = now.randomSeed;
        cleared.bandsSeed = now.bandsSeed;
        sliceEdits.restoreStored (cleared);

        scanPosition.store (0.0);
        setParameterById (dravo::rowOf (dravo::ParamId::slices).id, dravo::choiceValue (dravo::Slices::eight));
        requestArrangement();
    }

    // Told once the lock is given up: the host may answer on this thread, and a host's thread
    // may be waiting for the lock.
    updateHostDisplay (ChangeDetails().withProgramChanged (true));
}

void DravoProcessor::applyPresetParameters (const dravo::PresetParameterValues& values, bool setSlicesChoice)
{
    const auto& order = dravo::presetParameters();

    for (size_t slot = 0; slot < order.size(); ++slot)
    {
        if (order[slot] == dravo::ParamId::slices && ! setSlicesChoice)
            continue;

        const auto& parameter = dravo::parameterOf (*this, order[slot]);
        setParameterById (parameter.paramID, values[slot].value_or (dravo::plainValueOf (parameter, parameter.getDefaultValue())));
    }
}

//==============================================================================
juce::String DravoProcessor::getPresetName() const
{
    const juce::ScopedLock sl (presetLock);
    return presetName;
}

juce::String DravoProcessor::getPresetFile() const
{
    const juce::ScopedLock sl (presetLock);
    return presetFile;
}

void DravoProcessor::setPresetFile (const juce::String& name, const juce::String& file)
{
    {
        const juce::ScopedLock sl (presetLock);
        presetName = name;
        presetFile = file;
    }

    takePresetSnapshot();
    ++presetChangeCounter;
}

std::vector<double> DravoProcessor::getPresetValues() const
{
    std::vector<double> values;
    values.reserve ((size_t) dravo::numPresetValues);

    for (auto p : dravo::presetParameters())
        values.push_back (dravo::parameterOf (*this, p).getValue());

    values.push_back ((double) lensOrder.load());
    values.push_back ((double) dravo::sliceTextHash (getSliceState()));
    return values;
}

void DravoProcessor::takePresetSnapshot()
{
    // Computed before the preset lock is taken: it takes the settings lock.
    auto values = getPresetValues();

    const juce::ScopedLock sl (presetLock);
    presetSnapshot = std::move (values);
}

bool DravoProcessor::isPresetModified() const
{
    const auto values = getPresetValues();

    const juce::ScopedLock sl (presetLock);
    return dravo::presetValuesDiffer (values, presetSnapshot);
}
