#include "core/SavedState.h"

#include "core/FactoryPreset.h"
#include "core/GuardedXml.h"
#include "base/MusicalKey.h"
#include "base/NumberLists.h"
#include "base/StretchCurve.h"
#include "loop/SliceEdits.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace dravo
{
namespace
{
constexpr std::size_t countSize = 4;
constexpr std::size_t headerSize = 8;   // magic and the text's count, in either form

/** Slice texts may be as long as the document allows; the slice edits cut them to what they keep. */
constexpr int maxTextLength = (int) GuardedXml::outsideLimits.maxBytes;

/** What a stored copy starts with: a FLAC stream's own marker. */
constexpr const char* flacMarker = "fLaC";

/** The tempo sources a state may name (TempoSource, Length .. ByHand). */
constexpr int numTempoSources = (int) TempoSource::ByHand + 1;

enum class Key
{
    program, presetName, presetFile, presetValues, locks, keyRoot, keyScale, scan, hints, stretchScale,
    sliceMarks, sliceShuffle, slicePitch, sliceLevel, sliceStutter, cropStart, cropEnd, flagStart, flagEnd,
    randomSeed, bandsSeed, scramble, sliceCuts, printLoops, songBpm, printRing, lensOrder,
    loopFile, loopName, loopBpm, loopTempoFrom, loopHeardBpm, loopHeardFrom, loopGain
};

const juce::String& nameOf (Key key)
{
    return SavedState::attributeNames()[(int) key];
}

//==============================================================================
std::int32_t readCount (const char* bytes) noexcept
{
    return (std::int32_t) juce::ByteOrder::littleEndianInt (bytes);
}

void writeCount (char* bytes, std::size_t count) noexcept
{
    jassert (count <= (std::size_t) std::numeric_limits<std::int32_t>::max());
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian ((juce::uint32) count);
    std::memcpy (bytes, &littleEndian, countSize);
}

/** The XML and the stored copy of a state in either form; no document for anything else. */
struct Parts
{
    std::unique_ptr<juce::XmlElement> xml;
    std::shared_ptr<const juce::MemoryBlock> storedCopy;
    bool isBlock = false;
};

/** The container: magic, n, the text, and when at least a count follows it, m and the copy.
    A copy whose count is not above 0 or runs past the end, or that is no FLAC stream, is
    treated as absent. */
Parts readContainer (const char* bytes, std::size_t size)
{
    Parts parts;
    const auto afterHeader = size - headerSize;
    const auto n = readCount (bytes + countSize);

    if (n < 1 || (std::size_t) n > afterHeader)
        return parts;

    parts.xml = GuardedXml::parse (bytes + headerSize, (std::size_t) n);

    if (parts.xml == nullptr)
        return parts;

    const auto* rest = bytes + headerSize + (std::size_t) n;
    const auto remaining = afterHeader - (std::size_t) n;

    if (remaining >= countSize)
    {
        const auto m = readCount (rest);
        const auto* copy = rest + countSize;

        if (m >= 4 && (std::size_t) m <= remaining - countSize && std::memcmp (copy, flacMarker, 4) == 0)
            parts.storedCopy = std::make_shared<const juce::MemoryBlock> (copy, (std::size_t) m);
    }

    return parts;
}

/** The framework's block: "VC2!", the text's count (read up to the end of the data when it
    runs past it), the text. It holds no stored copy. */
Parts readBlock (const char* bytes, std::size_t size)
{
    Parts parts;
    parts.isBlock = true;
    const auto length = readCount (bytes + countSize);

    if (length > 0)
        parts.xml = GuardedXml::parse (bytes + headerSize, std::min ((std::size_t) length, size - headerSize));

    return parts;
}

Parts readParts (const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const char*> (data);

    if (bytes == nullptr)
        return {};

    if (size >= headerSize + countSize && std::memcmp (bytes, SavedState::magic, 4) == 0)
        return readContainer (bytes, size);

    if (size > headerSize && std::memcmp (bytes, SavedState::blockMagic, 4) == 0)
        return readBlock (bytes, size);

    return {};
}

//==============================================================================
/** The root's attributes, read as the state's table says: a missing, unreadable or
    non-finite number counts as missing, and so does a text longer than its limit. */
class Attributes
{
public:
    explicit Attributes (const juce::XmlElement& rootElement) : root (rootElement) {}

    std::optional<double> number (Key key) const { return GuardedXml::readNumber (root, nameOf (key)); }
    double number (Key key, double fallback) const { return number (key).value_or (fallback); }

    std::optional<int> whole (Key key) const { return GuardedXml::readWholeNumber (root, nameOf (key)); }
    int whole (Key key, int fallback) const { return whole (key).value_or (fallback); }

    /** A whole number within first..last; fallback when missing or outside. */
    int wholeWithin (Key key, int first, int last, int fallback) const
    {
        const auto value = whole (key);
        return value.has_value() && *value >= first && *value <= last ? *value : fallback;
    }

    bool flag (Key key, bool fallback) const { return root.getBoolAttribute (nameOf (key), fallback); }

    std::optional<juce::String> text (Key key, int maxLength) const { return GuardedXml::readText (root, nameOf (key), maxLength); }
    juce::String text (Key key) const { return text (key, maxTextLength).value_or (juce::String()); }

private:
    const juce::XmlElement& root;
};

juce::String fileNameWithoutExtension (const juce::String& path)
{
    const auto name = path.substring (std::max (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\')) + 1);
    const auto dot = name.lastIndexOfChar ('.');
    return dot > 0 ? name.substring (0, dot) : name;
}

/** "locks": split at commas, entries that are empty or only white space dropped. */
juce::StringArray readLocks (const Attributes& a)
{
    auto locks = juce::StringArray::fromTokens (a.text (Key::locks), ",", {});
    locks.removeEmptyStrings (true);
    return locks;
}

/** The preset name and file, and the program: an index outside the programs reads as 0,
    and its default name is then empty. */
void readPreset (const Attributes& a, SettingsRecord& r)
{
    const auto& programs = getFactoryPresets();
    const auto program = a.whole (Key::program, 0);
    const auto known = juce::isPositiveAndBelow (program, (int) programs.size());

    r.program = known ? program : 0;
    r.presetFile = a.text (Key::presetFile, SettingsRecord::maxPathLength).value_or (juce::String());
    r.presetName = a.text (Key::presetName, SettingsRecord::maxNameLength)
                       .value_or (known ? juce::String (programs[(size_t) program].name) : juce::String());

    // Another count than the preset values now: the processor takes the values it has.
    const auto snapshot = parseNumbers (a.text (Key::presetValues));
    r.presetSnapshot = (int) snapshot.size() == numPresetValues ? snapshot : std::vector<double>();
}

SliceEdits::Stored readSlices (const Attributes& a)
{
    SliceEdits::Stored s;
    s.marks = a.text (Key::sliceMarks);
    s.order = normaliseOrderText (a.text (Key::sliceShuffle));
    s.pitch = a.text (Key::slicePitch);
    s.level = a.text (Key::sliceLevel);
    s.lists = StutterLists::parse (a.text (Key::sliceStutter));
    s.handCuts = parseNumbers (a.text (Key::sliceCuts));
    s.cropStart = a.number (Key::cropStart, 0.0);
    s.cropEnd = a.number (Key::cropEnd, 1.0);
    s.flagStart = a.number (Key::flagStart, 0.0);
    s.flagEnd = a.number (Key::flagEnd, 1.0);
    s.randomSeed = a.whole (Key::randomSeed, 1);
    s.bandsSeed = a.whole (Key::bandsSeed, 1);
    s.scramble = (float) juce::jlimit (0.0, 1.0, a.number (Key::scramble, 0.0));
    return s;   // made safe with the rest of the record
}

TempoSource readTempoSource (const Attributes& a, Key key)
{
    return (TempoSource) a.wholeWithin (key, 0, numTempoSources - 1, (int) TempoSource::Project);
}

/** The loop: the stored copy when there is one, else the file to load. The tempo is the
    project's when the state knows it, else none. */
LoopReference readLoop (const Attributes& a, std::shared_ptr<const juce::MemoryBlock> storedCopy)
{
    LoopReference loop;
    loop.path = a.text (Key::loopFile, SettingsRecord::maxPathLength).value_or (juce::String());
    loop.name = a.text (Key::loopName, SettingsRecord::maxNameLength).value_or (fileNameWithoutExtension (loop.path));
    loop.loopGain = (float) juce::jlimit (0.0, 1.0, a.number (Key::loopGain, 1.0));
    loop.storedCopy = std::move (storedCopy);

    if (const auto bpm = a.number (Key::loopBpm, 0.0); bpm > 0.0)
    {
        loop.hint.bpm = bpm;
        loop.hint.source = TempoSource::Project;
        loop.hint.projectSource = readTempoSource (a, Key::loopTempoFrom);
        loop.hint.heardBpm = a.number (Key::loopHeardBpm, 0.0);
        loop.hint.heardSource = readTempoSource (a, Key::loopHeardFrom);
    }

    return loop;
}

SettingsRecord readSettings (const juce::XmlElement& root, std::shared_ptr<const juce::MemoryBlock> storedCopy,
                             double songBpmNow)
{
    const Attributes a (root);
    SettingsRecord r;

    readPreset (a, r);
    r.locks = readLocks (a);
    r.keyRoot = a.wholeWithin (Key::keyRoot, -1, 11, -1);
    r.keyScale = a.wholeWithin (Key::keyScale, -1, (int) scaleTable().size() - 1, -1);
    r.scanPosition = a.number (Key::scan, 0.0);
    r.hints = a.flag (Key::hints, true);
    r.slices = readSlices (a);
    r.exportLoops = juce::jlimit (SettingsRecord::minExportLoops, SettingsRecord::maxExportLoops, a.whole (Key::printLoops, 2));
    r.songBpm = juce::jlimit (SettingsRecord::minSongBpm, SettingsRecord::maxSongBpm, a.number (Key::songBpm, songBpmNow));
    r.exportTail = a.flag (Key::printRing, true);
    r.lensOrder = lensOrderFromText (a.text (Key::lensOrder, SettingsRecord::maxNameLength).value_or (juce::String()));
    r.loop = readLoop (a, std::move (storedCopy));

    // Everything is within the ranges above, so nothing falls back to this.
    SettingsRecord fallback;
    fallback.songBpm = r.songBpm;
    return r.madeSafe (fallback, (int) getFactoryPresets().size());
}

//==============================================================================
/** The first entry of each known id with a finite value. "stretch" saved before the current
    curve is moved onto it, unless it has no value (a default would be taken for an old one). */
std::vector<std::pair<ParamId, double>> readParameters (const juce::XmlElement& root, bool olderStretchCurve)
{
    std::vector<std::pair<ParamId, double>> entries;
    std::array<bool, (std::size_t) numParameters> seen {};

    for (auto* entry : root.getChildWithTagNameIterator ("PARAM"))
    {
        const auto param = findParameter (entry->getStringAttribute ("id"));

        if (! param.has_value() || seen[(std::size_t) *param])
            continue;

        seen[(std::size_t) *param] = true;
        auto value = GuardedXml::readNumber (*entry, "value");

        if (! value.has_value())
            continue;

        if (*param == ParamId::stretch && olderStretchCurve)
        {
            const auto& row = rowOf (ParamId::stretch);
            value = migrateStretchValue ((float) juce::jlimit ((double) row.min, (double) row.max, *value));
        }

        entries.emplace_back (*param, *value);
    }

    return entries;
}

/** The "sliceOrder" code of a state from before the direction parameter: its first entry's
    value rounded (0 when it has none); nothing for a later state. */
std::optional<int> readLegacyOrderCode (const juce::XmlElement& root)
{
    const juce::XmlElement* sliceOrder = nullptr;

    for (auto* entry : root.getChildWithTagNameIterator ("PARAM"))
    {
        const auto id = entry->getStringAttribute ("id");

        if (id == rowOf (ParamId::direction).id)
            return {};

        if (id == "sliceOrder" && sliceOrder == nullptr)
            sliceOrder = entry;
    }

    if (sliceOrder == nullptr)
        return {};

    const auto value = GuardedXml::readNumber (*sliceOrder, "value").value_or (0.0);
    return (int) juce::jlimit (-1.0e6, 1.0e6, std::round (value));
}

/** A state written before "stretchScale" holds "stretch" on the older curve, except a block
    whose root holds no setting at all: that is what builds before the container wrote, their
    parameters alone, already on the current curve. */
bool hasOlderStretchCurve (const Parts& parts)
{
    const auto& root = *parts.xml;

    if (parts.isBlock && root.getNumAttributes() == 0)
        return false;

    return GuardedXml::readWholeNumber (root, nameOf (Key::stretchScale)).value_or (1) < SavedState::currentStretchScale;
}

//==============================================================================
juce::String joinFixed (const std::vector<double>& values, int decimals)
{
    juce::StringArray texts;
    texts.ensureStorageAllocated ((int) values.size());

    for (auto v : values)
        texts.add (fixedText (v, decimals));

    return texts.joinIntoString (",");
}

void writeAttributes (juce::XmlElement& root, const SettingsRecord& r, bool hostTempoKnown)
{
    auto set = [&root] (Key key, const auto& value) { root.setAttribute (nameOf (key), value); };
    const auto& s = r.slices;

    set (Key::program, r.program);
    set (Key::presetName, r.presetName);
    set (Key::presetFile, r.presetFile);
    set (Key::presetValues, joinFixed (r.presetSnapshot, 6));
    set (Key::locks, r.locks.joinIntoString (","));
    set (Key::keyRoot, r.keyRoot);
    set (Key::keyScale, r.keyScale);
    set (Key::scan, r.scanPosition);
    set (Key::hints, (int) r.hints);
    set (Key::stretchScale, SavedState::currentStretchScale);
    set (Key::sliceMarks, s.marks);
    set (Key::sliceShuffle, s.order);
    set (Key::slicePitch, s.pitch);
    set (Key::sliceLevel, s.level);
    set (Key::sliceStutter, s.lists.format());
    set (Key::cropStart, s.cropStart);
    set (Key::cropEnd, s.cropEnd);
    set (Key::flagStart, s.flagStart);
    set (Key::flagEnd, s.flagEnd);
    set (Key::randomSeed, s.randomSeed);
    set (Key::bandsSeed, s.bandsSeed);
    set (Key::scramble, (double) s.scramble);
    set (Key::sliceCuts, joinFixed (s.handCuts, 9));
    set (Key::printLoops, r.exportLoops);

    if (! hostTempoKnown)
        set (Key::songBpm, r.songBpm);

    set (Key::printRing, (int) r.exportTail);
    set (Key::lensOrder, lensOrderToText (unpackLensOrder (packLensOrder (r.lensOrder))));

    const auto& loop = r.loop;

    if (loop.source != nullptr)
    {
        set (Key::loopFile, loop.path);
        set (Key::loopName, loop.name);
        set (Key::loopBpm, loop.hint.bpm);
        set (Key::loopTempoFrom, (int) loop.hint.projectSource);
        set (Key::loopHeardBpm, loop.hint.heardBpm);
        set (Key::loopHeardFrom, (int) loop.hint.heardSource);
        set (Key::loopGain, (double) loop.loopGain);
    }
    else if (loop.path.isNotEmpty())
    {
        set (Key::loopFile, loop.path);
    }
}
} // namespace

//==============================================================================
const juce::StringArray& SavedState::attributeNames()
{
    static const juce::StringArray names {
        "program", "presetName", "presetFile", "presetValues", "locks", "keyRoot", "keyScale", "scan", "hints",
        "stretchScale", "sliceMarks", "sliceShuffle", "slicePitch", "sliceLevel", "sliceStutter", "cropStart",
        "cropEnd", "flagStart", "flagEnd", "randomSeed", "bandsSeed", "scramble", "sliceCuts", "printLoops",
        "songBpm", "printRing", "lensOrder", "loopFile", "loopName", "loopBpm", "loopTempoFrom", "loopHeardBpm",
        "loopHeardFrom", "loopGain"
    };

    jassert (names.size() == (int) Key::loopGain + 1);
    return names;
}

void SavedState::write (juce::XmlElement parameterTree, const SettingsRecord& settings, bool hostTempoKnown,
                        juce::MemoryBlock& dest)
{
    writeAttributes (parameterTree, settings, hostTempoKnown);

    const auto text = parameterTree.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    const auto n = text.getNumBytesAsUTF8();

    const auto* copy = settings.loop.source != nullptr ? settings.loop.storedCopy.get() : nullptr;
    const auto m = copy != nullptr ? copy->getSize() : 0;

    // The copy is the loop's own FLAC bytes, copied once into the host's block and never
    // encoded again; the block is sized once, so nothing is moved twice.
    dest.setSize (headerSize + n + countSize + m);
    auto* bytes = static_cast<char*> (dest.getData());

    std::memcpy (bytes, magic, 4);
    writeCount (bytes + countSize, n);
    std::memcpy (bytes + headerSize, text.toRawUTF8(), n);
    writeCount (bytes + headerSize + n, m);

    if (m > 0)
        std::memcpy (bytes + headerSize + n + countSize, copy->getData(), m);
}

std::optional<SavedState::Contents> SavedState::read (const void* data, std::size_t size, double songBpmNow)
{
    auto parts = readParts (data, size);

    if (parts.xml == nullptr || parts.xml->getTagName() != "DRAVO")
        return {};

    Contents contents;
    contents.parameters = readParameters (*parts.xml, hasOlderStretchCurve (parts));
    contents.legacyOrderCode = readLegacyOrderCode (*parts.xml);
    contents.settings = readSettings (*parts.xml, std::move (parts.storedCopy), songBpmNow);
    return contents;
}

juce::String SavedState::legacyPlayOrder (int code, int sliceCount, int numHandCuts, const juce::String& restoredOrder)
{
    const auto k = sliceCount >= 1 ? sliceCount : (sliceCount == slicedByHand ? numHandCuts + 1 : 0);

    if (code == 1 && k > 1)
    {
        juce::StringArray reversed;
        for (int i = k - 1; i >= 0; --i)
            reversed.add (juce::String (i));
        return reversed.joinIntoString (",");
    }

    return code == 2 ? restoredOrder : juce::String();
}
} // namespace dravo
