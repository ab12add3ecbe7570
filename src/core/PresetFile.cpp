#include "core/PresetFile.h"

#include "base/FileNames.h"
#include "base/OffThreadFile.h"
#include "base/OffThreadWrite.h"
#include "core/GuardedXml.h"
#include "base/NumberLists.h"
#include "base/StretchCurve.h"
#include "loop/SliceEdits.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string_view>

namespace dravo
{
namespace
{
/** Most file systems take at most 255 bytes for a file name. */
constexpr std::size_t maxFileNameBytes = 255;

/** Names and lens orders longer than this are not believed; slice texts and lists may be as long
    as the file allows, and are cut to what the slice edits keep. */
constexpr int maxNameLength = 1024;
constexpr int maxTextLength = (int) GuardedXml::outsideLimits.maxBytes;

bool hasTag (const juce::XmlElement& element, const char* tag)
{
    // Not hasTagName: it compares ignoring case too, but asserts when the case differs.
    return element.getTagName().equalsIgnoreCase (tag);
}

int slotOf (ParamId p) noexcept
{
    return rowOf (p).presetSlot;
}

/** A "value" as a float: 0 when the attribute is missing; nothing (the default) when it is
    there but not a number, not finite or beyond the float range, so that no such value is ever
    cast to float. */
std::optional<float> readValue (const juce::XmlElement& element)
{
    if (! element.hasAttribute ("value"))
        return 0.0f;

    const auto value = GuardedXml::readNumber (element, "value");

    if (! value.has_value() || std::abs (*value) > (double) std::numeric_limits<float>::max())
        return {};

    return (float) *value;
}

int readVersion (const juce::XmlElement& root)
{
    return GuardedXml::readWholeNumber (root, "version").value_or (1);
}

/** Version 1 kept a "tone" that the iris lens now plays: above 0.05 either way it switches the
    iris on flat, tilted by a sixth of the tone. */
void migrateTone (const juce::XmlElement& element, PresetParameterValues& values)
{
    const auto tone = readValue (element).value_or (0.0f);

    if (std::abs (tone) <= 0.05f)
        return;

    values[(size_t) slotOf (ParamId::irisAmt)] = 1.0f;
    values[(size_t) slotOf (ParamId::irisCut)] = 0.0f;
    values[(size_t) slotOf (ParamId::irisTilt)] = juce::jlimit (-1.0f, 1.0f, tone / 6.0f);
}

/** The "Param" children in document order; a later entry for an id replaces an earlier one,
    ids that name no preset parameter are ignored. */
PresetParameterValues readParameterEntries (const juce::XmlElement& root, int version)
{
    PresetParameterValues values;

    for (auto* element : root.getChildIterator())
    {
        if (! hasTag (*element, "Param"))
            continue;

        const auto id = element->getStringAttribute ("id");

        if (version <= 1 && id == "tone")
        {
            migrateTone (*element, values);
            continue;
        }

        if (version <= 1 && id == "tune")
            continue;

        const auto param = findParameter (version <= 1 && id == "mix" ? juce::String ("bloomAmt") : id);

        if (! param.has_value() || slotOf (*param) == noPreset)
            continue;

        auto value = readValue (*element);

        if (value.has_value() && version < 3 && *param == ParamId::stretch)
            value = migrateStretchValue (*value);

        values[(size_t) slotOf (*param)] = value;
    }

    return values;
}

juce::String readTextOrEmpty (const juce::XmlElement& element, const char* attribute, int maxLength)
{
    return GuardedXml::readText (element, attribute, maxLength).value_or (juce::String());
}

/** The texts, lists and numbers of a state as the slice edits keep them. */
SliceState safeSliceState (const SliceState& state)
{
    SliceEdits::Stored stored;
    stored.marks = state.marks;
    stored.order = state.order;
    stored.pitch = state.pitch;
    stored.level = state.level;
    stored.lists = StutterLists::parse (state.stutter);
    stored.randomSeed = state.seed;
    stored.scramble = state.scramble;

    const auto safe = SliceEdits::safeStored (stored);

    SliceState result;
    result.marks = safe.marks;
    result.pitch = safe.pitch;
    result.level = safe.level;
    result.stutter = safe.lists.format();
    result.order = safe.order;
    result.scramble = safe.scramble;
    result.seed = safe.randomSeed;
    return result;
}

/** The first "Slices" child, or the empty state (no per-slice edits) when there is none. */
void readSlices (const juce::XmlElement& root, PresetFile::Contents& contents)
{
    SliceState state;

    for (auto* element : root.getChildIterator())
    {
        if (! hasTag (*element, "Slices"))
            continue;

        state.marks = readTextOrEmpty (*element, "marks", maxTextLength);
        state.pitch = readTextOrEmpty (*element, "pitch", maxTextLength);
        state.level = readTextOrEmpty (*element, "level", maxTextLength);
        state.stutter = readTextOrEmpty (*element, "stutter", maxTextLength);
        state.order = readTextOrEmpty (*element, "order", maxTextLength);
        state.scramble = (float) juce::jlimit (0.0, 1.0, GuardedXml::readNumber (*element, "scramble").value_or (0.0));
        state.seed = GuardedXml::readWholeNumber (*element, "seed").value_or (1);

        if (element->hasAttribute ("cuts"))
            contents.handCuts = parseNumbers (readTextOrEmpty (*element, "cuts", maxTextLength));

        break;
    }

    contents.slices = safeSliceState (state);
}
} // namespace

//==============================================================================
juce::String PresetFile::legalName (const juce::String& typedName)
{
    const auto legal = juce::File::createLegalFileName (withoutControlCharacters (typedName).trim());
    return cutToUtf8Bytes (legal, maxFileNameBytes - std::strlen (extension));
}

juce::File PresetFile::fileFor (const juce::File& folder, const juce::String& legalName)
{
    return fileInFolder (folder, legalName + extension);
}

//==============================================================================
std::unique_ptr<juce::XmlElement> PresetFile::toXml (const Contents& contents)
{
    jassert (contents.name.has_value());

    auto root = std::make_unique<juce::XmlElement> (rootTag);
    root->setAttribute ("name", contents.name.value_or (juce::String()));
    root->setAttribute ("version", currentVersion);
    root->setAttribute ("lensOrder", lensOrderToText (contents.lensOrder));

    for (size_t slot = 0; slot < contents.values.size(); ++slot)
    {
        if (! contents.values[slot].has_value())
            continue;

        auto* entry = root->createNewChildElement ("Param");
        entry->setAttribute ("id", rowOf (presetParameters()[slot]).id);
        entry->setAttribute ("value", (double) *contents.values[slot]);
    }

    const auto slices = contents.slices.value_or (SliceState());
    auto* element = root->createNewChildElement ("Slices");
    element->setAttribute ("marks", slices.marks);
    element->setAttribute ("pitch", slices.pitch);
    element->setAttribute ("level", slices.level);
    element->setAttribute ("stutter", slices.stutter);
    element->setAttribute ("order", slices.order);
    element->setAttribute ("scramble", (double) slices.scramble);
    element->setAttribute ("seed", slices.seed);

    if (contents.handCuts.has_value())
        element->setAttribute ("cuts", joinNumbers (*contents.handCuts, 9));

    return root;
}

std::vector<char> PresetFile::toBytes (const Contents& contents)
{
    juce::MemoryOutputStream out;
    toXml (contents)->writeTo (out);
    const auto* data = static_cast<const char*> (out.getData());
    return { data, data + out.getDataSize() };
}

bool PresetFile::write (const std::vector<char>& bytes, const juce::File& target)
{
    OffThreadWrite writing (target, bytes);
    writing.waitUntilOver ({});
    return writing.getStatus() == OffThreadWrite::Status::written;
}

std::optional<PresetFile::Contents> PresetFile::fromXml (const juce::XmlElement& root)
{
    if (! hasTag (root, rootTag))
        return {};

    const auto version = readVersion (root);

    Contents contents;
    contents.name = GuardedXml::readText (root, "name", maxNameLength);
    contents.values = readParameterEntries (root, version);
    contents.lensOrder = lensOrderFromText (readTextOrEmpty (root, "lensOrder", maxNameLength));
    contents.setsSlicesChoice = version >= 4;

    if (! contents.setsSlicesChoice)
        contents.values[(size_t) slotOf (ParamId::slices)].reset();
    else
        readSlices (root, contents);

    return contents;
}

std::optional<PresetFile::Contents> PresetFile::fromBytes (const std::vector<char>& bytes)
{
    if (bytes.size() > maxBytes)
        return {};

    if (const auto root = GuardedXml::parse (bytes.data(), bytes.size()))
        return fromXml (*root);

    return {};
}

std::optional<PresetFile::Contents> PresetFile::read (const juce::File& file)
{
    OffThreadFile reading (file.getFullPathName(), maxBytes + 1);
    reading.waitUntilWholeReadOver ({});

    if (auto bytes = reading.takeWhole())
        return fromBytes (*bytes);

    return {};
}

//==============================================================================
juce::Array<juce::File> PresetFile::listFolder (const juce::File& folder)
{
    FolderListing listing (folder.getFullPathName(), extension);
    listing.waitUntilOver ({});
    return filesOf (folder, listing.getEntries());
}

juce::Array<juce::File> PresetFile::filesOf (const juce::File& folder, const std::vector<FolderListing::Entry>& entries)
{
    juce::Array<juce::File> presets;

    // As the folder names them: a name may hold what a typed one may not (a backslash).
    for (const auto& entry : entries)
        presets.add (juce::File (folder.getFullPathName() + "/" + juce::String::fromUTF8 (entry.name.c_str())));

    std::sort (presets.begin(), presets.end(), isBaseNameBefore);
    return presets;
}

bool PresetFile::isBaseNameBefore (const juce::File& a, const juce::File& b)
{
    const auto order = a.getFileNameWithoutExtension().compareNatural (b.getFileNameWithoutExtension());

    if (order != 0)
        return order < 0;

    return a.getFullPathName().compare (b.getFullPathName()) < 0;
}
} // namespace dravo
