#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dravo
{
/** Small reads for walking a file's chunks: fixed-size fields read from a position, and the
    bytes of a header written afresh. Any thread; reads go through the given stream. */
struct ChunkBytes
{
    /** Reads up to n bytes from the position into the destination and fills what the stream
        does not hold with zeros; returns how many bytes it held. */
    static int read (juce::InputStream& in, juce::int64 position, std::uint8_t* destination, int n)
    {
        std::memset (destination, 0, (size_t) n);

        if (position < 0 || ! in.setPosition (position))
            return 0;

        return std::max (0, in.read (destination, n));
    }

    static bool isName (const std::uint8_t* bytes, const char* name) { return std::memcmp (bytes, name, 4) == 0; }

    static void putName (std::vector<char>& out, const char* name) { out.insert (out.end(), name, name + 4); }

    static void putLE (std::vector<char>& out, std::uint64_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i)
            out.push_back ((char) (value >> (8 * i)));
    }

    static void putBE (std::vector<char>& out, std::uint64_t value, int bytes)
    {
        for (int i = bytes; --i >= 0;)
            out.push_back ((char) (value >> (8 * i)));
    }

    static void putBytes (std::vector<char>& out, const std::vector<std::uint8_t>& bytes)
    {
        out.insert (out.end(), bytes.begin(), bytes.end());

        // Chunks start at even positions.
        if ((bytes.size() & 1) != 0)
            out.push_back (0);
    }

    ChunkBytes() = delete;
};
} // namespace dravo
