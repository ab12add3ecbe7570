/*
 * Tests how a processor's saved state is written, read back and refused when damaged. A shared
 * fixture saves a state with every parameter at 0.3, then moves the processor to 0.8, so that a
 * restored state and an untouched one give different values. Each test restores some variation of
 * that state, often by editing its XML text and packing it into a block again, and compares the
 * parameters with one of the two sets. The fixture is built anew for each test, so no change
 * carries over.
 */
#include "core/DravoProcessor.h"
#include "core/SavedState.h"
#include "support/ExpectedParameters.h"
#include "support/HostileStates.h"
#include "support/ProcessorStates.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <map>

namespace
{
using namespace dravo::test;

// Turns an id into a position in the vectors that valuesOf returns, which follow the parameter
// order. The id must name an existing parameter, since the lookup result is dereferenced directly.
int indexOf (DravoProcessor& processor, const juce::String& id)
{
    return processor.getHostParameters().getParameter (id)->getParameterIndex();
}

/** A saved state holds the plug-in's parameters and settings and nothing else. */
void expectOnlyOwnEntries (DravoProcessor& processor)
{
    const auto xml = juce::parseXML (xmlTextOf (stateOf (processor)));
    // A fatal assertion in a helper ends only the helper. The calling test carries on with its
    // next statement.
    ASSERT_NE (xml, nullptr);

    for (int i = 0; i < xml->getNumAttributes(); ++i)
        EXPECT_TRUE (dravo::SavedState::attributeNames().contains (xml->getAttributeName (i))) << xml->getAttributeName (i);
    ASSERT_EQ ((size_t) xml->getNumChildElements(), expectedParameters.size());

    for (auto* entry : xml->getChildIterator())
    {
        EXPECT_TRUE (entry->hasTagName ("PARAM"));
        EXPECT_EQ (entry->getNumAttributes(), 2);
        // The lookup gives null for an id the processor doesn't know, so a foreign entry that had
        // been saved back would show up here.
        EXPECT_NE (processor.getHostParameters().getParameter (entry->getStringAttribute ("id")), nullptr);
    }
}

// Runs a few blocks after a restore, because a bad value that got past the parser could surface
// only as NaN or infinity in the audio. The processor must already be prepared.
void expectFiniteOutput (DravoProcessor& processor)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 4; ++block)
    {
        // processBlock works in place, so without this the output of one block would be the input
        // of the next.
        buffer.clear();
        processor.processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }
}

/** A processor playing one set of values, and the state of another set a host saved earlier. */
class ProcessorState : public ::testing::Test
{
protected:
    ProcessorState()
    {
        setAll (processor, 0.3f);
        saved = stateOf (processor);
        savedXml = xmlTextOf (saved);

        // The expected values are read from a second processor that has restored the state, not
        // from the one that was set to 0.3. A discrete parameter may hold an in-between 0.3 after
        // a host sets it, but comes back as a whole step.
        DravoProcessor other { true };
        restore (other, saved);
        restored = valuesOf (other);

        setAll (processor, 0.8f);
        playing = valuesOf (processor);
        processor.prepareToPlay (48000.0, 512);
    }

    static void setAll (DravoProcessor& p, float normalised)
    {
        for (auto* parameter : p.getParameters())
            parameter->setValueNotifyingHost (normalised);
    }

    DravoProcessor processor { true };
    juce::MemoryBlock saved;
    juce::String savedXml;
    std::vector<float> restored, playing;
};
} // namespace

TEST_F (ProcessorState, RoundTripRestoresEveryValueAndWritesTheSameBytes)
{
    DravoProcessor other { true };
    restore (other, saved);

    EXPECT_EQ (stateOf (other), saved);

    // The host set 0.3 everywhere: continuous values come back as set, discrete ones as the
    // step 0.3 counts as.
    for (auto* parameter : other.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        ASSERT_NE (ranged, nullptr);
        SCOPED_TRACE (ranged->getParameterID());

        if (ranged->isDiscrete())
            EXPECT_EQ (ranged->getValue(), ranged->convertTo0to1 (ranged->convertFrom0to1 (0.3f)));
        else
            EXPECT_NEAR (ranged->getValue(), 0.3f, 1.0e-6f);
    }

    EXPECT_EQ (other.getParameterValue ("fit"), 0.0f);
    EXPECT_EQ (other.getParameterValue ("band1Shift"), -3.0f);
}

TEST_F (ProcessorState, HostileStatesAreRefusedWholeOrAppliedOnlyWhereValid)
{
    // Builds a block from a four-character magic, a little-endian 32-bit count and a body. The
    // count is passed separately so that a case can make it disagree with the body's real size.
    auto withHeader = [] (const char* magic, int length, const juce::MemoryBlock& body)
    {
        juce::MemoryOutputStream out;
        out.write (magic, 4);
        out.writeInt (length);
        out << body;
        return out.getMemoryBlock();
    };

    auto bytesOf = [] (const juce::String& text) { return juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8()); };

    auto nonFinite = savedXml;
    // Texts that give no usable number. 1e309 looks ordinary but is beyond the range of a double,
    // which ends near 1.8e308.
    const std::map<juce::String, juce::String> badValues {
        { "grain", "nan" }, { "mix", "inf" }, { "output", "-inf" }, { "spray", "1e309" },
        { "fit", "abc" }, { "slices", "" }, { "band2Shift", "0x3" },
    };
    juce::StringArray badIds;
    for (const auto& [id, text] : badValues)
    {
        // Each pass edits the result of the one before, so a single document ends up with all the
        // bad values at once.
        nonFinite = withParameterText (nonFinite, id, text);
        badIds.add (id);
    }

    auto missingValue = juce::parseXML (savedXml);
    missingValue->getChildByAttribute ("id", "punch")->removeAttribute ("value");
    const auto missingValueXml = missingValue->toString (juce::XmlElement::TextFormat().singleLine());

    // The UTF-8 size without a terminating zero, which matches the bytes that bytesOf copies.
    const auto textSize = savedXml.getNumBytesAsUTF8();

    // A damaged container or document must leave every value alone, while a readable document with
    // a few bad entries still restores the others. The ids listed in a case are those whose
    // entries can't be used.
    const std::vector<HostileCase> cases {
        { "the saved state", saved, Outcome::restored },
        { "non-finite and unreadable values", xmlBlock (nonFinite), Outcome::restored, badIds },
        { "an entry without a value", xmlBlock (missingValueXml), Outcome::restored, { "punch" } },
        { "unknown ids and attributes", xmlBlock (withForeignEntries (savedXml, 100000)), Outcome::restored },
        { "the count running past the end", withHeader ("VC2!", (int) textSize + 1000, bytesOf (savedXml)), Outcome::restored },
        { "nested 10000 deep", xmlBlock (nestedDocument (10000)), Outcome::kept },
        { "nested 100000 deep", xmlBlock (nestedDocument (100000)), Outcome::kept },
        { "2 MB of made-up parameters", junkParameterBlock (2 << 20), Outcome::kept },
        { "another root", xmlBlock (savedXml.replace ("DRAVO", "FOO")), Outcome::kept },
        { "truncated text", withHeader ("VC2!", (int) textSize, bytesOf (savedXml.substring (0, savedXml.length() / 2))), Outcome::kept },
        { "a count of 0", withHeader ("VC2!", 0, bytesOf (savedXml)), Outcome::kept },
        { "a negative count", withHeader ("VC2!", -5, bytesOf (savedXml)), Outcome::kept },
        { "another magic", withHeader ("VC3!", (int) textSize, bytesOf (savedXml)), Outcome::kept },
        { "the header alone", withHeader ("VC2!", 100, {}), Outcome::kept },
        { "random bytes", randomBytes (5000, 7), Outcome::kept },
        { "random bytes after the magic", withHeader ("VC2!", 3000, randomBytes (3000, 8)), Outcome::kept },
        { "nothing", {}, Outcome::kept },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Back to the 0.8 set before each case; otherwise a refused state would be compared with
        // whatever the previous case had restored.
        setAll (processor, 0.8f);
        restore (processor, c.state);

        EXPECT_EQ (valuesOf (processor), valuesAfter (c, playing, restored));
        expectOnlyOwnEntries (processor);
        expectFiniteOutput (processor);
    }

    // Null data with a non-zero size must be ignored. The last case in the table is a refused one,
    // so the processor still holds the playing values at this point.
    processor.setStateInformation (nullptr, 100);
    EXPECT_EQ (valuesOf (processor), playing);
}

TEST_F (ProcessorState, ValuesAreLimitedToTheirRangeAndSnappedToTheirSteps)
{
    struct Case
    {
        const char* id;
        const char* text;
        float plain;
    };

    // Numbers outside a range end at its nearest limit, and discrete parameters go to the nearest
    // step: 2.4 becomes 2 and -3.6 becomes -4.
    const Case cases[] {
        { "grain", "1e6", 400.0f },
        { "stretch", "-5", 0.0f },
        { "output", "1e300", 12.0f },       // beyond the float range: limited before narrowing
        { "envRelease", "-1e300", 0.0f },
        { "lowCut", "1", 20.0f },           // logarithmic range
        { "slices", "99", 6.0f },
        { "direction", "2.4", 2.0f },
        { "fit", "0.7", 1.0f },
        { "band1Shift", "3.4", 3.0f },
        { "band2Shift", "-3.6", -4.0f },
    };

    auto xml = savedXml;
    for (const auto& c : cases)
        xml = withParameterText (xml, c.id, c.text);

    restore (processor, xmlBlock (xml));

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        EXPECT_FLOAT_EQ (processor.getParameterValue (c.id), c.plain);
        auto* parameter = processor.getHostParameters().getParameter (c.id);
        // The stored normalised value must equal that of the limited or snapped number exactly, so
        // the host doesn't read something between two steps.
        EXPECT_EQ (parameter->getValue(), parameter->convertTo0to1 (c.plain));
    }
}

TEST_F (ProcessorState, TheFirstEntryOfAnIdCounts)
{
    auto xml = juce::parseXML (savedXml);
    // The new element is appended, so it follows the saved mix entry. If the later one won, mix
    // would read about 0.9 instead of 0.3.
    auto* second = xml->createNewChildElement ("PARAM");
    second->setAttribute ("id", "mix");
    second->setAttribute ("value", 0.9);

    restore (processor, xmlBlock (xml->toString()));
    EXPECT_EQ (processor.getHostParameters().getParameter ("mix")->getValue(), restored[(size_t) indexOf (processor, "mix")]);
}

// The validator's case: a host leaves a switch between its two steps, saves, moves it again and
// restores. Whatever step the new value counts as, the host then reads the restored step.
TEST_F (ProcessorState, AnInBetweenValueAHostSetIsReplacedByTheRestoredStep)
{
    // Stands in for the host by keeping the last value it was told for each parameter index.
    struct Recorder : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override { told[index] = value; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
        std::map<int, float> told;
    } host;

    for (const auto* id : { "fit", "stutterPost", "bandsOn", "note0" })
    {
        SCOPED_TRACE (id);
        auto* parameter = processor.getHostParameters().getParameter (id);

        // Below the middle of a two-step switch, so the saved state counts as step 0.
        parameter->setValueNotifyingHost (0.339596f);
        const auto state = stateOf (processor);

        // 0.04 and 0.45 count as the same step as the saved value, and 0.96 as the other. In the
        // first two the step doesn't change, yet the parameter must still move to exactly 0.
        for (const auto other : { 0.04f, 0.45f, 0.96f })
        {
            parameter->setValueNotifyingHost (other);
            host.told.clear();
            // Added only after the host's own change, so that the recorder hears nothing but the
            // restore. It is removed before the checks, because a failed assertion returns from
            // the test and destroys the recorder.
            processor.addListener (&host);
            restore (processor, state);
            processor.removeListener (&host);

            EXPECT_EQ (parameter->getValue(), 0.0f);
            // Must come before the value is read: indexing the map with a missing key inserts 0,
            // which would pass the next check although the host was never told.
            ASSERT_EQ (host.told.count (parameter->getParameterIndex()), 1u);
            EXPECT_EQ (host.told[parameter->getParameterIndex()], 0.0f);
        }
    }
}
