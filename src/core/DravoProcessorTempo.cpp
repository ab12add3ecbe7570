#include "core/DravoProcessor.h"

#include "base/StretchCurve.h"
#include "loop/LoopTempo.h"

#include <cmath>

namespace
{
constexpr double minTypedBpm = 20.0;
constexpr double maxTypedBpm = 400.0;
} // namespace

void DravoProcessor::reanalyseLoopAtBpm (double bpm)
{
    const auto source = loopJobs.getSource();

    if (source == nullptr || ! (bpm >= minTypedBpm && bpm <= maxTypedBpm))
        return;

    dravo::Loop::Ptr copy (new dravo::Loop (*source));
    copy->refitTempo (bpm);

    // Made before the settings lock: it reads the loops under their own lock.
    const auto context = makeSliceContext();

    {
        // Only a crop the user has not moved follows the loop's new whole bars. The lock
        // is re-entrant, so the test and the change are one step.
        const juce::ScopedLock sl (getSettingsLock());
        const auto [start, end] = sliceEdits.getCrop();

        if (start == 0.0 && (end == 1.0 || std::abs (end - source->analysis.wholeBarsEnd) <= 1.0e-9))
            sliceEdits.setCrop (0.0, juce::jlimit (0.01, 1.0, copy->analysis.wholeBarsEnd), false, context);
    }

    installLoop (copy, false);
}

void DravoProcessor::setLoopBpm (double bpm)
{
    const auto source = loopJobs.getSource();

    if (source == nullptr)
        return;

    dravo::Loop::Ptr copy (new dravo::Loop (*source));

    if (std::isfinite (bpm))
        copy->setTempo (bpm);

    installLoop (copy, false);
}

double DravoProcessor::loopTimeToOutputTime (double time) const
{
    const auto source = loopJobs.getSource();

    if (source == nullptr)
        return 0.0;

    return dravo::outputTimeOfLoopTime (time, sounding.load(), dravo::stretchFactor (params.value (dravo::ParamId::stretch)),
                                        params.isOn (dravo::ParamId::fit), source->analysis.bpm, songBpm.load());
}
