#pragma once

#include "base/StopCheck.h"
#include "core/JobPool.h"
#include "core/LoopExchange.h"
#include "loop/ArrangeSettings.h"
#include "loop/BandSplitter.h"
#include "loop/BandsSplit.h"
#include "loop/Loop.h"
#include "loop/LoopLoader.h"
#include "loop/TempoHint.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>

namespace dravo
{
/** The non-audio half of the plug-in: the loops handed to the audio thread, the jobs that
    load, restore, resample and arrange them, the load and generation counters, the status
    text, what the installed arrangement was built from and the band split cache.

    Two one-thread pools. The read pool (its thread named "Dravo loads") makes new source
    loops, one at a time: a load's or a restore's read (through an OffThreadFile, so that a
    file that does not answer blocks only that file's read thread), decode and build. The job
    pool installs them, in the order they were made, and runs the resamples and the
    arrangements, so that a read waiting for its file holds none of those up.

    A load or restore stands until a newer one, or a restored state (supersedeAskedLoads), is
    asked for: from then on it is given up wherever it is (waiting for its file, decoding,
    building or waiting to be installed), frees what it holds and changes nothing. So at most
    one read decodes at a time, the newest, and no more than two loops' audio is on its way at
    once (getPeakLoadsHoldingAudio).

    The framework's decoders run on threads of their own (DecodeThreads), each owning what it
    decodes: a load's read and decode of its file, a restore's decode of its stored copy. The
    job waits for one as long as its stop check lets it, and walks away when told to stop.

    Every other long step looks at a stop check every few tens of milliseconds of work; stop()
    makes them all say stop, and waits for the jobs, with no time limit. After it returns
    nothing here runs or touches the owner; what may outlive it is a decode thread whose
    decoder does not answer, or a read thread stuck in the kernel, neither of which touches
    anything of it.

    Its methods run on the message thread or the pools' threads (each says which); none on the
    audio thread, which only picks the loops up through exchange(). A failed job keeps the
    loops that were playing and leaves a status text.
*/
class LoopJobs
{
public:
    /** What the jobs need of the plug-in that owns them. Called from the pool thread and the
        message thread. */
    struct Owner
    {
        virtual ~Owner() = default;

        /** The current slicing, direction, slice edits, stutter knobs and bands settings. */
        virtual ArrangeSettings gatherArrangeSettings() const = 0;

        /** A loop is about to be published with its slice edits started afresh. */
        virtual void slicesStartAfresh (const Loop* loop) = 0;

        /** A loop whose slice edits started afresh has been installed. */
        virtual void freshLoopInstalled() = 0;

        /** Reconciles the "slices" choice before an immediate arrangement. */
        virtual void applySlicesChoice() = 0;

        /** Test seam: an arrangement job has gathered its settings and not built yet. */
        virtual void arrangementJobGathered() {}

        /** Held while the owner's state is replaced as a whole (a restore among others) and
            while a load changes that state, so that the two never interleave. */
        virtual juce::CriticalSection& getStateChangeLock() const = 0;
    };

    explicit LoopJobs (Owner& owner);
    ~LoopJobs();

    /** Tells every job to stop, drops the queued ones and waits for the running ones, for as
        long as they take (each ends within some tens of milliseconds). Loads and restores end
        without a loop or a status text; a read waiting for its file is walked away from.
        Call before whatever the owner's callbacks use goes away; after it, no job runs and
        none is taken. Message thread; the destructor calls it too. */
    void stop();

    /** How the load and restore jobs read a loop file: readLoopFile, on a decode thread, given
        that thread's stop check. Tests put a reader here that stalls as a file system that does
        not answer does, or one that spins as a decoder that never answers would; it must own
        everything it uses. Set it while no job runs. */
    using FileReader = std::function<LoopFileAudio (const juce::String& path, TempoHint hint, const StopCheck& stop)>;
    void setFileReader (FileReader reader) { fileReader = std::move (reader); }

    /** How a restore decodes its stored copy: readStoredCopy, on a decode thread, as a file
        reader is run. Set it while no job runs. */
    using CopyReader = std::function<bool (const juce::MemoryBlock& copy, juce::AudioBuffer<float>& samples, double& rate,
                                           const StopCheck& stop)>;
    void setCopyReader (CopyReader reader) { copyReader = std::move (reader); }

    /** The long steps, as their stop checks name them. */
    enum class Step
    {
        read,            // a load's (or a restore's fallback) read and decode of its file
        build,           // making the source loop from what was read: copy, resample, analysis, stored copy
        restoreDecode,   // a restore's decode of its stored copy
        resample,
        arrange          // an arrangement's band split
    };

    /** Test seam: called at every look of a step at its stop check, on the step's thread, with
        the check itself (less the hook). A hook that waits there until the check says stop makes
        the step as slow as a test needs. Set it while no job runs. */
    using StepHook = std::function<void (Step, const StopCheck& toldToStop)>;
    void setStepHook (StepHook hook) { stepHook = std::move (hook); }

    LoopExchange& exchange() noexcept { return loops; }
    Loop::Ptr getSource() const { return loops.getSource(); }
    Loop::Ptr getArranged() const { return loops.getArranged(); }

    //==============================================================================
    /** Publishes a source loop (or none) and its arrangement. Pool or message thread; on the
        message thread an arrangement that needs a band split is built on the pool, and the
        last one plays until then. The arrangement is installed only when no newer loop or
        arrangement came in while it was built. */
    void installLoop (Loop::Ptr loop, bool resetSlices);

    /** Posts a load for the file, for a host at hostRate (none yet: 48 kHz); every load or
        restore asked for before it is given up. Message thread (or the thread that restores). */
    void loadLoopFile (const juce::File& file, bool keepSlices, TempoHint hint, double hostRate, double songBpm);

    /** Posts a restore: the stored copy first, the file as a fallback; every load or restore
        asked for before it is given up. The thread that restores. */
    void restoreLoop (std::shared_ptr<const juce::MemoryBlock> storedCopy, const juce::String& name, float loopGain,
                      const juce::String& path, TempoHint hint, double hostRate, double songBpm);

    /** A restored state names its own loop, or keeps the current one: every load and restore
        asked for before now is given up, wherever it is (a read waiting for its file included),
        and changes nothing, neither the loop, the slice edits nor the status text. Under the
        owner's state-change lock, on the thread that restores. */
    void supersedeAskedLoads();

    /** Posts a resample of the source loop when it was prepared for another rate, unless a loop
        waits to be installed or a resample is on its way (a read waiting for its file does not
        hold it up). Message thread. */
    void resampleFor (double hostRate);

    /** Releases the retired loops that may go. Message thread. */
    void releaseRetired();

    /** Lets the pools' threads go while no job is queued or running; the next job makes one
        again. Message thread. */
    void releaseIdleThreads();

    /** Whether a pool has a thread now (a job ran or runs since the last release). */
    bool hasThreads() const;

    /** Replaced loops not yet released. */
    std::size_t numRetired() const { return loops.numRetired(); }

    /** Waits for every posted job, a read waiting for its file included (tests and the offline
        export). */
    bool waitForJobs (int timeoutMs);
    bool hasPendingJobs() const { return jobsInFlight.load() > 0; }

    juce::String getStatusText() const;
    juce::String getLoadingPath() const;
    int getPendingLoads() const noexcept { return pendingLoads.load(); }
    int getLoopGeneration() const noexcept { return loopGeneration.load(); }

    /** Loops a load or restore job has installed so far; re-arrangements, tempo edits and
        resamples do not count. */
    int getLoopArrivals() const noexcept { return loopArrivals.load(); }

    /** The most loads and restores that held audio at once so far (read, decoded or built and
        not yet installed or dropped): the decode and build of the newest, and one that waits to
        be installed or is being given up. */
    int getPeakLoadsHoldingAudio() const noexcept { return peakLoadsHoldingAudio.load(); }

    //==============================================================================
    /** Posts a rebuild when the source or the settings differ from what was installed, unless a
        loop waits to be installed (it is arranged as it is) or an arrangement job is on its
        way. A read waiting for its file holds none of it up. Message thread. */
    void requestArrangement();

    /** Rebuilds and installs at once, without comparing (the offline export processor). */
    void arrangeNow();

    /** The arranged loop of a source (none for none); may be the source itself. A band split
        it needs gives up when stop says so, and the loop is then left unsplit. */
    Loop::Ptr buildArrangement (Loop::Ptr source, const ArrangeSettings& settings, const SplitStop& stop = {});

    /** Publishes an arranged loop with what it was built from and raises the loop generation. */
    void installArrangement (Loop::Ptr arranged, const ArrangeSettings& settings, Loop::Ptr source);

    /** The current band split; none before the first. */
    std::shared_ptr<const BandsSplit> bandsSplitSnapshot() const;

    int getArrangementJobs() const noexcept { return arrangementJobs.load(); }
    int getArrangementBuilds() const noexcept { return arrangementBuilds.load(); }
    /** Band splits started so far; remixes of a kept split do not count. */
    int getBandSplits() const noexcept { return bandSplits.load(); }

private:
    class PendingLoad;
    using Pending = std::shared_ptr<PendingLoad>;

    /** A loop made by the read pool for the job pool to install: the newest only. */
    struct Arrival
    {
        Pending load;
        Loop::Ptr loop;          // none: the load failed with the error
        juce::String error;
        bool freshSlices = false;
    };

    Pending beginLoad (const juce::String& path, double hostRate);
    bool isCurrent (const PendingLoad& load) const noexcept;
    StopCheck stopFor (Step step, int ticket = 0);
    void postJob (std::function<void()> job);
    void postRead (std::function<void()> job);
    void post (JobPool& pool, std::function<void()> job);
    void runLoadJob (const Pending& load, const juce::String& path, double bpm, bool keepSlices, TempoHint hint);
    void runRestoreJob (const Pending& load, const std::shared_ptr<const juce::MemoryBlock>& storedCopy,
                        const juce::String& name, float loopGain, const juce::String& path, double bpm, TempoHint hint);
    Loop::Ptr restoreFromCopy (const PendingLoad& load, const std::shared_ptr<const juce::MemoryBlock>& storedCopy,
                               const juce::String& name, float loopGain, double bpm, const TempoHint& hint);
    void readAndBuild (const Pending& load, const juce::String& path, double bpm, TempoHint hint, bool freshSlices);
    LoopFileAudio readOnDecodeThread (const juce::String& path, TempoHint hint, const StopCheck& stop) const;
    void arrive (Arrival arrival);
    void dropArrival();
    void runInstallJob();
    void runResampleJob (Loop::Ptr loop, double rate, int ticketWhenAsked);
    void installArrival (Loop::Ptr loop, bool resetSlices);
    void loadFailed (const juce::String& error);
    void runArrangementJob();
    bool differsFromInstalled (const Loop& source, const ArrangeSettings& settings) const;
    Loop::Ptr applyBands (const Loop& source, Loop::Ptr cropped, const ArrangeSettings& settings, const SplitStop& stop);
    SplitStop staleAfter (int generation);
    std::shared_ptr<const BandsSplit> keptSplitFor (const Loop& source, const ArrangeSettings& settings) const;
    bool needsBandSplit (const Loop& source, const ArrangeSettings& settings) const;
    std::shared_ptr<const BandsSplit> splitBands (const Loop& source, const Loop& cropped,
                                                  const ArrangeSettings& settings, const SplitStop& stop);
    void setBandsOutOfMemory (bool outOfMemory);

    Owner& owner;
    LoopExchange loops;
    std::atomic<int> pendingLoads { 0 }, loopGeneration { 0 }, loopArrivals { 0 }, loadTickets { 0 };
    std::atomic<int> loadsHoldingAudio { 0 }, peakLoadsHoldingAudio { 0 };
    std::atomic<int> jobsInFlight { 0 }, installsAndResamples { 0 };
    std::atomic<bool> stopping { false };
    FileReader fileReader { [] (const juce::String& path, TempoHint hint, const StopCheck& stop)
                            { return readLoopFile (path, hint, stop); } };
    CopyReader copyReader { [] (const juce::MemoryBlock& copy, juce::AudioBuffer<float>& samples, double& rate,
                                const StopCheck& stop) { return readStoredCopy (copy, samples, rate, stop); } };
    StepHook stepHook;

    juce::CriticalSection arrivalLock;
    Arrival arrival;

    juce::CriticalSection statusLock;
    juce::String statusText, loadingPath;

    // What the installed arranged loop was built from (the source by serial number).
    mutable juce::CriticalSection installedLock;
    ArrangeSettings installedSettings;
    std::uint64_t installedSourceSerial = 0;
    std::atomic<int> arrangementJobs { 0 }, arrangementBuilds { 0 }, bandSplits { 0 };
    juce::CriticalSection arrangementInstallLock;

    mutable juce::CriticalSection bandsLock;
    std::shared_ptr<const BandsSplit> bandsSplit;

    // Last, so they go first: their jobs hold loads that count themselves out in the members above.
    JobPool jobPool { 1 };    // installs, resamples, arrangements
    JobPool readPool { 1, "Dravo loads" };   // reads, decodes and builds of new loops, the newest only

    JUCE_DECLARE_NON_COPYABLE (LoopJobs)
};
} // namespace dravo
