// The guarded XML reader on arbitrary bytes. Whatever passes its scan goes to the framework's
// parser, which must neither overflow the stack nor loop, and must give a tree no deeper than
// the scan allowed: a deeper tree means the scan and the parser read the text differently.
// The seeds are documents in the forms the plug-in and the framework write (see FuzzSeeds.h).
#include "FuzzSeeds.h"
#include "core/GuardedXml.h"

#include <cmath>
#include <cstdlib>

namespace
{
constexpr dravo::GuardedXml::Limits limits { 1 << 16, 8 };

/** The depth of the tree's elements (text is no level), counted up to one past the limit. */
int depthOf (const juce::XmlElement& element, int level = 1)
{
    auto deepest = level;

    if (level <= limits.maxDepth)
        for (auto* child : element.getChildIterator())
            if (! child->isTextElement())
                deepest = std::max (deepest, depthOf (*child, level + 1));

    return deepest;
}

juce::String stateDocument()
{
    juce::XmlElement state ("DRAVO");
    for (const auto* id : { "stretch", "grain", "slices", "fit", "band1Shift" })
    {
        auto* entry = state.createNewChildElement ("PARAM");
        entry->setAttribute ("id", id);
        entry->setAttribute ("value", 0.3320107460021973);
    }
    state.setAttribute ("presetName", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 <1> & \"2\"")));
    return state.toString (juce::XmlElement::TextFormat().singleLine());
}

juce::String presetDocument()
{
    juce::XmlElement preset ("DravoPreset");
    preset.setAttribute ("name", "Dropout copy");
    preset.setAttribute ("version", 4);
    preset.setAttribute ("lensOrder", "heat lift iris flicker trails haze");
    auto* param = preset.createNewChildElement ("Param");
    param->setAttribute ("id", "mix");
    param->setAttribute ("value", 1.0);
    auto* slices = preset.createNewChildElement ("Slices");
    slices->setAttribute ("marks", "0,1,0,2");
    slices->setAttribute ("stutter", "loop=1,2;pos=0,0.5");
    return preset.toString();
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto folder = dravo::fuzz::seedFolder();

    const juce::String seeds[] {
        stateDocument(),
        presetDocument(),
        "<?xml version=\"1.0\"?>\n<!-- c --><a x='&#233;&#x1F3B5;&lt;&amp;'><![CDATA[<b>]]>t &gt; u<b/></a>",
        "<a><b><c><d><e><f><g><h/></g></f></e></d></c></b></a>",
        // What earlier runs found: text at the deepest level, and a number whose exponent
        // overflowed the framework's reader.
        "<a><b>c><d><e><f><g>Ch/>D/><f><g>Ch/>D/Ag></b></e></d><Ag></b></e></d></c></b></a>",
        "<a><b>55555555555555555e555555555555555555555555555555555<c><d><e><f><g>E</g></f></e></d></c></b></a>",
    };

    for (int i = 0; i < (int) std::size (seeds); ++i)
        dravo::fuzz::writeSeed (folder, "seed-" + juce::String (i) + ".xml", seeds[i].toRawUTF8(), seeds[i].getNumBytesAsUTF8());

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto xml = dravo::GuardedXml::parse (reinterpret_cast<const char*> (data), size, limits);

    if (xml == nullptr)
        return 0;

    if (depthOf (*xml) > limits.maxDepth)
        std::abort();

    // Numbers read from whatever parsed are finite or missing.
    for (auto* element = xml.get(); element != nullptr; element = element->getFirstChildElement())
        for (int i = 0; i < element->getNumAttributes(); ++i)
            if (const auto value = dravo::GuardedXml::readNumber (*element, element->getAttributeName (i)))
                if (! std::isfinite (*value))
                    std::abort();

    return 0;
}
