/*
 * Pins down the parameters the host sees: their order, ranges, defaults, texts and choices, and
 * which of them belong to presets. The list expectedParameters is compared both with a built
 * processor and with parameterTable, so a parameter has to be changed in both places. Fixture
 * tests go through a real processor, by host parameter or by live value, while the
 * ParameterTextForms tests call the text functions directly to hit rounding edges exactly.
 * Position matters throughout: index i must mean the same parameter in the list, the host's
 * parameters, the table and ParamId.
 */
#include "core/DravoProcessor.h"
#include "base/MusicalKey.h"
#include "core/FloatParameter.h"
#include "core/ParameterLayout.h"
#include "core/ParameterText.h"
#include "support/ExpectedParameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <thread>

namespace
{
using dravo::test::expectedParameters;
using dravo::test::Kind;

// Throws on an unknown id, because the result is a reference and cannot be null. GoogleTest
// reports the exception as a failure of the running test, with the id in its message.
juce::RangedAudioParameter& parameterOf (DravoProcessor& processor, const juce::String& id)
{
    auto* parameter = processor.getHostParameters().getParameter (id);
    if (parameter == nullptr)
        throw std::runtime_error (("no parameter " + id).toStdString());
    return *parameter;
}

/** The text the host shows for a plain value. */
juce::String textOf (DravoProcessor& processor, const juce::String& id, float plainValue)
{
    auto& parameter = parameterOf (processor, id);
    // getText expects a normalised value, so the plain one goes through the range first. 100 is
    // the maximum text length, well above the texts compared here.
    return parameter.getText (parameter.convertTo0to1 (plainValue), 100);
}

/** The plain value the host sets when the user types text. */
float valueOf (DravoProcessor& processor, const juce::String& id, const juce::String& text)
{
    auto& parameter = parameterOf (processor, id);
    // getValueForText answers in 0..1, so its result is mapped back to plain units before it is
    // compared.
    return parameter.convertFrom0to1 (parameter.getValueForText (text));
}

// GoogleTest builds a new fixture object for each test, so a test may change parameter values
// without putting them back.
class ParameterLayoutTest : public ::testing::Test
{
protected:
    DravoProcessor processor { true };
};

//==============================================================================
TEST_F (ParameterLayoutTest, HostSeesEveryParameterInOrderWithItsKindRangeDefaultAndChoices)
{
    const auto& parameters = processor.getParameters();
    // Stops here on a different count, since the loop indexes both lists with the same i.
    ASSERT_EQ ((size_t) parameters.size(), expectedParameters.size());

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.id);

        // getParameters hands out base class pointers; the range and the conversions need the
        // ranged type.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
        ASSERT_NE (ranged, nullptr);
        EXPECT_EQ (ranged->getParameterID(), juce::String (expected.id));
        EXPECT_EQ (ranged->getName (100), juce::String (expected.name));
        EXPECT_EQ (ranged->getVersionHint(), 1);
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_TRUE (ranged->getLabel().isEmpty());
        EXPECT_EQ (ranged->getCategory(), juce::AudioProcessorParameter::genericParameter);

        const auto& range = ranged->getNormalisableRange();
        EXPECT_FLOAT_EQ (range.start, expected.min);
        EXPECT_FLOAT_EQ (range.end, expected.max);
        // Default and current value are both held normalised, so they are converted to the plain
        // units of the list. The second check shows that a new instance starts at its defaults.
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getDefaultValue()), expected.defaultValue, 1.0e-6f);
        EXPECT_NEAR (ranged->convertFrom0to1 (ranged->getValue()), expected.defaultValue, 1.0e-6f);

        switch (expected.kind)
        {
            case Kind::Float:
                ASSERT_NE (dynamic_cast<dravo::FloatParameter*> (ranged), nullptr);
                // An interval of 0 means the range does not snap, so values between two display
                // steps can be reached.
                EXPECT_EQ (range.interval, 0.0f);
                break;
            case Kind::Bool:
                EXPECT_NE (dynamic_cast<juce::AudioParameterBool*> (ranged), nullptr);
                break;
            case Kind::Int:
                EXPECT_NE (dynamic_cast<juce::AudioParameterInt*> (ranged), nullptr);
                break;
            case Kind::Choice:
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
                ASSERT_NE (choice, nullptr);
                // Joining compares wording and order at once; the order matters because the
                // parameter's value is the index of an item.
                EXPECT_EQ (choice->choices.joinIntoString ("|"), juce::String (expected.choices));
                break;
            }
        }

        // Switches, choices and whole numbers are discrete to the host, one step per value,
        // so a host snaps them as the plug-in does.
        EXPECT_EQ (ranged->isDiscrete(), expected.kind != Kind::Float);
        if (expected.kind != Kind::Float)
        {
            // Both ends count: a choice of six items runs from 0 to 5 and has 5 - 0 + 1 = 6 steps,
            // a switch has 2.
            EXPECT_EQ (ranged->getNumSteps(), (int) (expected.max - expected.min) + 1);
        }
    }
}

TEST_F (ParameterLayoutTest, SkewedAndLogarithmicRangesPutTheirCentreAtTheMiddle)
{
    for (const auto& expected : expectedParameters)
    {
        if (expected.kind != Kind::Float)
            continue;

        SCOPED_TRACE (expected.id);
        auto& parameter = parameterOf (processor, expected.id);

        // The plain value expected at 0.5. A logarithmic range has it at the geometric mean: 20 to
        // 2000 gives sqrt (20 x 2000) = 200. An entry whose skewCentre equals its min has no skew,
        // so the midpoint applies.
        const auto centre = expected.logarithmic ? std::sqrt (expected.min * expected.max)
                          : expected.skewCentre > expected.min ? expected.skewCentre
                                                              : 0.5f * (expected.min + expected.max);
        EXPECT_NEAR (parameter.convertTo0to1 (centre), 0.5f, 1.0e-5f);
        // The tolerance grows with the span, as one fixed number would be too tight for a range in
        // Hz or too loose for one from 0 to 1.
        EXPECT_NEAR (parameter.convertFrom0to1 (0.5f), centre, 1.0e-4f * (expected.max - expected.min));

        // No snapping anywhere in the range.
        const auto between = parameter.convertFrom0to1 (0.123456f);
        EXPECT_NEAR (parameter.convertTo0to1 (between), 0.123456f, 1.0e-5f);
    }

    // Fixed numbers beside the formula above, so a wrong limit or centre in the list cannot
    // confirm itself.
    EXPECT_NEAR (parameterOf (processor, "lowCut").convertTo0to1 (200.0f), 0.5f, 1.0e-5f);
    EXPECT_NEAR (parameterOf (processor, "highCut").convertTo0to1 (3162.2776f), 0.5f, 1.0e-5f);
    // JUCE derives the skew as log (0.5) / log ((centre - min) / (max - min)). The 0.5 of glide
    // therefore means a centre one quarter of the way up: log (0.5) / log (0.25) = 0.5.
    EXPECT_NEAR (parameterOf (processor, "grain").getNormalisableRange().skew, 0.4035f, 1.0e-4f);
    EXPECT_NEAR (parameterOf (processor, "glide").getNormalisableRange().skew, 0.5f, 1.0e-6f);
    EXPECT_NEAR (parameterOf (processor, "envRelease").getNormalisableRange().skew, 0.3269f, 1.0e-4f);
}

TEST_F (ParameterLayoutTest, NewInstanceHasTheWhiteKeysOnAndTheBlackKeysOff)
{
    // Bit n is set when note n is on, so all twelve switches are compared as one number.
    int mask = 0;
    for (int n = 0; n < 12; ++n)
    {
        ASSERT_NE (processor.getLiveParameters()[dravo::noteParam (n)], nullptr);
        if (processor.getLiveParameters().isOn (dravo::noteParam (n)))
            mask |= 1 << n;
    }

    // 0xAB5 is 1010 1011 0101 in binary: bits 0, 2, 4, 5, 7, 9 and 11, which are C, D, E, F, G, A
    // and B when counted from C.
    EXPECT_EQ (mask, 0xAB5);
    EXPECT_EQ (dravo::noteParameterId (0), "note0");
    EXPECT_EQ (dravo::noteParameterId (11), "note11");
}

TEST_F (ParameterLayoutTest, EveryPointerIsTheLiveValueOfItsParameterInLayoutOrder)
{
    // The loop casts i to ParamId, which only makes sense while the enum and the list have the
    // same length, so that is settled at compile time.
    static_assert (dravo::numParameters == expectedParameters.size());

    // Compares addresses, not values: the array must hold the very atomics that the parameter
    // state writes to, or the live values would stop following the host.
    for (size_t i = 0; i < expectedParameters.size(); ++i)
        EXPECT_EQ (processor.getLiveParameters()[static_cast<dravo::ParamId> (i)],
                   processor.getHostParameters().getRawParameterValue (expectedParameters[i].id))
            << expectedParameters[i].id;

    // setParameterById takes a plain value, not a normalised one, and it has to arrive at the live
    // value and at getParameterValue alike. An unknown id reads as 0.
    processor.setParameterById ("grain", 123.0f);
    EXPECT_FLOAT_EQ (processor.getLiveParameters().value (dravo::ParamId::grain), 123.0f);
    EXPECT_FLOAT_EQ (processor.getParameterValue ("grain"), 123.0f);
    EXPECT_EQ (processor.getParameterValue ("noSuchParameter"), 0.0f);

    // A choice's index stays within its items whatever the live value holds, even far
    // beyond the int range.
    struct Case
    {
        float raw;
        int index;
    };

    // resync has six items, 0 to 5. Fractions are cut off, so 3.7 gives 3, and finite values stop
    // at the ends, so 1.0e30 gives 5. NaN and infinity give 0, which means that positive infinity
    // does not land on the last item.
    for (const auto c : { Case { 3.7f, 3 }, Case { 7.0f, 5 }, Case { -1.0f, 0 }, Case { 1.0e30f, 5 },
                          Case { -1.0e30f, 0 }, Case { std::numeric_limits<float>::quiet_NaN(), 0 },
                          Case { std::numeric_limits<float>::infinity(), 0 } })
    {
        // Stored straight into the atomic, past the parameter, so that index itself has to cope
        // with values the parameter would not produce.
        processor.getLiveParameters()[dravo::ParamId::resync]->store (c.raw);
        EXPECT_EQ (processor.getLiveParameters().index (dravo::ParamId::resync), c.index) << c.raw;
    }
}

//==============================================================================
struct TextCase
{
    const char* id;
    float value;
    const char* text;
};

TEST_F (ParameterLayoutTest, ShowsEachFormAsTheHostExpects)
{
    // The stretch texts fit 0.2 x 100^(v / 0.95): 0.4 gives 1.39x and 0.7 gives 5.95, shown as
    // 6.0x; from 0.95 on the text is Freeze. With v as the distance from zero, the irisCut texts
    // fit 20 kHz / 100^v on the dark side, where 0.3 gives 5024 Hz, and 10 Hz x 300^v on the thin
    // side, where 0.3 gives 55 Hz. hazeDecay is linear, 0.6 s + 9.4 s x v, so 0.5 shows 5.3 s.
    const TextCase cases[] {
        { "stretch", dravo::unityStretchValue, "1.00x" }, { "stretch", 0.95f, "Freeze" }, { "stretch", 1.0f, "Freeze" },
        { "stretch", 0.0f, "0.20x" }, { "stretch", 0.7f, "6.0x" }, { "stretch", 0.949f, "20x" },
        { "stretch", 0.4f, "1.39x" },
        { "grain", 80.0f, "80 ms" }, { "glide", 0.0f, "0 ms" }, { "envAttack", 60.0f, "60 ms" },
        { "spray", 0.125f, "12%" }, { "spray", 0.375f, "38%" }, { "mix", 1.0f, "100%" }, { "trailsFeedback", 0.9f, "90%" },
        { "shift", 0.0f, "0.0 st" }, { "shift", 3.0f, "+3.0 st" }, { "shift", -2.5f, "-2.5 st" },
        { "output", -6.0f, "-6.0 dB" }, { "output", 12.0f, "+12.0 dB" },
        { "irisTilt", 1.0f, "+6.0 dB" }, { "irisTilt", -0.3f, "-1.8 dB" },
        { "focus", 0.2f, "+20%" }, { "focus", -1.0f, "-100%" }, { "stutterRamp", 0.004f, "+0%" }, { "stutterRamp", 0.0000005f, "0%" },
        { "lowCut", 20.0f, "Off" }, { "lowCut", 1500.0f, "1.5 kHz" }, { "lowCut", 120.4f, "120 Hz" }, { "lowCut", 2000.0f, "2.0 kHz" },
        { "highCut", 19900.0f, "Off" }, { "highCut", 20000.0f, "Off" }, { "highCut", 19890.0f, "19.9 kHz" }, { "highCut", 500.0f, "500 Hz" },
        { "irisCut", 0.0f, "Open" }, { "irisCut", -1.0f, "Dark 200 Hz" }, { "irisCut", 1.0f, "Thin 3.0 kHz" },
        { "irisCut", -0.3f, "Dark 5.0 kHz" }, { "irisCut", 0.3f, "Thin 55 Hz" },
        { "heatColor", -0.25f, "Warm 25%" }, { "heatColor", 0.004f, "Neutral" }, { "heatColor", 0.5f, "Edge 50%" },
        { "liftBias", 0.4f, "Lift 40%" }, { "liftBias", -0.5f, "Tame 50%" }, { "liftBias", 0.0f, "Both" },
        { "flickerShape", 0.1f, "Soft" }, { "flickerShape", 0.25f, "Tri" }, { "flickerShape", 0.75f, "Hard" },
        { "hazeDecay", 0.0f, "0.6 s" }, { "hazeDecay", 1.0f, "10.0 s" }, { "hazeDecay", 0.5f, "5.3 s" },
        { "envRelease", 999.0f, "999 ms" }, { "envRelease", 1000.0f, "1.0 s" }, { "envRelease", 0.0f, "0 ms" },
        { "envRelease", 5000.0f, "5.0 s" },
        { "slices", 3.0f, "16" }, { "trailsTime", 2.0f, "1/8." }, { "bloomMoRate", 4.0f, "1 bar" },
        { "band1Shift", -8.0f, "-8" }, { "band8Shift", 3.0f, "3" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (textOf (processor, c.id, c.value), juce::String (c.text)) << c.id << " at " << c.value;
}

// Ties go to the even neighbour: 12.5 shows as 12 and 37.5 as 38, 80.5 ms as 80 and 81.5 ms as 82.
// Rounding halves upwards instead would change the first and the third.
TEST (ParameterTextForms, RoundTiesToEvenAndHoldTheirThresholds)
{
    // Values that a trip through a parameter's range could nudge across the edge.
    EXPECT_EQ (dravo::percentText (0.125f), "12%");
    EXPECT_EQ (dravo::percentText (0.375f), "38%");
    EXPECT_EQ (dravo::percentText (-0.005f), "0%");
    EXPECT_EQ (dravo::millisecondsText (80.5f), "80 ms");
    EXPECT_EQ (dravo::millisecondsText (81.5f), "82 ms");
    // The flag picks the end that reads as Off: true for the low end, up to and including 20.5 Hz,
    // false for the high end, which still shows a number at 19899 Hz.
    EXPECT_EQ (dravo::cutoffText (20.5f, true), "Off");
    EXPECT_EQ (dravo::cutoffText (20.6f, true), "21 Hz");
    // The unit is chosen before rounding: 999.6 is below 1000, so it stays in Hz and rounds up to
    // 1000. releaseText differs, as 999.5 ms already turns into 1.0 s.
    EXPECT_EQ (dravo::cutoffText (999.6f, true), "1000 Hz");
    EXPECT_EQ (dravo::cutoffText (19899.0f, false), "19.9 kHz");
    EXPECT_EQ (dravo::irisCutText (-0.005f), "Open");
    EXPECT_EQ (dravo::irisCutText (0.005f), "Open");
    // Just outside the Open band, which reaches 0.005 to either side. 10 x 300^0.0051 is 10.3,
    // shown as 10 Hz.
    EXPECT_EQ (dravo::irisCutText (0.0051f), "Thin 10 Hz");
    EXPECT_EQ (dravo::releaseText (999.5f), "1.0 s");
    EXPECT_EQ (dravo::releaseText (999.4f), "999 ms");
    EXPECT_EQ (dravo::stretchText (0.33195f), "1.00x");
    EXPECT_EQ (dravo::stretchText (0.9499f), "20x");
    // The sign comes from the value before rounding: -0.004 x 100 rounds to 0 but keeps its minus,
    // while -0.0000005 is close enough to zero to show no sign.
    EXPECT_EQ (dravo::signedUnitText (-0.0000005f, 0, "%", 100.0f), "0%");
    EXPECT_EQ (dravo::signedUnitText (-0.004f, 0, "%", 100.0f), "-0%");
    EXPECT_EQ (dravo::signedUnitText (0.125f, 0, "%", 100.0f), "+12%");
    EXPECT_EQ (dravo::heatColourText (-0.005f), "Neutral");
    // 0.51 rounds to 1, so a colour just outside the Neutral band does not show as 0%.
    EXPECT_EQ (dravo::heatColourText (-0.0051f), "Warm 1%");
    EXPECT_EQ (dravo::liftBiasText (0.0049f), "Both");
    EXPECT_EQ (dravo::hazeDecayText (0.1f), "1.5 s");

    // Nothing non-finite leaks into a text.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ (dravo::percentText (nan), "0%");
    // Infinity is shown in seconds, as other values from 999.5 up are, but with 0 as its number.
    EXPECT_EQ (dravo::releaseText (std::numeric_limits<float>::infinity()), "0.0 s");
}

//==============================================================================
struct ParseCase
{
    const char* id;
    const char* text;
    float value;
    // 0 where the result has to be exact, as at the end of a range or for a named position.
    float tolerance;
};

TEST_F (ParameterLayoutTest, ReadsTypedTextBackLimitedToTheRange)
{
    // The inverse of the dark side's curve: 20 kHz / 5 kHz = 4, so 5 kHz lies at log (4) / log
    // (100) = 0.301.
    const auto darkFive = (float) (std::log (4.0) / std::log (100.0));
    // A named string, not a temporary, because the case below keeps only a pointer to its
    // characters.
    const auto tooManyDigits = std::string (400, '9'); // reads as infinity

    // Numbers go through the inverse curve and are then limited. For stretch, "2" gives 0.95 x log
    // (2 / 0.2) / log (100) = 0.475, and "50" stops at 0.949, just short of Freeze, which "inf"
    // does reach. Exponents are not understood: "3e9" reads as 39. Without a usable number stretch
    // falls back to unity, while highCut ends at the start of its range, 500.
    const ParseCase cases[] {
        { "stretch", "2", 0.475f, 1.0e-6f }, { "stretch", "50", 0.949f, 1.0e-6f }, { "stretch", "inf", 1.0f, 0.0f },
        { "stretch", "Freeze", 1.0f, 0.0f }, { "stretch", "", dravo::unityStretchValue, 1.0e-7f },
        { "stretch", "0", dravo::unityStretchValue, 1.0e-7f }, { "stretch", "0.1", 0.0f, 0.0f },
        { "stretch", "1.00x", dravo::unityStretchValue, 1.0e-5f }, { "stretch", "nan", dravo::unityStretchValue, 1.0e-7f },
        { "grain", "80 ms", 80.0f, 1.0e-4f }, { "grain", "5", 10.0f, 1.0e-4f }, { "grain", "3e9", 39.0f, 1.0e-4f },
        { "spray", "12%", 0.12f, 1.0e-6f }, { "spray", "abc", 0.0f, 0.0f }, { "mix", "1e400", 1.0f, 0.0f },
        { "mix", tooManyDigits.c_str(), 0.0f, 0.0f }, { "mix", "-inf", 0.0f, 0.0f },
        { "shift", "+3.0 st", 3.0f, 1.0e-5f }, { "shift", "-2.5 st", -2.5f, 1.0e-5f }, { "shift", "40", 12.0f, 0.0f },
        { "irisTilt", "+6.0 dB", 1.0f, 1.0e-6f }, { "output", "-6.0 dB", -6.0f, 1.0e-5f },
        { "focus", "+20%", 0.2f, 1.0e-6f }, { "stutterRamp", "-50%", -0.5f, 1.0e-6f },
        { "lowCut", "2k", 2000.0f, 0.01f }, { "lowCut", "Off", 20.0f, 1.0e-3f }, { "lowCut", "120 Hz", 120.0f, 0.01f },
        { "highCut", "2k", 2000.0f, 0.01f }, { "highCut", "Off", 20000.0f, 0.1f }, { "highCut", "OFF", 20000.0f, 0.1f },
        { "highCut", "1.5 kHz", 1500.0f, 0.01f }, { "highCut", "junk", 500.0f, 0.01f },
        { "envRelease", "1.5 s", 1500.0f, 0.01f }, { "envRelease", "80", 80.0f, 1.0e-3f }, { "envRelease", "80 ms", 80.0f, 1.0e-3f },
        { "liftBias", "tame 50", -0.5f, 1.0e-6f }, { "liftBias", "-30", -0.3f, 1.0e-6f }, { "liftBias", "Lift 40%", 0.4f, 1.0e-6f },
        { "liftBias", "Both", 0.0f, 0.0f },
        { "irisCut", "Dark 200 Hz", -1.0f, 1.0e-6f }, { "irisCut", "Dark 5.0 kHz", -darkFive, 1.0e-5f },
        { "irisCut", "thin 3k", 1.0f, 1.0e-6f }, { "irisCut", "Thin 3.0 kHz", 1.0f, 1.0e-6f },
        { "irisCut", "open", 0.0f, 0.0f }, { "irisCut", "-20", -0.2f, 1.0e-6f }, { "irisCut", "DARK 2K", -0.5f, 1.0e-6f },
        { "heatColor", "Warm 25%", -0.25f, 1.0e-6f }, { "heatColor", "Edge 50%", 0.5f, 1.0e-6f },
        { "heatColor", "Neutral", 0.0f, 0.0f }, { "heatColor", "0.3", 0.3f, 1.0e-6f }, { "heatColor", "-40%", -0.4f, 1.0e-6f },
        { "heatColor", "nan", 0.0f, 0.0f },
        { "flickerShape", "Soft", 0.0f, 0.0f }, { "flickerShape", "Tri", 0.5f, 0.0f }, { "flickerShape", "Hard", 1.0f, 0.0f },
        { "flickerShape", "0.3", 0.3f, 1.0e-6f }, { "flickerShape", "inf", 0.0f, 0.0f },
        { "hazeDecay", "0.6 s", 0.0f, 1.0e-6f }, { "hazeDecay", "10.0 s", 1.0f, 1.0e-6f },
        { "hazeDecay", "2.0 s", 1.4f / 9.4f, 1.0e-6f }, { "hazeDecay", "800 ms", 0.2f / 9.4f, 1.0e-6f },
        { "hazeDecay", "0.4", 0.4f, 1.0e-6f },
        { "slices", "16", 3.0f, 0.0f }, { "band2Shift", "-3", -3.0f, 0.0f },
    };

    // Words carry the sign, so "tame 50" gives -0.5. A bare "-30" counts as percent, yet "0.3" for
    // heatColor is the value itself. For hazeDecay the unit decides: "800 ms" gives (0.8 - 0.6) /
    // 9.4, but a bare "0.4" is the position 0.4.
    for (const auto& c : cases)
    {
        const auto value = valueOf (processor, c.id, c.text);
        EXPECT_TRUE (std::isfinite (value)) << c.id << " from \"" << c.text << "\"";
        EXPECT_NEAR (value, c.value, c.tolerance) << c.id << " from \"" << c.text << "\"";
    }
}

TEST_F (ParameterLayoutTest, FloatsTakeWhateverTheHostHandsThemInsideTheirRange)
{
    // A host's parameter queue passes its values on unchecked: outside 0..1 they are limited,
    // and one that is not a number reads as the range's start, for the value and its text.
    constexpr auto infinity = std::numeric_limits<float>::infinity();
    // Pairs of the value sent and the value the parameter must then hold. Infinity goes to the
    // nearer end here, unlike the index of a choice, where it gives 0.
    const std::pair<float, float> cases[] { { 1.7f, 1.0f }, { -3.0f, 0.0f }, { infinity, 1.0f }, { -infinity, 0.0f },
                                            { std::numeric_limits<float>::quiet_NaN(), 0.0f } };

    for (const auto& expected : expectedParameters)
    {
        if (expected.kind != Kind::Float)
            continue;

        auto& parameter = parameterOf (processor, expected.id);
        const auto* live = processor.getHostParameters().getRawParameterValue (expected.id);

        for (auto [sent, taken] : cases)
        {
            // Starts from the middle each time, so a sent value that was simply ignored would
            // leave 0.5 behind and fail.
            parameter.setValueNotifyingHost (0.5f);
            parameter.setValueNotifyingHost (sent);
            EXPECT_EQ (parameter.getValue(), taken) << expected.id << " sent " << sent;
            // The live value must be made from the limited number too, or it and the parameter
            // would disagree.
            EXPECT_EQ (live->load(), parameter.convertFrom0to1 (taken)) << expected.id << " sent " << sent;
            // getText gets the value as sent, since a host can ask for the text of a value it has
            // not set.
            EXPECT_EQ (parameter.getText (sent, 100), parameter.getText (taken, 100)) << expected.id << " sent " << sent;
        }
    }
}

TEST_F (ParameterLayoutTest, EveryFloatTextReadsBackToItsValue)
{
    // A text must read back to a value that shows the same text, or (where float drift at
    // a boundary changes the wording, as "1.0 kHz" read back as 999.99994) to a value
    // within about one display step.
    for (const auto& expected : expectedParameters)
    {
        if (expected.kind != Kind::Float)
            continue;

        auto& parameter = parameterOf (processor, expected.id);

        // 401 positions, a quarter of a percent apart, with both ends included.
        for (int step = 0; step <= 400; ++step)
        {
            const auto normalised = (float) step / 400.0f;
            const auto text = parameter.getText (normalised, 100);
            const auto readBack = parameter.getValueForText (text);
            // The texts are compared because rounding loses part of the value: spray at 0.125
            // shows 12%, which reads back as 0.12 and shows 12% again.
            const auto textAgain = parameter.getText (readBack, 100);

            EXPECT_TRUE (textAgain == text || std::abs (readBack - normalised) <= 0.011f)
                << expected.id << ": \"" << text << "\" reads back as \"" << textAgain << "\"";
        }
    }
}

TEST (ParameterTextForms, IrisCutTextsReadBackNearlyToTheirValue)
{
    // Steps of 1/200 from -1 to 1 cover both sides as well as the Open band around 0.
    for (int step = -200; step <= 200; ++step)
    {
        const auto value = (float) step / 200.0f;
        const auto text = dravo::irisCutText (value);
        // 0.011 is barely above the largest loss. On the dark side just under 1050 Hz still shows
        // as 1.0 kHz, and reading that as 1000 Hz moves the value by log (1.05) / log (100) =
        // 0.0106.
        EXPECT_NEAR (dravo::irisCutValue (text), value, 0.011f) << text;
    }

    EXPECT_EQ (dravo::irisCutValue ("Open"), 0.0f);
}

//==============================================================================
TEST (ParameterTable, RowsAgreeWithTheHostsListRowByRow)
{
    // The table itself against the list written apart from it: one typo in either shows.
    ASSERT_EQ (dravo::parameterTable.size(), expectedParameters.size());

    for (size_t i = 0; i < expectedParameters.size(); ++i)
    {
        const auto& expected = expectedParameters[i];
        const auto& row = dravo::parameterTable[i];
        SCOPED_TRACE (expected.id);

        // Row i must belong to ParamId i, so a row that is moved without its enum item fails here.
        EXPECT_EQ ((size_t) row.param, i);
        EXPECT_STREQ (row.id, expected.id);
        EXPECT_STREQ (row.name, expected.name);
        EXPECT_EQ (dravo::findParameter (expected.id), row.param);
        EXPECT_EQ (row.min, expected.min);
        EXPECT_EQ (row.max, expected.max);
        EXPECT_FLOAT_EQ (row.defaultValue, expected.defaultValue);
        EXPECT_EQ (row.mapping == dravo::Mapping::logarithmic, expected.logarithmic);
        // The list writes a range without a skew as skewCentre equal to min, so rows of the other
        // mappings are compared by their min.
        EXPECT_EQ (row.mapping == dravo::Mapping::skewed ? row.centre : row.min, expected.skewCentre);
        EXPECT_EQ (dravo::textsOf (row.choices).joinIntoString ("|"), juce::String (expected.choices));

        // Translates the table's kinds into those of the list; whatever is not floating, choice or
        // toggle counts as Int.
        const auto kind = row.kind == dravo::ParameterKind::floating ? Kind::Float
                        : row.kind == dravo::ParameterKind::choice   ? Kind::Choice
                        : row.kind == dravo::ParameterKind::toggle   ? Kind::Bool
                                                                     : Kind::Int;
        EXPECT_EQ (kind, expected.kind);
        // Holds in both directions: a float row needs a text form of its own, and the other kinds
        // must keep the standard one.
        EXPECT_EQ (row.text == dravo::TextForm::standard, expected.kind != Kind::Float);
    }

    // The lookup is exact about case and returns an empty optional for an unknown id, so callers
    // have to check the result before using it.
    EXPECT_FALSE (dravo::findParameter ("Stretch").has_value());
    EXPECT_FALSE (dravo::findParameter ("").has_value());

    // The notes are on for the default key: scale 0 of the scale table at A.
    const auto key = dravo::scaleMask (9, dravo::scaleTable()[0]);
    // Root 9 is A when notes are counted from C. The scale must give the same notes as the mask
    // 0xAB5 checked above, so the first scale and the note defaults can only change together.
    for (int n = 0; n < 12; ++n)
        EXPECT_EQ (dravo::rowOf (dravo::noteParam (n)).defaultValue > 0.5f, (key & (1 << n)) != 0) << n;

    // Bands are counted from 1 to 8, as in their ids, whereas notes run from 0 to 11.
    for (int band = 1; band <= 8; ++band)
    {
        EXPECT_EQ (juce::String (dravo::rowOf (dravo::bandLevelParam (band)).id), "band" + juce::String (band) + "Level");
        EXPECT_EQ (juce::String (dravo::rowOf (dravo::bandShiftParam (band)).id), "band" + juce::String (band) + "Shift");
    }
}

TEST (ParameterTable, ChoiceEnumsNameTheItemsTheHostShows)
{
    // Each enum item against its parameter's text, so an item added to one but not the
    // other shows.
    const auto textOf = [] (dravo::ParamId p, auto item)
    {
        // The number of the enum item is used as the index into the texts, so the enum must keep
        // the order of the choices.
        return dravo::textsOf (dravo::rowOf (p).choices)[(int) item];
    };

    EXPECT_EQ (textOf (dravo::ParamId::resync, dravo::Resync::free), "Free");
    EXPECT_EQ (textOf (dravo::ParamId::orbit, dravo::Orbit::drift), "Drift");
    EXPECT_EQ (textOf (dravo::ParamId::orbitSteps, dravo::OrbitLap::thirtyTwoSteps), "32 steps");
    EXPECT_EQ (textOf (dravo::ParamId::slices, dravo::Slices::byHand), "By hand");
    EXPECT_EQ (textOf (dravo::ParamId::slices, dravo::Slices::attacks), "Attacks");
    EXPECT_EQ (textOf (dravo::ParamId::direction, dravo::Direction::stop), "Stop");
    EXPECT_EQ (textOf (dravo::ParamId::direction, dravo::Direction::random), "Random");
    EXPECT_EQ (textOf (dravo::ParamId::bandsMode, dravo::BandsMode::sound), "Sound");
    EXPECT_EQ (textOf (dravo::ParamId::bandsCount, dravo::BandsCount::eight), "8");
    EXPECT_EQ (textOf (dravo::ParamId::tuneMode, dravo::TuneMode::filter), "Filter");
    EXPECT_EQ (textOf (dravo::ParamId::midiMode, dravo::MidiMode::slices), "Slices");
    EXPECT_EQ (textOf (dravo::ParamId::hazeMoShape, dravo::MotionShape::random), "Rnd");

    // What the items stand for.
    const double bars[] { 0.0, 0.5, 1.0, 2.0, 4.0, -1.0 };
    // Indexed by the item's number. The -1.0 of the last item cannot be a length in bars, so code
    // that calculates with the result has to treat that item separately.
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (dravo::resyncBarsFor ((dravo::Resync) i), bars[i]) << i;

    const int steps[] { 4, 8, 16, 32 };
    // Each item doubles the one before, 4 x 2^i, so item 3 gives 32.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (dravo::orbitStepsFor ((dravo::OrbitLap) i), steps[i]) << i;

    const int bands[] { 4, 6, 8 };
    // The item's number is not the count: the bands are 4 + 2 x i, so item 2 gives 8.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (dravo::bandCountFor ((dravo::BandsCount) i), bands[i]) << i;
}

TEST (PresetParameterIds, ListTheNinetyPresetParametersInFileOrder)
{
    const juce::StringArray expected {
        "stretch", "grain", "spray", "punch", "resync", "orbit", "orbitSteps", "slices", "stutterLoop", "stutterPos",
        "stutterRamp", "stutterPost", "direction", "envAttack", "envRelease", "bandsOn", "bandsMode", "bandsCount",
        "fieldX", "fieldY", "fieldDepth", "fieldRate", "fieldShape", "fieldSize", "fieldTurn",
        "band1Level", "band2Level", "band3Level", "band4Level", "band5Level", "band6Level", "band7Level", "band8Level",
        "band1Shift", "band2Shift", "band3Shift", "band4Shift", "band5Shift", "band6Shift", "band7Shift", "band8Shift",
        "tune", "tuneMode", "glide", "bloomAmt", "blur", "swell", "shimmer", "focus", "diffuse", "motion",
        "heatAmt", "heatColor", "liftAmt", "liftBias", "liftSpeed", "irisAmt", "irisCut", "irisTilt",
        "flickerAmt", "flickerRate", "flickerShape", "flickerInvert", "trailsAmt", "trailsTime", "trailsFeedback",
        "hazeAmt", "hazeSize", "hazeDecay",
        "bloomMoShape", "heatMoShape", "liftMoShape", "irisMoShape", "flickerMoShape", "trailsMoShape", "hazeMoShape",
        "bloomMoRate", "heatMoRate", "liftMoRate", "irisMoRate", "flickerMoRate", "trailsMoRate", "hazeMoRate",
        "bloomMoDepth", "heatMoDepth", "liftMoDepth", "irisMoDepth", "flickerMoDepth", "trailsMoDepth", "hazeMoDepth",
    };

    const auto& ids = dravo::getPresetParameterIds();
    // Counts the list written here first, so that a slip in it is not mistaken for a change in the
    // plug-in.
    ASSERT_EQ (expected.size(), 90);
    // Array equality covers the order too, so moving an id fails just as dropping one does.
    EXPECT_EQ (ids, expected);
    // The same address twice: the list is handed out by reference to one object, not built again
    // for each call.
    EXPECT_EQ (&ids, &dravo::getPresetParameterIds());

    // The ParamId form of the list must run in step with the ids. An id the table does not know
    // gives an empty optional, which equals no parameter and so fails as well.
    for (size_t i = 0; i < dravo::presetParameters().size(); ++i)
        EXPECT_EQ (dravo::presetParameters()[i], dravo::findParameter (expected[(int) i])) << i;

    juce::StringArray leftAlone;
    for (const auto& parameter : expectedParameters)
        if (! ids.contains (parameter.id))
            leftAlone.add (parameter.id);

    // These 21 and the 90 preset ids make up all 111 parameters. A new parameter that is not added
    // to the presets turns up in this text, so its place has to be decided on purpose.
    EXPECT_EQ (leftAlone.joinIntoString (","),
               "fit,shift,autoShift,lowCut,highCut,mix,output,bypass,midiMode,"
               "note0,note1,note2,note3,note4,note5,note6,note7,note8,note9,note10,note11");
}

TEST (PresetParameterIds, FirstUseFromManyThreadsBuildsOneList)
{
    // Concurrent callers must all see the same complete list.
    std::vector<std::thread> threads;
    // Atomic because all four threads may add to it at once. The threads only count, and the check
    // is left to the main thread.
    std::atomic<int> complete { 0 };

    for (int t = 0; t < 4; ++t)
        threads.emplace_back ([&complete]
                              {
                                  if (dravo::getPresetParameterIds().size() == 90)
                                      ++complete;
                              });
    // The count is final only after every thread has been joined, and destroying a std::thread
    // that is still joinable would end the program.
    for (auto& thread : threads)
        thread.join();

    EXPECT_EQ (complete.load(), 4);
}

TEST (NameLists, HoldTheEditorsTexts)
{
    // The order counts as much as the wording, since a choice parameter holds only an index:
    // bloomMoRate at 4 shows "1 bar", the fifth rate. A name inserted before it would change what
    // that index shows.
    EXPECT_EQ (dravo::motionShapeNames.joinIntoString ("|"), "Off|Sin|Tri|Rise|Fall|Sqr|St+|St-|Zig|Rnd");
    EXPECT_EQ (dravo::motionRateNames.joinIntoString ("|"), "1/16|1/8|1/4|1/2|1 bar|2 bars|4 bars|8 bars|16 bars");
    EXPECT_EQ (dravo::fieldShapeNames.joinIntoString ("|"), "Circle|Figure 8|Square|Triangle|Line|Star|Rose|Heart|Spiral");
}
} // namespace
