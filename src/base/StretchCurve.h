#pragma once

namespace dravo
{
/** The "stretch" parameter's value that plays at the recorded speed. */
inline constexpr float unityStretchValue = 0.33201075f;

/** Stretch value to factor: 0.2 at 0, exactly 1 around unityStretchValue, about 20 just
    below 0.95, and +infinity (freeze) from 0.95 up. */
double stretchFactor (float value);

/** The value whose factor is the given one, 0.95 ln (factor / 0.2) / ln 100, unlimited (so 0
    for 0.2 and 0.95 for 20; callers keep it in the range they allow). */
double stretchValueForFactor (double factor);

/** Maps a stretch value saved with the older curve (factor 2^(7v/0.95 - 1)) onto the
    current one; a migrated value never reaches freeze unless it was freeze. */
float migrateStretchValue (float oldValue);
} // namespace dravo
