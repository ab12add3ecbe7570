#pragma once

#include "core/ParameterTable.h"
#include "core/PresetValues.h"
#include "loop/SliceState.h"

#include <vector>

namespace dravo
{
/** One of the factory presets, the plug-in's programs: a name, a category for the preset
    picker, the parameters that differ from their defaults and the per-slice settings.
*/
struct FactoryPreset
{
    /** A preset parameter and its value in the parameter's plain units: a choice's index, 0 or
        1 for a switch, milliseconds for the grain, -1..1 for signed amounts. */
    struct Override
    {
        ParamId id;
        float value;
    };

    const char* name;
    const char* category;              // empty for "Init", which stands outside the categories
    std::vector<Override> overrides;   // in the order they apply; no id twice
    SliceState slices;

    /** The overrides by place in the preset order, later ones replacing earlier ones; the
        parameters named by none stay empty (their defaults). */
    PresetParameterValues parameterValues() const;
};

/** The 67 factory presets in program order: "Init", then eleven categories of six. Built once
    on first use (any thread may ask first) and never changed; read it without a lock. */
const std::vector<FactoryPreset>& getFactoryPresets();
} // namespace dravo
