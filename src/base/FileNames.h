#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>

/** Names typed by users or read from loops and presets, turned into names of files in the
    program's own folders. Pure functions, any thread. */
namespace dravo
{
/** A name as a piece of a file name: without \ / : * ? " < > | and control characters,
    trimmed, and cut to at most 80 bytes of UTF-8 so that the joined name stays within
    what file systems accept. */
juce::String safeFileName (const juce::String& name);

/** The longest start of the text that takes at most maxBytes bytes of UTF-8, cut between
    two characters, never inside one. */
juce::String cutToUtf8Bytes (const juce::String& text, std::size_t maxBytes);

/** Text without control characters (below 0x20, and 0x7f). */
juce::String withoutControlCharacters (const juce::String& text);

/** The entry fileName directly inside folder, joined by hand: getChildFile would read a name
    starting with "~" as a home folder and one starting with "/" as a path of its own. The
    name must be a single entry (no separator, not "." or ".."). */
juce::File fileInFolder (const juce::File& folder, const juce::String& fileName);
} // namespace dravo
