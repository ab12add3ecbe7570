#pragma once

#include <cmath>

namespace dravo
{
/** A value handed in from outside (a saved text, a host, a sample): anything that is not a
    finite number reads as 0. Any thread; allocates nothing. */
template <typename Value>
constexpr Value finiteOrZero (Value value) noexcept
{
    return std::isfinite (value) ? value : Value();
}
} // namespace dravo
