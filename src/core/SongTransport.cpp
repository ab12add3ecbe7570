#include "core/SongTransport.h"

#include <cmath>

namespace dravo
{
SongTransport::Host SongTransport::readHost (juce::AudioPlayHead* playHead, double lastTempo)
{
    Host host;
    host.tempo = std::isfinite (lastTempo) ? juce::jlimit (minTempo, maxTempo, lastTempo) : 120.0;

    if (playHead == nullptr)
        return host;

    const auto info = playHead->getPosition();

    if (! info.hasValue())
        return host;

    if (const auto bpm = info->getBpm(); bpm.hasValue() && std::isfinite (*bpm))
    {
        host.tempo = juce::jlimit (minTempo, maxTempo, *bpm);
        host.tempoKnown = true;
    }

    if (const auto ppq = info->getPpqPosition(); info->getIsPlaying() && ppq.hasValue() && std::isfinite (*ppq))
    {
        host.playing = true;
        host.position = *ppq;
    }

    return host;
}

void SongTransport::reset() noexcept
{
    freePosition = 0.0;
    expectedPosition = 0.0;
    followedHost = false;
    hostRounds = false;
}

SongTransport::Block SongTransport::begin (const Host& host, const Mode& mode, double sampleRate, int numSamples) noexcept
{
    juce::ignoreUnused (numSamples);

    Block b;
    b.tempo = host.tempo;
    b.beatsPerSample = beatsPerSample (host.tempo, sampleRate);
    b.hostPlaying = host.playing;

    if (mode.restart)
        freePosition = 0.0;

    // A stopped host may start again anywhere, exact or not: it is judged afresh.
    if (! host.playing)
        hostRounds = false;

    b.followsHead = mode.followPlayHead && host.playing && ! mode.slicesMode;
    b.gateTakesPart = gateTakesPart (mode);

    const bool gateOpen = b.gateTakesPart && mode.gateOpen;
    b.synced = b.followsHead || (gateOpen && host.playing);
    b.position = b.synced ? host.position : freePosition;
    b.playing = b.followsHead || mode.previewPlaying || gateOpen;
    b.jumped = std::abs (b.position - expectedPosition) > 2.0 * b.beatsPerSample + 1e-6;

    if (b.synced && followedHost)
        b.position = followHost (host.position, b.beatsPerSample, b.jumped);

    followedHost = b.synced;
    return b;
}

// The song's position for a reading of a host followed in the last block too.
double SongTransport::followHost (double reading, double bps, bool& jumped) noexcept
{
    const auto error = reading - expectedPosition;

    if (! jumped && ! hostRounds)
        return reading;

    if (std::abs (error) > jumpTolerance (bps))
    {
        // A real jump or locate: from here on the host is judged afresh.
        jumped = true;
        hostRounds = false;
        return reading;
    }

    // Rounding, not a jump: a reading is within a step of the song, which goes on as it was.
    // A drift beyond that step is taken up a sample at a time, below what the engines hear
    // as a jump.
    jumped = false;
    hostRounds = true;
    const auto drift = error - std::clamp (error, -hostRounding, hostRounding);
    return expectedPosition + std::clamp (drift, -bps, bps);
}

void SongTransport::advance (const Block& block, int numSamples, bool hold) noexcept
{
    const auto next = block.position + numSamples * block.beatsPerSample;
    freePosition = hold ? block.position : next;
    expectedPosition = next;
}
} // namespace dravo
