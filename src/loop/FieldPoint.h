#pragma once

namespace dravo
{
/** An arranged slice's own FX-field point in 0..1; (-1, -1) when the slice has none. */
struct FieldPoint
{
    float x = -1.0f;
    float y = -1.0f;

    bool operator== (const FieldPoint& other) const noexcept { return x == other.x && y == other.y; }
    bool operator!= (const FieldPoint& other) const noexcept { return ! operator== (other); }
};
} // namespace dravo
