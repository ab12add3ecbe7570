/*
 * Checks XML text in two passes: the bytes must first be well-formed UTF-8, then a cursor walks
 * the markup once from start to end. step() picks a handler from the characters at the cursor, and
 * the handler either moves the cursor past its construct or returns false, which ends the whole
 * scan. Nesting is kept as a plain count rather than a stack of names, so memory does not grow
 * with the text.
 */
#include "core/XmlScan.h"

#include <juce_core/juce_core.h>

#include <cstring>

namespace dravo
{
namespace
{
bool isNameChar (unsigned char c) noexcept
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
        || c == '_' || c == '-' || c == ':' || c == '.';
}

bool isSpace (unsigned char c) noexcept
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

int digitValue (unsigned char c, bool hex) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

/** Well-formed UTF-8 (no overlong forms, surrogates or code points above U+10FFFF), no zero
    byte, and no sequence cut off by the end of the text. */
bool isCleanUtf8 (const unsigned char* p, const unsigned char* end) noexcept
{
    while (p < end)
    {
        // Eight bytes at a time while they are plain ASCII: no high bit and no zero byte.
        for (juce::uint64 word; end - p >= 8; p += 8)
        {
            std::memcpy (&word, p, sizeof (word));
            constexpr juce::uint64 ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;

            // Subtracting the ones sets the high bit of a zero byte, and word itself has it set
            // for a non-ASCII byte. A borrow can mark a further byte only when a real zero lies
            // below it, so the test as a whole is exact. After a break one character is decoded
            // singly, then whole words are tried again.
            if (((word | ((word - ones) & ~word)) & highs) != 0)
                break;
        }

        if (p >= end)
            break;

        const auto lead = *p;

        if (lead == 0)
            return false;

        if (lead < 0x80)
        {
            ++p;
            continue;
        }

        int extra = 0;
        juce::uint32 code = 0, smallest = 0;

        // Each branch keeps the lead's payload bits and the smallest code point that needs this
        // length. A stray continuation byte (0x80 to 0xbf) matches none of them.
        if ((lead & 0xe0) == 0xc0)      { extra = 1; code = lead & 0x1fu; smallest = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; code = lead & 0x0fu; smallest = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; code = lead & 0x07u; smallest = 0x10000; }
        else                            return false;

        // The distance to the end counts the lead byte too, so it must exceed extra.
        if (end - p <= extra)
            return false;

        for (int i = 1; i <= extra; ++i)
        {
            if ((p[i] & 0xc0) != 0x80)
                return false;
            // The bytes c3 a9 give 3, then (3 << 6) | 0x29 = 0xe9. The overlong pair c0 80 gives
            // 0, below its smallest of 0x80.
            code = (code << 6) | (p[i] & 0x3fu);
        }

        if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;

        p += extra + 1;
    }

    return true;
}
} // namespace

bool XmlScan::passes (const char* utf8, std::size_t numBytes, int maxDepth) noexcept
{
    if (utf8 == nullptr)
        return false;

    const auto* start = reinterpret_cast<const unsigned char*> (utf8);

    // The order matters: once the first pass has ruled out zero bytes, peek() can return 0 for the
    // end of the text without ambiguity.
    return isCleanUtf8 (start, start + numBytes) && XmlScan (start, start + numBytes, maxDepth).run();
}

XmlScan::XmlScan (const unsigned char* start, const unsigned char* finish, int depthLimit) noexcept
    : position (start), end (finish), maxDepth (depthLimit)
{
}

bool XmlScan::run() noexcept
{
    while (position < end)
        if (! step())
            return false;

    // Zero bytes of input skip the loop and fail here, since no element was seen.
    return depth == 0 && sawElement;
}

bool XmlScan::step() noexcept
{
    if (*position != '<')            return skipText();
    if (startsWith ("<!--"))         return skipPast (4, "-->");
    if (startsWith ("<![CDATA["))    return skipPast (9, "]]>");
    if (startsWith ("<?"))           return depth == 0 && skipPast (2, "?>");
    if (peek (1) == '/')             return closeTag();

    // Other "<!" forms, a document type among them, end up here and fail because '!' is no name
    // character.
    return isNameChar (peek (1)) && openTag();
}

unsigned char XmlScan::peek (std::size_t ahead) const noexcept
{
    return (std::size_t) (end - position) > ahead ? position[ahead] : 0;
}

bool XmlScan::startsWith (const char* text) const noexcept
{
    const auto length = std::strlen (text);
    // The length is compared first, so memcmp never reads past the end.
    return (std::size_t) (end - position) >= length && std::memcmp (position, text, length) == 0;
}

/** Steps over an opening of the given length and everything up to and including the
    terminator; false when the terminator never comes. */
bool XmlScan::skipPast (std::size_t openingLength, const char* terminator) noexcept
{
    const auto length = std::strlen (terminator);

    // The search begins behind the opening, so its own characters cannot serve as the terminator:
    // "<!-->" is still an open comment.
    for (auto* p = position + openingLength; (std::size_t) (end - p) >= length; ++p)
    {
        if (std::memcmp (p, terminator, length) == 0)
        {
            position = p + length;
            return true;
        }
    }

    return false;
}

bool XmlScan::skipName() noexcept
{
    auto* p = position;
    while (p < end && isNameChar (*p))
        ++p;

    const auto found = p != position;
    position = p;
    return found;
}

void XmlScan::skipSpaces() noexcept
{
    auto* p = position;
    while (p < end && isSpace (*p))
        ++p;
    position = p;
}

/** Moves to the next '&' or stop character, or to the end. */
void XmlScan::skipPlain (unsigned char stop) noexcept
{
    auto* p = position;
    while (p < end && *p != stop && *p != '&')
        ++p;
    position = p;
}

/** "&amp;", "&quot;", "&apos;", "&lt;", "&gt;", or a character reference "&#N;" or "&#xH;"
    naming a code point from 1 to U+10FFFF. */
bool XmlScan::skipEntity() noexcept
{
    ++position;

    for (auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
    {
        if (startsWith (name))
        {
            position += std::strlen (name);
            return true;
        }
    }

    if (peek (0) != '#')
        return false;

    ++position;
    const auto hex = peek (0) == 'x' || peek (0) == 'X';
    if (hex)
        ++position;

    // Enough for 10ffff in hex and 1114111 in decimal, and few enough that code cannot overflow.
    // Leading zeros count as digits, so "&#00000065;" is refused.
    const auto maxDigits = hex ? 6 : 7;
    juce::uint32 code = 0;
    int digits = 0;

    for (; position < end && *position != ';'; ++position)
    {
        const auto digit = digitValue (*position, hex);
        if (digit < 0 || ++digits > maxDigits)
            return false;
        code = code * (hex ? 16u : 10u) + (juce::uint32) digit;
    }

    // A reference without digits, such as "&#;", leaves code at 0 and fails here as well.
    if (position >= end || code == 0 || code > 0x10ffff)
        return false;

    ++position;
    return true;
}

bool XmlScan::skipText() noexcept
{
    for (;;)
    {
        skipPlain ('<');

        // The '<' is left in place for the next step() to judge.
        if (position >= end || *position == '<')
            return true;

        if (! skipEntity())
            return false;
    }
}

bool XmlScan::skipQuoted() noexcept
{
    // Only the same quote ends the value, so an apostrophe may stand inside double quotes.
    const auto quote = *position++;

    for (;;)
    {
        skipPlain (quote);

        if (position >= end)
            return false;

        if (*position == quote)
        {
            ++position;
            return true;
        }

        if (! skipEntity())
            return false;
    }
}

bool XmlScan::closeTag() noexcept
{
    position += 2;

    if (! skipName())
        return false;

    skipSpaces();

    // Refusing a closing tag with nothing open keeps depth from going negative.
    if (peek (0) != '>' || depth == 0)
        return false;

    ++position;
    --depth;
    return true;
}

/** A start tag or an empty-element tag: the element sits one level below the current one
    either way, and only a start tag opens that level for what follows. */
bool XmlScan::openTag() noexcept
{
    // Checked for empty elements too: with maxDepth 1, "<a/>" passes but "<a><b/></a>" does not.
    if (depth + 1 > maxDepth)
        return false;

    sawElement = true;
    ++position;
    // The result can be ignored, as step() has already seen a name character after the '<'.
    skipName();

    for (;;)
    {
        skipSpaces();

        const auto c = peek (0);

        if (c == '>')
        {
            ++position;
            ++depth;
            return true;
        }

        if (c == '/')
        {
            if (peek (1) != '>')
                return false;
            position += 2;
            return true;
        }

        // A tag cut off by the end of the text fails here too: peek() gave 0, which is neither '>'
        // nor '/', and no name follows.
        if (! skipName())
            return false;

        skipSpaces();

        if (peek (0) != '=')
            return false;

        ++position;
        skipSpaces();

        if (peek (0) != '"' && peek (0) != '\'')
            return false;

        if (! skipQuoted())
            return false;
    }
}
} // namespace dravo
