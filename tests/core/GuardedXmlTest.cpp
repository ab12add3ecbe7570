/*
 * Exercises a guard around the framework's XML parser, using both well-formed and malformed
 * documents. The helper passes asks only the scan over the raw bytes, while parse goes through to
 * an element or null, so a test can tell which of the two refused. Layouts the framework writes
 * must survive the round trip, and nesting, size and form are then tried on both sides of their
 * limits. The last tests cover files and the attribute readers, which return an empty optional for
 * a value they don't accept.
 */
#include "core/DravoProcessor.h"
#include "core/GuardedXml.h"
#include "loop/LoopFixtures.h"
#include "support/HostileStates.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using dravo::GuardedXml;

constexpr GuardedXml::Limits limits = GuardedXml::outsideLimits;

bool passes (const std::string& text, GuardedXml::Limits l = limits)
{
    return GuardedXml::passesScan (text.data(), text.size(), l);
}

// Passes the length in bytes, not characters, since a character outside ASCII takes two to four
// bytes in UTF-8.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    return GuardedXml::parse (text.toRawUTF8(), text.getNumBytesAsUTF8());
}

/** An element with attributes holding everything the writer has to escape. */
juce::XmlElement awkwardElement()
{
    juce::XmlElement root ("DravoPreset");
    root.setAttribute ("name", juce::String (juce::CharPointer_UTF8 ("Caf\xc3\xa9 <\"&'> \xf0\x9f\x8e\xb5")));
    root.setAttribute ("lines", "one\ntwo\r\tthree");
    // XML 1.0 doesn't allow character 1 even as a reference, yet the round trip below expects it
    // back: the measure is what the framework writes, not the standard.
    root.setAttribute ("control", juce::String::charToString (0x7f) + juce::String::charToString (1));
    auto* slices = root.createNewChildElement ("Slices");
    slices->setAttribute ("marks", "0,1,,2");
    slices->createNewChildElement ("Deeper")->createNewChildElement ("Deepest")->setAttribute ("x", 1.5);
    return root;
}
} // namespace

TEST (GuardedXml, ReadsWhatTheFrameworkWritesInEveryLayout)
{
    DravoProcessor processor { true };
    const auto state = processor.getHostParameters().copyState().createXml();
    const auto awkward = awkwardElement();

    // The cast gives both pointers the same const type; without it the braced list would have no
    // single element type.
    for (const auto* element : { static_cast<const juce::XmlElement*> (state.get()), &awkward })
    {
        // The default layout has a header and line breaks, the second puts everything on one line,
        // and the third drops the header too.
        for (const auto& format : { juce::XmlElement::TextFormat(),
                                    juce::XmlElement::TextFormat().singleLine(),
                                    juce::XmlElement::TextFormat().singleLine().withoutHeader() })
        {
            const auto text = element->toString (format);
            const auto parsed = parse (text);
            ASSERT_NE (parsed, nullptr) << text;
            // With false, the attributes must also come back in the same order.
            EXPECT_TRUE (parsed->isEquivalentTo (element, false));
        }
    }

    // Comments, processing instructions, character data and references are part of it too.
    const auto parsed = parse ("<?xml version=\"1.0\"?>\r\n<!-- made by hand -->\n<a x='&#233;&#x1F3B5;&lt;'>"
                               "<![CDATA[<not a tag>]]><!-- c -->text &amp; more<b/></a>\n<?after?>");
    ASSERT_NE (parsed, nullptr);
    // The decimal reference 233 becomes the two bytes c3 a9 and the hexadecimal 1F3B5 the four
    // bytes f0 9f 8e b5.
    EXPECT_EQ (parsed->getStringAttribute ("x"), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9\xf0\x9f\x8e\xb5<")));
    // Finding b as a direct child shows that the tag-like text in the character data opened no
    // element.
    EXPECT_NE (parsed->getChildByName ("b"), nullptr);
}

TEST (GuardedXml, NestingIsLimitedBeforeTheParserRecurses)
{
    // A size of 1024 bytes and three levels. The size is ample, so only the depth decides in the
    // four lines below.
    const GuardedXml::Limits three { 1024, 3 };
    EXPECT_TRUE (passes ("<a><b><c/></b></a>", three));
    // Closing a tag gives its level back: b appears twice here, but the document is still three
    // deep.
    EXPECT_TRUE (passes ("<a><b><c></c></b><b/></a>", three));
    EXPECT_FALSE (passes ("<a><b><c><d/></c></b></a>", three));
    EXPECT_FALSE (passes ("<a><b><c><d></d></c></b></a>", three));

    // The plug-in's own states sit two levels deep; a runaway document is refused in one pass
    // (the framework's parser would overflow the stack on it).
    const auto maxDepth = GuardedXml::outsideLimits.maxDepth;

    // The values straddle the limit: maxDepth - 1 is the last that must parse, and maxDepth itself
    // must already be refused.
    for (const auto depth : { maxDepth - 1, maxDepth, 10000, 100000 })
    {
        SCOPED_TRACE (depth);
        const auto text = dravo::test::nestedDocument (depth);
        EXPECT_EQ (parse (text) != nullptr, depth < maxDepth);
    }
}

TEST (GuardedXml, RefusesWhatTheParserWouldReadOtherwiseThanWritten)
{
    struct Case
    {
        const char* why;
        // A std::string rather than a char pointer, because one of the cases contains a zero byte.
        std::string text;
    };

    // These tags go behind a stray quote in one case below. A scan that took the quote for the
    // start of a value would see them as plain text, while a parser that gives up on the tag
    // earlier could meet 2000 nested elements.
    std::string opens;
    for (int i = 0; i < 2000; ++i)
        opens += "<x>";

    // The zero-byte case states its length of 8, as the text would otherwise end at the zero. The
    // last cases are malformed UTF-8: c0 af spells '/' in two bytes instead of one, ed a0 80 is
    // U+D800, and f4 90 80 80 is U+110000, one past the last code point.
    const Case cases[] {
        { "empty", "" },
        { "not XML", "hello" },
        { "document type with entities",
          "<!DOCTYPE a [<!ENTITY l \"lol\"><!ENTITY m \"&l;&l;&l;\">]><a>&m;</a>" },
        { "unknown entity (the parser skips to the next ';')", "<a>&foo;</a>" },
        { "unknown entity in an attribute", "<a b=\"&foo;\"/>" },
        { "entity without ';'", "<a>&amp</a>" },
        { "reference to character 0", "<a>&#0;</a>" },
        { "reference past U+10FFFF", "<a b=\"&#x110000;\"/>" },
        { "reference without digits", "<a>&#;</a>" },
        { "attribute without quotes", "<a b=1></a>" },
        { "attribute without value", "<a b></a>" },
        { "space before the tag name", "< a></a>" },
        { "comment inside a tag", "<a <!-- c --> b=\"1\"></a>" },
        { "a quote where the parser gives up", "<r><a b\"c>" + opens + "\"/></r>" },
        { "unterminated comment", "<a><!-- </a>" },
        { "unterminated processing instruction", "<? <a></a>" },
        { "processing instruction inside an element (the parser loops for ever on it)", "<a><?pi?>text</a>" },
        { "unterminated character data", "<a><![CDATA[ </a>" },
        { "unclosed element", "<a><b></b>" },
        { "stray closing tag", "</a><a></a>" },
        { "junk in a closing tag", "<a></a b>" },
        { "zero byte", std::string ("<a>\0</a>", 8) },
        { "lone continuation byte", "<a>\x80</a>" },
        { "sequence cut off at the end", "<a></a>\xe2\x82" },
        { "overlong form", "<a>\xc0\xaf</a>" },
        { "surrogate", "<a>\xed\xa0\x80</a>" },
        { "past U+10FFFF", "<a>\xf4\x90\x80\x80</a>" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.why);
        // The scan must refuse by itself. A null from parse alone could also come from the parser,
        // which would then already have run on the text.
        EXPECT_FALSE (passes (c.text));
        EXPECT_EQ (GuardedXml::parse (c.text.data(), c.text.size()), nullptr);
    }

    // Size: up to the limit, not a byte more.
    const auto padded = "<a>" + std::string (100, ' ') + "</a>";
    // The text is 3 + 100 + 4 = 107 bytes long: a limit of 107 lets it through, 106 does not.
    EXPECT_TRUE (passes (padded, { padded.size(), 8 }));
    EXPECT_FALSE (passes (padded, { padded.size() - 1, 8 }));
}

TEST (GuardedXml, FilesAreReadUpToTheLimitOnly)
{
    dravo::test::TempFolder folder;
    const auto small = folder.file ("small.xml");
    const auto large = folder.file ("large.xml");
    ASSERT_TRUE (small.replaceWithText ("<DravoPreset name=\"a\"/>"));
    ASSERT_TRUE (large.replaceWithText ("<DravoPreset name=\"" + juce::String::repeatedString ("a", 2000) + "\"/>"));

    const auto parsed = GuardedXml::parse (small);
    ASSERT_NE (parsed, nullptr);
    EXPECT_EQ (parsed->getStringAttribute ("name"), "a");

    // The file holds 2022 bytes and parses under the default limits, so the refusal at 1024 comes
    // from its size and not its content.
    EXPECT_NE (GuardedXml::parse (large), nullptr);
    EXPECT_EQ (GuardedXml::parse (large, { 1024, 8 }), nullptr);
    EXPECT_EQ (GuardedXml::parse (folder.file ("missing.xml")), nullptr);
}

TEST (GuardedXml, NumbersAreDecimalAndFiniteOrMissing)
{
    struct Case
    {
        const char* text;
        std::optional<double> expected;
    };

    // An empty expectation means that the reader must report no value. 1e308 still fits a double
    // and 1e309 does not; the last entry has an exponent too long for an integer type, and 1e0300
    // shows that a leading zero in the exponent is accepted.
    const Case cases[] {
        { "0.25", 0.25 }, { "-8", -8.0 }, { "+1.5", 1.5 }, { "1e-05", 1.0e-5 }, { "2.5E3", 2500.0 },
        { ".5", 0.5 }, { "5.", 5.0 }, { " 3 ", 3.0 }, { "1e308", 1.0e308 },
        { "", {} }, { " ", {} }, { "abc", {} }, { "nan", {} }, { "NaN", {} }, { "inf", {} }, { "-inf", {} },
        { "1e309", {} }, { "-1e309", {} }, { "0x10", {} }, { "1,5", {} }, { "1.5abc", {} }, { "--1", {} },
        { "e5", {} }, { "1e", {} }, { ".", {} }, { "1e0300", 1.0e300 }, { "5e99999", {} },
        { "55555555555555555e555555555555555555555555555555555", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        juce::XmlElement element ("PARAM");
        element.setAttribute ("value", c.text);
        // Compares the optionals exactly, so a number must come out as the same double as the
        // literal, and a refusal can't pass for 0.
        EXPECT_EQ (GuardedXml::readNumber (element, "value"), c.expected);
    }

    juce::XmlElement element ("PARAM");
    EXPECT_EQ (GuardedXml::readNumber (element, "value"), std::nullopt);
    // Decimal and finite but 72 characters long, so it is refused for its length alone.
    element.setAttribute ("value", "0." + juce::String::repeatedString ("1", 70));
    EXPECT_EQ (GuardedXml::readNumber (element, "value"), std::nullopt);
}

TEST (GuardedXml, TextsLongerThanTheirLimitAreMissing)
{
    juce::XmlElement element ("Slices");
    element.setAttribute ("marks", "1,2,3");

    EXPECT_EQ (GuardedXml::readText (element, "marks", 5), juce::String ("1,2,3"));
    // One character over the limit makes the whole text missing. It is not cut to "1,2,", which
    // would read as a different list.
    EXPECT_EQ (GuardedXml::readText (element, "marks", 4), std::nullopt);
    EXPECT_EQ (GuardedXml::readText (element, "order", 100), std::nullopt);
}
