/*
 * Checks setting parameters by id on a processor: what the host hears, what an unknown id does,
 * whether typed and text ids act alike, and which value is stored for a given plain one. The
 * fixture attaches a recorder as the host's listener, so that each call's notifications become
 * lines of text to compare in order. Stored values are then read back through the processor.
 */
#include "core/DravoProcessor.h"
#include "support/ExpectedParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
/** Records what the host hears of parameter changes. */
struct HostRecorder : juce::AudioProcessorListener
{
    // The new value is left out of the log, so the log proves only the order and index of events;
    // values are checked separately.
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        events.add ("change " + juce::String (index));
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    void audioProcessorParameterChangeGestureBegin (juce::AudioProcessor*, int index) override
    {
        events.add ("begin " + juce::String (index));
    }

    void audioProcessorParameterChangeGestureEnd (juce::AudioProcessor*, int index) override
    {
        events.add ("end " + juce::String (index));
    }

    juce::StringArray events;
};

class SetParameterById : public ::testing::Test
{
protected:
    SetParameterById() { processor.addListener (&host); }
    // The recorder is declared after the processor and so is destroyed first. Detaching it here
    // keeps the processor from holding a pointer to a dead listener.
    ~SetParameterById() override { processor.removeListener (&host); }

    // The looked-up parameter is used without a null check, so the id must be one that exists.
    int indexOf (const juce::String& id) const
    {
        return processor.getHostParameters().getParameter (id)->getParameterIndex();
    }

    juce::String textOf (const juce::String& id)
    {
        auto* parameter = processor.getHostParameters().getParameter (id);
        return parameter->getCurrentValueAsText();
    }

    DravoProcessor processor { true };
    HostRecorder host;
};

TEST_F (SetParameterById, WrapsEveryChangeInOneGesture)
{
    processor.setParameterById ("slices", 3.0f);
    const auto index = juce::String (indexOf ("slices"));
    EXPECT_EQ (host.events.joinIntoString (","), "begin " + index + ",change " + index + ",end " + index);
    // The plain value of a choice is its position in the list, not the number shown: 3 reads as
    // "16".
    EXPECT_EQ (textOf ("slices"), "16");

    // The same value again still tells the host of a gesture.
    host.events.clear();
    processor.setParameterById ("slices", 3.0f);
    EXPECT_EQ (host.events.joinIntoString (","), "begin " + index + ",change " + index + ",end " + index);
}

TEST_F (SetParameterById, UnknownIdChangesNothingAndSendsNoGesture)
{
    processor.setParameterById ("noSuchParameter", 0.5f);
    processor.setParameterById (juce::String(), 0.5f);
    EXPECT_TRUE (host.events.isEmpty());

    for (const auto& expected : dravo::test::expectedParameters)
        EXPECT_NEAR (processor.getParameterValue (expected.id), expected.defaultValue, 1.0e-6f) << expected.id;
}

TEST_F (SetParameterById, TheTypedFormsActAsTheTextOnesForEveryParameter)
{
    DravoProcessor byText { true };
    HostRecorder textHost;
    byText.addListener (&textHost);

    for (const auto& row : dravo::parameterTable)
    {
        SCOPED_TRACE (row.id);
        // A point inside the range that stepped parameters must still snap. For "grain", 10 to
        // 400, it gives 154.3; for "slices", 0 to 6, it gives 2.22, which should be stored as 2.
        const auto value = row.min + 0.37f * (row.max - row.min);

        host.events.clear();
        textHost.events.clear();
        processor.setParameterById (row.param, value);
        byText.setParameterById (row.id, value);

        EXPECT_EQ (host.events, textHost.events);
        // Two empty logs would also be equal, so this demands a real gesture. Indexing an empty
        // StringArray gives an empty string, so a missing gesture fails here without a crash.
        EXPECT_EQ (host.events[0], "begin " + juce::String (indexOf (row.id)));
        EXPECT_EQ (processor.getParameterValue (row.param), byText.getParameterValue (row.id));
        EXPECT_EQ (processor.getParameterValue (row.param), processor.getParameterValue (row.id));

        processor.setLocked (row.param, true);
        EXPECT_TRUE (processor.isLocked (row.id));
        EXPECT_TRUE (processor.isLocked (row.param));
        processor.setLocked (row.id, false);
        EXPECT_FALSE (processor.isLocked (row.param));
    }

    // The local recorder dies before the processor it listens to, so it has to be detached first.
    byText.removeListener (&textHost);
}

struct PlainCase
{
    const char* id;
    float value;
    float stored;
};

TEST_F (SetParameterById, TakesPlainUnitsAndSnapsToTheNearestLegalValue)
{
    const auto inf = std::numeric_limits<float>::infinity();
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    const PlainCase cases[] {
        { "grain", 123.0f, 123.0f }, { "grain", 1000.0f, 400.0f }, { "grain", -5.0f, 10.0f },
        { "highCut", 3162.2776f, 3162.2776f }, { "highCut", 1.0e6f, 20000.0f }, { "lowCut", 0.0f, 20.0f },
        { "lowCut", -50.0f, 20.0f }, { "output", -6.0f, -6.0f }, { "focus", -3.0f, -1.0f },
        { "slices", 3.0f, 3.0f }, { "slices", 2.6f, 3.0f }, { "slices", 99.0f, 6.0f }, { "direction", -1.0f, 0.0f },
        { "band1Shift", 2.4f, 2.0f }, { "band1Shift", -20.0f, -8.0f }, { "band8Shift", 3.0e9f, 8.0f },
        { "fit", 0.0f, 0.0f }, { "bandsOn", 1.0f, 1.0f }, { "bandsOn", 0.7f, 1.0f },
        // Non-finite values never reach the tree: NaN counts as 0, infinities as the end they point to.
        { "mix", nan, 0.0f }, { "grain", nan, 10.0f }, { "shift", nan, 0.0f }, { "slices", nan, 0.0f },
        { "band2Shift", nan, 0.0f }, { "lowCut", nan, 20.0f },
        { "output", inf, 12.0f }, { "output", -inf, -24.0f }, { "highCut", -inf, 500.0f }, { "highCut", inf, 20000.0f },
        { "slices", inf, 6.0f }, { "band3Shift", -inf, -8.0f },
    };

    // The cases share one processor, so each starts from what the last one left. "slices" stands
    // at 6 after 99 is clamped, so its later NaN case, which expects 0, would catch a call that
    // merely ignored NaN.
    for (const auto& c : cases)
    {
        processor.setParameterById (c.id, c.value);
        const auto stored = processor.getParameterValue (c.id);
        EXPECT_TRUE (std::isfinite (stored)) << c.id << " set to " << c.value;
        EXPECT_NEAR (stored, c.stored, 1.0e-3f) << c.id << " set to " << c.value;
    }
}
} // namespace
