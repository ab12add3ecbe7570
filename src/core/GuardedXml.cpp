#include "core/GuardedXml.h"

#include "base/Platform.h"
#include "core/XmlScan.h"

#include <cmath>
#include <limits>

namespace dravo
{
namespace
{
/** Optional sign, digits with an optional point (at least one digit), optional exponent of at
    most four digits (the framework's reader overflows on longer ones). */
bool isDecimalNumber (const juce::String& text) noexcept
{
    auto p = text.getCharPointer();
    const auto isDigit = [] (juce::juce_wchar c) { return c >= '0' && c <= '9'; };

    if (*p == '+' || *p == '-')
        ++p;

    int digits = 0;
    for (; isDigit (*p); ++p)
        ++digits;

    if (*p == '.')
        for (++p; isDigit (*p); ++p)
            ++digits;

    if (digits == 0)
        return false;

    if (*p == 'e' || *p == 'E')
    {
        ++p;
        if (*p == '+' || *p == '-')
            ++p;

        int exponentDigits = 0;
        for (; isDigit (*p); ++p)
            ++exponentDigits;

        if (exponentDigits == 0 || exponentDigits > 4)
            return false;
    }

    return p.isEmpty();
}

/** Longer than any number the plug-in writes; a longer text is not a number to believe. */
constexpr int maxNumberLength = 64;
} // namespace

bool GuardedXml::passesScan (const char* utf8, std::size_t numBytes, Limits limits) noexcept
{
    return numBytes > 0 && numBytes <= limits.maxBytes && XmlScan::passes (utf8, numBytes, limits.maxDepth);
}

std::unique_ptr<juce::XmlElement> GuardedXml::parse (const char* utf8, std::size_t numBytes, Limits limits)
{
    jassert (limits.maxBytes < (std::size_t) std::numeric_limits<int>::max());

    if (! passesScan (utf8, numBytes, limits))
        return {};

    return juce::parseXML (juce::String::fromUTF8 (utf8, (int) numBytes));
}

std::unique_ptr<juce::XmlElement> GuardedXml::parse (const juce::File& file, Limits limits)
{
    // Opening a pipe or a device may wait for ever (for a writer, for a line).
    if (Platform::kindOfPath (file) != Platform::PathKind::file)
        return {};

    juce::FileInputStream stream (file);

    if (! stream.openedOk())
        return {};

    // One byte more than allowed is enough to refuse it; a larger file is never read whole.
    juce::MemoryBlock data;
    stream.readIntoMemoryBlock (data, (ssize_t) limits.maxBytes + 1);
    return parse (static_cast<const char*> (data.getData()), data.getSize(), limits);
}

std::optional<double> GuardedXml::readNumber (const juce::XmlElement& element, juce::StringRef attribute)
{
    if (! element.hasAttribute (attribute))
        return {};

    const auto text = element.getStringAttribute (attribute).trim();

    if (text.length() > maxNumberLength || ! isDecimalNumber (text))
        return {};

    const auto value = text.getDoubleValue();

    if (! std::isfinite (value))
        return {};

    return value;
}

std::optional<int> GuardedXml::readWholeNumber (const juce::XmlElement& element, juce::StringRef attribute)
{
    const auto value = readNumber (element, attribute);

    if (! value.has_value())
        return {};

    constexpr auto low = (double) std::numeric_limits<int>::min();
    constexpr auto high = (double) std::numeric_limits<int>::max();
    return (int) juce::jlimit (low, high, std::trunc (*value));
}

std::optional<juce::String> GuardedXml::readText (const juce::XmlElement& element, juce::StringRef attribute,
                                                  int maxLength)
{
    if (! element.hasAttribute (attribute))
        return {};

    const auto& text = element.getStringAttribute (attribute);

    if (text.length() > maxLength)
        return {};

    return text;
}
} // namespace dravo
