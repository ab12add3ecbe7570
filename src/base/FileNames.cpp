/*
 * Cleans text for use in file names: characters are dropped first, then the outer spaces, then
 * what exceeds the byte bound. A ready name is joined to its folder as plain text.
 */
#include "base/FileNames.h"

namespace dravo
{
namespace
{
constexpr std::size_t maxNameBytes = 80;

bool isControlCharacter (juce::juce_wchar c) noexcept
{
    return c < 0x20 || c == 0x7f;
}
} // namespace

juce::String withoutControlCharacters (const juce::String& text)
{
    juce::String kept;
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isControlCharacter (*p))
            kept += *p;

    return kept;
}

juce::String cutToUtf8Bytes (const juce::String& text, std::size_t maxBytes)
{
    if (text.getNumBytesAsUTF8() <= maxBytes)
        return text;

    // Whole characters only: step over each one's UTF-8 bytes until the next would not fit.
    const auto start = text.toUTF8();
    auto end = start;

    for (auto p = start; ! p.isEmpty();)
    {
        // With maxBytes 3, "éé" keeps one character: the first ends at byte 2, the second would
        // end at 4.
        auto next = p;
        ++next;

        if ((std::size_t) (next.getAddress() - start.getAddress()) > maxBytes)
            break;

        end = p = next;
    }

    return juce::String (start, end);
}

juce::String safeFileName (const juce::String& name)
{
    juce::String kept;
    for (auto p = name.getCharPointer(); ! p.isEmpty(); ++p)
        if (! isControlCharacter (*p) && ! juce::String ("\\/:*?\"<>|").containsChar (*p))
            kept += *p;

    // Trimmed after the dropping, which can bare spaces: "? a" becomes " a", then "a". A name made
    // up of dropped characters comes back empty.
    kept = kept.trim();

    // The cut can end just after a space inside the name, hence the second trim; it only shortens,
    // so the bound still holds.
    if (kept.getNumBytesAsUTF8() > maxNameBytes)
        kept = cutToUtf8Bytes (kept, maxNameBytes).trimEnd();

    return kept;
}

juce::File fileInFolder (const juce::File& folder, const juce::String& fileName)
{
    jassert (fileName.isNotEmpty() && fileName != "." && fileName != ".."
             && ! fileName.containsChar ('/') && ! fileName.containsChar ('\\'));

    return juce::File (folder.getFullPathName() + juce::File::getSeparatorString() + fileName);
}
} // namespace dravo
