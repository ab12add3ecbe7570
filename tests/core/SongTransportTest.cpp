#include "core/ChunkPlan.h"
#include "core/SongTransport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
/** A play head that says whatever the test sets. */
struct TestPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (! hasPosition)
            return {};

        PositionInfo info;
        if (bpm.hasValue())
            info.setBpm (*bpm);
        if (ppq.hasValue())
            info.setPpqPosition (*ppq);
        info.setIsPlaying (playing);
        return info;
    }

    bool hasPosition = true, playing = false;
    juce::Optional<double> bpm, ppq;
};

std::vector<int> plan (int n, int prefix, int gridPhase = 0)
{
    std::vector<int> chunks;
    for (int o = 0; o < n;)
    {
        const auto m = dravo::chunkLength (n, prefix, o, gridPhase);
        chunks.push_back (m);
        o += m;
        gridPhase = (gridPhase + m) % dravo::maxChunkSize;
    }
    return chunks;
}
} // namespace

TEST (ChunkPlan, ChunksNeverExceed512NorStraddleTheSilentPrefixOrTheGrid)
{
    EXPECT_EQ (plan (0, 0), std::vector<int>());
    EXPECT_EQ (plan (1300, 0), (std::vector<int> { 512, 512, 276 }));
    EXPECT_EQ (plan (1300, 700), (std::vector<int> { 512, 188, 324, 276 }));
    EXPECT_EQ (plan (1300, 1300), (std::vector<int> { 512, 512, 276 }));
    EXPECT_EQ (plan (1, 0), std::vector<int> { 1 });
    // The next block of 1300 goes on from grid phase 276.
    EXPECT_EQ (plan (1300, 0, 276), (std::vector<int> { 236, 512, 512, 40 }));
}

TEST (SongTransport, ReadsTempoAndPositionFromThePlayHead)
{
    struct Case { const char* what; bool hasHead, hasPosition, playing; juce::Optional<double> bpm, ppq;
                  double tempo; bool known, hostPlaying; double position; };
    const Case cases[] = {
        { "no play head", false, false, false, {}, {}, 97.0, false, false, 0.0 },
        { "no position", true, false, true, 140.0, 8.0, 97.0, false, false, 0.0 },
        { "stopped with tempo", true, true, false, 140.0, 8.0, 140.0, true, false, 0.0 },
        { "playing", true, true, true, 140.0, 8.0, 140.0, true, true, 8.0 },
        { "playing without tempo", true, true, true, {}, 3.5, 97.0, false, true, 3.5 },
        { "playing without position", true, true, true, 120.0, {}, 120.0, true, false, 0.0 },
        { "slow tempo held", true, true, true, 10.0, 1.0, 30.0, true, true, 1.0 },
        { "fast tempo held", true, true, true, 400.0, 1.0, 300.0, true, true, 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TestPlayHead head;
        head.hasPosition = c.hasPosition;
        head.playing = c.playing;
        head.bpm = c.bpm;
        head.ppq = c.ppq;

        const auto host = dravo::SongTransport::readHost (c.hasHead ? &head : nullptr, 97.0);
        EXPECT_EQ (host.tempo, c.tempo);
        EXPECT_EQ (host.tempoKnown, c.known);
        EXPECT_EQ (host.playing, c.hostPlaying);
        EXPECT_EQ (host.position, c.position);
    }
}

TEST (SongTransport, DecidesWhoPlaysAndFromWhere)
{
    using Mode = dravo::SongTransport::Mode;
    struct Case { const char* what; Mode mode; bool hostPlaying; bool synced, playing, gateTakesPart; double position; };

    Mode play;     play.previewPlaying = true;
    Mode follow;   follow.followPlayHead = true;
    Mode followSlices = follow; followSlices.slicesMode = true;
    Mode chord;    chord.gateOpen = true;
    Mode chordShut;
    Mode playChord = play; playChord.gateOpen = true;

    const Case cases[] = {
        { "PLAY, host stopped", play, false, false, true, false, 2.0 },
        { "PLAY, host playing: the host's position is ignored", play, true, false, true, false, 2.0 },
        { "export follows the play head", follow, true, true, true, false, 16.0 },
        { "export, host stopped", follow, false, false, false, false, 2.0 },
        { "Slices mode never follows", followSlices, true, false, false, false, 2.0 },
        { "chord while the host plays", chord, true, true, true, true, 16.0 },
        { "chord while the host is stopped", chord, false, false, true, true, 2.0 },
        { "no chord", chordShut, true, false, false, true, 2.0 },
        { "PLAY takes the gate out", playChord, true, false, true, false, 2.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dravo::SongTransport transport;
        transport.setFreePosition (2.0);
        dravo::SongTransport::Host host;
        host.playing = c.hostPlaying;
        host.position = c.hostPlaying ? 16.0 : 0.0;

        const auto block = transport.begin (host, c.mode, 48000.0, 512);
        EXPECT_EQ (block.synced, c.synced);
        EXPECT_EQ (block.playing, c.playing);
        EXPECT_EQ (block.gateTakesPart, c.gateTakesPart);
        EXPECT_EQ (block.position, c.position);
    }
}

TEST (SongTransport, FreePositionStartsAtZeroAdvancesWithTheTempoAndHoldsWhenAsked)
{
    dravo::SongTransport transport;
    transport.setFreePosition (5.0);
    dravo::SongTransport::Host host;
    host.tempo = 120.0;
    dravo::SongTransport::Mode mode;
    mode.previewPlaying = true;
    mode.restart = true;

    auto block = transport.begin (host, mode, 48000.0, 512);
    EXPECT_EQ (block.position, 0.0);
    EXPECT_DOUBLE_EQ (block.beatsPerSample, 120.0 / (48000.0 * 60.0));
    transport.advance (block, 512, false);

    mode.restart = false;
    block = transport.begin (host, mode, 48000.0, 512);
    EXPECT_NEAR (block.position, 512 * 120.0 / 2880000.0, 1e-12);
    EXPECT_FALSE (block.jumped);

    transport.advance (block, 512, true); // a start waits: the free position does not move
    block = transport.begin (host, mode, 48000.0, 512);
    EXPECT_NEAR (block.position, 512 * 120.0 / 2880000.0, 1e-12);
    EXPECT_TRUE (block.jumped);           // but the block after it was expected later
}

TEST (SongTransport, JumpsOfTheHostAreSeenBeyondTwoSamples)
{
    dravo::SongTransport::Mode follow;
    follow.followPlayHead = true;
    const auto bps = 120.0 / (48000.0 * 60.0);

    struct Case { const char* what; double next; bool jumped; };
    const double expected = 4.0 + 512 * bps;
    const Case cases[] = {
        { "continues", expected, false },
        { "within two samples", expected + 1.9 * bps, false },
        { "forwards", expected + 3.0 * bps, true },
        { "backwards", expected - 3.0 * bps, true },
        { "loop point back to 0", 0.0, true },
        { "bar forwards", expected + 4.0, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dravo::SongTransport transport;
        dravo::SongTransport::Host host;
        host.playing = true;
        host.tempoKnown = true;
        host.position = 4.0;
        auto block = transport.begin (host, follow, 48000.0, 512);
        transport.advance (block, 512, false);

        host.position = c.next;
        block = transport.begin (host, follow, 48000.0, 512);
        EXPECT_EQ (block.jumped, c.jumped);
        EXPECT_EQ (block.position, c.next);
        EXPECT_NEAR (transport.getExpectedPosition(), expected, 1e-12);
    }
}
