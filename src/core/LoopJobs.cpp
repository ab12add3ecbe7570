#include "core/LoopJobs.h"

#include "base/DecodeThreads.h"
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
#include <utility>

namespace dravo
{
namespace
{
constexpr double fallbackRate = 48000.0;
} // namespace

/** One load or restore from the moment it is asked for until it has installed its loop,
    failed or been given up: counted in pendingLoads all that time, and among the loads holding
    audio from its read on. Shared by the jobs and the arrival that carry it; whichever drops it
    last counts it out. Lives no longer than the LoopJobs (stop() drops every holder). */
class LoopJobs::PendingLoad
{
public:
    PendingLoad (LoopJobs& j, int t, double r) : jobs (j), ticket (t), rate (r) { ++jobs.pendingLoads; }

    ~PendingLoad()
    {
        if (holding)
            --jobs.loadsHoldingAudio;

        --jobs.pendingLoads;
    }

    void holdsAudio()
    {
        if (std::exchange (holding, true))
            return;

        const auto now = ++jobs.loadsHoldingAudio;
        auto peak = jobs.peakLoadsHoldingAudio.load();

        while (now > peak && ! jobs.peakLoadsHoldingAudio.compare_exchange_weak (peak, now)) {}
    }

    LoopJobs& jobs;
    const int ticket;   // its place among loads and restores; 0 for a resample
    const double rate;

private:
    bool holding = false;

    JUCE_DECLARE_NON_COPYABLE (PendingLoad)
};

LoopJobs::LoopJobs (Owner& o) : owner (o) {}

LoopJobs::~LoopJobs()
{
    // The owner stops first, while what its callbacks use is still there; this catches an
    // owner that outlives this object anyway.
    stop();
}

void LoopJobs::stop()
{
    stopping = true;
    dropArrival();

    // The read pool first: its jobs post to the job pool. No time limit: every step ends soon.
    readPool.removeAllJobs (-1);
    jobPool.removeAllJobs (-1);
    jobsInFlight = 0;   // the queued ones went without running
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
        // gives up when the jobs stop.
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

LoopJobs::Pending LoopJobs::beginLoad (const juce::String& path, double hostRate)
{
    {
        const juce::ScopedLock sl (statusLock);
        loadingPath = path;
    }

    ++loopGeneration;
    const auto ticket = ++loadTickets;   // every load asked for before gives up from here on
    dropArrival();
    return std::make_shared<PendingLoad> (*this, ticket, hostRate > 0.0 ? hostRate : fallbackRate);
}

bool LoopJobs::isCurrent (const PendingLoad& load) const noexcept
{
    return load.ticket == loadTickets.load() && ! stopping.load();
}

StopCheck LoopJobs::stopFor (Step step, int ticket)
{
    // A load or restore gives up once a newer one is asked for; every step once the jobs stop.
    auto told = [this, ticket]
    {
        return stopping.load() || (ticket != 0 && ticket != loadTickets.load()) || JobPool::currentJobShouldExit();
    };

    return [this, step, told]
    {
        if (stepHook)
            stepHook (step, told);

        return told();
    };
}

void LoopJobs::loadLoopFile (const juce::File& file, bool keepSlices, TempoHint hint, double hostRate, double bpm)
{
    const auto path = file.getFullPathName();
    auto load = beginLoad (path, hostRate);
    postRead ([this, load, path, bpm, keepSlices, hint] { runLoadJob (load, path, bpm, keepSlices, hint); });
}

void LoopJobs::restoreLoop (std::shared_ptr<const juce::MemoryBlock> storedCopy, const juce::String& name,
                            float loopGain, const juce::String& path, TempoHint hint, double hostRate, double bpm)
{
    auto load = beginLoad (path, hostRate);
    postRead ([this, load, storedCopy = std::move (storedCopy), name, loopGain, path, bpm, hint]
              { runRestoreJob (load, storedCopy, name, loopGain, path, bpm, hint); });
}

void LoopJobs::supersedeAskedLoads()
{
    ++loadTickets;
    dropArrival();
}

void LoopJobs::resampleFor (double rate)
{
    const auto source = loops.getSource();

    if (source == nullptr || ! (rate > 0.0) || std::abs (source->rate - rate) <= 0.5 || stopping.load()
        || installsAndResamples.load() > 0)
        return;

    // Counted among the pending loads until it ends, as its job holds it.
    ++installsAndResamples;
    postJob ([this, pending = std::make_shared<PendingLoad> (*this, 0, rate), source, rate, ticket = loadTickets.load()]
             { runResampleJob (source, rate, ticket); });
}

void LoopJobs::releaseRetired()
{
    loops.releaseRetired (Platform::getMillisecondCounter());
}

void LoopJobs::releaseIdleThreads()
{
    jobPool.releaseIfIdle();
    readPool.releaseIfIdle();
}

bool LoopJobs::hasThreads() const
{
    return jobPool.hasThreads() || readPool.hasThreads();
}

void LoopJobs::postJob (std::function<void()> job)
{
    post (jobPool, std::move (job));
}

void LoopJobs::postRead (std::function<void()> job)
{
    post (readPool, std::move (job));
}

void LoopJobs::post (JobPool& pool, std::function<void()> job)
{
    // Nothing is taken once stopping: the pools may already be empty for good.
    if (stopping.load())
        return;

    ++jobsInFlight;
    pool.addJob ([this, job = std::move (job)]() mutable
    {
        job();
        job = nullptr;   // what it holds goes before it counts as done
        --jobsInFlight;
    });
}

bool LoopJobs::waitForJobs (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (jobsInFlight.load() > 0)
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;
        juce::Thread::sleep (1);
    }
    return true;
}

//==============================================================================
void LoopJobs::runLoadJob (const Pending& load, const juce::String& path, double bpm, bool keepSlices, TempoHint hint)
{
    // Given up before its turn: the file is never opened.
    if (isCurrent (*load))
        readAndBuild (load, path, bpm, hint, ! keepSlices);
}

void LoopJobs::readAndBuild (const Pending& load, const juce::String& path, double bpm, TempoHint hint, bool freshSlices)
{
    load->holdsAudio();
    const auto readStop = stopFor (Step::read, load->ticket);
    const auto buildStop = stopFor (Step::build, load->ticket);
    auto result = makeLoopFromFile (readOnDecodeThread (path, hint, readStop), load->rate, bpm, analyseLoop, buildStop);

    if (isCurrent (*load))
        arrive ({ load, std::move (result.loop), result.error, freshSlices });
}

LoopFileAudio LoopJobs::readOnDecodeThread (const juce::String& path, TempoHint hint, const StopCheck& stop) const
{
    LoopFileAudio read;
    const auto outcome = DecodeThreads::run<LoopFileAudio> ([reader = fileReader, path, hint] (const StopCheck& own)
                                                            { return reader (path, hint, own); },
                                                            stop, read);

    // Walked away from, it gives nothing: the build that follows looks at the same check.
    if (outcome == DecodeThreads::Outcome::busy)
        read.error = busyReadError (loopFileName (path));

    return read;
}

void LoopJobs::runRestoreJob (const Pending& load, const std::shared_ptr<const juce::MemoryBlock>& storedCopy,
                              const juce::String& name, float loopGain, const juce::String& path, double bpm,
                              TempoHint hint)
{
    if (! isCurrent (*load))
        return;

    load->holdsAudio();

    if (storedCopy != nullptr)
        if (auto loop = restoreFromCopy (*load, storedCopy, name, loopGain, bpm, hint))
        {
            loop->path = path;
            arrive ({ load, std::move (loop), {}, false });
            return;
        }

    // The copy did not decode: the file, with the restored slice edits; with no file either,
    // the restore ends without a loop and without a text.
    if (path.isNotEmpty() && isCurrent (*load))
        readAndBuild (load, path, bpm, hint, false);
}

Loop::Ptr LoopJobs::restoreFromCopy (const PendingLoad& load, const std::shared_ptr<const juce::MemoryBlock>& storedCopy,
                                     const juce::String& name, float loopGain, double bpm, const TempoHint& hint)
{
    struct Decoded
    {
        juce::AudioBuffer<float> samples;
        double rate = 0.0;
        bool read = false;
    };

    Decoded decoded;
    const auto outcome = DecodeThreads::run<Decoded> ([reader = copyReader, storedCopy] (const StopCheck& own)
                                                      {
                                                          Decoded d;
                                                          d.read = reader (*storedCopy, d.samples, d.rate, own);
                                                          return d;
                                                      },
                                                      stopFor (Step::restoreDecode, load.ticket), decoded);

    if (outcome != DecodeThreads::Outcome::done || ! decoded.read)
        return {};

    auto& samples = decoded.samples;
    const auto fileRate = decoded.rate;

    // The copy was written scaled down by the loop's gain; a gain that cannot be right is not undone.
    const auto gain = trustedLoopGain (loopGain);
    if (gain < 1.0f)
        samples.applyGain (1.0f / gain);

    auto loop = buildLoop (std::move (samples), fileRate, load.rate, bpm, name, hint, false, analyseLoop,
                           stopFor (Step::build, load.ticket));

    if (loop != nullptr)
    {
        loop->storedCopy = storedCopy;   // the same bytes: no new encoding
        loop->loopGain = gain;
    }

    return loop;
}

void LoopJobs::arrive (Arrival made)
{
    {
        const juce::ScopedLock sl (arrivalLock);

        // Checked under the lock that a newer load's start takes to drop what arrived.
        if (! isCurrent (*made.load))
            return;

        arrival = std::move (made);
    }

    ++installsAndResamples;
    postJob ([this]
    {
        runInstallJob();
        --installsAndResamples;
    });
}

void LoopJobs::dropArrival()
{
    Arrival dropped;
    const juce::ScopedLock sl (arrivalLock);
    std::swap (dropped, arrival);
}

void LoopJobs::runInstallJob()
{
    Arrival made;
    {
        const juce::ScopedLock sl (arrivalLock);
        std::swap (made, arrival);
    }

    // Taken by an earlier install job, or given up meanwhile.
    if (made.load == nullptr)
        return;

    // A restore (or a newer load) since this one was asked for brings its own loop and slice
    // edits, which stand. Each change made here is made under the owner's state-change lock,
    // so that a restore comes wholly before or wholly after it.
    const auto standing = [&] (const auto& change)
    {
        const juce::ScopedLock sl (owner.getStateChangeLock());
        const bool current = isCurrent (*made.load);
        if (current)
            change();
        return current;
    };

    if (made.loop == nullptr)
        standing ([&] { loadFailed (made.error); });
    else if (standing ([&] { if (made.freshSlices) owner.slicesStartAfresh (made.loop.get()); }))
    {
        installArrival (made.loop, false);

        if (made.freshSlices)
            standing ([this] { owner.freshLoopInstalled(); });
    }
}

void LoopJobs::runResampleJob (Loop::Ptr loop, double rate, int ticketWhenAsked)
{
    // A load asked for since brings a loop of its own, made at the new rate.
    const auto stop = stopFor (Step::resample);
    const auto given = [this, &stop, ticketWhenAsked] { return stop() || loadTickets.load() != ticketWhenAsked; };

    if (auto resampled = loop->resampledTo (rate, given))
    {
        resampled->makeStoredCopy (given);

        if (! given())
            installLoop (resampled, false);
    }

    --installsAndResamples;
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

    // A loop waiting to be installed is arranged as it is installed; a running job is asked
    // again by the next tick. A read waiting for its file holds nothing up.
    if (source == nullptr || installsAndResamples.load() > 0 || arrangementJobs.load() > 0 || stopping.load())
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
    // A band split gives up as soon as its result would be dropped, or the jobs stop.
    return [this, generation, stop = stopFor (Step::arrange)] { return loopGeneration.load() != generation || stop(); };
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
