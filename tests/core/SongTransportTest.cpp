#include "core/ChunkPlan.h"
#include "core/SongTransport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
/** A host that plays at `tempo`, from `position`. */
dravo::SongTransport::Host playingHost (double tempo, double position)
{
    dravo::SongTransport::Host host;
    host.playing = true;
    host.tempoKnown = true;
    host.tempo = tempo;
    host.position = position;
    return host;
}

/** Export mode: the play head is followed while it plays. */
dravo::SongTransport::Mode followMode()
{
    dravo::SongTransport::Mode mode;
    mode.followPlayHead = true;
    return mode;
}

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

// A host followed from block to block jumps only beyond its rounding (two 960ths of a beat,
// 50 samples here); below that the song goes on where it was expected, and a drift beyond
// one rounding step is taken up by a sample. A host followed only from this block on jumps
// beyond two samples.
TEST (SongTransport, JumpsOfTheHostAreSeenBeyondItsRounding)
{
    const auto follow = followMode();
    dravo::SongTransport::Mode play;
    play.previewPlaying = true;
    const auto bps = 120.0 / (48000.0 * 60.0);
    const auto tolerance = 2.0 / 960.0;
    ASSERT_NEAR (tolerance / bps, 50.0, 1e-9);

    enum Then { reading, expected, oneSampleOn };
    struct Case { const char* what; bool followedBefore; double next; bool jumped; Then then; };
    const double e = 4.0 + 512 * bps;
    const Case cases[] = {
        { "continues", true, e, false, reading },
        { "within two samples", true, e + 1.9 * bps, false, reading },
        { "three samples on: rounding", true, e + 3.0 * bps, false, expected },
        { "three samples back: rounding", true, e - 3.0 * bps, false, expected },
        { "one rounding step on", true, e + 1.0 / 960.0, false, expected },
        { "just within the tolerance: a drift", true, e + tolerance - 0.5 * bps, false, oneSampleOn },
        { "just beyond the tolerance", true, e + tolerance + 0.5 * bps, true, reading },
        { "a 100th of a beat back", true, e - 0.01, true, reading },
        { "loop point back to 0", true, 0.0, true, reading },
        { "bar forwards", true, e + 4.0, true, reading },
        { "first block followed: within two samples", false, e + 1.9 * bps, false, reading },
        { "first block followed: three samples on", false, e + 3.0 * bps, true, reading },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dravo::SongTransport transport;
        auto host = playingHost (120.0, 4.0);
        transport.setFreePosition (4.0);
        auto block = transport.begin (host, c.followedBefore ? follow : play, 48000.0, 512);
        transport.advance (block, 512, false);

        host.position = c.next;
        block = transport.begin (host, follow, 48000.0, 512);
        EXPECT_EQ (block.jumped, c.jumped);
        EXPECT_EQ (block.position, c.then == reading ? c.next : c.then == expected ? e : e + bps);
        EXPECT_NEAR (transport.getExpectedPosition(), e, 1e-12);
    }
}

// Hosts that round the position they report: the song never jumps, never moves by more than
// two samples against the blocks (what the engines would hear as a jump), stays within one
// rounding step of where the host really is, and once the host has shown rounding coarser
// than two samples it goes on sample for sample.
TEST (SongTransport, ARoundingHostIsFollowedSampleForSample)
{
    struct Case { const char* what; double rate, tempo, step; int blockSize; bool coarse; };
    const Case cases[] = {
        { "1920 ticks, 100 BPM", 48000.0, 100.0, 1.0 / 1920.0, 512, true },
        { "1920 ticks, 90 BPM, 96 kHz", 96000.0, 90.0, 1.0 / 1920.0, 64, true },
        { "960 ticks, 60 BPM", 44100.0, 60.0, 1.0 / 960.0, 1024, true },
        { "960 ticks, 300 BPM", 48000.0, 300.0, 1.0 / 960.0, 333, true },
        { "whole samples at 44.1 kHz, 174 BPM", 48000.0, 174.0, 174.0 / (44100.0 * 60.0), 512, false },
    };

    const auto follow = followMode();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dravo::SongTransport transport;
        auto host = playingHost (c.tempo, 0.0);
        const auto bps = c.tempo / (c.rate * 60.0);
        const auto blockBeats = c.blockSize * bps;
        double truePosition = 7.3, last = 0.0;

        for (int k = 0; k < 2000; ++k)
        {
            host.position = std::floor (truePosition / c.step) * c.step;
            const auto block = transport.begin (host, follow, c.rate, c.blockSize);

            if (k > 0)
            {
                ASSERT_FALSE (block.jumped) << "block " << k;
                ASSERT_LE (std::abs (block.position - last - blockBeats), 2.0 * bps + 1e-6) << "block " << k;
                if (c.coarse && k >= 50)
                {
                    ASSERT_NEAR (block.position - last, blockBeats, 1e-9) << "block " << k;
                }
            }

            ASSERT_LE (std::abs (block.position - truePosition), c.step) << "block " << k;
            last = block.position;
            transport.advance (block, c.blockSize, false);
            truePosition += blockBeats;
        }
    }
}

// A tempo ramp inside the blocks: the host's position runs away from what the blocks'
// tempos say. The song takes the drift up without a jump, never by more than two samples a
// block, and stays within about a rounding step of the host.
TEST (SongTransport, ADriftBeyondTheRoundingIsTakenUpWithoutAJump)
{
    const auto follow = followMode();
    const double rate = 48000.0, step = 1.0 / 1920.0;
    const int n = 512;

    for (const double rampPerBlock : { 0.05, -0.05, 0.5 })
    {
        SCOPED_TRACE (rampPerBlock);
        dravo::SongTransport transport;
        double truePosition = 1.0, tempo = 150.0;
        auto host = playingHost (tempo, 0.0);
        double last = 0.0, lastBps = 0.0;
        double worst = 0.0;

        for (int k = 0; k < 150; ++k)
        {
            host.tempo = tempo;
            host.position = std::floor (truePosition / step) * step;
            const auto block = transport.begin (host, follow, rate, n);

            if (k > 0)
            {
                ASSERT_FALSE (block.jumped) << "block " << k;
                ASSERT_LE (std::abs (block.position - last - n * lastBps), 2.0 * lastBps + 1e-6) << "block " << k;
            }

            worst = std::max (worst, std::abs (block.position - truePosition));
            last = block.position;
            lastBps = block.beatsPerSample;
            transport.advance (block, n, false);

            // The host's tempo moves on inside the block; it reports the block's first.
            const auto next = tempo + rampPerBlock;
            truePosition += n * (tempo + next) / 2.0 / (rate * 60.0);
            tempo = next;
        }

        EXPECT_LE (worst, 1.0 / 960.0 + step);
    }
}

// Once a host has rounded, the song goes on sample for sample past its small strays; after a
// real jump, a locate or a stop the host is judged afresh, and one that is exact from then on
// is followed reading for reading again.
TEST (SongTransport, AHostIsJudgedAfreshAfterAJumpALocateOrAStop)
{
    enum Event { none, jump, stopAndLocate, stopAndResume };
    struct Case { const char* what; Event event; bool followsReading; };
    const Case cases[] = {
        { "still the rounding host", none, false },
        { "a bar forwards", jump, true },
        { "stopped, then played from elsewhere", stopAndLocate, true },
        { "stopped, then played on", stopAndResume, true },
    };

    const auto follow = followMode();
    const double rate = 48000.0, step = 1.0 / 960.0;
    const int n = 512;
    const auto bps = 120.0 / (rate * 60.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        dravo::SongTransport transport;
        auto host = playingHost (120.0, 0.0);
        double truePosition = 3.3;

        const auto play = [&] (double reading)
        {
            host.position = reading;
            const auto block = transport.begin (host, follow, rate, n);
            transport.advance (block, n, false);
            return block;
        };

        // Rounded to a step of 50 samples: the song goes on sample for sample.
        for (int k = 0; k < 100; ++k, truePosition += n * bps)
            play (std::floor (truePosition / step) * step);

        if (c.event == jump)
            truePosition += 4.0;

        if (c.event == stopAndLocate || c.event == stopAndResume)
        {
            host.playing = false;
            play (0.0);
            host.playing = true;
            truePosition = c.event == stopAndLocate ? 16.0 : truePosition + n * bps;
        }

        // Exact readings, then one that strays by a sample and a half.
        for (int k = 0; k < 20; ++k, truePosition += n * bps)
            ASSERT_FALSE (play (truePosition).jumped && k > 0) << "block " << k;

        const auto expected = transport.getExpectedPosition();
        const auto reading = expected + 1.5 * bps;
        const auto block = play (reading);
        EXPECT_FALSE (block.jumped);
        EXPECT_EQ (block.position, c.followsReading ? reading : expected);
    }
}
