#include "core/StartHarness.h"
#include "support/TestPlayHead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using dravo::StartHandOver;
using dravo::test::StartHarness;
using dravo::test::TestPlayHead;

namespace
{
constexpr double tick = 1.0 / 1920.0;

/** A main path in Chord mode while a host plays that reports its position rounded down to
    ticks of 1/1920 beat; its start-up thread primes each request before the next block.
    One path serves many chords in turn (preparing one costs more than playing a chord). */
struct RoundedHost
{
    explicit RoundedHost (double rate) : h (rate, 1024)
    {
        head.ticksPerBeat = 1920.0;
    }

    double bps() const { return head.bpm / (60.0 * h.sampleRate); }

    /** One block of n; returns its song beat and where the host truly was at its start. */
    std::pair<double, double> block (int n)
    {
        h.host = dravo::SongTransport::readHost (&head, head.bpm);
        const auto truePosition = head.ppq;
        const auto beat = h.block (n).beat;
        head.advance (n, h.sampleRate);

        if (h.mailbox.getState() == StartHandOver::working)
            target = h.mailbox.getRequest().position;
        h.complete();
        return { beat, truePosition };
    }

    /** A chord from the next block on, the host playing at `tempo` from `position`; the
        output is recorded from there. */
    void pressChord (double tempo, double position)
    {
        head.bpm = tempo;
        head.ppq = position;
        target = -1.0;
        h.out.clear();
        for (const auto note : { 60, 64, 67 })
            h.midi.addEvent (juce::MidiMessage::noteOn (1, note, 1.0f), 0);
    }

    /** Lets go of the chord and plays on until the chain has let out all it held: silent for
        its latency and 50 ms more. */
    bool releaseChord (int n)
    {
        for (const auto note : { 60, 64, 67 })
            h.midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

        const auto quiet = h.path->getLatency() + (int) (0.05 * h.sampleRate);
        for (int b = 0, silentFor = 0; b < 10000; ++b)
        {
            block (n);
            silentFor = dravo::test::silent (h.out, (int) h.out.size() - n, (int) h.out.size()) ? silentFor + n : 0;
            if (silentFor >= quiet)
                return true;
        }
        return false;
    }

    /** Start of the first whole block from `from` on that is (nearly) silent, or -1. */
    int firstSilentBlock (int from, int n) const
    {
        for (auto b = (size_t) from; b + (size_t) n <= h.out.size(); b += (size_t) n)
            if (std::all_of (h.out.begin() + (long) b, h.out.begin() + (long) (b + (size_t) n),
                             [] (float x) { return std::abs (x) < 1e-3f; }))
                return (int) b;
        return -1;
    }

    StartHarness h;
    TestPlayHead head;
    double target = -1.0;
};
} // namespace

// Hosts that round their song position to ticks: at every tempo, rate and block size a held
// chord sounds within 100 ms, on the beat its start was aimed at (within the rounding), and
// keeps sounding; the song runs on within a tick of the host and never steps by more than two
// samples from block to block. A locate of the host is still taken at once.
TEST (RoundedSongPosition, AHeldChordSoundsOnItsBeatAndStaysInTime)
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        RoundedHost host (rate);
        auto& out = host.h.out;

        for (const int n : { 64, 512, 1024 })
            for (const double tempo : { 60.0, 90.0, 100.0, 120.0, 140.0, 174.0, 200.0 })
            {
                SCOPED_TRACE (testing::Message() << rate << " Hz, " << tempo << " BPM, blocks of " << n);
                const double startPosition = 5.3;
                host.pressChord (tempo, startPosition);
                const auto bps = host.bps();
                const auto within100ms = (int) (0.1 * rate);
                double lastBeat = 0.0;

                for (int b = 0; (int) out.size() < std::max (within100ms, host.h.firstSound() + (int) (0.1 * rate)); ++b)
                {
                    const auto [beat, truePosition] = host.block (n);
                    ASSERT_LE (std::abs (beat - truePosition), tick) << "block " << b;
                    if (b > 0)
                    {
                        ASSERT_LE (std::abs (beat - lastBeat - n * bps), 2.0 * bps + 1e-6) << "block " << b;
                    }
                    lastBeat = beat;

                    if (host.h.firstSound() < 0)
                    {
                        ASSERT_LT ((int) out.size(), within100ms) << "silent for 100 ms";
                    }
                }

                const auto first = host.h.firstSound();
                EXPECT_LE (std::abs (startPosition + first * bps - host.target), tick + bps)
                    << "landed " << first << " samples in";
                EXPECT_EQ (host.firstSilentBlock (first / n * n + n, n), -1);

                // A locate eight beats on: the next block is there at once, and it plays on.
                host.head.ppq += 8.0;
                const auto reading = host.head.reportedPpq();
                const auto from = (int) out.size();
                EXPECT_EQ (host.block (n).first, reading);
                while ((int) out.size() < from + (int) (0.05 * rate))
                    host.block (n);
                EXPECT_EQ (host.firstSilentBlock (from, n), -1);

                ASSERT_TRUE (host.releaseChord (n));
            }
    }
}
