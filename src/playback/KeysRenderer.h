#pragma once

#include "base/AudioHandOver.h"
#include "base/WakeSignal.h"
#include "dsp/spectral/Tuner.h"
#include "loop/Loop.h"
#include "playback/KeysRender.h"
#include "playback/PlaybackEngine.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

namespace dravo
{
/** Keeps every slice of the arranged loop rendered with the current sound, for the keys mode,
    on its own thread ("Dravo keys").

    Each step pulls a settings snapshot from its provider, notices what changed, and renders
    one stale slice through its own playback engine and tuner: the slices under held keys
    first; the others only once the settings have rested for 250 ms (a tempo counts as changed
    once it has held still that long). The slices are published as an immutable KeysRender
    that the audio thread picks up once per block; each set carries the cut of the loop it was
    rendered from (KeysCut), and the audio thread plays a set only with a loop of that cut. A
    change that keeps the cut (the loop's source, crop and slice boundaries) keeps the old
    slices playing until each is replaced; any other publishes an empty set first.

    Threads: the renderer's own thread renders under `lock`, calls the provider and releases
    replaced sets; setSampleRate (message thread) only stores the rate and starts the thread;
    the audio thread only picks up the published set, stores the wanted slices and tells what
    the keys would sound like (atomics, and a lock-free wake). Replaced sets are released by
    the renderer's thread once they are more than two seconds old and the audio thread's
    players have let go of them (AudioHandOver). Times come from the platform's millisecond
    clock.

    The thread sleeps while nothing is to be done: the audio thread wakes it when the held
    slices or the sound change from one block to the next, and it sleeps only as long as the
    rest of a change, a tempo's stillness or a replaced set's age has to run.
*/
class KeysRenderer : private juce::Thread
{
public:
    /** What the slices are rendered with, pulled from the provider on the renderer's thread. */
    struct Settings
    {
        Loop::Ptr loop;                     // the arranged loop; none: nothing to render
        PlaybackEngine::Settings playback;  // for that loop at the song tempo
        Tuner::Settings tuner;
        double tempo = 120.0;               // song tempo, BPM
    };

    using SettingsProvider = std::function<Settings()>;

    /** What the audio thread's block says about the keys' sound: the arranged loop it plays
        (by serial number, 0 for none), the engine and tuner settings and the song tempo. */
    struct Heard
    {
        std::uint64_t loopSerial = 0;
        PlaybackEngine::Settings playback;
        Tuner::Settings tuner;
        double tempo = 120.0;
    };

    /** Times of the change rules, in milliseconds. */
    static constexpr std::uint32_t restMs = 250;

    /** The thread is not started here. */
    explicit KeysRenderer (SettingsProvider provider);

    /** Stops the thread, abandoning a render under way at its next chunk; waits for it with no
        time limit. */
    ~KeysRenderer() override;

    /** Message thread: stores the rate the slices are rendered at and starts the thread when
        it does not run. Never waits for a render. */
    void setSampleRate (double sampleRate);

    bool isRunning() const { return isThreadRunning(); }

    //==============================================================================
    // Audio thread: atomics only.

    /** Once per block, before key player A plays: the published set (or none). settled: the
        player holds no slice but those of the set it was last given. */
    const KeysRender* pickUpRender (bool settled) noexcept { return published.pickUp (settled); }

    /** Bit i: slice i is held by a sounding key (slices below 64); rendered first. A change
        wakes the renderer. */
    void setWantedSlices (std::uint64_t mask) noexcept
    {
        if (wantedSlices.exchange (mask) != mask)
            wakeUp.wake();
    }

    /** Once per block: what the keys would sound like now. When it differs from the last
        block's (as the renderer compares settings), the renderer wakes to look. */
    void noteHeard (const Heard& heard) noexcept;

    /** The player was reset while no block ran: it holds no slice any more. */
    void audioDroppedPointers() noexcept { published.audioDroppedPointers(); }

    //==============================================================================
    /** One step of the thread: returns whether it rendered a slice (or settled that one
        renders as none). Takes the lock; public so tests can drive the steps themselves. */
    bool renderNext();

    /** Releases the replaced sets that may go; returns how many went. Renderer's thread. */
    int releaseRetired();

    /** A counted reference to the published set. Not on the audio thread. */
    KeysRender::Ptr getCurrentRender() const { return published.get(); }

    std::int64_t getGeneration() const noexcept { return generation.load(); }
    std::size_t numRetired() const { return published.numRetired(); }

    /** Test seam: stores the rate without starting the thread, for driving renderNext(). */
    void setSampleRateWithoutThread (double sampleRate) noexcept { rate.store (sampleRate); }

    /** How long the thread may sleep after a step that rendered nothing, in milliseconds: until
        a held-back change has rested, a moved tempo has held still or a replaced set may go;
        -1 when only a wake brings work. Public so tests can ask. */
    int msUntilDue();

    /** Test seam: how often the thread has looked (a step that rendered nothing). */
    int getIdleLooks() const noexcept { return idleLooks.load(); }

    /** Test seam: runs on the renderer's thread as it ends by itself (a thread stopped by force
        never gets there). Set before the renderer is destroyed. */
    std::function<void()> onThreadEnd;

    //==============================================================================
    /** Renders source slice j of settings.loop offline through engine and tuner, at most
        maxLength samples long; none without a loop, for a slice the arranged loop does not
        play, or as soon as shouldStop says so (asked before every 512-sample piece).
        Renderer's thread (allocates). */
    static KeySlice::Ptr renderSlice (const Settings& settings, int j, double sampleRate, int maxLength,
                                      PlaybackEngine& engine, Tuner& tuner, const std::function<bool()>& shouldStop);

private:
    void run() override;

    bool hasChanged (const Settings& s, std::uint32_t now) const;
    void takeChange (const Settings& s, std::uint32_t now);
    int pickStaleSlice (std::uint32_t now) const;
    void publish (KeysRender::Ptr render);
    bool hasEntries() const;

    SettingsProvider settingsProvider;
    juce::CriticalSection lock;

    std::atomic<double> rate { 0.0 };
    double preparedRate = 0.0;

    PlaybackEngine engine;
    Tuner tuner;

    Settings lastSettings;
    std::atomic<std::int64_t> generation { 0 };
    std::vector<std::int64_t> renderedGeneration;

    double lastTempo = 0.0;
    std::uint32_t tempoChangeTime = 0, lastChangeTime = 0;

    KeysRender::Ptr currentRender { new KeysRender() };   // what was published last; never null
    AudioHandOver<KeysRender> published;
    std::atomic<std::uint64_t> wantedSlices { 0 };

    WakeSignal wakeUp;
    std::atomic<int> idleLooks { 0 };
    Heard lastHeard;   // the audio thread's own
};
} // namespace dravo
