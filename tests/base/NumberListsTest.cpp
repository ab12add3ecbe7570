/*
 * Checks how number lists are written as comma-separated text, read back, and reduced to an empty
 * text when they spell the identity order. Tables of inputs and expected results come first, then
 * round trips through both directions. The same conversions, and the parameter texts with their
 * units, are repeated while CommaLocale holds the process in a comma-decimal locale, so that test
 * depends on the guard outliving its expectations.
 */
#include "core/DravoProcessor.h"
#include "base/NumberLists.h"
#include "core/ParameterText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>

namespace
{
struct JoinCase
{
    std::vector<double> numbers;
    // Digits after the point for entries that are not whole: at 9, 0.25 becomes "0.250000000" but
    // 12 stays "12".
    int decimals;
    const char* text;
};

TEST (NumberLists, JoinWritesWholeNumbersPlainAndDropsTrailingZeros)
{
    // In the first row 2.26 rounds to 2.3 and the two last zeros go, while the zero between stays
    // because it holds a position. Values within a tiny distance of a whole number count as whole,
    // so -0.0000000001 gives "0" without a sign.
    const JoinCase cases[] {
        { { 1.0, 0.0, 2.26, 0.0, 0.0 }, 1, "1,0,2.3" },
        { { 0.0, 0.0 }, 1, "" },
        { { -0.0000000001, 5.0 }, 1, "0,5" },
        { { 12.0000000001 }, 9, "12" },
        { { 2.5 }, 1, "2.5" },
        { { 0.25 }, 9, "0.250000000" },
        { { -3.0 }, 1, "-3" },
        { { 100.0, -0.0 }, 1, "100" },
        { { 1.0e-10 }, 1, "" },
        { {}, 1, "" },
        { { -2.75, 0.5 }, 2, "-2.75,0.50" },
        { { 2.5, 3.5 }, 0, "2,4" }, // no decimals: rounded, ties to even
        // Absurd and non-finite entries are written as defined values, never cast blindly.
        { { 3.0e9, -3.0e9 }, 1, "2147483647,-2147483648" },
        { { 1.0e300 }, 9, "2147483647" },
        { { std::numeric_limits<double>::quiet_NaN(), 1.0 }, 1, "0,1" },
        { { std::numeric_limits<double>::infinity(), 1.0 }, 1, "0,1" },
        { { 1.0, std::numeric_limits<double>::quiet_NaN() }, 1, "1" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (dravo::joinNumbers (c.numbers, c.decimals), juce::String (c.text)) << c.text;
}

struct ParseCase
{
    const char* text;
    std::vector<double> numbers;
};

TEST (NumberLists, ParseIsLenient)
{
    // Blank pieces are skipped but pieces without digits become 0, so "1,,3," gives two numbers
    // and " 1.5, -2 ,x" gives three.
    const ParseCase cases[] {
        { "", {} },
        { " 1.5, -2 ,x", { 1.5, -2.0, 0.0 } },
        { "1,,3,", { 1.0, 3.0 } },
        { " 7 ", { 7.0 } },
        { "1.5abc", { 1.5 } },
        { ",", {} },
        { " , ,", {} },
        { "0.250000000,12", { 0.25, 12.0 } },
        { "3e9", { 3.0e9 } },
        // Not finite: read as 0.
        { "nan,inf,-inf,1e400,2", { 0.0, 0.0, 0.0, 0.0, 2.0 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (dravo::parseNumbers (c.text), c.numbers) << c.text;

    // 1e300 is finite as a double but beyond float, so it is held at the float limits instead of
    // becoming infinite.
    EXPECT_EQ (dravo::parseFloats ("1.5,-2,1e300,-1e300"),
               (std::vector<float> { 1.5f, -2.0f, std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest() }));
}

TEST (NumberLists, WrittenListsReadBackUnchanged)
{
    // The last level must not be zero, since a trailing zero is dropped on writing and the list
    // would come back shorter.
    const std::vector<double> levels { -12.5, 0.0, 3.0, -0.5, 6.0 };
    EXPECT_EQ (dravo::parseNumbers (dravo::joinNumbers (levels, 1)), levels);

    const std::vector<double> cuts { 0.0, 0.125, 0.333333333, 0.75 };
    EXPECT_EQ (dravo::joinNumbers (cuts, 9), "0,0.125000000,0.333333333,0.750000000");
    EXPECT_EQ (dravo::parseNumbers (dravo::joinNumbers (cuts, 9)), cuts);
}

TEST (NumberLists, IdentityOrderIsStoredAsTheEmptyText)
{
    // A piece without digits reads as 0, so "x" alone counts as the order "0".
    for (auto* identity : { "0,1,2", "0, 1 ,2", "", "0", "+0,1", " ", "x" })
        EXPECT_EQ (dravo::normaliseOrderText (identity), "") << identity;

    // These come back character for character. A stray comma is enough to keep a text, even where
    // parseNumbers would skip the blank piece.
    for (auto* order : { "1,0,2", "0,1,2,", "0,2,1", "0,,1", "1", "x,0", "0,1,99999999999999999999" })
        EXPECT_EQ (dravo::normaliseOrderText (order), juce::String (order)) << order;
}

//==============================================================================
/** Switches the C and C++ locales to one with a comma as decimal mark for a scope. */
class CommaLocale
{
public:
    CommaLocale()
    {
        // Copied into a string at once, because later setlocale calls may overwrite the text this
        // pointer refers to.
        previousC = std::setlocale (LC_ALL, nullptr);

        for (auto* name : { "de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "de_DE", "fr_FR" })
        {
            if (std::setlocale (LC_ALL, name) != nullptr && std::localeconv()->decimal_point[0] == ',')
            {
                // std::locale throws if it cannot build the named locale. The C locale is already
                // switched by then, and previousCpp still holds the global locale from
                // construction, so restoring it stays correct.
                try
                {
                    previousCpp = std::locale::global (std::locale (name));
                }
                catch (const std::exception&)
                {
                }
                active = true;
                return;
            }
        }

        // A name may have been accepted without having a comma as its mark, so the C locale is put
        // back even when none was suitable.
        std::setlocale (LC_ALL, previousC.c_str());
    }

    ~CommaLocale()
    {
        if (active)
        {
            // The C++ locale goes first: setting a named one also sets the C locale, which would
            // overwrite the restored string.
            std::locale::global (previousCpp);
            std::setlocale (LC_ALL, previousC.c_str());
        }
    }

    bool active = false;

private:
    std::string previousC;
    std::locale previousCpp;
};

TEST (NumberLists, CommaDecimalLocaleChangesNoCharacter)
{
    // Declared before the processor, so the locale is restored only after the processor is
    // destroyed.
    CommaLocale locale;
    if (! locale.active)
        GTEST_SKIP() << "no locale with a comma decimal mark is installed";

    char printed[32];
    std::snprintf (printed, sizeof (printed), "%.1f", 2.5);
    ASSERT_STREQ (printed, "2,5"); // the locale really is in force

    EXPECT_EQ (dravo::joinNumbers ({ 2.5, -0.25, 3.0 }, 2), "2.50,-0.25,3");
    EXPECT_EQ (dravo::joinNumbers ({ 0.125 }, 9), "0.125000000");
    EXPECT_EQ (dravo::parseNumbers ("2.5,-0.25,3"), (std::vector<double> { 2.5, -0.25, 3.0 }));
    // The comma still separates entries here, though the locale itself would read this as two and
    // a half.
    EXPECT_EQ (dravo::parseNumbers ("2,5"), (std::vector<double> { 2.0, 5.0 }));
    EXPECT_EQ (dravo::normaliseOrderText ("0,1,2"), "");

    EXPECT_EQ (dravo::stretchText (dravo::unityStretchValue), "1.00x");
    EXPECT_EQ (dravo::cutoffText (1500.0f, true), "1.5 kHz");
    EXPECT_EQ (dravo::hazeDecayText (0.0f), "0.6 s");
    EXPECT_EQ (dravo::signedUnitText (-2.5f, 1, " st", 1.0f), "-2.5 st");
    EXPECT_NEAR (dravo::releaseValue ("1.5 s"), 1500.0f, 1.0e-3f);
    EXPECT_NEAR (dravo::stretchValue ("2"), 0.475f, 1.0e-6f);

    DravoProcessor processor (true);
    processor.setParameterById ("highCut", 1500.0f);
    processor.setParameterById ("shift", -2.5f);
    EXPECT_EQ (processor.getHostParameters().getParameter ("highCut")->getCurrentValueAsText(), "1.5 kHz");
    EXPECT_EQ (processor.getHostParameters().getParameter ("shift")->getCurrentValueAsText(), "-2.5 st");

    auto* irisCut = processor.getHostParameters().getParameter ("irisCut");
    // getValueForText gives a normalised value, so it is converted to the parameter's own range
    // before comparing.
    EXPECT_NEAR (irisCut->convertFrom0to1 (irisCut->getValueForText ("Dark 5.0 kHz")), -0.30103f, 1.0e-4f);
}
} // namespace

TEST (NumberLists, LongListsReadInOnePass)
{
    // A hostile preset may carry a huge list; reading it must stay linear. 200000 entries
    // take milliseconds in one pass and minutes when every piece rescans the text.
    juce::String text;
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < 200000; ++i)
            out << (i % 7) << ",";
        text = out.toString();
    }

    const auto numbers = dravo::parseNumbers (text);
    // The text ends in a comma, and the blank piece after it adds no entry. Stopping on a wrong
    // size also protects the index below, where 12 % 7 gives 5.
    ASSERT_EQ (numbers.size(), 200000u);
    EXPECT_EQ (numbers[12], 5.0);
    EXPECT_EQ (dravo::normaliseOrderText ("0,1,2,,"), "0,1,2,,");
}
