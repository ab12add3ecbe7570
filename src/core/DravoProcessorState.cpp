#include "core/DravoProcessor.h"

#include "core/GuardedXml.h"

#include <cstring>
#include <vector>

namespace
{
/** The framework's block form of XML: "VC2!", the text's byte count as a 32-bit little-endian
    integer, then the UTF-8 text (read up to the end of the data when the count runs past it).
    The text goes through the guarded reader, so an oversized or runaway document is refused
    before it is parsed. */
std::unique_ptr<juce::XmlElement> readXmlBlock (const void* data, int sizeInBytes)
{
    constexpr int headerSize = 8;

    if (data == nullptr || sizeInBytes <= headerSize)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (std::memcmp (bytes, "VC2!", 4) != 0)
        return {};

    const auto length = (int) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (length <= 0)
        return {};

    return dravo::GuardedXml::parse (bytes + headerSize, (std::size_t) std::min (length, sizeInBytes - headerSize));
}

/** Applies the state's parameter entries (the tree's "PARAM" children with "id" and "value")
    through the plug-in's own parameters, so nothing the plug-in does not know reaches its
    tree or a later save. Unknown ids are dropped; the first entry of an id counts; an entry
    whose value is missing, unreadable or not finite leaves its parameter as it is; values are
    limited to their parameter's range and snapped to its steps. Parameters without an entry
    keep their values.

    A parameter is set whenever its value as the host sees it differs from the restored one:
    the tree would skip a choice whose step did not change, keeping an in-between value a host
    had set there, and the host would then read that instead of what the state holds. */
void applyParameterEntries (const juce::XmlElement& root, juce::AudioProcessorValueTreeState& tree,
                            int numParameters)
{
    std::vector<bool> seen ((std::size_t) numParameters);

    for (auto* entry : root.getChildWithTagNameIterator ("PARAM"))
    {
        auto* parameter = tree.getParameter (entry->getStringAttribute ("id"));

        if (parameter == nullptr || seen[(std::size_t) parameter->getParameterIndex()])
            continue;

        seen[(std::size_t) parameter->getParameterIndex()] = true;

        const auto value = dravo::GuardedXml::readNumber (*entry, "value");

        if (! value.has_value())
            continue;

        const auto& range = parameter->getNormalisableRange();
        const auto plain = (float) juce::jlimit ((double) range.start, (double) range.end, *value);
        const auto normalised = parameter->convertTo0to1 (plain);

        if (parameter->getValue() != normalised)
            parameter->setValueNotifyingHost (normalised);
    }
}
} // namespace

void DravoProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    if (auto xml = parameters.copyState().createXml())
        copyXmlToBinary (*xml, destData);
}

void DravoProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    // Anything that is not our own tree, or that the guarded reader refuses, is ignored as a
    // whole: the plug-in keeps what it had.
    const auto xml = readXmlBlock (data, sizeInBytes);

    if (xml == nullptr || ! xml->hasTagName (parameters.state.getType().toString()))
        return;

    applyParameterEntries (*xml, parameters, getParameters().size());
}
