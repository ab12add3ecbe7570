#include "core/DravoProcessor.h"

#include "core/Platform.h"
#include "loop/Arranger.h"
#include "loop/SliceTexts.h"

#include <cmath>

//==============================================================================
void DravoProcessor::requestArrangement()
{
    const auto source = loops.getSource();

    // A queued load builds in its own install; a running job is asked again by the next tick.
    if (source == nullptr || pendingLoads.load() > 0 || arrangementJobs.load() > 0)
        return;

    const auto settings = gatherArrangeSettings();
    {
        const juce::ScopedLock sl (getSettingsLock());
        if (source->getSerial() == installedSourceSerial && settings == installedSettings)
            return;
    }

    ++arrangementJobs;
    postJob ([this] { runArrangementJob(); });
}

void DravoProcessor::runArrangementJob()
{
    // The generation is read before the source is taken: a loop installed after this point
    // always makes the result be dropped.
    const auto generation = loopGeneration.load();
    const auto source = loops.getSource();
    const auto settings = gatherArrangeSettings();

    if (onArrangementJobGathered)
        onArrangementJobGathered();

    bool changed = false;
    if (source != nullptr)
    {
        const juce::ScopedLock sl (getSettingsLock());
        changed = ! (source->getSerial() == installedSourceSerial && settings == installedSettings);
    }

    if (changed)
    {
        auto arranged = buildArrangement (source, settings);

        // Checked and installed in one step, so an install from another thread cannot slip in between.
        const juce::ScopedLock sl (arrangementInstallLock);
        if (loopGeneration.load() == generation)
            installArrangement (std::move (arranged), settings, source);
    }

    --arrangementJobs;
}

void DravoProcessor::arrangeNow()
{
    while (arrangementJobs.load() > 0)
        juce::Thread::sleep (1);

    applySlicesChoice();
    const auto source = loops.getSource();
    const auto settings = gatherArrangeSettings();
    installArrangement (buildArrangement (source, settings), settings, source);
}

DravoProcessor::ArrangeSettings DravoProcessor::gatherArrangeSettings() const
{
    ArrangeSettings s;
    s.sliceCode = dravo::sliceCountForChoice (juce::roundToInt (getParameterValue ("slices")));
    s.direction = juce::roundToInt (getParameterValue ("direction"));
    s.seed = s.direction == 3 ? sliceEdits.getRandomSeed() : 0;
    s.stutterLoop = getParameterValue ("stutterLoop");
    s.stutterPos = getParameterValue ("stutterPos");
    s.stutterRamp = getParameterValue ("stutterRamp");
    s.stutterPost = getParameterValue ("stutterPost") > 0.5f ? 1 : 0;

    // Bands parameters count only while bands are on, so moving them while off rebuilds nothing.
    if (getParameterValue ("bandsOn") > 0.5f)
    {
        s.bandsMode = juce::roundToInt (getParameterValue ("bandsMode"));
        s.bandCount = 4 + 2 * juce::jlimit (0, 2, juce::roundToInt (getParameterValue ("bandsCount")));
        s.bandsSeed = s.bandsMode == 1 ? sliceEdits.getBandsSeed() : 0;

        for (int i = 0; i < ArrangeSettings::maxBands; ++i)
        {
            const auto prefix = "band" + juce::String (i + 1);
            s.bandLevels[(size_t) i] = getParameterValue (prefix + "Level");
            const auto shift = (double) getParameterValue (prefix + "Shift");
            s.bandShifts[(size_t) i] = std::isfinite (shift) ? (std::int32_t) std::nearbyint (juce::jlimit (-1.0e6, 1.0e6, shift)) : 0;
        }
    }

    // One take of the slice edits under the settings lock.
    const auto stored = sliceEdits.getStored();
    s.marks = stored.marks;
    s.order = stored.order;
    s.pitch = stored.pitch;
    s.level = stored.level;
    s.lists = stored.lists;
    s.cropStart = stored.cropStart;
    s.cropEnd = stored.cropEnd;
    s.flagStart = stored.flagStart;
    s.flagEnd = stored.flagEnd;

    if (s.sliceCode == -2)
        s.handCuts = stored.handCuts;

    return s;
}

dravo::Loop::Ptr DravoProcessor::buildArrangement (dravo::Loop::Ptr source, const ArrangeSettings& settings)
{
    ++arrangementBuilds;
    dravo::Arranger arranger ([this] (const dravo::Loop& s, dravo::Loop::Ptr cropped, const ArrangeSettings& a)
                              { return applyBands (s, std::move (cropped), a); });
    return arranger.build (std::move (source), settings);
}

dravo::Loop::Ptr DravoProcessor::applyBands (const dravo::Loop& source, dravo::Loop::Ptr cropped, const ArrangeSettings& s)
{
    auto split = bandsSplitSnapshot();

    if (split == nullptr || ! split->matches (source.getSerial(), s))
    {
        auto fresh = std::make_shared<BandsSplit>();
        fresh->sourceSerial = source.getSerial();
        fresh->cropStart = s.cropStart;
        fresh->cropEnd = s.cropEnd;
        fresh->mode = s.bandsMode;
        fresh->bandCount = s.bandCount;
        fresh->seed = s.bandsSeed;
        // The layers themselves come with the band split; until then the loop passes unchanged.
        split = fresh;

        const juce::ScopedLock sl (bandsLock);
        bandsSplit = split;
    }

    return cropped;
}

void DravoProcessor::installArrangement (dravo::Loop::Ptr arranged, const ArrangeSettings& settings, dravo::Loop::Ptr source)
{
    const juce::ScopedLock installing (arrangementInstallLock);

    loops.publishArranged (std::move (arranged), dravo::Platform::getMillisecondCounter());
    {
        const juce::ScopedLock sl (getSettingsLock());
        installedSettings = settings;
        installedSourceSerial = source != nullptr ? source->getSerial() : 0;
    }
    ++loopGeneration;
}

std::shared_ptr<const DravoProcessor::BandsSplit> DravoProcessor::bandsSplitSnapshot() const
{
    const juce::ScopedLock sl (bandsLock);
    return bandsSplit;
}
