#include "core/DravoProcessor.h"

#include "loop/SliceTexts.h"

#include <cmath>

//==============================================================================
void DravoProcessor::requestArrangement() { loopJobs.requestArrangement(); }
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
