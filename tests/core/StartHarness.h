#pragma once

#include "core/MainPath.h"
#include "core/StartHandOver.h"
#include "support/TestLoop.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace dravo::test
{
/** Source samples between the clicks of clickLoop: a sixteenth of a beat, rounded down. */
inline int clickSpacing (double rate, double bpm = 120.0)
{
    return (int) std::lround (60.0 / bpm * rate) / 16;
}

/** A loop of clicks on a quiet bed: `beats` beats at `bpm`, a click of 0.9 every clickSpacing
    samples on a bed of 0.05, so the first sample heard and every click can be found. At the
    host's tempo it plays sample for sample. */
inline Loop::Ptr clickLoop (double rate, double bpm = 120.0, int beats = 4, float bed = 0.05f)
{
    const auto spacing = clickSpacing (rate, bpm);
    return TestLoop (rate).samples ((int) std::lround (60.0 / bpm * rate) * beats)
        .fill ([=] (int, int i) { return i % spacing == 0 ? 0.9f : bed; })
        .tempo (bpm, beats).build();
}

/** True when x holds only zeros from `from` to `to`. */
inline bool silent (const std::vector<float>& x, int from, int to)
{
    return std::all_of (x.begin() + from, x.begin() + to, [] (float v) { return v == 0.0f; });
}

/** Where the clicks after `from` are heard: index of the largest sample in each window;
    nothing when x does not reach that far. */
inline std::vector<int> clicksHeard (const std::vector<float>& x, int from, int spacing, int count)
{
    std::vector<int> at;
    if (from < 0 || (size_t) (from + count * spacing) > x.size())
        return at;

    for (int k = 0; k < count; ++k)
    {
        const auto begin = x.begin() + from + k * spacing;
        at.push_back ((int) (std::max_element (begin, begin + spacing, [] (float a, float b) { return std::abs (a) < std::abs (b); })
                             - x.begin()));
    }
    return at;
}

/** A main path driven without a host or a processor, with a start-up thread that primes a
    request only when the caller says so (complete()); for tests and benchmarks. The host plays at 120 BPM from beat 16
    unless the test changes it; its position moves on with every block. */
struct StartHarness
{
    explicit StartHarness (double rate = 48000.0, int maxBlock = 512, bool withHandOver = true)
        : sampleRate (rate)
    {
        host.tempo = 120.0;
        host.tempoKnown = true;
        host.playing = true;
        host.position = 16.0;
        prepare (maxBlock, withHandOver);
    }

    void prepare (int maxBlock, bool withHandOver = true)
    {
        path->prepare (sampleRate, maxBlock, controls);
        path->setStartHandOver (withHandOver ? &mailbox : nullptr);
        buffer.setSize (2, maxBlock);
    }

    double beatsPerSample() const { return host.tempo / (60.0 * sampleRate); }

    /** One block of n samples (at most the prepared size); unless `record` is off, the output's
        left channel is appended to `out`. Allocates nothing while not recording. */
    MainPath::Report block (int n = 512)
    {
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
        view.clear();
        const auto report = path->process (view, midi, source.get(), arranged.get(), host, controls);
        controls.mode.restart = false;
        if (host.playing)
            host.position += n * beatsPerSample();
        if (record)
            out.insert (out.end(), view.getReadPointer (0), view.getReadPointer (0) + n);
        return report;
    }

    void blocks (int count, int n = 512)
    {
        for (int i = 0; i < count; ++i)
            block (n);
    }

    /** The start-up thread's work on the waiting request, done now; false when none waits. */
    bool complete (double cost = StartHandOver::initialStartCost)
    {
        if (mailbox.getState() != StartHandOver::working)
            return false;

        const auto& r = mailbox.getRequest();
        if (r.loop != nullptr)
            path->preRoll (*r.loop, r.position, r.tempo, r.settings, r.tuner, r.bloom);
        if (r.sourceLoop != nullptr)
            path->primeCompareEngine (r.sourceLoop.get(), r.sourcePosition, r.tempo, r.sourceSettings);
        mailbox.finish (cost);
        return true;
    }

    /** PLAY on: a free start at beat 0. */
    void play()
    {
        controls.mode.previewPlaying = true;
        controls.mode.restart = true;
    }

    /** Follow the host's position while it plays (a synced start). */
    void follow()
    {
        controls.mode.followPlayHead = true;
        controls.mode.slicesMode = false;
    }

    /** Index in `out` of the first sample that is not 0, or -1. */
    int firstSound (int from = 0) const
    {
        for (auto i = (size_t) from; i < out.size(); ++i)
            if (out[i] != 0.0f)
                return (int) i;
        return -1;
    }

    double sampleRate;
    Loop::Ptr loop = clickLoop (sampleRate);
    Loop::Ptr source = loop, arranged = loop;
    MainPath::Controls controls;
    SongTransport::Host host;
    StartHandOver mailbox;
    std::unique_ptr<MainPath> path = std::make_unique<MainPath>();
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    bool record = true;
    std::vector<float> out;
};
} // namespace dravo::test
