#include "core/LoopJobs.h"

#include "base/ParameterChoices.h"
#include "base/Platform.h"
#include "core/StoredLoopGain.h"
#include "loop/Arranger.h"
#include "loop/BandMix.h"
#include "loop/FrequencySplit.h"
#include "loop/LoopLoader.h"
#include "loop/LoopRanges.h"
#include "loop/SoundSplit.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <new>

namespace dravo
{
namespace
{
constexpr double fallbackRate = 48000.0;
} // namespace

LoopJobs::LoopJobs (Owner& o) : owner (o) {}

LoopJobs::~LoopJobs()
{
    // The owner stops the pool first; this only catches an owner that forgot.
    jassert (jobPool.getNumJobs() == 0);
}

bool LoopJobs::stop (int timeoutMs)
{
    return jobPool.removeAllJobs (timeoutMs);
}

//==============================================================================
void LoopJobs::installLoop (Loop::Ptr loop, bool resetSlices)
{
    if (loop != nullptr && loop->storedCopy == nullptr)
        loop->makeStoredCopy();

    if (resetSlices)
        owner.slicesStartAfresh (loop.get());

    {
        // Cleared before the build, so a text the build leaves stays.
        const juce::ScopedLock sl (statusLock);
        statusText.clear();
    }

    loops.publishSource (loop, Platform::getMillisecondCounter());
    const auto settings = owner.gatherArrangeSettings();

    // A band split takes seconds: the message thread leaves it, and the whole build, to the pool.
    const bool messageThread = juce::MessageManager::existsAndIsCurrentThread();
    bool handToPool = loop != nullptr && messageThread && needsBandSplit (*loop, settings);

    if (! handToPool)
    {
        // A split gives up before it starts when it finds itself on the message thread (the
        // cache changed since the check), or once a newer loop or arrangement came in: that
        // one stands, and the timer's request rebuilds whatever is still missing. It also
        // gives up when the pool stops.
        const auto generation = loopGeneration.load();
        const auto stale = staleAfter (generation);
        auto arranged = buildArrangement (loop, settings, [messageThread, &handToPool, &stale]
        {
            handToPool = handToPool || messageThread;
            return messageThread || stale();
        });

        const juce::ScopedLock sl (arrangementInstallLock);
        if (! handToPool && loopGeneration.load() == generation)
            installArrangement (std::move (arranged), settings, loop);
    }

    if (handToPool)
    {
        ++loopGeneration;   // what a running job builds is stale from here on
        ++arrangementJobs;
        postJob ([this] { runArrangementJob(); });
    }

    if (resetSlices)
        owner.freshLoopInstalled();
}

LoopJobs::LoadStart LoopJobs::beginLoad (const juce::String& path, double hostRate)
{
    {
        const juce::ScopedLock sl (statusLock);
        loadingPath = path;
    }

    ++pendingLoads;
    ++loopGeneration;
    return { hostRate > 0.0 ? hostRate : fallbackRate, ++loadTickets };
}

void LoopJobs::loadLoopFile (const juce::File& file, bool keepSlices, TempoHint hint, double hostRate, double bpm)
{
    const auto path = file.getFullPathName();
    const auto start = beginLoad (path, hostRate);
    const auto restoresWhenAsked = restores.load();
    postJob ([this, path, start, bpm, keepSlices, hint, restoresWhenAsked]
             { runLoadJob (path, start.rate, bpm, keepSlices, hint, start.ticket, restoresWhenAsked); });
}

void LoopJobs::restoreLoop (std::shared_ptr<const juce::MemoryBlock> storedCopy, const juce::String& name,
                            float loopGain, const juce::String& path, TempoHint hint, double hostRate, double bpm)
{
    const auto start = beginLoad (path, hostRate);
    postJob ([this, storedCopy = std::move (storedCopy), name, loopGain, start, path, bpm, hint]
             { runRestoreJob (storedCopy, name, loopGain, start.rate, path, bpm, hint, start.ticket); });
}

void LoopJobs::resampleFor (double rate)
{
    const auto source = loops.getSource();

    if (source != nullptr && rate > 0.0 && std::abs (source->rate - rate) > 0.5 && pendingLoads.load() == 0)
    {
        ++pendingLoads;
        postJob ([this, source, rate] { runResampleJob (source, rate); });
    }
}

void LoopJobs::releaseRetired()
{
    loops.releaseRetired (Platform::getMillisecondCounter());
}

void LoopJobs::postJob (std::function<void()> job)
{
    jobPool.addJob (std::move (job));
}

bool LoopJobs::waitForJobs (int timeoutMs)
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
void LoopJobs::runLoadJob (const juce::String& path, double rate, double bpm, bool keepSlices, TempoHint hint,
                           int ticket, int restoresWhenAsked)
{
    const auto file = readFile (path, hint, ticket);

    if (! file.has_value())
    {
        --pendingLoads;   // walked away from: a newer load or restore has its turn
        return;
    }

    auto result = makeLoopFromFile (*file, rate, bpm);

    // A restore since the load was asked for brings its own loop and slice edits, which stand.
    // Each change the load makes to that state is made under the owner's state-change lock, so
    // that a restore comes wholly before or wholly after it.
    const auto unlessRestored = [&] (const auto& change)
    {
        const juce::ScopedLock sl (owner.getStateChangeLock());
        const bool standing = restores.load() == restoresWhenAsked;
        if (standing)
            change();
        return standing;
    };

    if (result.loop == nullptr)
        unlessRestored ([&] { loadFailed (result.error); });
    else if (unlessRestored ([&] { if (! keepSlices) owner.slicesStartAfresh (result.loop.get()); }))
    {
        installArrival (result.loop, false);

        if (! keepSlices)
            unlessRestored ([this] { owner.freshLoopInstalled(); });
    }

    --pendingLoads;
}

std::optional<LoopFileAudio> LoopJobs::readFile (const juce::String& path, TempoHint hint, int ticket)
{
    // On a thread of its own: a read that stalls in the system (a stalled network share) then
    // keeps neither the plug-in from closing nor a newer load from its turn. Given up on, it
    // ends on its own and its audio goes with it.
    return JobPool::awaitOffThread ("Dravo read", [reader = fileReader, path, hint] { return reader (path, hint); },
                                    [this, ticket] { return loadTickets.load() != ticket; });
}

// A restore's fallback to its file: the restored slice edits stay.
void LoopJobs::installFromFile (const LoopFileAudio& file, double rate, double bpm)
{
    auto result = makeLoopFromFile (file, rate, bpm);

    if (result.loop != nullptr)
        installArrival (result.loop, false);
    else
        loadFailed (result.error);
}

void LoopJobs::runResampleJob (Loop::Ptr loop, double rate)
{
    if (auto resampled = loop->resampledTo (rate))
        installLoop (resampled, false);

    --pendingLoads;
}

void LoopJobs::runRestoreJob (std::shared_ptr<const juce::MemoryBlock> storedCopy, const juce::String& name,
                              float loopGain, double rate, const juce::String& path, double bpm, TempoHint hint,
                              int ticket)
{
    juce::AudioBuffer<float> samples;
    double fileRate = 0.0;

    if (storedCopy != nullptr && readStoredCopy (*storedCopy, samples, fileRate))
    {
        // The copy was written scaled down by the loop's gain; a gain that cannot be right
        // is not undone.
        const auto gain = trustedLoopGain (loopGain);
        if (gain < 1.0f)
            samples.applyGain (1.0f / gain);

        if (auto loop = buildLoop (samples, fileRate, rate, bpm, name, hint, false))
        {
            loop->path = path;
            loop->storedCopy = storedCopy;
            loop->loopGain = gain;
            installArrival (loop, false);
            --pendingLoads;
            return;
        }
    }

    if (path.isNotEmpty())
        if (const auto file = readFile (path, hint, ticket))
            installFromFile (*file, rate, bpm);

    --pendingLoads;
}

// Counted once the loop and its arrangement are published, so whoever sees the count finds them.
void LoopJobs::installArrival (Loop::Ptr loop, bool resetSlices)
{
    installLoop (std::move (loop), resetSlices);
    ++loopArrivals;
}

void LoopJobs::loadFailed (const juce::String& error)
{
    {
        const juce::ScopedLock sl (statusLock);
        statusText = error;
    }
    ++loopGeneration;
}

juce::String LoopJobs::getStatusText() const
{
    const juce::ScopedLock sl (statusLock);
    return statusText;
}

juce::String LoopJobs::getLoadingPath() const
{
    const juce::ScopedLock sl (statusLock);
    return loadingPath;
}

//==============================================================================
bool LoopJobs::differsFromInstalled (const Loop& source, const ArrangeSettings& settings) const
{
    const juce::ScopedLock sl (installedLock);
    return ! (source.getSerial() == installedSourceSerial && settings == installedSettings);
}

void LoopJobs::requestArrangement()
{
    const auto source = loops.getSource();

    // A queued load builds in its own install; a running job is asked again by the next tick.
    if (source == nullptr || pendingLoads.load() > 0 || arrangementJobs.load() > 0)
        return;

    if (! differsFromInstalled (*source, owner.gatherArrangeSettings()))
        return;

    ++arrangementJobs;
    postJob ([this] { runArrangementJob(); });
}

void LoopJobs::runArrangementJob()
{
    // The generation is read before the source is taken: a loop installed after this point
    // always makes the result be dropped.
    const auto generation = loopGeneration.load();
    const auto source = loops.getSource();
    const auto settings = owner.gatherArrangeSettings();

    owner.arrangementJobGathered();

    if (source != nullptr && differsFromInstalled (*source, settings))
    {
        auto arranged = buildArrangement (source, settings, staleAfter (generation));

        // Checked and installed in one step, so an install from another thread cannot slip in between.
        const juce::ScopedLock sl (arrangementInstallLock);
        if (loopGeneration.load() == generation)
            installArrangement (std::move (arranged), settings, source);
    }

    --arrangementJobs;
}

void LoopJobs::arrangeNow()
{
    while (arrangementJobs.load() > 0)
        juce::Thread::sleep (1);

    owner.applySlicesChoice();
    const auto source = loops.getSource();
    const auto settings = owner.gatherArrangeSettings();
    installArrangement (buildArrangement (source, settings), settings, source);
}

Loop::Ptr LoopJobs::buildArrangement (Loop::Ptr source, const ArrangeSettings& settings, const SplitStop& stop)
{
    ++arrangementBuilds;
    Arranger arranger ([this, &stop] (const Loop& s, Loop::Ptr cropped, const ArrangeSettings& a)
                       { return applyBands (s, std::move (cropped), a, stop); });
    return arranger.build (std::move (source), settings);
}

SplitStop LoopJobs::staleAfter (int generation)
{
    // A band split gives up as soon as its result would be dropped, or the pool stops.
    return [this, generation] { return loopGeneration.load() != generation || JobPool::currentJobShouldExit(); };
}

std::shared_ptr<const BandsSplit> LoopJobs::keptSplitFor (const Loop& source, const ArrangeSettings& s) const
{
    auto split = bandsSplitSnapshot();
    return split != nullptr && split->matches (source.getAudioSerial(), s) ? split : nullptr;
}

bool LoopJobs::needsBandSplit (const Loop& source, const ArrangeSettings& s) const
{
    return s.bandsMode >= 0 && keptSplitFor (source, s) == nullptr;
}

Loop::Ptr LoopJobs::applyBands (const Loop& source, Loop::Ptr cropped, const ArrangeSettings& s, const SplitStop& stop)
{
    auto split = keptSplitFor (source, s);

    if (split == nullptr)
        split = splitBands (source, *cropped, s, stop);

    // Stopped, or short of memory: the loop plays unsplit.
    if (split == nullptr)
        return nullptr;

    try
    {
        const auto n = cropped->getNumSamples();
        std::vector<float> levels;
        std::vector<int> shifts;

        for (int i = 0; i < std::min (s.bandCount, ArrangeSettings::maxBands); ++i)
        {
            levels.push_back (s.bandLevels[(size_t) i]);
            shifts.push_back (bandShiftSamples (s.bandShifts[(size_t) i], n, cropped->analysis.beats));
        }

        return copyWithAudio (*cropped, mixBands (split->bands, levels, shifts));
    }
    catch (const std::bad_alloc&)
    {
        setBandsOutOfMemory (true);
        return nullptr;
    }
}

std::shared_ptr<const BandsSplit> LoopJobs::splitBands (const Loop& source, const Loop& cropped,
                                                        const ArrangeSettings& s, const SplitStop& stop)
{
    if (stop && stop())
        return nullptr;

    ++bandSplits;

    const auto bySound = static_cast<BandsMode> (s.bandsMode) == BandsMode::sound;
    auto result = bySound ? splitBySound (cropped.audio, cropped.rate, s.bandCount, s.bandsSeed, stop)
                          : splitByFrequency (cropped.audio, cropped.rate, s.bandCount, stop);

    if (result.outcome != SplitOutcome::done)
    {
        if (result.outcome == SplitOutcome::outOfMemory)
            setBandsOutOfMemory (true);
        return nullptr;
    }

    try
    {
        auto fresh = std::make_shared<BandsSplit>();
        fresh->sourceAudioSerial = source.getAudioSerial();
        fresh->cropStart = s.cropStart;
        fresh->cropEnd = s.cropEnd;
        fresh->mode = s.bandsMode;
        fresh->bandCount = s.bandCount;
        fresh->seed = s.bandsSeed;
        fresh->bands = std::move (result.layers);
        setBandsOutOfMemory (false);

        // Computed outside the lock; only the pointer changes under it.
        const juce::ScopedLock sl (bandsLock);
        bandsSplit = fresh;
        return fresh;
    }
    catch (const std::bad_alloc&)
    {
        setBandsOutOfMemory (true);
        return nullptr;
    }
}

void LoopJobs::setBandsOutOfMemory (bool outOfMemory)
{
    static const juce::String noMemory ("Not enough memory to split the loop into bands.");
    const juce::ScopedLock sl (statusLock);

    if (outOfMemory)
        statusText = noMemory;
    else if (statusText == noMemory)
        statusText.clear();
}

void LoopJobs::installArrangement (Loop::Ptr arranged, const ArrangeSettings& settings, Loop::Ptr source)
{
    const juce::ScopedLock installing (arrangementInstallLock);

    loops.publishArranged (std::move (arranged), Platform::getMillisecondCounter());
    {
        const juce::ScopedLock sl (installedLock);
        installedSettings = settings;
        installedSourceSerial = source != nullptr ? source->getSerial() : 0;
    }
    ++loopGeneration;
}

std::shared_ptr<const BandsSplit> LoopJobs::bandsSplitSnapshot() const
{
    const juce::ScopedLock sl (bandsLock);
    return bandsSplit;
}
} // namespace dravo
