#include "core/DravoProcessor.h"

#include "core/Refraction.h"

void DravoProcessor::refract (bool full)
{
    // A fresh generator seeded from the system: no two variations repeat.
    juce::Random random;
    refract (full, random);
}

void DravoProcessor::refract (bool full, juce::Random& random)
{
    jassert (juce::MessageManager::existsAndIsLockedByCurrentThread());
    dravo::Refraction (*this, params, locks, random).run (full);
}
