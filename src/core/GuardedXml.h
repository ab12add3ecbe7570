#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <optional>

namespace dravo
{
/** The one way XML from outside the plug-in (host states, preset files) is read.

    The framework's parser recurses once per nesting level, expands entities from a document
    type and skips ahead over what it cannot read, so a crafted text can overflow the stack or
    make it see a structure other than the one written. Before the parser sees a byte, one
    linear scan (XmlScan) therefore checks the text against the plain subset of XML the
    plug-in writes, with elements nested no deeper than the limit and no more bytes than the
    limit. Whatever fails the scan is not parsed at all.

    Thread: any; no shared state. Allocates the text copy and the parsed tree only.
*/
class GuardedXml
{
public:
    struct Limits
    {
        std::size_t maxBytes;
        int maxDepth;
    };

    /** Far above anything the plug-in writes itself (a few kilobytes, two or three levels). */
    static constexpr Limits outsideLimits { std::size_t { 1 } << 20, 8 };

    /** True when the text passes the scan: at most maxBytes, at least one element, none
        deeper than maxDepth (the document element is level 1). */
    static bool passesScan (const char* utf8, std::size_t numBytes, Limits limits) noexcept;

    /** The document element, or nullptr when the text fails the scan or does not parse. */
    static std::unique_ptr<juce::XmlElement> parse (const char* utf8, std::size_t numBytes,
                                                    Limits limits = outsideLimits);

    /** A file's document element; a file larger than maxBytes is not read, and anything but a
        regular file (a pipe, a device, a socket) is not even opened. */
    static std::unique_ptr<juce::XmlElement> parse (const juce::File& file, Limits limits = outsideLimits);

    /** An attribute read as a number in decimal notation ("0.25", "-8", "1e-05"), empty when
        it is missing, is anything else ("", "abc", "0x10", "1,5", an exponent of more than
        four digits) or is not finite ("nan", "inf", "1e309"). Callers treat empty as missing. */
    static std::optional<double> readNumber (const juce::XmlElement& element, juce::StringRef attribute);

    /** readNumber made whole: truncated towards zero and limited to the int range. */
    static std::optional<int> readWholeNumber (const juce::XmlElement& element, juce::StringRef attribute);

    /** An attribute's text, empty when it is missing or longer than maxLength characters. */
    static std::optional<juce::String> readText (const juce::XmlElement& element, juce::StringRef attribute,
                                                 int maxLength);

    GuardedXml() = delete;
};
} // namespace dravo
