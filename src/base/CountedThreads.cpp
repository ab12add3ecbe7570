/*
 * Runs a body on a detached thread and keeps the count of live ones true on each way out, a
 * refused or failed start included.
 */
#include "base/CountedThreads.h"

#include <system_error>
#include <thread>

namespace dravo
{
CountedThreads::Start CountedThreads::start (std::function<void()> body)
{
    // Counting before testing keeps two callers from both taking the last place: with limit 2, a
    // third call reads 2 and steps back.
    if (alive.fetch_add (1) >= limit && limit > 0)
    {
        --alive;
        return Start::full;
    }

    try
    {
        std::thread ([this, body = std::move (body)]() mutable
                     {
                         body();
                         body = nullptr;   // what it holds goes before it counts as ended
                         --alive;
                     })
            .detach();
    }
    catch (const std::system_error&)
    {
        --alive;
        return Start::noThread;
    }

    return Start::started;
}
} // namespace dravo
