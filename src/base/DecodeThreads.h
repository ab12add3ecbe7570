#pragma once

#include "base/AnswerWait.h"
#include "base/CountedThreads.h"
#include "base/StopCheck.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace dravo
{
/** The threads that run code which is not the program's own on what a user or a host hands it
    (the framework's decoders on a loop file or a stored copy), named "Dravo decode", so that
    whoever waits for them never waits longer than its stop check lets it.

    Each runs one piece of work to its end on a detached thread of its own. The work owns
    everything it touches (its inputs by value or shared, its results, the streams it reads);
    it gets a stop check of its own, which says stop once its asker has walked away. An asker
    told to stop walks away at once, whatever the work is doing: work that never looks at its
    check (a decoder going round without reading) then goes on alone, touching nothing of the
    asker's, and frees what it made itself. The program's code is kept loaded before the first
    thread starts, so a thread still ending after a host unloaded the plug-in runs code that is
    there.

    Counted across the process and bounded: while maxThreads live (then, as a rule, work that
    never ends), nothing new starts and the asker is told so.

    Any thread; run() waits only as its stop check lets it.
*/
class DecodeThreads
{
public:
    static constexpr int maxThreads = 16;

    enum class Outcome
    {
        done,      // the work ended and result holds what it gave
        stopped,   // stop said so first: the work was walked away from
        busy       // maxThreads live, or the system gave no thread: nothing ran
    };

    /** Runs work on a decode thread and waits for what it gives, looking at stop once at the
        start and every few milliseconds after. */
    template <typename Result>
    static Outcome run (std::function<Result (const StopCheck& stop)> work, const StopCheck& stop, Result& result)
    {
        struct Shared
        {
            std::mutex lock;
            std::condition_variable changed;
            std::optional<Result> answer;
            bool walkedAway = false;
            std::atomic<bool> told { false };
        };

        auto shared = std::make_shared<Shared>();

        const auto started = start ([shared, work = std::move (work)]() mutable
        {
            auto answer = work ([shared] { return shared->told.load(); });
            work = nullptr;

            {
                const std::lock_guard<std::mutex> sl (shared->lock);

                // Nobody takes it: it goes here, on this thread.
                if (shared->walkedAway)
                    return;

                shared->answer = std::move (answer);
            }

            shared->changed.notify_all();
        });

        if (started != CountedThreads::Start::started)
            return Outcome::busy;

        // A first look at once, however soon the work answers: a check that says stop is heard.
        const auto answered = ! stopAsked (stop)
                           && waitForAnswer (shared->lock, shared->changed, [&shared] { return shared->answer.has_value(); }, stop,
                                             [&shared, &result]
                                             {
                                                 result = std::move (*shared->answer);
                                                 shared->answer.reset();
                                             });

        if (answered)
            return Outcome::done;

        {
            const std::lock_guard<std::mutex> sl (shared->lock);
            shared->walkedAway = true;
        }

        shared->told = true;
        return Outcome::stopped;
    }

    /** Decode threads alive now, across the process. */
    static int live() noexcept;

    DecodeThreads() = delete;

private:
    static CountedThreads::Start start (std::function<void()> body);
};
} // namespace dravo
