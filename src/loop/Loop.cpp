#include "loop/Loop.h"

#include <atomic>

namespace dravo
{
namespace
{
std::uint64_t nextSerial()
{
    static std::atomic<std::uint64_t> counter { 0 };
    return ++counter;
}
} // namespace

Loop::Loop() : serial (nextSerial()) {}
} // namespace dravo
