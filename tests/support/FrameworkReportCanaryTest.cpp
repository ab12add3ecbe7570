#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

#include <cstdlib>

// The test command fails any test whose output carries the framework's report of a broken
// contract (tests/CMakeLists.txt). This one breaks a contract on purpose, only when asked to,
// so that the debug build can show the check still catches one; otherwise it does nothing.
TEST (FrameworkReportCanary, BreaksAContractWhenAsked)
{
    if (std::getenv ("DRAVO_BREAK_A_FRAMEWORK_CONTRACT") == nullptr)
        GTEST_SKIP() << "run by the check of the check only";

    jassertfalse;
}
