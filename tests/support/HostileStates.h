#pragma once

#include <juce_core/juce_core.h>

#include <cstring>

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

/** The XML text of a block written by xmlBlock or by the plug-in; empty for anything else. */
inline juce::String xmlTextOf (const juce::MemoryBlock& block)
{
    if (block.getSize() <= 8 || std::memcmp (block.getData(), "VC2!", 4) != 0)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8,
                                   juce::jmin (length, (int) block.getSize() - 8));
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

/** A state document of about the given size made of made-up parameter entries. */
inline juce::String junkParameters (size_t bytes)
{
    juce::MemoryOutputStream out (bytes + 64);
    out << "<DRAVO>";
    for (int n = 0; out.getDataSize() < bytes; ++n)
        out << "<PARAM id=\"junk" << n << "\" value=\"0.5\"/>";
    out << "</DRAVO>";
    return out.toString();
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
