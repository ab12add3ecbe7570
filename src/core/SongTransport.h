#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace dravo
{
/** Where the song is for one audio block: the host's tempo and position, the free-running
    position of the PLAY switch and the chord gate, and whether the block jumped.

    The free position follows the tempo but not the host's position; the host's position is
    used only while the block is synced to it (an export following the play head, or a chord
    held while the host plays).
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

    void reset() noexcept;

    /** Decides the block's transport. A restart puts the free position at beat 0. */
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
    double freePosition = 0.0;
    double expectedPosition = 0.0;
};
} // namespace dravo
