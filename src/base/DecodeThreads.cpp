/*
 * Puts each decode body on a named, detached thread drawn from one bounded counter that the whole
 * process shares.
 */
#include "base/DecodeThreads.h"

#include "base/Platform.h"

#include <juce_core/juce_core.h>

#if JUCE_LINUX || JUCE_BSD
 #include <pthread.h>
#endif

namespace dravo
{
namespace
{
CountedThreads threads { DecodeThreads::maxThreads };
} // namespace

CountedThreads::Start DecodeThreads::start (std::function<void()> body)
{
    // Before any thread may run this code while the host unloads it.
    Platform::keepCodeLoaded();

    // Linux takes at most 15 characters for a thread name; a longer one is refused and the thread
    // keeps its old name.
    return threads.start ([body = std::move (body)]() mutable
                          {
                             #if JUCE_LINUX || JUCE_BSD
                              ::pthread_setname_np (::pthread_self(), "Dravo decode");
                             #endif

                              body();
                          });
}

int DecodeThreads::live() noexcept
{
    return threads.live();
}
} // namespace dravo
