#pragma once

#include <cstddef>

namespace dravo
{
/** The linear pass that XML from outside the plug-in goes through before the framework's
    parser sees it (GuardedXml uses it; see there for why).

    It accepts only the plain subset of XML that the framework's parser reads exactly as it is
    written: clean UTF-8 without zero bytes; elements whose names, attributes and entity or
    character references are well formed; comments and character data; processing
    instructions outside the document element only. Every other form is refused rather than
    followed, because the parser would read it otherwise: it allows a space before a tag name,
    gives up silently on an attribute without quotes, skips to the next ';' after an unknown
    entity, expands entities from a document type, and loops for ever on a processing
    instruction followed by text inside an element.

    Thread: any; no shared state. Allocates nothing; time linear in the text, memory constant.
*/
class XmlScan
{
public:
    /** True when the text passes: at least one element, none deeper than maxDepth (the
        document element is level 1), every element closed. */
    static bool passes (const char* utf8, std::size_t numBytes, int maxDepth) noexcept;

private:
    XmlScan (const unsigned char* start, const unsigned char* finish, int depthLimit) noexcept;

    bool run() noexcept;
    bool step() noexcept;

    unsigned char peek (std::size_t ahead) const noexcept;
    bool startsWith (const char* text) const noexcept;

    bool skipPast (std::size_t openingLength, const char* terminator) noexcept;
    bool skipName() noexcept;
    void skipSpaces() noexcept;
    void skipPlain (unsigned char stop) noexcept;
    bool skipEntity() noexcept;
    bool skipText() noexcept;
    bool skipQuoted() noexcept;

    bool closeTag() noexcept;
    bool openTag() noexcept;

    const unsigned char* position;
    const unsigned char* const end;
    const int maxDepth;
    int depth = 0;
    bool sawElement = false;
};
} // namespace dravo
