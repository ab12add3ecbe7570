#pragma once

#include "base/StopCheck.h"

#include <atomic>
#include <memory>

namespace dravo::test
{
/** A stop check that lets a step look at it n times and says stop from the next look on, and
    counts the looks: a step that honours it ends soon after, having looked once more. Copies
    share the count. */
class StopAfter
{
public:
    explicit StopAfter (int allowedLooks) : shared (std::make_shared<Shared> (allowedLooks)) {}

    StopCheck check() const
    {
        return [s = shared] { return ++s->looks > s->allowed; };
    }

    int looks() const { return shared->looks.load(); }

private:
    struct Shared
    {
        explicit Shared (int n) : allowed (n) {}
        const int allowed;
        std::atomic<int> looks { 0 };
    };

    std::shared_ptr<Shared> shared;
};
} // namespace dravo::test
