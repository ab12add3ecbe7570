#pragma once

#include "base/AnswerWait.h"
#include "base/ReadThreads.h"
#include "base/StopCheck.h"

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace dravo
{
/** One file call (a check, a listing, a reveal) made on a read thread (ReadThreads), its answer
    taken by whoever asked, on its own thread and in its own time: the message thread looks at it
    on its ticks and shows what it knew before until the answer is there. A file system that does
    not answer then blocks that read thread and nothing else.

    The call owns everything it uses (plain standard types, nothing of the framework's and nothing
    of whoever asked) and so does its answer: both may outlive the asker, the plug-in and the
    framework. Whoever asked may walk away at any time (the destructor does); the call still runs
    to its end, and its answer is dropped on the read thread.

    Bounded with the other read threads: while maxThreads of them live for the device of the path
    asked about (or on the count apart asked on), nothing is asked there (State::busy, no answer).

    The object: one thread at a time (the one that asked); never waits, but for waitUntilOver.
*/
template <typename Answer>
class OffThreadAsk
{
public:
    enum class State
    {
        asking,     // the call has not returned yet
        answered,
        busy        // too many read threads live, or the system gave no thread: nothing was asked
    };

    using Call = std::function<Answer()>;

    /** Starts the call about the file or folder at the path on a read thread of its own and
        returns at once; counted on the path's device. */
    OffThreadAsk (const std::string& path, Call call) : shared (std::make_shared<Shared>())
    {
        began (ReadThreads::start (path, bodyFor (std::move (call))));
    }

    /** Starts a call that waits on no file system (a dialog) on a read thread counted apart. */
    OffThreadAsk (const ReadThreads::Apart& count, Call call) : shared (std::make_shared<Shared>())
    {
        began (ReadThreads::start (count, bodyFor (std::move (call))));
    }

    /** Walks away: the call runs to its end all the same. */
    ~OffThreadAsk() = default;

    State getState() const
    {
        const std::lock_guard<std::mutex> sl (shared->lock);
        return shared->state;
    }

    bool isOver() const { return getState() != State::asking; }

    /** The call's answer once it has returned; nothing before, or when it could not be asked. */
    std::optional<Answer> getAnswer() const
    {
        const std::lock_guard<std::mutex> sl (shared->lock);
        return shared->answer;
    }

    /** Waits until the call has returned (or could not be asked); false once stop says so
        first. Not for the message thread. */
    bool waitUntilOver (const StopCheck& stop)
    {
        return waitForAnswer (shared->lock, shared->changed, [this] { return shared->state != State::asking; }, stop);
    }

private:
    /** What the read thread and the asker share; outlives whichever goes first. */
    struct Shared
    {
        std::mutex lock;
        std::condition_variable changed;
        State state = State::asking;
        std::optional<Answer> answer;
    };

    std::shared_ptr<Shared> shared;

    std::function<void()> bodyFor (Call call) const
    {
        return [s = shared, call = std::move (call)]
        {
            auto answer = call();

            {
                const std::lock_guard<std::mutex> sl (s->lock);
                s->answer = std::move (answer);
                s->state = State::answered;
            }

            s->changed.notify_all();
        };
    }

    void began (CountedThreads::Start started)
    {
        if (started != CountedThreads::Start::started)
            shared->state = State::busy;
    }

    OffThreadAsk (const OffThreadAsk&) = delete;
    OffThreadAsk& operator= (const OffThreadAsk&) = delete;
};
} // namespace dravo
