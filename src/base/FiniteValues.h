#pragma once

#include <cmath>

namespace dravo
{
/** A value handed in from outside (a saved text, a host, a sample), or fallback when it is not
    a finite number. Any thread; allocates nothing. */
template <typename Value>
constexpr Value finiteOr (Value value, Value fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

/** A value handed in from outside: anything that is not a finite number reads as 0. */
template <typename Value>
constexpr Value finiteOrZero (Value value) noexcept
{
    return finiteOr (value, Value());
}
} // namespace dravo
