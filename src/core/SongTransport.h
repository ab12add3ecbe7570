#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>

namespace dravo
{
/** Where the song is for one audio block: the host's tempo and position, the free-running
    position of the PLAY switch and the chord gate, and whether the block jumped.

    The free position follows the tempo but not the host's position; the host's position is
    used only while the block is synced to it (an export following the play head, or a chord
    held while the host plays).

    Many hosts round the song position they report (to ticks of their tempo map, or to whole
    samples of another rate), so from block to block it strays from where the song should be
    by more than a sample. While it strays by no more than such rounding the song goes on
    sample for sample from the host's last real jump; only a drift beyond the rounding (a
    tempo ramp inside the blocks) is taken up, at most a sample per block. A host found exact
    to two samples is followed reading for reading, and every host is judged afresh after a
    real jump or locate and after it stops. Audio thread; allocates nothing.
*/
class SongTransport
{
public:
    static constexpr double minTempo = 30.0, maxTempo = 300.0;

    /** What the play head said this block. */
    struct Host
    {
        double tempo = 120.0;      // held within 30..300
        bool tempoKnown = false;
        bool playing = false;      // only with a musical position
        double position = 0.0;     // quarter notes; 0 when not playing
    };

    /** Reads a play head once; without one, or without a position, the last tempo stays in
        force and the host counts as stopped. */
    static Host readHost (juce::AudioPlayHead* playHead, double lastTempo);

    /** The switches that choose how the block plays. */
    struct Mode
    {
        bool previewPlaying = false;  // the PLAY switch
        bool followPlayHead = false;  // offline export
        bool slicesMode = false;      // "midiMode" Slices
        bool gateOpen = false;        // the chord gate, when it takes part (the path fills it)
        bool restart = false;         // PLAY was just switched on
    };

    struct Block
    {
        double tempo = 120.0;
        double beatsPerSample = 0.0;
        double position = 0.0;        // Z: the song beat of the block's first sample
        bool hostPlaying = false;
        bool followsHead = false;
        bool gateTakesPart = false;
        bool synced = false;
        bool playing = false;
        bool jumped = false;
    };

    /** The chord gate takes part in Chord mode while PLAY is off and no play head is followed. */
    static bool gateTakesPart (const Mode& mode) noexcept
    {
        return ! mode.slicesMode && ! mode.followPlayHead && ! mode.previewPlaying;
    }

    static double beatsPerSample (double tempo, double sampleRate) noexcept
    {
        return sampleRate > 0.0 ? tempo / (sampleRate * 60.0) : 0.0;
    }

    /** The coarsest step a host may round its song position to: a 960th of a beat. A reading
        and the song's own position then differ by less than one step. */
    static constexpr double hostRounding = 1.0 / 960.0;

    /** How far, in beats, a host's position may stray from where the song should be before
        it counts as a jump: two samples' worth or two rounding steps, whichever is more. */
    static double jumpTolerance (double beatsPerSample) noexcept
    {
        return std::max (2.0 * beatsPerSample, 2.0 * hostRounding) + 1e-6;
    }

    void reset() noexcept;

    /** Decides the block's transport. A restart puts the free position at beat 0. A synced
        block after a synced one jumps only when the host strays beyond jumpTolerance; any
        other block jumps when its position is more than two samples from the expected one. */
    Block begin (const Host& host, const Mode& mode, double sampleRate, int numSamples) noexcept;

    /** Lets the chord gate put beat 0 on a chord's first note. */
    void setFreePosition (double beats) noexcept { freePosition = beats; }
    double getFreePosition() const noexcept { return freePosition; }
    double getExpectedPosition() const noexcept { return expectedPosition; }

    /** After start synchronisation has settled the block's position: the free position
        advances by the block unless it is held (a start is waiting), and the next block is
        expected right after this one. */
    void advance (const Block& block, int numSamples, bool hold) noexcept;

private:
    double followHost (double reading, double beatsPerSample, bool& jumped) noexcept;

    double freePosition = 0.0;
    double expectedPosition = 0.0;
    bool followedHost = false;   // the last block's position was the host's
    bool hostRounds = false;     // since its last jump or stop the host strayed by more than two samples without jumping
};
} // namespace dravo
