#include "processor/BoundedXml.h"

#include "processor/BoundedFile.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace korvid
{

namespace
{
// The length of the well-formed UTF-8 sequence at q, 0 when it is broken. The parser's
// iterator decodes a sequence by its lead byte and continuation bits alone, so to it an
// overlong form is the ASCII character it spells (E0 80 A2 is a quote) where a byte-wise scan
// sees none: only the shortest form of a code point up to U+10FFFF is well formed. Surrogates
// are, since a UTF-16 file's characters beyond the Basic Multilingual Plane reach us as a pair
// of them.
std::size_t utf8SequenceLength (const char* q, const char* end) noexcept
{
    const auto b = (unsigned char) *q;
    int extra = 0;
    // The second byte's range, narrower after the lead bytes that begin overlong or too large forms.
    unsigned char low = 0x80, high = 0xbf;
    if (b < 0x80)
        return 1;
    if (b >= 0xc2 && b < 0xe0)
        extra = 1;
    else if (b >= 0xe0 && b < 0xf0)
    {
        extra = 2;
        if (b == 0xe0)
            low = 0xa0;
    }
    else if (b >= 0xf0 && b < 0xf5)
    {
        extra = 3;
        if (b == 0xf0)
            low = 0x90;
        else if (b == 0xf4)
            high = 0x8f;
    }
    else
        return 0;
    if (end - q <= extra)
        return 0;
    for (int i = 1; i <= extra; ++i)
        if (((unsigned char) q[i] & 0xc0) != 0x80)
            return 0;
    const auto second = (unsigned char) q[1];
    if (second < low || second > high)
        return 0;
    return (std::size_t) extra + 1;
}

// The code point of a sequence utf8SequenceLength found well formed and `length` long.
juce::juce_wchar decodeUtf8 (const char* q, std::size_t length) noexcept
{
    static constexpr unsigned char leadMask[] { 0x7f, 0x1f, 0x0f, 0x07 };
    auto c = (juce::uint32) ((unsigned char) q[0] & leadMask[length - 1]);
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | ((unsigned char) q[i] & 0x3f);
    return (juce::juce_wchar) c;
}

// The entity at q (its '&'), read as the parser reads it: returns its length up to and
// including the ';' and sets the character it stands for, or returns 0 where the parser could
// read it differently. The five named ones are read in any case; a named one the parser does
// not know makes it search for the next ';' anywhere in the text. A reference past the last code
// point is no character, as in UTF-8: the parser would keep some of its bits and its save
// would write another character.
std::size_t readEntity (const char* q, const char* end, juce::juce_wchar& character) noexcept
{
    static constexpr std::pair<const char*, char> named[] {
        { "&amp;", '&' }, { "&quot;", '"' }, { "&apos;", '\'' }, { "&lt;", '<' }, { "&gt;", '>' }
    };
    for (const auto& [name, stands] : named)
    {
        const auto n = std::strlen (name);
        if ((std::size_t) (end - q) < n)
            continue;
        std::size_t i = 0;
        while (i < n
               && juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) q[i])
                   == (juce::juce_wchar) name[i])
            ++i;
        if (i == n)
        {
            character = stands;
            return n;
        }
    }

    const char* r = q + 1;
    if (r >= end || *r != '#')
        return 0;
    ++r;
    const bool hex = r < end && (*r == 'x' || *r == 'X');
    if (hex)
        ++r;
    const int maxDigits = hex ? 8 : 12;
    int digits = 0;
    std::int64_t code = 0;
    for (; r < end && *r != ';'; ++r, ++digits)
    {
        const int digit = hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *r)
                              : (*r >= '0' && *r <= '9' ? *r - '0' : -1);
        if (digits == maxDigits || digit < 0)
            return 0;
        code = code * (hex ? 16 : 10) + digit;
    }
    if (r >= end || digits == 0 || code > 0x10ffff)
        return 0;
    character = (juce::juce_wchar) code;
    return (std::size_t) (r + 1 - q);
}

// Writes one character of an attribute value so that the parser reads it back unchanged:
// markup characters as named entities, NUL (a reference to it) as such a reference, and any
// other code point as its UTF-8 bytes.
void appendCharacter (std::string& out, juce::juce_wchar character)
{
    const auto c = (juce::uint32) character;
    switch (c)
    {
        case '&':
            out += "&amp;";
            return;
        case '<':
            out += "&lt;";
            return;
        case '>':
            out += "&gt;";
            return;
        case '"':
            out += "&quot;";
            return;
        case '\'':
            out += "&apos;";
            return;
        default:
            break;
    }
    if (c == 0)
        out.append ("&#").append (std::to_string (c)).append (";");
    else if (c < 0x80)
        out += (char) c;
    else if (c < 0x800)
        out.append ({ (char) (0xc0 | (c >> 6)), (char) (0x80 | (c & 0x3f)) });
    else if (c < 0x10000)
        out.append ({ (char) (0xe0 | (c >> 12)), (char) (0x80 | ((c >> 6) & 0x3f)), (char) (0x80 | (c & 0x3f)) });
    else
        out.append ({ (char) (0xf0 | (c >> 18)), (char) (0x80 | ((c >> 12) & 0x3f)), (char) (0x80 | ((c >> 6) & 0x3f)),
                      (char) (0x80 | (c & 0x3f)) });
}

// Writes what an XmlPruning keeps of the text the scan walks through as new text for the
// parser. Names are the ASCII name characters the scan checked; each kept value is written
// from the characters the scan's rules decode it to, never copied as written, so no byte
// sequence the scan read one way can reach the parser as a quote, a tag or an entity.
class KeptText
{
public:
    explicit KeptText (XmlPruning& pruningToUse)
        : pruning (pruningToUse)
    {}

    std::string text;

    void startTag (std::string_view name, int depth)
    {
        // Only the children of kept elements are asked about.
        asking = depth == (int) open.size() + 1;
        if (! asking)
            return;
        pruning.startElement (name, depth);
        tagName = name;
        tag.assign ("<").append (name);
    }

    void attribute (std::string_view name, std::string_view value)
    {
        if (! asking)
            return;
        const int maxChars = pruning.keepAttribute (name, value);
        if (maxChars <= 0)
            return;
        tag.append (" ").append (name).append ("=\"");
        appendFirstCharacters (value, maxChars);
        tag.append ("\"");
    }

    void endOfStartTag (bool selfClosing, int depth)
    {
        if (! asking)
            return;
        asking = false;
        const auto kept = pruning.endOfStartTag();
        if (kept.kind == XmlPruning::Kept::nothing)
            return;
        if (kept.kind == XmlPruning::Kept::elementWithContent && ! selfClosing)
        {
            text.append (tag).append (">");
            open.push_back ({ tagName, {}, {} });
            return;
        }
        tag.append ("/>");
        if (kept.key >= 0 && ! open.empty())
            open.back().keep (kept.key, tag);
        else
            text.append (tag);
        if (kept.kind == XmlPruning::Kept::elementWithContent)
            pruning.endElement (depth);
    }

    void endTag (int depth)
    {
        if (depth != (int) open.size())
            return;
        auto& element = open.back();
        for (const int key : element.keyOrder)
            text.append (element.keyed[(std::size_t) key]);
        text.append ("</").append (element.name).append (">");
        open.pop_back();
        pruning.endElement (depth);
    }

private:
    // A kept element whose content is being read, with its keyed children (written at its end).
    struct Open
    {
        std::string_view name;
        std::vector<std::string> keyed;
        std::vector<int> keyOrder;

        void keep (int key, const std::string& child)
        {
            if ((std::size_t) key >= keyed.size())
                keyed.resize ((std::size_t) key + 1);
            if (keyed[(std::size_t) key].empty())
                keyOrder.push_back (key);
            keyed[(std::size_t) key] = child;
        }
    };

    XmlPruning& pruning;
    std::vector<Open> open;
    bool asking = false;
    std::string_view tagName;
    std::string tag;

    // The scan has checked the value: its entities and its UTF-8 are well formed.
    // An entity counts as one character, as the pruning was told.
    void appendFirstCharacters (std::string_view value, int maxChars)
    {
        const char* const valueEnd = value.data() + value.size();
        std::size_t i = 0;
        for (int n = 0; n < maxChars && i < value.size(); ++n)
        {
            if (value[i] == '&')
            {
                juce::juce_wchar character = 0;
                i += readEntity (value.data() + i, valueEnd, character);
                appendCharacter (tag, character);
            }
            else
            {
                const auto length = utf8SequenceLength (value.data() + i, valueEnd);
                appendCharacter (tag, decodeUtf8 (value.data() + i, length));
                i += length;
            }
        }
    }
};

// Follows the text the way JUCE's XmlDocument reads it, counting open elements. Wherever the
// parser could read the text differently from this scan (odd tags, unknown entities, UTF-8
// that its character iterator would step over or read as another character), the scan
// refuses instead.
class NestingScan
{
public:
    NestingScan (const char* text, std::size_t size, int maxDepthToAllow, KeptText* keptText = nullptr)
        : p (text),
          end (text + size),
          maxDepth (maxDepthToAllow),
          kept (keptText)
    {}

    bool run()
    {
        if (! isWellFormedUtf8())
            return false;

        // Before the element: white space, comments and processing instructions (the XML
        // declaration among them), as the parser's header and white-space skipping allow.
        for (;;)
        {
            skipSpace();
            if (atEnd() || *p != '<')
                return false;
            if (startsWith ("<!--"))
            {
                if (! skipPast (4, "-->"))
                    return false;
            }
            else if (startsWith ("<?"))
            {
                if (! skipPast (2, "?>"))
                    return false;
            }
            else
                break;
        }

        if (! openTag())
            return false;
        while (depth > 0)
            if (! contentStep())
                return false;
        return true;
    }

private:
    const char* p;
    const char* const end;
    const int maxDepth;
    KeptText* const kept;
    int depth = 0;

    bool atEnd() const noexcept { return p >= end || *p == 0; }

    bool startsWith (const char* s) const noexcept
    {
        const auto n = std::strlen (s);
        return (std::size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
    }

    static bool isSpace (char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // The ASCII part of the parser's identifier characters; other names are refused.
    static bool isNameChar (char c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'
            || c == ':' || c == '.';
    }

    void skipSpace() noexcept
    {
        while (! atEnd() && isSpace (*p))
            ++p;
    }

    // Moves past the first `terminator` found after the opening `skip` bytes.
    bool skipPast (std::size_t skip, const char* terminator) noexcept
    {
        const auto n = std::strlen (terminator);
        for (const char* q = p + skip; q + n <= end && *q != 0; ++q)
            if (std::memcmp (q, terminator, n) == 0)
            {
                p = q + n;
                return true;
            }
        return false;
    }

    // The parser's iterator steps over the bytes a lead byte announces without looking at
    // them, so one broken sequence anywhere (in a comment, CDATA, a closing tag) could hide a
    // "</", a quote or a comment's start from it that this scan reads, and an overlong one
    // could show it a quote or a '<' that this scan never sees: such text is refused before it
    // is scanned.
    bool isWellFormedUtf8() const noexcept
    {
        for (const char* q = p; q < end && *q != 0;)
        {
            const auto n = utf8SequenceLength (q, end);
            if (n == 0)
                return false;
            q += n;
        }
        return true;
    }

    bool skipChar() noexcept
    {
        const auto n = utf8SequenceLength (p, end);
        p += n;
        return n > 0;
    }

    bool skipEntity() noexcept
    {
        juce::juce_wchar character = 0;
        const auto n = readEntity (p, end, character);
        p += n;
        return n > 0;
    }

    // At '<' followed by a name: the tag up to its '>' or '/>'.
    bool openTag() noexcept
    {
        ++p;
        if (atEnd() || ! isNameChar (*p))
            return false;
        if (depth + 1 > maxDepth)
            return false;
        const char* name = p;
        while (! atEnd() && isNameChar (*p))
            ++p;
        if (kept != nullptr)
            kept->startTag ({ name, (std::size_t) (p - name) }, depth + 1);

        for (;;)
        {
            skipSpace();
            if (atEnd())
                return false;
            if (startsWith ("/>"))
            {
                p += 2;
                if (kept != nullptr)
                    kept->endOfStartTag (true, depth + 1);
                return true;
            }
            if (*p == '>')
            {
                ++p;
                if (kept != nullptr)
                    kept->endOfStartTag (false, depth + 1);
                ++depth;
                return true;
            }
            if (! isNameChar (*p))
                return false;
            const char* attributeName = p;
            while (! atEnd() && isNameChar (*p))
                ++p;
            const std::string_view attribute (attributeName, (std::size_t) (p - attributeName));
            skipSpace();
            if (atEnd() || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (atEnd() || (*p != '"' && *p != '\''))
                return false;
            const char quote = *p++;
            const char* value = p;
            for (;;)
            {
                if (atEnd())
                    return false;
                if (*p == quote)
                    break;
                if (! (*p == '&' ? skipEntity() : skipChar()))
                    return false;
            }
            if (kept != nullptr)
                kept->attribute (attribute, { value, (std::size_t) (p - value) });
            ++p;
        }
    }

    // One piece of an element's content: text, an entity, a comment, CDATA, a child's tag or
    // the closing tag (whose name the parser does not compare either).
    bool contentStep() noexcept
    {
        if (atEnd())
            return false;
        if (*p == '&')
            return skipEntity();
        if (*p != '<')
            return skipChar();
        if (startsWith ("</"))
        {
            if (! skipPast (2, ">"))
                return false;
            if (kept != nullptr)
                kept->endTag (depth);
            --depth;
            return true;
        }
        if (startsWith ("<!--"))
            return skipPast (4, "-->");
        if (startsWith ("<![CDATA["))
            return skipPast (9, "]]>");
        // Processing instructions inside an element make the parser lose its place (it can
        // even loop), and '<!' starts nothing else the plug-in writes.
        return openTag();
    }
};
} // namespace

bool xmlNestsWithin (const char* text, std::size_t size, int maxDepth)
{
    if (text == nullptr)
        return false;
    return NestingScan (text, size, maxDepth).run();
}

std::unique_ptr<juce::XmlElement> parseBoundedXml (const char* text, std::size_t size, XmlPruning* pruning)
{
    if (text == nullptr || size > kMaxStoredXmlBytes)
        return {};
    // The parser's text ends at a NUL byte; the scan must judge exactly that text.
    if (const auto* nul = static_cast<const char*> (std::memchr (text, 0, size)))
        size = (std::size_t) (nul - text);
    if (pruning == nullptr)
    {
        if (! xmlNestsWithin (text, size, kMaxStoredXmlDepth))
            return {};
        return juce::parseXML (juce::String::fromUTF8 (text, (int) size));
    }

    KeptText kept (*pruning);
    if (! NestingScan (text, size, kMaxStoredXmlDepth, &kept).run() || kept.text.empty())
        return {};
    return juce::parseXML (juce::String::fromUTF8 (kept.text.data(), (int) kept.text.size()));
}

std::unique_ptr<juce::XmlElement> boundedXmlFromBinary (const void* data, int sizeInBytes, XmlPruning* pruning)
{
    // The header AudioProcessor::copyXmlToBinary writes: a magic number and the text's length.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};
    const auto stringLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (stringLength <= 0)
        return {};
    return parseBoundedXml (static_cast<const char*> (data) + 8,
                            (std::size_t) juce::jmin (sizeInBytes - 8, stringLength), pruning);
}

std::unique_ptr<juce::XmlElement> readBoundedXmlFile (const juce::File& file, XmlPruning* pruning)
{
    const auto text = readBoundedFile (file, kMaxStoredXmlBytes);
    if (! text)
        return {};

    // Decoded as the parser decodes a file: a byte-order mark, UTF-16 too, is honoured.
    const auto decoded = juce::String::createStringFromData (text->getData(), (int) text->getSize());
    // The length of the bytes themselves: counting the decoded characters in UTF-8 again gives
    // the length of their shortest forms, which would cut the tail off a text holding another.
    return parseBoundedXml (decoded.toRawUTF8(), decoded.getCharPointer().sizeInBytes() - 1, pruning);
}

} // namespace korvid
