// Restoring a normal state (every parameter off its default) through setStateInformation,
// against the road it replaced in the same process: the framework's parse, then the parameter
// tree replaced by the parsed one. The parse alone is measured both ways too, and the guarded
// reader's scan by itself.
#include "core/DravoProcessor.h"
#include "core/GuardedXml.h"

#include <benchmark/benchmark.h>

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

/** How the plug-in read its state before the guarded reader. */
void restoreThroughTheTree (DravoProcessor& processor, const void* data, int size)
{
    if (auto xml = juce::AudioProcessor::getXmlFromBinary (data, size))
        if (xml->hasTagName (processor.parameters.state.getType().toString()))
            processor.parameters.replaceState (juce::ValueTree::fromXml (*xml));
}

/** Two states restored in turn, so that every restore moves every parameter. */
template <typename Restore>
void restoreInTurn (benchmark::State& state, Restore&& restore)
{
    DravoProcessor processor { true };
    const juce::MemoryBlock states[] { stateWithAllAt (processor, 0.37f), stateWithAllAt (processor, 0.61f) };
    size_t next = 0;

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
    restoreInTurn (state, restoreThroughTheTree);
}

juce::String stateText()
{
    DravoProcessor processor { true };
    const auto block = stateWithAllAt (processor, 0.37f);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, (int) block.getSize() - 9);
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
} // namespace

BENCHMARK (State_Restore_Guarded)->Unit (benchmark::kMicrosecond);
BENCHMARK (State_Restore_ReferenceTreeReplace)->Unit (benchmark::kMicrosecond);
BENCHMARK (State_Parse_Guarded)->Unit (benchmark::kMicrosecond);
BENCHMARK (State_Parse_ReferenceFramework)->Unit (benchmark::kMicrosecond);
BENCHMARK (State_Scan)->Unit (benchmark::kMicrosecond);
