#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// Seeds are made by the targets themselves (no files from elsewhere): when the environment
// variable DRAVO_FUZZ_SEEDS names a folder, each target writes a few small valid inputs there
// before the first run.
namespace dravo::fuzz
{
inline juce::File seedFolder()
{
    const auto* path = std::getenv ("DRAVO_FUZZ_SEEDS");

    if (path == nullptr || *path == 0)
        return {};

    const juce::File folder { juce::String (path) };
    folder.createDirectory();
    return folder;
}

inline void writeSeed (const juce::File& folder, const juce::String& name, const void* data, size_t size)
{
    if (folder != juce::File())
        folder.getChildFile (name).replaceWithData (data, size);
}
} // namespace dravo::fuzz
