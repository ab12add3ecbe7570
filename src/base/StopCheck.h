#pragma once

#include <functional>

namespace dravo
{
/** Asked by a long step (reading a file, decoding, resampling, analysing, encoding) between its
    chunks: true makes the step give up and free what it holds, and the caller then drops
    whatever the step returned. Called on the step's own thread, often (every few milliseconds
    of work), so it must be cheap: an atomic or two. May be empty (never stop). */
using StopCheck = std::function<bool()>;

/** Whether the check, if there is one, says stop. */
inline bool stopAsked (const StopCheck& stop)
{
    return stop && stop();
}
} // namespace dravo
