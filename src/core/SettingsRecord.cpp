#include "core/SettingsRecord.h"

#include "base/MusicalKey.h"
#include "core/ParameterTable.h"
#include "core/PresetValues.h"
#include "core/StoredLoopGain.h"

#include <algorithm>
#include <cmath>

namespace dravo
{
namespace
{
/** Every lens once: a lens named twice keeps its first place, an index that is no lens
    is dropped, and the lenses left out follow in index order. */
LensOrder mendedLensOrder (const LensOrder& order)
{
    return lensOrderFromText (lensOrderToText (order));
}

/** Ids of parameters, each once, in their order; anything else is dropped. */
juce::StringArray safeLocks (const juce::StringArray& locks)
{
    juce::StringArray safe;

    for (const auto& id : locks)
        if (findParameter (id).has_value() && ! safe.contains (id))
            safe.add (id);

    return safe;
}

TempoSource safeTempoSource (TempoSource source)
{
    return (int) source <= (int) TempoSource::ByHand ? source : TempoSource::Project;
}

/** A tempo or beat count: finite and above 0, else 0 (not known). */
double knownOrZero (double value)
{
    return std::isfinite (value) && value > 0.0 ? value : 0.0;
}

TempoHint safeHint (TempoHint hint)
{
    hint.bpm = knownOrZero (hint.bpm);
    hint.beats = knownOrZero (hint.beats);
    hint.heardBpm = knownOrZero (hint.heardBpm);
    hint.source = safeTempoSource (hint.source);
    hint.projectSource = safeTempoSource (hint.projectSource);
    hint.heardSource = safeTempoSource (hint.heardSource);
    return hint;
}

/** A file is named by its full path; anything else could only be looked for relative to
    wherever the host happens to run. */
juce::String safeFilePath (const juce::String& path)
{
    return path.length() <= SettingsRecord::maxPathLength && juce::File::isAbsolutePath (path) ? path : juce::String();
}

std::vector<double> safePresetSnapshot (const std::vector<double>& snapshot)
{
    const auto finite = std::all_of (snapshot.begin(), snapshot.end(), [] (double v) { return std::isfinite (v); });
    return snapshot.size() == (size_t) numPresetValues && finite ? snapshot : std::vector<double>();
}

LoopReference safeLoopReference (LoopReference loop)
{
    loop.path = safeFilePath (loop.path);

    loop.name = loop.name.substring (0, SettingsRecord::maxNameLength);
    loop.loopGain = trustedLoopGain (loop.loopGain);

    loop.hint = safeHint (loop.hint);
    return loop;
}
} // namespace

SettingsRecord SettingsRecord::madeSafe (const SettingsRecord& fallback, int numPrograms) const
{
    auto safe = *this;

    safe.slices = SliceEdits::safeStored (slices);
    safe.lensOrder = mendedLensOrder (lensOrder);

    const auto numScales = (int) scaleTable().size();
    if (! (keyRoot >= -1 && keyRoot < 12 && keyScale >= -1 && keyScale < numScales))
    {
        safe.keyRoot = fallback.keyRoot;
        safe.keyScale = fallback.keyScale;
    }

    safe.scanPosition = std::isfinite (scanPosition) ? juce::jlimit (-maxScanBeats, maxScanBeats, scanPosition)
                                                     : fallback.scanPosition;
    safe.songBpm = std::isfinite (songBpm) ? juce::jlimit (minSongBpm, maxSongBpm, songBpm) : fallback.songBpm;

    safe.locks = safeLocks (locks);
    safe.presetName = presetName.substring (0, maxNameLength);
    safe.presetFile = safeFilePath (presetFile);
    safe.presetSnapshot = safePresetSnapshot (presetSnapshot);

    if (! juce::isPositiveAndBelow (program, numPrograms))
        safe.program = fallback.program;

    safe.exportLoops = juce::jlimit (minExportLoops, maxExportLoops, exportLoops);
    safe.loop = safeLoopReference (loop);
    return safe;
}
} // namespace dravo
