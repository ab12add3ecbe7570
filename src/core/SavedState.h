#pragma once

#include "core/ParameterTable.h"
#include "core/SettingsRecord.h"

#include <juce_core/juce_core.h>

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace dravo
{
/** The plug-in state a host keeps in its project, written and read without a processor.

    The container, all integers 32-bit little-endian: "DBv2", n, n bytes of UTF-8 XML (one
    line, no declaration), m, m bytes of the loop's stored copy (its FLAC stream as the loop
    made it; m is 0 without one). The XML is the parameter tree, root "DRAVO" with one
    "PARAM" child (id, plain value) per parameter, and the settings that are no parameters as
    attributes of the root, always in the order of attributeNames().

    The reader also takes the framework's own XML block ("VC2!", the length, the text), which
    earlier builds wrote, and migrates what older states hold: "stretch" on the older curve
    (before "stretchScale" 2) and the play direction once kept as "sliceOrder".

    States come from outside: the XML goes through GuardedXml, every number and text is
    checked and limited here, and nothing beyond the input's own size is allocated (the
    stored copy is copied once; decoding it is the restore job's). Pure; any thread.
*/
class SavedState
{
public:
    static constexpr const char* magic = "DBv2";
    static constexpr const char* blockMagic = "VC2!";

    /** Written as "stretchScale": states before it hold "stretch" on the older curve. */
    static constexpr int currentStretchScale = 2;

    /** The settings' attribute names, in the order they are written. */
    static const juce::StringArray& attributeNames();

    /** What a state holds, as the processor applies it. */
    struct Contents
    {
        /** The first entry of each known id whose value is a finite number, in plain units,
            not yet limited to the parameter's range; "stretch" already on the current curve.
            Parameters without an entry keep their values. */
        std::vector<std::pair<ParamId, double>> parameters;

        /** Every setting, the missing ones at their defaults, limited as a state's are and
            made safe (SettingsRecord::madeSafe). Its loop has no source:
            a stored copy to restore, else a file to load (its slice edits kept), else
            nothing (the current loop stays). */
        SettingsRecord settings;

        /** Set for a state from before the direction parameter: its "sliceOrder" code. */
        std::optional<int> legacyOrderCode;
    };

    /** Writes the container from the start of dest, which ends up exactly 12 + n + m bytes.
        parameterTree is the parameter tree's XML (root "DRAVO", its "PARAM" children); the
        settings become its root attributes. "songBpm" is written only while the host gives
        no tempo; the loop's keys and stored copy only with a source loop, "loopFile" also
        without one when the record names a file still loading. */
    static void write (juce::XmlElement parameterTree, const SettingsRecord& settings, bool hostTempoKnown,
                       juce::MemoryBlock& dest);

    /** What a state holds, or nothing when it is no state of this plug-in: neither
        container nor block, a text count that is below 1 or runs past the end, XML that
        fails GuardedXml, or another root. songBpmNow stands in for a state without a
        (finite) "songBpm". */
    static std::optional<Contents> read (const void* data, std::size_t size, double songBpmNow);

    /** The play order a state from before the direction parameter asks for, given its
        "sliceOrder" code, the slice count code of the "slices" now restored (0, 4 .. 32,
        slicedAtHits, slicedByHand), the hand cuts and the order text the state holds: code 1
        reverses the slices, code 2 keeps the text, anything else empties it. */
    static juce::String legacyPlayOrder (int code, int sliceCount, int numHandCuts, const juce::String& restoredOrder);

    SavedState() = delete;
};
} // namespace dravo
