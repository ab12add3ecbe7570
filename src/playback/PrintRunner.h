#pragma once

#include "core/DravoProcessor.h"
#include "core/JobPool.h"
#include "playback/ExportFile.h"

#include <vector>

/** The interactive processor's export worker: renders one export at a time on its own
    pool through a second, offline processor, and keeps the result (file, status text and
    overview) for the export panel. start, stop and the accessors belong to the message
    thread; the render runs on a pool thread.

    The job never waits on the file system itself: the file's bytes are handed to an ExportWrite,
    which owns them and writes on a read thread, and the job waits for its answer with the stop
    check. So closing (the destructor) waits only for work that looks at the stop every block:
    a write held up by a share that does not answer is left to land whole when it answers, or to
    leave nothing. A stop from the user gives up a write that has not begun moving its file to
    its name; one that has is seen through.
*/
class DravoProcessor::PrintRunner
{
public:
    struct Request
    {
        int loops = 1;      // below 1 counts as 1
        bool tail = false;  // let the effects ring out after the last loop
    };

    enum State { idle = 0, running = 1, written = 2, failed = 3 };

    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;
    static constexpr int tailLimit = 576000;          // 12 s
    static constexpr float silenceThreshold = 1.0e-3f;
    static constexpr int quietRunToEnd = 4800;         // 0.1 s
    static constexpr juce::int64 maxLength = 28800000; // 10 minutes before the tail

    explicit PrintRunner (DravoProcessor& owner);
    ~PrintRunner();

    /** False while an export runs; otherwise queues one and returns true. */
    bool start (Request request);

    /** Asks a running export to end at its next block. */
    void stop() noexcept { stopRequested = true; }

    /** How exports started from now on write their file (tests put in one that stalls).
        Message thread, while no export runs. */
    void setWriter (dravo::ExportWrite::Writer newWriter);

    /** Lets the pool's thread go while no export is queued or running. Message thread. */
    void releaseIdleThreads() { pool.releaseIfIdle(); }

    /** Whether the pool has a thread now (an export ran or runs since the last release). */
    bool hasThreads() const { return pool.hasThreads(); }

    int getState() const noexcept { return state.load(); }
    float getProgress() const noexcept { return progress.load(); }
    int getGeneration() const noexcept { return generation.load(); }
    bool isStopRequested() const noexcept { return stopRequested.load(); }

    juce::String message() const;
    juce::String lastFile() const;
    std::vector<float> overview() const;
    void setMessage (const juce::String& text);

    /** How long an export of the live processor would be, in seconds; 0 without an
        arranged loop or a song tempo. */
    double lengthSeconds (Request request) const;

    /** The same for any processor at a given song tempo. */
    static double lengthSecondsOf (const DravoProcessor& processor, double tempo, Request request);

    /** Renders and writes the export: the file's full path, or empty (the message says why). */
    juce::String render (Request request);

    /** "<loop> - <preset> - <key> - <tempo> BPM" from the live processor, without extension. */
    juce::String fileName() const;

    /** Music folder + "Dravo DSP/Karvele/Exports". */
    static juce::File folder();

private:
    void runJob (Request request);
    juce::String renderAudio (Request request, double tempo, juce::AudioBuffer<float>& output, int& rendered);
    juce::String writeFile (dravo::ExportWrite& write);
    juce::String fileNameAt (double tempo) const;

    DravoProcessor& processor;
    std::atomic<int> state { idle }, generation { 0 };
    std::atomic<float> progress { 0.0f };
    std::atomic<bool> stopRequested { false }, closing { false };

    juce::CriticalSection lock;
    juce::String lastFilePath, statusMessage;
    std::vector<float> lastOverview;
    dravo::ExportWrite::Writer writer { dravo::ExportWrite::writeWithTheSystem };   // read by the job

    dravo::JobPool pool { 1 };   // one export at a time; its thread only while one runs

    JUCE_DECLARE_NON_COPYABLE (PrintRunner)
};
