#pragma once

#include <array>

namespace dravo::test
{
struct ExpectedParameter
{
    const char* id;
    const char* name;
};

inline constexpr std::array<ExpectedParameter, 16> expectedParameters { {
    { "bloomAmt", "Bloom" }, { "mix", "Mix" }, { "output", "Output" }, { "bypass", "Bypass" },
    { "note0", "Note" }, { "note1", "Note" }, { "note2", "Note" }, { "note3", "Note" },
    { "note4", "Note" }, { "note5", "Note" }, { "note6", "Note" }, { "note7", "Note" },
    { "note8", "Note" }, { "note9", "Note" }, { "note10", "Note" }, { "note11", "Note" },
} };
} // namespace dravo::test
