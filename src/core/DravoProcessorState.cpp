#include "core/DravoProcessor.h"

#include "core/ParameterLayout.h"
#include "core/SavedState.h"

namespace
{
/** Applies a state's parameter entries through the plug-in's own parameters, so nothing
    the plug-in does not know reaches its tree or a later save: values are limited to their
    parameter's range and snapped to its steps; parameters without an entry keep theirs.

    A parameter is set whenever its value as the host sees it differs from the restored one:
    the tree would skip a choice whose step did not change, keeping an in-between value a host
    had set there, and the host would then read that instead of what the state holds. */
void applyParameterEntries (const DravoProcessor& processor,
                            const std::vector<std::pair<dravo::ParamId, double>>& entries)
{
    for (const auto& [id, value] : entries)
    {
        auto& parameter = dravo::parameterOf (processor, id);
        const auto& range = parameter.getNormalisableRange();
        const auto plain = (float) juce::jlimit ((double) range.start, (double) range.end, value);
        const auto normalised = parameter.convertTo0to1 (plain);

        if (parameter.getValue() != normalised)
            parameter.setValueNotifyingHost (normalised);
    }
}
} // namespace

void DravoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // One whole state, never half of a program or a restore another thread is making: a
    // program still waiting is the last one chosen, so it is applied first. The settings are
    // read under the preset lock, the settings lock and the loop lock one after another; the
    // loop's stored copy is shared, not encoded again.
    const juce::ScopedLock sl (stateChangeLock);
    applyPendingProgram();

    if (auto tree = parameters.copyState().createXml())
        dravo::SavedState::write (std::move (*tree), captureSettings(), hostTempoKnown.load(), destData);
}

void DravoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything that is not our own state, or that the guarded reader refuses, is ignored as a
    // whole: the plug-in keeps what it had.
    if (sizeInBytes <= 0)
        return;

    auto contents = dravo::SavedState::read (data, (size_t) sizeInBytes, songBpm.load());

    if (! contents.has_value())
        return;

    // The restored state replaces a program still waiting, and nothing interleaves with it.
    const juce::ScopedLock sl (stateChangeLock);
    pendingProgram.store (-1);

    applyParameterEntries (*this, contents->parameters);

    // A state from before the direction parameter kept the direction as a play order, for the
    // slicing just restored.
    auto& settings = contents->settings;

    if (const auto code = contents->legacyOrderCode)
        settings.slices.order = dravo::SavedState::legacyPlayOrder (*code, dravo::sliceCountFor (params.choice<dravo::Slices> (dravo::ParamId::slices)),
                                                                     (int) settings.slices.handCuts.size(), settings.slices.order);

    // The loop arrives through the restore or load job; nothing is decoded here.
    applySettings (settings);
    wakeTimer();
}
