#pragma once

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
#include <optional>

namespace dravo
{
/** The non-audio half of the plug-in: the loops handed to the audio thread, the job pool
    that loads, resamples, restores and arranges them one at a time, the load and generation
    counters, the status text, what the installed arrangement was built from and the band
    split cache.

    Its methods run on the message thread or the pool thread (each says which); none on the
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

    /** Waits up to the timeout for the running job and drops the queued ones. Call before
        whatever the owner's callbacks use goes away. A load or restore job waiting for its
        file ends at once; its read is left to end on its own. False when a job did not end in
        time (it is then left to end on its own thread, never cancelled). */
    bool stop (int timeoutMs);

    /** How the load and restore jobs read a loop file: readLoopFile, on a thread of its own
        (it may outlive this object, so it owns a copy of the reader). Tests put a reader here
        that stalls as a read from a stalled network share does. Set it while no job runs. */
    using FileReader = std::function<LoopFileAudio (const juce::String& path, TempoHint hint)>;
    void setFileReader (FileReader reader) { fileReader = std::move (reader); }

    LoopExchange& exchange() noexcept { return loops; }
    Loop::Ptr getSource() const { return loops.getSource(); }
    Loop::Ptr getArranged() const { return loops.getArranged(); }

    //==============================================================================
    /** Publishes a source loop (or none) and its arrangement. Pool or message thread; on the
        message thread an arrangement that needs a band split is built on the pool, and the
        last one plays until then. The arrangement is installed only when no newer loop or
        arrangement came in while it was built. */
    void installLoop (Loop::Ptr loop, bool resetSlices);

    /** Posts a load job for the file, for a host at hostRate (none yet: 48 kHz). Message thread.
        A newer load or restore makes an older one that is still waiting for its file give way:
        it ends without a loop or a status text, and its read is left to end on its own. */
    void loadLoopFile (const juce::File& file, bool keepSlices, TempoHint hint, double hostRate, double songBpm);

    /** Posts a restore job: the stored copy first, the file as a fallback. Message thread. */
    void restoreLoop (std::shared_ptr<const juce::MemoryBlock> storedCopy, const juce::String& name, float loopGain,
                      const juce::String& path, TempoHint hint, double hostRate, double songBpm);

    /** A restored state names its own loop, or keeps the current one: every load asked for
        before now then changes nothing, neither the loop, the slice edits nor the status text.
        Under the owner's state-change lock, on the thread that restores. */
    void supersedeAskedLoads() { ++restores; }

    /** Posts a resample of the source loop when it was prepared for another rate and no load
        is pending. Message thread. */
    void resampleFor (double hostRate);

    /** Releases the retired loops that may go. Message thread. */
    void releaseRetired();

    /** Lets the job pool's thread go while no job is queued or running; the next job makes
        one again. Message thread. */
    void releaseIdleThreads() { jobPool.releaseIfIdle(); }

    /** Whether the job pool has a thread now (a job ran or runs since the last release). */
    bool hasThreads() const { return jobPool.hasThreads(); }

    /** Replaced loops not yet released. */
    std::size_t numRetired() const { return loops.numRetired(); }

    /** Waits for every posted job (tests and the offline export). */
    bool waitForJobs (int timeoutMs);
    bool hasPendingJobs() const { return jobPool.getNumJobs() > 0; }

    juce::String getStatusText() const;
    juce::String getLoadingPath() const;
    int getPendingLoads() const noexcept { return pendingLoads.load(); }
    int getLoopGeneration() const noexcept { return loopGeneration.load(); }

    /** Loops a load or restore job has installed so far; re-arrangements, tempo edits and
        resamples do not count. */
    int getLoopArrivals() const noexcept { return loopArrivals.load(); }

    //==============================================================================
    /** Posts a rebuild when the source or the settings differ from what was installed. Message thread. */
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
    struct LoadStart
    {
        double rate;
        int ticket;   // the load's place among loads and restores
    };

    LoadStart beginLoad (const juce::String& path, double hostRate);
    void postJob (std::function<void()> job);
    void runLoadJob (const juce::String& path, double rate, double bpm, bool keepSlices, TempoHint hint, int ticket,
                     int restoresWhenAsked);
    void runResampleJob (Loop::Ptr loop, double rate);
    void runRestoreJob (std::shared_ptr<const juce::MemoryBlock> storedCopy, const juce::String& name, float loopGain,
                        double rate, const juce::String& path, double bpm, TempoHint hint, int ticket);
    std::optional<LoopFileAudio> readFile (const juce::String& path, TempoHint hint, int ticket);
    void installFromFile (const LoopFileAudio& file, double rate, double bpm);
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
    JobPool jobPool { 1 };
    std::atomic<int> pendingLoads { 0 }, loopGeneration { 0 }, loopArrivals { 0 }, loadTickets { 0 }, restores { 0 };
    FileReader fileReader { [] (const juce::String& path, TempoHint hint) { return readLoopFile (path, hint); } };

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

    JUCE_DECLARE_NON_COPYABLE (LoopJobs)
};
} // namespace dravo
