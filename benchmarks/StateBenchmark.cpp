// Restoring a normal state (every parameter off its default) through setStateInformation,
// against the road it replaced in the same process: the framework's parse, then the parameter
// tree replaced by the parsed one. The parse alone is measured both ways too, and the guarded
// reader's scan by itself.
//
// With a 60-second stereo loop installed: saving, against a plain copy of as many bytes (the
// state holds the loop's FLAC copy as it is, never encoded again), and restoring, against
// decoding that copy (the restore only posts the job that decodes it).
#include "core/DravoProcessor.h"
#include "core/GuardedXml.h"
#include "support/TestLoop.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

namespace
{
juce::MemoryBlock stateWithAllAt (DravoProcessor& processor, float normalised)
{
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost (normalised);

    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

/** The XML text of a saved state: after "DBv2", the text's byte count. */
juce::String textOf (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());
    return juce::String::fromUTF8 (bytes + 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
}

/** The same document in the framework's block, as the plug-in wrote it before its container. */
juce::MemoryBlock asFrameworkBlock (const juce::MemoryBlock& block)
{
    juce::MemoryBlock framework;
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (textOf (block)), framework);
    return framework;
}

/** How the plug-in read its state before the guarded reader: the framework's block. */
void restoreThroughTheTree (DravoProcessor& processor, const void* data, int size)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (data, size))
        if (xml->hasTagName (processor.getHostParameters().state.getType().toString()))
            processor.getHostParameters().replaceState (juce::ValueTree::fromXml (*xml));
}

/** Two states restored in turn, so that every restore moves every parameter. */
template <typename Restore>
void restoreInTurn (benchmark::State& state, Restore&& restore, bool frameworkBlocks = false)
{
    DravoProcessor processor { true };
    juce::MemoryBlock states[] { stateWithAllAt (processor, 0.37f), stateWithAllAt (processor, 0.61f) };
    size_t next = 0;

    if (frameworkBlocks)
        for (auto& block : states)
            block = asFrameworkBlock (block);

    for (auto _ : state)
    {
        const auto& block = states[next];
        restore (processor, block.getData(), (int) block.getSize());
        next ^= 1;
    }

    state.counters["stateBytes"] = (double) states[0].getSize();
}

void State_Restore_Guarded (benchmark::State& state)
{
    restoreInTurn (state, [] (DravoProcessor& p, const void* data, int size) { p.setStateInformation (data, size); });
}

void State_Restore_ReferenceTreeReplace (benchmark::State& state)
{
    restoreInTurn (state, restoreThroughTheTree, true);
}

juce::String stateText()
{
    DravoProcessor processor { true };
    return textOf (stateWithAllAt (processor, 0.37f));
}

void State_Parse_Guarded (benchmark::State& state)
{
    const auto text = stateText();
    const auto size = text.getNumBytesAsUTF8();

    for (auto _ : state)
        benchmark::DoNotOptimize (dravo::GuardedXml::parse (text.toRawUTF8(), size));
}

void State_Scan (benchmark::State& state)
{
    const auto text = stateText();
    const auto size = text.getNumBytesAsUTF8();

    for (auto _ : state)
        benchmark::DoNotOptimize (dravo::GuardedXml::passesScan (text.toRawUTF8(), size, dravo::GuardedXml::outsideLimits));
}

void State_Parse_ReferenceFramework (benchmark::State& state)
{
    const auto text = stateText();
    const auto size = (int) text.getNumBytesAsUTF8();

    for (auto _ : state)
        benchmark::DoNotOptimize (juce::parseXML (juce::String::fromUTF8 (text.toRawUTF8(), size)));
}

//==============================================================================
/** An offline processor playing a 60-second stereo loop of noise and tones (its FLAC copy made
    when it was installed), and its saved state. Made once. */
struct WithLongLoop
{
    WithLongLoop()
    {
        constexpr double rate = 48000.0;
        juce::Random random (5);
        processor.prepareToPlay (rate, 512);
        processor.installLoop (dravo::test::TestLoop (rate).seconds (60.0)
                                   .fill ([random] (int ch, int i) mutable
                                          { return 0.3f * std::sin (0.0627f * (float) i * (float) (ch + 1))
                                                   + 0.2f * (random.nextFloat() - 0.5f); })
                                   .tempo (120.0, 120.0).withFileAudio().build(),
                               true);
        processor.getStateInformation (state);
    }

    static WithLongLoop& get()
    {
        static WithLongLoop fixture;
        return fixture;
    }

    DravoProcessor processor { true };
    juce::MemoryBlock state;
};

void reportSizes (benchmark::State& state, const WithLongLoop& fixture)
{
    state.counters["stateMB"] = (double) fixture.state.getSize() / (1024.0 * 1024.0);
    state.counters["copyMB"] = (double) fixture.processor.getLoop()->storedCopy->getSize() / (1024.0 * 1024.0);
}

void State_Save_Loop60s (benchmark::State& state)
{
    auto& fixture = WithLongLoop::get();

    for (auto _ : state)
    {
        juce::MemoryBlock block;   // a host hands a fresh block
        fixture.processor.getStateInformation (block);
        benchmark::DoNotOptimize (block.getData());
    }

    reportSizes (state, fixture);
}

void State_Save_ReferencePlainCopy (benchmark::State& state)
{
    auto& fixture = WithLongLoop::get();
    const auto& source = fixture.state;

    for (auto _ : state)
    {
        juce::MemoryBlock block;
        block.setSize (source.getSize());
        std::memcpy (block.getData(), source.getData(), source.getSize());
        benchmark::DoNotOptimize (block.getData());
    }

    reportSizes (state, fixture);
}

void State_Restore_Loop60s (benchmark::State& state)
{
    auto& fixture = WithLongLoop::get();
    DravoProcessor processor { true };
    processor.prepareToPlay (48000.0, 512);

    for (auto _ : state)
    {
        processor.setStateInformation (fixture.state.getData(), (int) fixture.state.getSize());

        state.PauseTiming();
        processor.waitForJobs (120000);   // the job decodes and installs the loop, off the caller's thread
        state.ResumeTiming();
    }

    reportSizes (state, fixture);
}

void State_Restore_ReferenceDecodeCopy (benchmark::State& state)
{
    auto& fixture = WithLongLoop::get();
    const auto& copy = *fixture.processor.getLoop()->storedCopy;

    for (auto _ : state)
    {
        juce::AudioBuffer<float> samples;
        double rate = 0.0;
        benchmark::DoNotOptimize (dravo::readStoredCopy (copy, samples, rate));
    }

    reportSizes (state, fixture);
}
} // namespace

BENCHMARK (State_Save_Loop60s)->Unit (benchmark::kMillisecond);
BENCHMARK (State_Save_ReferencePlainCopy)->Unit (benchmark::kMillisecond);
BENCHMARK (State_Restore_Loop60s)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (State_Restore_ReferenceDecodeCopy)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (State_Restore_Guarded)->Unit (benchmark::kMicrosecond);
BENCHMARK (State_Restore_ReferenceTreeReplace)->Unit (benchmark::kMicrosecond);
BENCHMARK (State_Parse_Guarded)->Unit (benchmark::kMicrosecond);
BENCHMARK (State_Parse_ReferenceFramework)->Unit (benchmark::kMicrosecond);
BENCHMARK (State_Scan)->Unit (benchmark::kMicrosecond);
