#include "core/MainPath.h"
#include "core/ReferenceScenario.h"
#include "playback/KeysFixtures.h"
#include "support/ProcessorWithLoop.h"

#include <gtest/gtest.h>

using dravo::test::ReferenceScenario;

namespace
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr int renderLength = 2 * (int) ReferenceScenario::rate;
#else
constexpr int renderLength = ReferenceScenario::totalSamples;
#endif

/** The scenario through a path of its own: the loops and one controls record taken from a
    set-up processor, then no processor, parameter or play head object in the render. */
std::vector<float> renderThroughPathAlone (int blockSize)
{
    DravoProcessor processor (true);
    processor.prepareToPlay (ReferenceScenario::rate, blockSize);
    const auto initial = processor.readControls();   // what prepare saw: the defaults
    ReferenceScenario::setUp (processor);

    const auto source = processor.getLoop();
    const auto arranged = processor.getArrangedLoop();
    auto controls = processor.readControls();
    const auto [cropStart, cropEnd] = processor.getCrop();
    const auto rawCut = dravo::KeysRender::cutRaw (*source, *arranged, cropStart, cropEnd);

    auto path = std::make_unique<dravo::MainPath>();
    path->prepare (ReferenceScenario::rate, blockSize, initial);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    std::vector<float> out ((size_t) renderLength * 2);
    double ppq = 0.0, tempo = 120.0;

    for (int done = 0; done < renderLength; done += blockSize)
    {
        const auto n = std::min (blockSize, renderLength - done);
        controls.mode.restart = done == 0;
        if (done <= ReferenceScenario::compareOnAt && ReferenceScenario::compareOnAt < done + n)
        {
            controls.output.compare = true;
            path->setKeyRenders (nullptr, rawCut.get());   // the keys of the compare play the raw cut from now on
        }
        if (done <= ReferenceScenario::compareOffAt && ReferenceScenario::compareOffAt < done + n)
            controls.output.compare = false;

        dravo::SongTransport::Host host;
        host.tempo = tempo = 124.0;
        host.tempoKnown = true;
        host.playing = true;
        host.position = ppq;

        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, n);
        view.clear();
        midi.clear();
        ReferenceScenario::addKeys (midi, done, n);
        path->process (view, midi, source.get(), arranged.get(), host, controls);
        ppq += n * tempo / (60.0 * ReferenceScenario::rate);

        std::copy (view.getReadPointer (0), view.getReadPointer (0) + n, out.begin() + done);
        std::copy (view.getReadPointer (1), view.getReadPointer (1) + n, out.begin() + renderLength + done);
    }

    return out;
}
} // namespace

TEST (MainPath, AloneRendersWhatTheProcessorRenders)
{
    for (const int blockSize : { 64, 512 })
    {
        const auto alone = renderThroughPathAlone (blockSize);
        const auto throughProcessor = ReferenceScenario::render (blockSize, renderLength);
        ASSERT_EQ (alone.size(), throughProcessor.size());

        size_t differing = 0;
        for (size_t i = 0; i < alone.size(); ++i)
            if (alone[i] != throughProcessor[i])
                ++differing;

        EXPECT_EQ (differing, 0u) << blockSize;
    }
}

TEST (MainPath, EngineAndTunerSettingsFollowTheLoopAndTempo)
{
    dravo::Loop loop;
    loop.analysis.beats = 8.0;
    loop.analysis.bpm = 100.0;
    loop.analysis.tuningCents = 20.0;

    dravo::MainPath::Controls controls;
    controls.engine.fit = false;
    controls.engine.shift = 2.1;

    const struct { double bars, beats; } cases[] = { { 0.0, 8.0 * 120.0 / 100.0 }, { 2.0, 8.0 }, { -1.0, 0.0 } };
    for (const auto& c : cases)
    {
        controls.resyncBars = c.bars;
        EXPECT_NEAR (dravo::MainPath::engineSettings (controls, loop, 120.0).resyncBeats, c.beats, 1e-9) << c.bars;
    }

    // 10 cents of shift plus 20 of the loop's own tuning; past half a semitone it wraps.
    EXPECT_NEAR (dravo::MainPath::tunerSettings (controls, &loop).cents, 30.0f, 1e-3f);
    controls.engine.shift = 2.4;
    EXPECT_NEAR (dravo::MainPath::tunerSettings (controls, &loop).cents, -40.0f, 1e-3f);
    EXPECT_EQ (dravo::MainPath::tunerSettings (controls, nullptr).cents, 0.0f);
}

// Keys are mapped on the block's arranged loop. Right after 8 slices become 16 the renderer's
// last set is still cut in eight, where slice i is other sound: under a key it plays nothing,
// and the held key sounds once a set cut like the loop comes.
TEST (MainPath, KeysPlayOnlySetsCutLikeTheLoop)
{
    dravo::test::ProcessorWithLoop fixture;
    auto& processor = fixture.processor;
    fixture.installDrumLoop();
    processor.setParameterById ("midiMode", dravo::choiceValue (dravo::MidiMode::slices));
    const auto eight = processor.getArrangedLoop();

    processor.setParameterById ("slices", dravo::choiceValue (dravo::Slices::sixteen));
    processor.applySlicesChoice();
    processor.arrangeNow();
    const auto sixteen = processor.getArrangedLoop();
    ASSERT_EQ (dravo::KeysCut::sliceCountOf (*eight), 8);
    ASSERT_EQ (dravo::KeysCut::sliceCountOf (*sixteen), 16);

    const auto setOf = [] (const dravo::Loop& arranged)
    {
        std::vector<dravo::KeySlice::Ptr> entries;
        for (int i = 0; i < dravo::KeysCut::sliceCountOf (arranged); ++i)
            entries.push_back (dravo::test::constantSlice (48000, 0.5f));
        return dravo::test::makeRender (std::move (entries), dravo::KeysCut (arranged));
    };
    const auto old = setOf (*eight), current = setOf (*sixteen);

    dravo::MainPath path;
    path.prepare (fixture.sampleRate, fixture.blockSize, processor.readControls());
    const auto controls = processor.readControls();
    dravo::SongTransport::Host host;   // stopped: only the key sounds
    host.tempo = 120.0;
    host.tempoKnown = true;

    juce::AudioBuffer<float> buffer (2, fixture.blockSize);
    juce::MidiBuffer midi;
    const auto block = [&] (const dravo::KeysRender* set, bool press)
    {
        path.setKeyRenders (set, nullptr);
        buffer.clear();
        midi.clear();
        if (press)
            midi.addEvent (juce::MidiMessage::noteOn (1, 62, 0.8f), 0);
        path.process (buffer, midi, processor.getLoop().get(), sixteen.get(), host, controls);
        return buffer.getMagnitude (0, fixture.blockSize);
    };

    EXPECT_EQ (block (old.get(), true), 0.0f) << "a set cut in eight";
    EXPECT_EQ (block (old.get(), false), 0.0f);
    EXPECT_GT (block (current.get(), false), 0.05f) << "the held key, once its slice is cut like the loop";

    // Played with the arrangement it was cut for, the old set is heard.
    dravo::MainPath other;
    other.prepare (fixture.sampleRate, fixture.blockSize, controls);
    other.setKeyRenders (old.get(), nullptr);
    buffer.clear();
    midi.clear();
    midi.addEvent (juce::MidiMessage::noteOn (1, 62, 0.8f), 0);
    other.process (buffer, midi, processor.getLoop().get(), eight.get(), host, controls);
    EXPECT_GT (buffer.getMagnitude (0, fixture.blockSize), 0.05f);
}
