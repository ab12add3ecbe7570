#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace dravo
{
/** One loop, source or arranged. Published loops are never changed: every edit works on
    a copy and publishes the copy. Each object carries a serial number that no other loop
    object in the process ever gets, so caches can key on it instead of an address.
*/
class Loop : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<Loop>;

    Loop();

    std::uint64_t getSerial() const noexcept { return serial; }

private:
    const std::uint64_t serial;

    JUCE_DECLARE_NON_COPYABLE (Loop)
};
} // namespace dravo
