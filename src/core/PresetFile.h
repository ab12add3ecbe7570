#pragma once

#include "base/FolderListing.h"
#include "core/GuardedXml.h"
#include "core/PresetValues.h"
#include "loop/SliceState.h"
#include "playback/LensOrder.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <optional>
#include <vector>

namespace dravo
{
/** The user's preset files: small XML documents (root "DravoPreset") lying directly in the
    presets folder, one per preset, named after it with the extension ".karvelepreset". This
    class knows their names, their format and the folder's listing; the processor gathers what
    is written and applies what is read.

    The writer writes version 4. The reader takes every version: files before version 3 hold
    "stretch" on an older curve, files before version 4 hold neither "slices" nor the per-slice
    edits, and version 1 named Bloom's amount "mix", kept a "tone" that the iris lens now plays
    and a "tune" that no longer means the same.

    Files come from outside: they are read through GuardedXml, and what they hold is checked
    here (numbers finite and within the float range, slice texts and lists within what the
    slice edits keep). Pure apart from the file reads and writes; any thread.
*/
class PresetFile
{
public:
    static constexpr const char* extension = ".karvelepreset";
    static constexpr const char* rootTag = "DravoPreset";
    static constexpr int currentVersion = 4;

    /** A preset as written or as read (after the migrations). */
    struct Contents
    {
        std::optional<juce::String> name;       // read: absent when the file names none
        PresetParameterValues values;           // plain units; an empty entry stands for the default
        bool setsSlicesChoice = true;           // false: leave "slices" as it is (files before version 4)
        LensOrder lensOrder = defaultLensOrder();
        std::optional<SliceState> slices;       // absent: leave the per-slice edits as they are
        std::optional<std::vector<double>> handCuts;   // "cuts", written only while slicing by hand
    };

    //==============================================================================
    /** The name a typed name is saved under: trimmed, without control characters and the
        characters the framework's legal file names leave out (" # @ , ; : < > * ^ | ? \ /),
        cut so that the file name fits every file system. Empty when nothing is left. */
    static juce::String legalName (const juce::String& typedName);

    /** The file of a preset with that legal name: always directly inside the folder. */
    static juce::File fileFor (const juce::File& folder, const juce::String& legalName);

    //==============================================================================
    /** The document of a preset; contents.name must be set. */
    static std::unique_ptr<juce::XmlElement> toXml (const Contents& contents);

    /** The bytes of a preset file: its document as the framework's XML writer writes it. */
    static std::vector<char> toBytes (const Contents& contents);

    /** Writes a preset's bytes through a temporary file beside the target (TemporaryFile), then
        moves it over the target, so an existing preset of that name is replaced whole or not at
        all; the folder is made first when it is missing. False when anything fails; the target
        is then as it was. Written through an OffThreadWrite as the editor's saves are, but waited
        for: as long as the file system takes. */
    static bool write (const std::vector<char>& bytes, const juce::File& target);

    /** The contents of a document, or nothing when its root is not a preset. */
    static std::optional<Contents> fromXml (const juce::XmlElement& root);

    /** The most bytes a preset file may hold; a longer one is refused (read: one byte more). */
    static constexpr std::size_t maxBytes = GuardedXml::outsideLimits.maxBytes;

    /** The contents of a file's bytes, or nothing when they fail the guarded reader, are longer
        than maxBytes or are not a preset. */
    static std::optional<Contents> fromBytes (const std::vector<char>& bytes);

    /** The contents of a file, or nothing when it cannot be read, is not a regular file (a pipe,
        a device: refused without being opened), fails the guarded reader or is not a preset.
        Read through an OffThreadFile as PresetReads does, but waited for: as long as the file
        takes. */
    static std::optional<Contents> read (const juce::File& file);

    //==============================================================================
    /** The preset files directly inside the folder (the extension in any case; folders left
        out), in the order of isBaseNameBefore; empty when there is no folder. Listed through a
        FolderListing as the editor's listings are, but waited for: as long as the folder takes. */
    static juce::Array<juce::File> listFolder (const juce::File& folder);

    /** The files of a listing's entries, in the order of isBaseNameBefore. */
    static juce::Array<juce::File> filesOf (const juce::File& folder, const std::vector<FolderListing::Entry>& entries);

    /** The listing's order: the names without the extension by the framework's natural
        comparison ("Beat 2" before "beat 10"), names it finds equal by their full paths. */
    static bool isBaseNameBefore (const juce::File& a, const juce::File& b);

    PresetFile() = delete;
};
} // namespace dravo
