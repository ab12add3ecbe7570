/*
 * Passes arrangement work on to loopJobs and gathers the settings that an arrangement is built
 * from. gatherArrangeSettings() reads the parameters first and then the stored slice edits, and
 * returns both as one plain value. Settings that do not matter under the present choices stay at a
 * fixed value, so that changing them leaves the gathered result the same.
 */
#include "core/DravoProcessor.h"

#include "loop/SliceTexts.h"

#include <cmath>

//==============================================================================
void DravoProcessor::requestArrangement()
{
    loopJobs.requestArrangement();

    // A job posted wants the timer to see it through (the tick itself asks on every pass).
    if (loopJobs.hasPendingJobs())
        wakeTimer();
}
void DravoProcessor::arrangeNow()         { loopJobs.arrangeNow(); }

dravo::Loop::Ptr DravoProcessor::buildArrangement (dravo::Loop::Ptr source, const ArrangeSettings& settings)
{
    return loopJobs.buildArrangement (std::move (source), settings);
}

void DravoProcessor::installArrangement (dravo::Loop::Ptr arranged, const ArrangeSettings& settings, dravo::Loop::Ptr source)
{
    loopJobs.installArrangement (std::move (arranged), settings, std::move (source));
}

std::shared_ptr<const DravoProcessor::BandsSplit> DravoProcessor::bandsSplitSnapshot() const
{
    return loopJobs.bandsSplitSnapshot();
}

//==============================================================================
DravoProcessor::ArrangeSettings DravoProcessor::gatherArrangeSettings() const
{
    using dravo::ParamId;

    ArrangeSettings s;
    s.sliceCode = dravo::sliceCountFor (params.choice<dravo::Slices> (ParamId::slices));
    s.direction = params.index (ParamId::direction);
    // The random seed counts only in the random direction; elsewhere it is 0, so drawing a new
    // seed does not alter the settings.
    s.seed = params.choice<dravo::Direction> (ParamId::direction) == dravo::Direction::random ? sliceEdits.getRandomSeed() : 0;
    s.stutterLoop = params.value (ParamId::stutterLoop);
    s.stutterPos = params.value (ParamId::stutterPos);
    s.stutterRamp = params.value (ParamId::stutterRamp);
    s.stutterPost = params.isOn (ParamId::stutterPost) ? 1 : 0;

    // Bands parameters count only while bands are on, so moving them while off rebuilds nothing.
    if (params.isOn (ParamId::bandsOn))
    {
        const auto split = params.choice<dravo::BandsMode> (ParamId::bandsMode);
        s.bandsMode = (std::int32_t) split;
        s.bandCount = dravo::bandCountFor (params.choice<dravo::BandsCount> (ParamId::bandsCount));
        // As with the random seed, this one counts in a single mode only and is 0 in the others.
        s.bandsSeed = split == dravo::BandsMode::sound ? sliceEdits.getBandsSeed() : 0;

        for (int i = 0; i < ArrangeSettings::maxBands; ++i)
        {
            // Band parameters are numbered from 1 and the arrays from 0, so band 1 lands in
            // element 0.
            s.bandLevels[(size_t) i] = params.value (dravo::bandLevelParam (i + 1));
            const auto shift = (double) params.value (dravo::bandShiftParam (i + 1));
            // The shift is limited before the cast, because converting a double outside the
            // integer's range is undefined; NaN and infinity become 0. A shift of 2.6 is stored as
            // 3.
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

    if (s.sliceCode == dravo::slicedByHand)
        s.handCuts = stored.handCuts;

    return s;
}
