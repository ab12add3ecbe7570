#pragma once

#include <cmath>

namespace dravo
{
/** Pi and its multiples in the precision asked for; one definition for every layer. */
template <typename Value>
constexpr Value pi = static_cast<Value> (3.141592653589793238462643383279502884L);

template <typename Value>
constexpr Value twoPi = static_cast<Value> (6.283185307179586476925286766559005768L);

template <typename Value>
constexpr Value halfPi = static_cast<Value> (1.570796326794896619231321691639751442L);

/** The angle less the whole turns nearest to it: the same direction, within [-pi, pi]. */
inline double principalAngle (double angle) noexcept
{
    return angle - twoPi<double> * std::round (angle / twoPi<double>);
}
} // namespace dravo
