/*
 * Interposes poll() for the whole process; the class only sets the flag it reads, and a counter
 * shows who is held.
 */
#include "host/EndlessPluginPolls.h"

#include <dlfcn.h>
#include <poll.h>

#include <cstring>

namespace
{
std::atomic<bool> endless { false };
std::atomic<int> waiting { 0 };

using Poll = int (*) (pollfd*, nfds_t, int);

Poll systemPoll()
{
    // RTLD_NEXT skips this program's own poll, which would otherwise call itself without end.
    static const auto next = reinterpret_cast<Poll> (dlsym (RTLD_NEXT, "poll"));
    return next;
}

bool isInThePlugIn (const void* returnAddress)
{
    Dl_info info {};
    return dladdr (returnAddress, &info) != 0 && info.dli_fname != nullptr && std::strstr (info.dli_fname, "/Dravo.so") != nullptr;
}
} // namespace

extern "C" int poll (pollfd* fds, nfds_t count, int timeoutMs)
{
    // A zero timeout never blocks and a negative one is already endless, so only positive ones
    // change.
    if (timeoutMs <= 0 || ! endless.load() || ! isInThePlugIn (__builtin_return_address (0)))
        return systemPoll() (fds, count, timeoutMs);

    ++waiting;
    int ready = 0;

    // In slices, so that end() is seen.
    while ((ready = systemPoll() (fds, count, 50)) == 0 && endless.load()) {}

    --waiting;
    // An error (-1) also ends the loop; after end(), 0 comes back within about 50 ms, as a
    // timeout.
    return ready;
}

namespace dravo::test
{
EndlessPluginPolls::EndlessPluginPolls() { endless = true; }
EndlessPluginPolls::~EndlessPluginPolls() { end(); }

bool EndlessPluginPolls::someoneWaits() const noexcept { return waiting.load() > 0; }
void EndlessPluginPolls::end() const noexcept { endless = false; }
} // namespace dravo::test
