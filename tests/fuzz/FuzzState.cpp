// The saved-state reader on arbitrary bytes, as a host hands them over. Whatever it reads must
// be within the ranges the processor relies on, hold no copy larger than the input, and settle:
// written and read again, then once more, the state comes out the same. The seeds are states
// written by the plug-in's own writer: with and without a loop copy, while a first load runs,
// in the framework's block form, and from before the current parameters (see FuzzSeeds.h).
#include "FuzzSeeds.h"
#include "core/FactoryPreset.h"
#include "core/ParameterTable.h"
#include "core/SavedState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace
{
using dravo::SavedState;
using dravo::SettingsRecord;

void check (bool condition)
{
    if (! condition)
        std::abort();
}

/** The parameter tree's XML with the given entries. */
juce::XmlElement treeOf (const std::vector<std::pair<dravo::ParamId, double>>& entries)
{
    juce::XmlElement tree ("DRAVO");

    for (const auto& [id, value] : entries)
    {
        auto* entry = tree.createNewChildElement ("PARAM");
        entry->setAttribute ("id", dravo::rowOf (id).id);
        entry->setAttribute ("value", value);
    }

    return tree;
}

/** Every parameter at its default, as a fresh plug-in holds them. */
std::vector<std::pair<dravo::ParamId, double>> defaultEntries()
{
    std::vector<std::pair<dravo::ParamId, double>> entries;
    for (const auto& row : dravo::parameterTable)
        entries.emplace_back (row.param, (double) row.defaultValue);
    return entries;
}

/** Stands for the installed source loop when a state is written again: the writer writes
    the loop's keys and copy only with one. */
dravo::Loop::Ptr sourceStandIn()
{
    static const dravo::Loop::Ptr loop (new dravo::Loop());
    return loop;
}

juce::MemoryBlock written (const SavedState::Contents& contents)
{
    auto settings = contents.settings;
    if (settings.loop.storedCopy != nullptr)
        settings.loop.source = sourceStandIn();

    juce::MemoryBlock block;
    SavedState::write (treeOf (contents.parameters), settings, false, block);
    return block;
}

void checkRanges (const SavedState::Contents& contents, std::size_t inputSize)
{
    for (const auto& [id, value] : contents.parameters)
        check (std::isfinite (value) && (int) id >= 0 && (int) id < dravo::numParameters);

    const auto& r = contents.settings;
    const auto& s = r.slices;
    check (r.program >= 0 && r.program < (int) dravo::getFactoryPresets().size());
    check (r.keyRoot >= -1 && r.keyRoot <= 11 && r.keyScale >= -1 && r.keyScale <= 17);
    check (std::isfinite (r.scanPosition) && std::abs (r.scanPosition) <= SettingsRecord::maxScanBeats);
    check (r.songBpm >= SettingsRecord::minSongBpm && r.songBpm <= SettingsRecord::maxSongBpm);
    check (r.exportLoops >= SettingsRecord::minExportLoops && r.exportLoops <= SettingsRecord::maxExportLoops);
    check (r.presetSnapshot.empty() || (int) r.presetSnapshot.size() == dravo::numPresetValues);
    check (r.presetName.length() <= SettingsRecord::maxNameLength && r.loop.name.length() <= SettingsRecord::maxNameLength);
    check (r.presetFile.length() <= SettingsRecord::maxPathLength && r.loop.path.length() <= SettingsRecord::maxPathLength);

    check (0.0 <= s.cropStart && s.cropStart < s.cropEnd && s.cropEnd <= 1.0);
    check (0.0 <= s.flagStart && s.flagStart < s.flagEnd && s.flagEnd <= 1.0);
    check (s.randomSeed >= 1 && s.bandsSeed >= 1 && s.scramble >= 0.0f && s.scramble <= 1.0f);
    for (auto cut : s.handCuts)
        check (cut > 0.0 && cut < 1.0);

    auto lenses = r.lensOrder;
    std::sort (lenses.begin(), lenses.end());
    check (lenses == dravo::defaultLensOrder());

    check (r.loop.source == nullptr);
    check (r.loop.loopGain >= 1.0e-3f && r.loop.loopGain <= 1.0f);
    check (std::isfinite (r.loop.hint.bpm) && r.loop.hint.bpm >= 0.0 && std::isfinite (r.loop.hint.heardBpm));
    check ((int) r.loop.hint.projectSource <= 5 && (int) r.loop.hint.heardSource <= 5);
    check (r.loop.storedCopy == nullptr || (r.loop.storedCopy->getSize() > 0 && r.loop.storedCopy->getSize() <= inputSize));

    if (const auto code = contents.legacyOrderCode)
        for (const auto sliceCount : { 0, 8, dravo::slicedByHand })
            check (SavedState::legacyPlayOrder (*code, sliceCount, (int) s.handCuts.size(), s.order).length() < 1000);
}

std::optional<SavedState::Contents> readBlock (const juce::MemoryBlock& block)
{
    return SavedState::read (block.getData(), block.getSize(), 120.0);
}

void writeSeed (const juce::File& folder, const juce::String& name, const juce::MemoryBlock& block)
{
    dravo::fuzz::writeSeed (folder, name, block.getData(), block.getSize());
}

juce::MemoryBlock stateSeed (const SettingsRecord& record, const std::vector<std::pair<dravo::ParamId, double>>& entries)
{
    juce::MemoryBlock block;
    SavedState::write (treeOf (entries), record, false, block);
    return block;
}

/** The framework's block of a text. */
juce::MemoryBlock blockSeed (const juce::String& xml)
{
    juce::MemoryOutputStream out;
    out.write (SavedState::blockMagic, 4);
    out.writeInt ((int) xml.getNumBytesAsUTF8());
    out.write (xml.toRawUTF8(), xml.getNumBytesAsUTF8());
    out.writeByte (0);
    return out.getMemoryBlock();
}

juce::String textOf (const juce::MemoryBlock& state)
{
    const auto* bytes = static_cast<const char*> (state.getData());
    return juce::String::fromUTF8 (bytes + 8, (int) juce::ByteOrder::littleEndianInt (bytes + 4));
}

void writeSeeds (const juce::File& folder)
{
    const auto defaults = defaultEntries();

    SettingsRecord fresh;
    fresh.presetName = "Init";
    writeSeed (folder, "fresh.state", stateSeed (fresh, defaults));

    // A loop of a tenth of a second with its copy, every setting moved.
    dravo::Loop::Ptr loop (new dravo::Loop());
    loop->fileAudio.setSize (2, 4800);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 4800; ++i)
            loop->fileAudio.setSample (ch, i, 0.4f * std::sin (0.03f * (float) i * (float) (ch + 1)));
    loop->fileRate = 48000.0;
    loop->makeStoredCopy();

    SettingsRecord moved;
    moved.slices.marks = "r.m.";
    moved.slices.order = "3,1,2,0";
    moved.slices.pitch = "0,5,-3";
    moved.slices.level = "-6,0";
    moved.slices.lists = dravo::StutterLists::parse ("chopOff=0,100;loop=0,25;ramp=0,-40;fieldX=20;fieldY=80");
    moved.slices.handCuts = { 0.25, 0.5, 0.75 };
    moved.slices.cropStart = 0.05;
    moved.slices.cropEnd = 0.9;
    moved.slices.randomSeed = 4242;
    moved.slices.scramble = 0.3f;
    moved.lensOrder = { 5, 0, 1, 2, 3, 4 };
    moved.keyRoot = 2;
    moved.keyScale = 5;
    moved.locks = { "stretch", "mix" };
    moved.presetName = "Dub Plate";
    moved.presetFile = "/presets/Dub Plate.karvelepreset";
    moved.presetSnapshot.assign ((size_t) dravo::numPresetValues, 0.5);
    moved.program = 12;
    moved.loop.source = loop;
    moved.loop.path = "/loops/Beat.wav";
    moved.loop.name = "Beat";
    moved.loop.storedCopy = loop->storedCopy;
    moved.loop.hint = dravo::TempoHint::fromTempo (120.0, 0.0, dravo::TempoSource::Project);
    moved.loop.hint.projectSource = dravo::TempoSource::Tags;
    const auto withLoop = stateSeed (moved, defaults);
    writeSeed (folder, "loop.state", withLoop);

    auto loading = moved;
    loading.loop = {};
    loading.loop.path = "/loops/still loading.wav";
    writeSeed (folder, "loading.state", stateSeed (loading, defaults));

    // The framework's block: the settings without the copy, and the parameters alone.
    writeSeed (folder, "settings.block", blockSeed (textOf (withLoop)));
    writeSeed (folder, "parameters.block", blockSeed (treeOf (defaults).toString (juce::XmlElement::TextFormat().singleLine())));

    // From before "stretchScale" and the direction: "sliceOrder" in its place.
    auto old = juce::parseXML (textOf (withLoop));
    old->removeAttribute ("stretchScale");
    old->removeChildElement (old->getChildByAttribute ("id", "direction"), true);
    auto* legacy = old->createNewChildElement ("PARAM");
    legacy->setAttribute ("id", "sliceOrder");
    legacy->setAttribute ("value", 1.0);
    writeSeed (folder, "legacy.block", blockSeed (old->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader())));
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    const auto folder = dravo::fuzz::seedFolder();

    if (folder != juce::File())
        writeSeeds (folder);

    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    const auto contents = SavedState::read (data, size, 120.0);

    if (! contents.has_value())
        return 0;

    checkRanges (*contents, size);

    // Written and read again, twice: what the reader made of the input settles.
    const auto once = readBlock (written (*contents));
    check (once.has_value());
    checkRanges (*once, std::numeric_limits<std::size_t>::max());

    const auto twice = written (*once);
    const auto again = readBlock (twice);
    check (again.has_value());
    check (written (*again) == twice);
    return 0;
}
