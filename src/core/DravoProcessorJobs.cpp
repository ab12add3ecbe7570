#include "core/DravoProcessor.h"
#include "core/StoredLoopGain.h"

#include "core/Platform.h"
#include "loop/LoopLoader.h"

namespace
{
constexpr double fallbackRate = 48000.0;
} // namespace

//==============================================================================
void DravoProcessor::installLoop (dravo::Loop::Ptr loop, bool resetSlices)
{
    if (loop != nullptr && loop->storedCopy == nullptr)
        loop->makeStoredCopy();

    if (resetSlices)
        sliceEdits.resetForNewLoop (loop != nullptr ? juce::jlimit (0.01, 1.0, loop->analysis.wholeBarsEnd) : 1.0);

    loops.publishSource (loop, dravo::Platform::getMillisecondCounter());

    const auto settings = gatherArrangeSettings();
    installArrangement (buildArrangement (loop, settings), settings, loop);

    {
        const juce::ScopedLock sl (statusLock);
        statusText.clear();
    }

    if (resetSlices)
        scanPosition = 0.0;
}

void DravoProcessor::loadLoopFile (const juce::File& file, bool keepSlices, dravo::TempoHint hint)
{
    const auto rate = hostSampleRate.load() > 0.0 ? hostSampleRate.load() : fallbackRate;
    const auto path = file.getFullPathName();
    {
        const juce::ScopedLock sl (statusLock);
        loadingPath = path;
    }

    ++pendingLoads;
    ++loopGeneration;

    const auto bpm = songBpm.load();
    postJob ([this, path, rate, bpm, keepSlices, hint] { runLoadJob (path, rate, bpm, keepSlices, hint); });
}

void DravoProcessor::restoreLoop (std::shared_ptr<const juce::MemoryBlock> storedCopy, const juce::String& name,
                                  float loopGain, const juce::String& path, dravo::TempoHint hint)
{
    const auto rate = hostSampleRate.load() > 0.0 ? hostSampleRate.load() : fallbackRate;
    {
        const juce::ScopedLock sl (statusLock);
        loadingPath = path;
    }

    ++pendingLoads;
    ++loopGeneration;

    const auto bpm = songBpm.load();
    postJob ([this, storedCopy = std::move (storedCopy), name, loopGain, rate, path, bpm, hint]
             { runRestoreJob (storedCopy, name, loopGain, rate, path, bpm, hint); });
}

void DravoProcessor::postJob (std::function<void()> job)
{
    jobPool.addJob (std::move (job));
}

bool DravoProcessor::waitForJobs (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (jobPool.getNumJobs() > 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

//==============================================================================
void DravoProcessor::runLoadJob (const juce::String& path, double rate, double bpm, bool keepSlices, dravo::TempoHint hint)
{
    auto result = dravo::loadLoopFile (path, rate, bpm, hint);

    if (result.loop != nullptr)
        installLoop (result.loop, ! keepSlices);
    else
        loadFailed (result.error);

    --pendingLoads;
}

void DravoProcessor::runResampleJob (dravo::Loop::Ptr loop, double rate)
{
    if (auto resampled = loop->resampledTo (rate))
        installLoop (resampled, false);

    --pendingLoads;
}

void DravoProcessor::runRestoreJob (std::shared_ptr<const juce::MemoryBlock> storedCopy, const juce::String& name,
                                    float loopGain, double rate, const juce::String& path, double bpm, dravo::TempoHint hint)
{
    juce::AudioBuffer<float> samples;
    double fileRate = 0.0;

    if (storedCopy != nullptr && dravo::readStoredCopy (*storedCopy, samples, fileRate))
    {
        // The copy was written scaled down by the loop's gain; a gain that cannot be right
        // is not undone.
        const auto gain = dravo::trustedLoopGain (loopGain);
        if (gain < 1.0f)
            samples.applyGain (1.0f / gain);

        if (auto loop = dravo::buildLoop (samples, fileRate, rate, bpm, name, hint, false))
        {
            loop->path = path;
            loop->storedCopy = storedCopy;
            loop->loopGain = gain;
            installLoop (loop, false);
            --pendingLoads;
            return;
        }
    }

    if (path.isNotEmpty())
    {
        auto result = dravo::loadLoopFile (path, rate, bpm, hint);

        if (result.loop != nullptr)
            installLoop (result.loop, false);
        else
            loadFailed (result.error);
    }

    --pendingLoads;
}

void DravoProcessor::loadFailed (const juce::String& error)
{
    {
        const juce::ScopedLock sl (statusLock);
        statusText = error;
    }
    ++loopGeneration;
}

juce::String DravoProcessor::getStatusText() const
{
    const juce::ScopedLock sl (statusLock);
    return statusText;
}

juce::String DravoProcessor::getLoadingPath() const
{
    const juce::ScopedLock sl (statusLock);
    return loadingPath;
}

//==============================================================================
void DravoProcessor::timerCallback()
{
    requestKeysRender();

    loops.releaseRetired (dravo::Platform::getMillisecondCounter());

    const auto source = loops.getSource();
    const auto rate = hostSampleRate.load();

    if (source != nullptr && rate > 0.0 && std::abs (source->rate - rate) > 0.5 && pendingLoads.load() == 0)
    {
        ++pendingLoads;
        postJob ([this, source, rate] { runResampleJob (source, rate); });
    }

    // "By hand" falls back to "8" after a new loop, the slice choice is reconciled and an
    // arrangement is asked for.
    sliceEdits.timerStep (makeSliceContext());

    const bool autoShiftOn = params.autoShift->load() > 0.5f;
    const auto keyChanges = keyChangeCounter.load();
    const auto generation = loopGeneration.load();

    if (autoShiftOn && (! lastAutoShiftOn || keyChanges != lastKeyChangeCounter || generation != lastAutoShiftGeneration))
        applyAutoShift();

    lastAutoShiftOn = autoShiftOn;
    lastKeyChangeCounter = keyChanges;
    lastAutoShiftGeneration = generation;
}

void DravoProcessor::setBypassCompare (bool on)
{
    bypassCompare.store (on);
    requestKeysRender();
}

void DravoProcessor::requestKeysRender()
{
    // The BYPASS compare's raw slices come with the keys renderer; nothing to render before it.
}

void DravoProcessor::applyAutoShift()
{
    // The key logic that picks the shift is not built yet: "shift" stays as the user set it.
}
