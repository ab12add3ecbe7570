#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "core/DutyTimer.h"
#include "core/LoopJobs.h"
#include "core/MainPath.h"
#include "base/MusicalKey.h"
#include "core/PadlockList.h"
#include "core/ParameterPointers.h"
#include "core/PresetFolder.h"
#include "core/PresetReads.h"
#include "core/PresetSaves.h"
#include "core/PresetValues.h"
#include "core/SettingsRecord.h"
#include "loop/ArrangeSettings.h"
#include "loop/BandsSplit.h"
#include "loop/Loop.h"
#include "loop/TempoHint.h"
#include "loop/SliceEdits.h"
#include "playback/KeysRenderer.h"
#include "playback/LensOrder.h"
#include "playback/RawKeysCut.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

/** The plug-in's audio processor: the one object the host talks to and the owner of
    every piece of shared state. An offline instance (used for exports) starts no thread
    and no timer of its own.
*/
class DravoProcessor : public juce::AudioProcessor,
                       private juce::AudioProcessorParameter::Listener,
                       private dravo::LoopJobs::Owner
{
public:
    class Starter;
    class PrintRunner;
    using StartRequest = dravo::StartHandOver::Request;

    explicit DravoProcessor (bool offline = false);
    ~DravoProcessor() override;

    //==============================================================================
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // Single precision only: the double-precision overloads stay the framework's, which hosts
    // never call, as the processor does not claim to support double precision.
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    void processBlockBypassed (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorParameter* getBypassParameter() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    //==============================================================================
    static juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();

    /** The live plain value of a parameter of the layout; 0 for an unknown id. */
    float getParameterValue (const juce::String& id) const;
    float getParameterValue (dravo::ParamId id) const noexcept { return params.value (id); }

    /** The one way the program itself changes a parameter: inside a change gesture,
        in the parameter's plain units. An unknown id does nothing. The text form is for
        what names parameters by text (presets, REFRACT's lists); the program's own code
        names them by ParamId. */
    void setParameterById (const juce::String& id, float plainValue);
    void setParameterById (dravo::ParamId id, float plainValue);

    //==============================================================================
    // Per-block settings of the DSP stages, read from the live parameter values. They
    // allocate nothing and take no waiting lock, so the audio thread may call them.
    dravo::PlaybackEngine::Settings readPlaybackSettings (const dravo::Loop& arrangedLoop, double songTempo) const;
    dravo::Tuner::Settings readTunerSettings (const dravo::Loop* loop) const;
    dravo::BloomEngine::Settings readBloomSettings() const;
    dravo::LensChain::Settings readLensSettings() const;
    dravo::LensOrder getLensOrder() const;

    /** Everything the main path reads for one block, read once from the parameters and the
        switches (the restart request is left for the block to take). */
    dravo::MainPath::Controls readControls() const;

    /** Moves a lens to a new place in the order; the audio thread hears it next block. */
    void moveLens (int lens, int place);

    /** The held chord's pitch classes in "Chord" mode once a chord was played, else the
        note parameters. */
    std::uint16_t getKeyMask() const;
    std::uint16_t getNoteParameterMask() const;

    //==============================================================================
    // Musical key: the note parameters, the chord played in "Chord" mode, Auto Shift and the
    // keys of "Slices" mode. The readers may run on any thread; the setters on the message thread.

    /** "Chord" mode once a chord was played: the key is the chord's. */
    bool isKeyFromMidi() const;

    /** Makes the note parameters equal the mask, each one that changes in its own gesture,
        and raises the key-change counter, also when nothing changed. */
    void setKeyMask (std::uint16_t mask);

    /** The name of the note parameters' key, the preferred root and scale tried first. */
    dravo::KeyDescription currentScaleName() const;

    /** Semitones (-6 .. +5) that move a loop in its analysed key into the mask's key. */
    static int shiftForKey (const dravo::LoopAnalysis& loopKey, std::uint16_t mask, int preferredRoot);

    /** Switches Auto Shift; switched on, it transposes at once. */
    void setAutoShift (bool on);

    /** The source slice a MIDI key plays in "Slices" mode; -1 for none, or without a loop. */
    static int noteToSlice (const dravo::Loop* arrangedLoop, int note);

    /** What the audio thread last read of the MIDI keys: keys down (either mode) and the
        pitch classes of the last chord of "Chord" mode. */
    int getHeldNoteCount() const noexcept { return heldNoteCount.load (std::memory_order_relaxed); }
    int getMidiKeyMask() const noexcept { return midiKeyMask.load (std::memory_order_relaxed); }

    /** Raised by every key edit; Auto Shift transposes again when it moves. */
    int getKeyChangeCounter() const noexcept { return keyChangeCounter.load(); }

    //==============================================================================
    // Slice edits: crop, flags, hand cuts, per-slice settings, play order and SCRAMBLE.
    // The state lives in sliceEdits; these forward with the current "slices",
    // "direction" and loop facts.
    using SliceState = dravo::SliceState;

    void setCrop (double start, double end, bool resetEdits);
    void resetCrop();
    void cropToFlags();
    std::pair<double, double> getCrop() const;
    std::pair<double, double> getFlags() const;
    bool isCropActive() const;
    bool areFlagsActive() const;
    void setFlags (double start, double end);

    void applySlicesChoice() override;
    std::vector<double> getSliceStarts() const;
    bool canCutByHand() const;
    void cutSliceAt (double x);
    void joinSliceWithPrevious (int slice);
    void moveCut (int slice, double x);
    void setHandCuts (std::vector<double> cuts);
    void restoreHandCuts (std::vector<double> cuts);
    std::vector<double> normaliseCuts (std::vector<double> cuts) const;
    std::vector<double> getHandCuts() const;

    /** The caller holds the settings lock. */
    void parseSliceStutter (const juce::String& text);
    juce::String formatSliceStutter() const;
    void setSliceStutterText (const juce::String& text);

    void setSliceMark (int slice, juce::juce_wchar mark);
    juce::String getSliceMarksText() const;
    void setSliceMarksText (const juce::String& text);
    void setSlicePitch (int slice, int semitones);
    int getSlicePitch (int slice) const;
    juce::String getSlicePitchText() const;
    void setSlicePitchText (const juce::String& text);
    void setSliceLevel (int slice, float decibels);
    float getSliceLevel (int slice) const;
    juce::String getSliceLevelText() const;
    void setSliceLevelText (const juce::String& text);
    void setSliceListValue (dravo::SliceList list, int slice, double value);
    double getSliceListValue (dravo::SliceList list, int slice) const;
    void setSliceLoop (int slice, float value);
    float getSliceLoop (int slice) const;
    void setSlicePos (int slice, float value);
    float getSlicePos (int slice) const;
    void setSliceRamp (int slice, float value);
    float getSliceRamp (int slice) const;
    void setSliceStutters (int slice, bool on);
    bool getSliceStutters (int slice) const;
    void setSliceFieldPoint (int slice, float x, float y);
    juce::Point<float> getSliceFieldPoint (int slice) const;
    std::vector<juce::Point<float>> getSliceFieldPoints (int count) const;
    void clearSliceFieldPoints();
    void spreadFieldPoints();
    void spreadFieldPoints (juce::Random& random);
    void resetSlice (int slice);
    dravo::StutterSettings getSliceStutter (int slice) const;
    dravo::StutterSettings getStutterKnobs() const;

    void setSliceOrder (const juce::String& text);
    juce::String getSliceOrderText() const;
    void setScramble (float amount);
    float getScramble() const noexcept;
    SliceState getSliceState() const;
    void applySliceState (const SliceState& state);

    juce::CriticalSection& getSettingsLock() const noexcept;
    dravo::SliceEdits& getSliceEdits() noexcept { return sliceEdits; }
    const dravo::SliceEdits& getSliceEdits() const noexcept { return sliceEdits; }

    //==============================================================================
    // Loop hand-over and background jobs (dravo::LoopJobs): loads and restores are read and
    // built one at a time, the newest only, and installed, resampled and arranged one at a
    // time on the job pool; a failure keeps the loops that were playing and leaves a status
    // text. A read waiting for its file holds nothing up.

    /** Publishes a source loop (or none) and its arrangement; with resetSlices the slice
        edits start afresh for it. Pool or message thread; on the message thread an arrangement
        that needs a band split is built on the pool, and the last one plays until then. */
    void installLoop (dravo::Loop::Ptr loop, bool resetSlices);

    /** Posts a load for the file; loads asked for before give way. Message thread. */
    void loadLoopFile (const juce::File& file, bool keepSlices, dravo::TempoHint hint = {});

    /** Posts a restore job for a saved loop: its stored copy first, the file as a fallback. */
    void restoreLoop (std::shared_ptr<const juce::MemoryBlock> storedCopy, const juce::String& name,
                      float loopGain, const juce::String& path, dravo::TempoHint hint);

    dravo::Loop::Ptr getLoop() const { return loopJobs.getSource(); }
    dravo::Loop::Ptr getArrangedLoop() const { return loopJobs.getArranged(); }
    juce::String getStatusText() const;
    juce::String getLoadingPath() const;
    int getPendingLoads() const noexcept { return loopJobs.getPendingLoads(); }
    int getLoopGeneration() const noexcept { return loopJobs.getLoopGeneration(); }

    //==============================================================================
    // Loop tempo: the tempo menu's edits. Each copies the source loop, changes the copy
    // and installs it with the slice edits kept. Message thread.

    /** Re-fits the loop to a typed or tapped tempo (20 .. 400 BPM, else nothing happens);
        an untouched crop follows the new whole-bars end. */
    void reanalyseLoopAtBpm (double bpm);

    /** Sets one of the offered tempi as it is; 0 or below reinstalls the loop unchanged. */
    void setLoopBpm (double bpm);

    /** A span of loop time as it sounds at the output (same unit back): 0 with no loop, for
        time <= 0 or when frozen, unchanged while nothing sounds. */
    double loopTimeToOutputTime (double time) const;

    //==============================================================================
    // Arrangement: the arranged loop built from the source loop and the slice edits. Builds
    // run as one job at a time on the job pool, inside installLoop, or at once for an export.
    using ArrangeSettings = dravo::ArrangeSettings;
    using BandsSplit = dravo::BandsSplit;

    /** Posts a rebuild when the source or the settings differ from what was installed. Message thread. */
    void requestArrangement();

    /** Rebuilds and installs at once, without comparing (the offline export processor). */
    void arrangeNow();

    /** The current slicing, direction, slice edits, stutter knobs and bands settings. */
    ArrangeSettings gatherArrangeSettings() const override;

    /** The arranged loop of a source (none for none); may be the source itself. */
    dravo::Loop::Ptr buildArrangement (dravo::Loop::Ptr source, const ArrangeSettings& settings);

    /** Publishes an arranged loop with what it was built from and raises the loop generation. */
    void installArrangement (dravo::Loop::Ptr arranged, const ArrangeSettings& settings, dravo::Loop::Ptr source);

    /** The current band split (the loop view draws it); none before the first. */
    std::shared_ptr<const BandsSplit> bandsSplitSnapshot() const;

    int getArrangementJobs() const noexcept { return loopJobs.getArrangementJobs(); }
    int getArrangementBuilds() const noexcept { return loopJobs.getArrangementBuilds(); }
    int getBandSplits() const noexcept { return loopJobs.getBandSplits(); }

    /** Waits for every posted job (tests and the offline export). */
    bool waitForJobs (int timeoutMs);

    /** The message thread's 100 ms duties; public so tests can drive them. */
    void timerCallback();

    /** The timer that runs timerCallback sleeps while it has nothing to do (no program
        waiting, no job, no pool thread, no retired loop) and nothing changed; a parameter
        change on any thread, a program chosen, a state restored, a prepare, a loop posted or
        installed, or an arrangement asked for wakes it. Any thread, the audio thread
        included (that wake only posts the start-up thread's semaphore, which passes it on). */
    void wakeTimer() noexcept;

    /** Whether the timer sleeps now. */
    bool isTimerAsleep() const noexcept { return dutyTimer.isAsleep(); }

    /** While an editor is open it runs the timer's duties from its own timer
        (runTimerDutiesForEditor, every editorTicksPerDuty of its ticks) and the processor's
        own timer stays stopped, so that the two never wake the message thread apart. The
        editor turns it on when built and off when destroyed. Message thread. */
    void setTimerDrivenByEditor (bool on);
    void runTimerDutiesForEditor();
    static constexpr int editorTicksPerDuty = 3;

    /** Cuts the raw slices the BYPASS compare's keys play when what they are cut from
        changed; nothing to do while the compare is off. Message thread. */
    void requestKeysRender();

    /** What the keys renderer renders with; called on its thread. */
    dravo::KeysRenderer::Settings makeKeysRendererSettings() const;

    /** The raw slices the BYPASS compare's keys play; none before the first cut. */
    dravo::KeysRender::Ptr getRawKeysCut() const { return rawKeysCut.getCurrent(); }

    /** The rendered slices the keys play, as the keys renderer last published them; none
        before its first. Not on the audio thread. */
    dravo::KeysRender::Ptr getKeysRender() const { return keysRenderer.getCurrentRender(); }

    /** Sets "shift" so that the arranged loop sounds in the note parameters' key, when
        "autoShift" is on and the loop has a key. Message thread. */
    void applyAutoShift();

    //==============================================================================
    // Audio callback: the switches the main path reads, and what the editor reads of each
    // block (published once per block as single atomic words).

    /** The PLAY switch; switching it on starts the loop at beat 0 of the free position. */
    void setPreviewPlaying (bool on);
    bool isPreviewPlaying() const noexcept { return previewPlaying.load (std::memory_order_relaxed); }

    /** Take the song position from the play head while the host plays (offline export). */
    void setFollowPlayHead (bool on) noexcept { followPlayHead.store (on); }

    /** The top bar's BYPASS: crossfade to the source loop played untouched. */
    void setBypassCompare (bool on);
    bool isBypassCompareOn() const noexcept { return bypassCompare.load (std::memory_order_relaxed); }

    /** The HINTS switch: tips in the editor's bottom bar and the controls' tooltips. On for
        a new processor, kept in the saved state. Any thread; the editor inverts it. */
    bool areHintsOn() const noexcept { return hints.load (std::memory_order_relaxed); }
    void setHintsOn (bool on) noexcept { hints.store (on); }
    /** Inverts the switch in one atomic step; returns the new state. */
    bool toggleHints() noexcept
    {
        auto was = hints.load();
        while (! hints.compare_exchange_weak (was, ! was)) {}
        return ! was;
    }

    bool isSounding() const noexcept { return sounding.load (std::memory_order_relaxed); }
    /** The MIDI note of the newest sounding key in Slices mode; -1 when none. */
    int getCurrentKeyNote() const noexcept { return currentKeyNote.load (std::memory_order_relaxed); }
    bool isHostTempoKnown() const noexcept { return hostTempoKnown.load (std::memory_order_relaxed); }
    /** Beats into the arranged loop as heard now; -1 when nothing of it sounds. */
    double getPlayPosition() const noexcept { return playPosition.load (std::memory_order_relaxed); }
    /** Bloom's live spectrum and pitch-class energies (each value one atomic word). */
    const dravo::BloomEngine::Display& getBloomDisplay() const noexcept { return mainPath.getBloom().getDisplay(); }
    float getPeakLevel() const noexcept { return peakLevel.load (std::memory_order_relaxed); }
    juce::Point<float> getLiveFieldPoint() const noexcept
    {
        return { liveFieldX.load (std::memory_order_relaxed), liveFieldY.load (std::memory_order_relaxed) };
    }

    /** Samples the main path runs ahead of the song position: tuner plus Bloom latency. */
    int getChainLatency() const noexcept { return mainPath.getLatency(); }

    bool isOffline() const noexcept { return offline; }
    juce::File getPresetsFolder() const { return presetsFolder; }
    double getHostSampleRate() const noexcept { return hostSampleRate.load(); }

    /** The start-up thread; none on an offline processor. */
    Starter* getStarter() const noexcept { return starter.get(); }

    //==============================================================================
    // Export, and the live facts an export copies: key preferences, preset name, scan.

    /** The export runner; none on an offline processor. */
    PrintRunner* getPrintRunner() const noexcept { return printRunner.get(); }

    /** True while a load, resample, restore or arrangement job is queued or running. */
    bool hasPendingJobs() const { return loopJobs.hasPendingJobs(); }

    /** The key card's root (0..11) and scale (table index, -1 for none); storing them
        raises the key-change counter. A restored state may leave the root at -1 (none). */
    void setPreferredKey (int root, int scale);
    int getKeyRoot() const noexcept { return keyRoot.load(); }
    int getKeyScale() const noexcept { return keyScale.load(); }

    //==============================================================================
    // Programs (the factory presets) and user preset files. Message thread, except the reads
    // of the current preset (name, file, values, modified test), which any thread may make.

    /** The editor's way to apply a program: as setCurrentProgram, then the host is told.
        setCurrentProgram applies the program before it returns, on whatever thread calls it (a
        host's own thread as well as the message thread), one whole-state change at a time
        (see stateChangeLock). Only a call from inside processBlock names the program without a
        lock, an allocation or a wait; the next timer tick applies it, unless a restore, a preset
        file or another program comes first. */
    void applyProgramFromEditor (int index);

    /** Program 0, then no padlocks, no crop, open flags, no per-slice edits, "8" slices. */
    void resetToInit();

    juce::String getPresetName() const;
    juce::String getPresetFile() const;

    /** Makes a preset current: its name and file (empty for a program), a new snapshot, and
        the preset-change counter raised. */
    void setPresetFile (const juce::String& name, const juce::String& file);

    /** The preset values now (see PresetValues.h); takes the settings lock. */
    std::vector<double> getPresetValues() const;
    void takePresetSnapshot();
    bool isPresetModified() const;
    int getPresetChangeCount() const noexcept { return presetChangeCounter.load(); }

    /** The preset files of the presets folder, listed now. Waits for the folder as long as it
        takes: the editor asks with requestUserPresetFiles and getKnownUserPresetFiles. */
    juce::Array<juce::File> getUserPresetFiles() const;
    static bool isBaseNameBefore (const juce::File& a, const juce::File& b);

    /** Lists the presets folder afresh off the message thread, unless a listing is under way;
        never waits. Message thread. */
    void requestUserPresetFiles();

    /** The preset files as last listed (getUserPresetFiles' rules and order), and whether the
        folder answers (see PresetFolder); never waits. Message thread. */
    dravo::PresetFolder::Listing getKnownUserPresetFiles();

    /** True when the file was a preset and is now applied and current; else nothing changed.
        Waits for the file as long as it takes: the editor asks with requestPresetFile. */
    bool loadPresetFile (const juce::File& file);

    /** Reads the preset file off the message thread; the timer applies it when it arrives,
        unless another preset, a program or a restored state became current since it was asked
        for. A file that never arrives holds nothing up and is given up like the rest. Returns
        the read's serial (getPresetRead). Message thread. */
    int requestPresetFile (const juce::File& file);

    /** The newest preset read asked for and how it ended (or that it still loads). Message thread. */
    dravo::PresetReads::Read getPresetRead() const { return presetReads.getLatest(); }

    /** True when the preset was written under the legal form of the name and made current;
        else nothing changed (an existing file of that name included). Waits for the presets
        folder as long as it takes: the editor saves with requestPresetSave. */
    bool savePresetFile (const juce::String& name);

    /** Saves as savePresetFile does, off the message thread: the timer makes the preset current
        when its file has landed, unless another preset, a program or a restored state became
        current since (it is listed either way). Returns the save's serial (getPresetSave); 0,
        and nothing happens, when the name leaves nothing to save under or a save is still
        under way. Message thread. */
    int requestPresetSave (const juce::String& name);

    /** The newest save asked for and how it ended (or that it is still under way); kept for
        the next editor when no editor has shown how it ended yet. Message thread. */
    dravo::PresetSaves::Save getPresetSave() const { return presetSaves.getLatest(); }

    /** An editor has shown how the save of that serial ended. Message thread. */
    void presetSaveShown (int serial) { presetSaves.markShown (serial); }

    //==============================================================================
    // Everything kept besides the parameters, as one record: saved states, presets and
    // exports carry it from one processor to another.

    /** Message thread as a rule (the padlocks are the message thread's), or a host thread
        saving a state: every other field is read under its own lock or as an atomic. */
    dravo::SettingsRecord captureSettings() const;

    /** Applies a record made safe first (SettingsRecord::madeSafe): slice edits, lens order,
        key, scan position, tempo, program, switches, padlocks, the current preset (raising the
        preset-change counter), then the loop (the record's source loop as it is, else its
        stored copy restored, else its file loaded, else the current loop stays). Apply the
        parameters first, so that the slice edits are kept for the slicing they came with.
        Loads asked for before it change nothing any more. Any thread but the audio thread (a
        host restores on a thread of its own, an export's worker fills its offline processor),
        as one whole-state change (stateChangeLock). */
    void applySettings (const dravo::SettingsRecord& record);

    /** Stores the scan position wrapped into the arranged loop's beats (unchanged without a
        loop; 0 for anything that is not a number). Not on the audio thread. */
    void setScanPosition (double beats);
    double getScanPosition() const noexcept { return scanPosition.load(); }

    //==============================================================================
    // REFRACT and the padlocks, the parameters it leaves alone. Message thread.

    /** A random variation, each write in a gesture of its own (dravo::Refraction): full is the
        wild one (Shift-click), else subtle. Seeded from the system each time; tests pass a generator. */
    void refract (bool full);
    void refract (bool full, juce::Random& random);

    bool isLocked (const juce::String& id) const;
    void setLocked (const juce::String& id, bool on);
    bool isLocked (dravo::ParamId id) const;
    void setLocked (dravo::ParamId id, bool on);
    const dravo::PadlockList& getPadlocks() const noexcept { return locks; }

    //==============================================================================
    // The export panel's length in loops and its ring (the tail folded onto the start);
    // kept in the saved state. Any thread.
    int getExportLoopCount() const noexcept { return exportLoopCount.load(); }
    void setExportLoopCount (int loops) noexcept { exportLoopCount.store (loops); }
    bool isExportTailOn() const noexcept { return exportTail.load(); }
    void setExportTail (bool on) noexcept { exportTail.store (on); }

    //==============================================================================
    // The parameters and the song as the blocks read them.

    /** The host's parameter tree: the editor's attachments bind to it; hosts, saved states
        and presets name its parameters by text. */
    juce::AudioProcessorValueTreeState& getHostParameters() noexcept { return parameters; }
    const juce::AudioProcessorValueTreeState& getHostParameters() const noexcept { return parameters; }

    /** The raw parameter values, read by ParamId without a search; any thread. */
    const dravo::ParameterPointers& getLiveParameters() const noexcept { return params; }

    /** The lens order as six 4-bit indices, the first lens in the lowest bits. */
    std::uint32_t getPackedLensOrder() const noexcept { return lensOrder.load(); }

    /** The song position in beats, as the last block left it. */
    double getCurrentBeat() const noexcept { return currentBeat.load(); }

    /** The song tempo: the host's while it gives one, else the one set here (the tempo
        menu's, a restored state's). Any thread. */
    double getSongBpm() const noexcept { return songBpm.load(); }
    void setSongBpm (double bpm) noexcept { songBpm.store (bpm); }

    /** What tests reach of the private state; defined with the tests (tests/support). */
    struct TestSeam;

private:
    dravo::PadlockList locks;

    std::atomic<int> exportLoopCount { 2 };
    std::atomic<bool> exportTail { true };

    juce::AudioProcessorValueTreeState parameters;

    /** Six 4-bit lens indices, the first lens in the lowest bits; replaced whole. */
    std::atomic<std::uint32_t> lensOrder { dravo::defaultPackedLensOrder };

    std::atomic<double> currentBeat { 0.0 }, songBpm { 120.0 }, scanPosition { 0.0 };

    /** Raw parameter values, looked up once so the audio thread never searches by id. */
    const dravo::ParameterPointers params;

    /** Runs on the pool thread inside an arrangement job, between its gather and its build
        (tests set it through TestSeam). */
    std::function<void()> onArrangementJobGathered;

    // The loop jobs' calls back (definitions in DravoProcessorJobs.cpp).
    void slicesStartAfresh (const dravo::Loop* loop) override;
    void freshLoopInstalled() override;
    void arrangementJobGathered() override;

    dravo::LoopReference captureLoopReference() const;
    void applyLoopReference (const dravo::LoopReference& loop);

    // The start operations the start-up thread calls, forwarded to the main path.
    void preRoll (const StartRequest& request);
    void primeCompareEngine (const StartRequest& request);
    void resetChain();

    dravo::MainPath mainPath;

    std::atomic<double> hostSampleRate { 0.0 };

    /** Slice edits, guarded by the settings lock; see the slice block above. */
    dravo::SliceEdits sliceEdits { [this] (const juce::String& id, float value) { setParameterById (id, value); } };
    dravo::SliceContext makeSliceContext() const;

    std::atomic<bool> previewPlaying { false }, sounding { false },
                      restartRequested { false }, followPlayHead { false };
    std::atomic<bool> hints { true };
    std::atomic<int> midiKeyMask { 0 }, heldNoteCount { 0 };

    std::atomic<bool> bypassCompare { false };

    std::atomic<int> keyChangeCounter { 0 };
    int lastKeyChangeCounter = -1, lastLoopArrivals = -1;
    bool lastAutoShiftOn = false;

    std::atomic<int> currentKeyNote { -1 };
    std::atomic<int> keyRoot { 9 }, keyScale { 0 };
    std::atomic<float> peakLevel { 0.0f };
    std::atomic<int> currentProgram { 0 };

    // The loops the audio thread reads this block: plain pointers kept valid by the
    // retired list, refreshed by one try of the loop lock per block.
    const dravo::Loop* blockSource = nullptr;
    const dravo::Loop* blockArranged = nullptr;

    std::unique_ptr<Starter> starter;

    // What the audio thread publishes once per block for the editor.
    std::atomic<bool> hostTempoKnown { false };
    std::atomic<double> playPosition { -1.0 };
    std::atomic<float> liveFieldX { 0.5f }, liveFieldY { 0.5f };
    std::atomic<bool> bypassedCall { false };   // readControls also runs on the keys renderer's thread

    /** Loop hand-over, the job pool and the arrangement bookkeeping; it calls back into the
        members above, so it comes after them. */
    dravo::LoopJobs loopJobs { *this };

    std::unique_ptr<PrintRunner> printRunner;
    const bool offline;
    juce::File presetsFolder;

    // The current preset: guarded by presetLock, which is never held with the settings lock.
    mutable juce::CriticalSection presetLock;
    juce::String presetName, presetFile;
    std::vector<double> presetSnapshot;
    std::atomic<int> presetChangeCounter { 0 };

    /** Sets every preset parameter to its value or default, each in its own gesture. */
    void applyPresetParameters (const dravo::PresetParameterValues& values, bool setSlicesChoice);

    /** Applies a preset file's contents and makes it current, as one whole-state change: on the
        thread that read the file (loadPresetFile) or on the timer's tick (requestPresetFile). */
    void applyPresetContents (const dravo::PresetFile::Contents& contents, const juce::File& file);

    /** The preset read under way (message thread): applied by the timer's state duties when it
        arrives, given up when something else became current. */
    dravo::PresetReads presetReads;
    void settlePresetRead();

    /** The presets folder as the editor knows it, and the save under way (message thread): a
        save is made current by the timer's state duties when it lands. */
    dravo::PresetFolder userPresets;
    dravo::PresetSaves presetSaves;
    std::optional<dravo::PresetSaves::Request> gatherPresetSave (const juce::String& name);
    void makeSavedPresetCurrent (const dravo::PresetSaves::Request& saved);
    void settlePresetSave();

    /** Whole-state changes (a program, a restore, a preset file, Reset to Init, a saved state
        taken) and the timer's duties that act on that state (a waiting program, the slices
        choice, Auto Shift) are made one at a time under this lock, whichever thread they come
        on, as are a load's fresh start of the slice edits. It is taken first: never while
        another lock of the processor is held, never on the audio thread. The message thread's
        duties only try it and come back next tick, so it never waits there for a host's thread.
        Nothing calls the host while it is held: the plug-in wrapper tells the host of parameter
        changes once the processor's code has returned, and updateHostDisplay comes after it is
        given up. */
    mutable juce::CriticalSection stateChangeLock;
    juce::CriticalSection& getStateChangeLock() const override { return stateChangeLock; }

    void applyProgram (int index);
    void applyPendingProgram();
    std::atomic<int> pendingProgram { -1 };   // chosen inside processBlock, applied by the timer

    /** The thread inside processBlock now, none outside it. */
    std::atomic<juce::Thread::ThreadID> processingThread { nullptr };
    bool isProcessingThread() const noexcept { return processingThread.load() == juce::Thread::getCurrentThreadId(); }

    dravo::RawKeysCut rawKeysCut;
    dravo::KeysRenderer keysRenderer;

    // A parameter moved, on whatever thread: the timer looks at it.
    void parameterValueChanged (int, float) override { wakeTimer(); }
    void parameterGestureChanged (int, bool) override {}

    bool timerHasWork() const;

    // The timer's duties: releases and the compare's keys; then, under stateChangeLock, a
    // waiting program, the slices choice and Auto Shift.
    void runHousekeeping();
    void runStateDuties();

    /** The start-up thread while it runs: it passes on the timer's wakes from other threads. */
    std::atomic<Starter*> timerWaker { nullptr };

    /** Runs timerCallback every 100 ms while it has work; last, so it stops first. */
    dravo::DutyTimer dutyTimer { 100, [this] { timerCallback(); }, [this] { return timerHasWork(); },
                                 [this] { passTimerWakeToStarter(); } };
    void passTimerWakeToStarter() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DravoProcessor)
};
