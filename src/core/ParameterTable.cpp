/*
 * Checks the parameter table while it compiles and answers two lookups on it. The constexpr
 * functions walk the rows, and static_assert turns a false answer into a build error. presetOrder,
 * which inverts the preset slots into a list of ids, relies on everyPresetSlotIsTakenOnce to leave
 * no entry unset. findParameter and presetParameters only read constant data.
 */
#include "core/ParameterTable.h"

namespace dravo
{
namespace
{
// Stops at the first difference or at a's end, so a prefix is not a match: "ab" and "abc" differ
// at the third step.
constexpr bool sameText (const char* a, const char* b) noexcept
{
    while (*a != 0 && *a == *b)
    {
        ++a;
        ++b;
    }

    return *a == *b;
}

constexpr bool rowsStandInIdOrder() noexcept
{
    for (int i = 0; i < numParameters; ++i)
        if ((int) parameterTable[(std::size_t) i].param != i)
            return false;

    return true;
}

constexpr bool idsAreUnique() noexcept
{
    for (std::size_t i = 0; i < parameterTable.size(); ++i)
        for (std::size_t j = i + 1; j < parameterTable.size(); ++j)
            if (sameText (parameterTable[i].id, parameterTable[j].id))
                return false;

    return true;
}

constexpr bool defaultsLieInTheirRanges() noexcept
{
    for (const auto& row : parameterTable)
    {
        // Written as a negated conjunction so that a NaN, which fails these comparisons, is
        // rejected too.
        if (! (row.min < row.max && row.min <= row.defaultValue && row.defaultValue <= row.max))
            return false;

        if (row.mapping == Mapping::skewed && ! (row.min < row.centre && row.centre < row.max))
            return false;

        if ((row.kind == ParameterKind::choice) != (row.choices.size > 0))
            return false;
    }

    return true;
}

constexpr bool everyPresetSlotIsTakenOnce() noexcept
{
    std::array<int, numPresetParameters> taken {};

    for (const auto& row : parameterTable)
    {
        if (row.presetSlot == noPreset)
            continue;

        // Must come before the count below, which uses the slot as an index.
        if (row.presetSlot < 0 || row.presetSlot >= numPresetParameters)
            return false;

        ++taken[(std::size_t) row.presetSlot];
    }

    for (auto count : taken)
        if (count != 1)
            return false;

    return true;
}

constexpr std::array<ParamId, numPresetParameters> presetOrder() noexcept
{
    std::array<ParamId, numPresetParameters> order {};

    for (const auto& row : parameterTable)
        if (row.presetSlot != noPreset)
            order[(std::size_t) row.presetSlot] = row.param;

    return order;
}

static_assert (parameterTable.size() == 111);
static_assert (rowsStandInIdOrder(), "each row must stand at its id's place");
static_assert (idsAreUnique());
static_assert (defaultsLieInTheirRanges());
static_assert (everyPresetSlotIsTakenOnce());

constexpr auto presetOrderOfTheRows = presetOrder();
} // namespace

// Walks the rows in order; an unknown id gives an empty optional.
std::optional<ParamId> findParameter (const juce::String& id)
{
    for (const auto& row : parameterTable)
        if (id == row.id)
            return row.param;

    return {};
}

const std::array<ParamId, numPresetParameters>& presetParameters() noexcept
{
    return presetOrderOfTheRows;
}
} // namespace dravo
