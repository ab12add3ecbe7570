#pragma once

#include "support/ExpectedParameters.h"

#include <juce_core/juce_core.h>

#include <cstdio>
#include <cstring>
#include <vector>

// Plug-in states as a host hands them over, well-formed and crafted. Used by the in-process
// state tests and by the VST3 host test, which sends the same documents through the wrapper.
namespace dravo::test
{
/** The framework's block form of XML, as the plug-in writes its state: "VC2!", the text's
    byte count (32-bit little-endian), the UTF-8 text and a closing zero byte. */
inline juce::MemoryBlock xmlBlock (const juce::String& xml)
{
    const auto* text = xml.toRawUTF8();
    const auto length = (juce::uint32) std::strlen (text);

    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) length);
    out.write (text, length);
    out.writeByte (0);
    return out.getMemoryBlock();
}

/** The XML text of a block written by xmlBlock or of a state the plug-in wrote ("DBv2", the
    text's byte count, the text, the stored copy's count and bytes); empty for anything else. */
inline juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    const auto* bytes = static_cast<const char*> (block.getData());

    if (block.getSize() <= 8 || (std::memcmp (bytes, "VC2!", 4) != 0 && std::memcmp (bytes, "DBv2", 4) != 0))
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);
    return juce::String::fromUTF8 (bytes + 8, juce::jlimit (0, (int) block.getSize() - 8, length));
}

/** A state in the plug-in's container: "DBv2", the text's byte count, the text, the stored
    copy's byte count and the copy. */
inline juce::MemoryBlock containerBlock (const juce::String& xml, const juce::MemoryBlock& storedCopy = {})
{
    juce::MemoryOutputStream out;
    out.write ("DBv2", 4);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeInt ((int) storedCopy.getSize());
    out << storedCopy;
    return out.getMemoryBlock();
}

/** A state document whose "PARAM" entry for the id has the given value text. */
inline juce::String withParameterText (const juce::String& stateXml, const juce::String& id, const juce::String& valueText)
{
    auto xml = juce::parseXML (stateXml);
    jassert (xml != nullptr);

    if (auto* entry = xml->getChildByAttribute ("id", id))
        entry->setAttribute ("value", valueText);

    return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

/** The plug-in's root element with elements nested the given number of levels below it. */
inline juce::String nestedDocument (int depth)
{
    juce::MemoryOutputStream out;
    out << "<DRAVO>";
    for (int i = 0; i < depth; ++i)
        out << "<a>";
    for (int i = 0; i < depth; ++i)
        out << "</a>";
    out << "</DRAVO>";
    return out.toString();
}

/** A state document followed by made-up parameters and attributes: an id of the given length,
    unknown attributes on the root and on a known entry. */
inline juce::String withForeignEntries (const juce::String& stateXml, int idLength)
{
    auto xml = juce::parseXML (stateXml);
    jassert (xml != nullptr);

    xml->setAttribute ("madeUp", "1");
    xml->getChildElement (0)->setAttribute ("colour", "red");

    auto* foreign = xml->createNewChildElement ("PARAM");
    foreign->setAttribute ("id", juce::String::repeatedString ("x", idLength));
    foreign->setAttribute ("value", 0.5);
    xml->createNewChildElement ("NOTE")->setAttribute ("text", "kept by nobody");

    return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
}

/** A state block of about the given size made of made-up parameter entries. Written byte by
    byte rather than through text objects, so that tens of megabytes stay quick to make. */
inline juce::MemoryBlock junkParameterBlock (size_t bytes)
{
    juce::MemoryOutputStream out (bytes + 64);
    out.write ("VC2!", 4);
    out.writeInt (0);
    out.write ("<DRAVO>", 7);

    for (int n = 0; out.getDataSize() < bytes; ++n)
    {
        char entry[64];
        const auto length = std::snprintf (entry, sizeof (entry), "<PARAM id=\"junk%d\" value=\"0.5\"/>", n);
        out.write (entry, (size_t) length);
    }

    out.write ("</DRAVO>", 8);
    const auto textLength = (int) out.getDataSize() - 8;
    out.writeByte (0);

    auto block = out.getMemoryBlock();
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian ((juce::uint32) textLength);
    block.copyFrom (&littleEndian, 4, sizeof (littleEndian));
    return block;
}

/** What a state leaves behind. */
enum class Outcome
{
    kept,     // refused as a whole: every value as it was
    restored  // the saved values, except the listed ids, which keep theirs
};

struct HostileCase
{
    const char* what;
    juce::MemoryBlock state;
    Outcome outcome;
    juce::StringArray keptIds = {};
};

/** Every parameter's value (normalised, in host order) after a case, from the values before it
    and those the saved state restores. */
inline std::vector<float> valuesAfter (const HostileCase& c, const std::vector<float>& before,
                                       const std::vector<float>& saved)
{
    auto values = c.outcome == Outcome::kept ? before : saved;

    for (const auto& id : c.keptIds)
        for (size_t i = 0; i < expectedParameters.size(); ++i)
            if (id == expectedParameters[i].id)
                values[i] = before[i];

    return values;
}

/** Bytes from a seeded generator. */
inline juce::MemoryBlock randomBytes (int size, juce::int64 seed)
{
    juce::MemoryBlock block ((size_t) size);
    juce::Random random (seed);
    random.fillBitsRandomly (block.getData(), block.getSize());
    return block;
}
} // namespace dravo::test
