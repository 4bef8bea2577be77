#include "processor/BoundedXml.h"

#include <cstring>

#if JUCE_LINUX || JUCE_MAC || JUCE_BSD
 #include <cerrno>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
 #define KORVID_HAS_POSIX_FILES 1
#else
 #include <filesystem>
 #define KORVID_HAS_POSIX_FILES 0
#endif

namespace korvid
{

namespace
{
// Follows the text the way JUCE's XmlDocument reads it, counting open elements. Wherever the
// parser could read the text differently from this scan (odd tags, unknown entities, bad
// UTF-8 that its character iterator would step over), the scan refuses instead.
class NestingScan
{
public:
    NestingScan (const char* text, std::size_t size, int maxDepthToAllow)
        : p (text),
          end (text + size),
          maxDepth (maxDepthToAllow)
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
    int depth = 0;

    bool atEnd() const noexcept { return p >= end || *p == 0; }

    bool startsWith (const char* s) const noexcept
    {
        const auto n = std::strlen (s);
        return (std::size_t) (end - p) >= n && std::memcmp (p, s, n) == 0;
    }

    bool startsWithIgnoringCase (const char* s) const noexcept
    {
        const auto n = std::strlen (s);
        if ((std::size_t) (end - p) < n)
            return false;
        for (std::size_t i = 0; i < n; ++i)
            if (juce::CharacterFunctions::toLowerCase ((juce::juce_wchar) (unsigned char) p[i])
                != (juce::juce_wchar) s[i])
                return false;
        return true;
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

    // The length of the well-formed UTF-8 sequence at q, 0 when it is broken.
    std::size_t sequenceLength (const char* q) const noexcept
    {
        const auto b = (unsigned char) *q;
        int extra = 0;
        if (b < 0x80)
            extra = 0;
        else if (b >= 0xc2 && b < 0xe0)
            extra = 1;
        else if ((b & 0xf0) == 0xe0)
            extra = 2;
        else if (b >= 0xf0 && b < 0xf5)
            extra = 3;
        else
            return 0;
        if (end - q <= extra)
            return 0;
        for (int i = 1; i <= extra; ++i)
            if (((unsigned char) q[i] & 0xc0) != 0x80)
                return 0;
        return (std::size_t) extra + 1;
    }

    // The parser's iterator steps over the bytes a lead byte announces without looking at
    // them, so one broken sequence anywhere (in a comment, CDATA, a closing tag) could hide a
    // "</", a quote or a comment's start from it that this scan reads: such text is refused
    // before it is scanned.
    bool isWellFormedUtf8() const noexcept
    {
        for (const char* q = p; q < end && *q != 0;)
        {
            const auto n = sequenceLength (q);
            if (n == 0)
                return false;
            q += n;
        }
        return true;
    }

    bool skipChar() noexcept
    {
        const auto n = sequenceLength (p);
        p += n;
        return n > 0;
    }

    // The entities that the parser turns into one character and steps over exactly; a
    // named one it does not know makes it search for the next ';' anywhere in the text.
    bool skipEntity() noexcept
    {
        for (const char* name : { "&amp;", "&quot;", "&apos;", "&lt;", "&gt;" })
            if (startsWithIgnoringCase (name))
            {
                p += std::strlen (name);
                return true;
            }

        const char* q = p + 1;
        if (q >= end || *q != '#')
            return false;
        ++q;
        const bool hex = q < end && (*q == 'x' || *q == 'X');
        if (hex)
            ++q;
        const int maxDigits = hex ? 8 : 12;
        int digits = 0;
        for (; q < end && *q != ';'; ++q, ++digits)
            if (digits == maxDigits
                || (hex ? juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) *q) < 0
                        : ! (*q >= '0' && *q <= '9')))
                return false;
        if (q >= end || digits == 0)
            return false;
        p = q + 1;
        return true;
    }

    // At '<' followed by a name: the tag up to its '>' or '/>'.
    bool openTag() noexcept
    {
        ++p;
        if (atEnd() || ! isNameChar (*p))
            return false;
        if (depth + 1 > maxDepth)
            return false;
        while (! atEnd() && isNameChar (*p))
            ++p;

        for (;;)
        {
            skipSpace();
            if (atEnd())
                return false;
            if (startsWith ("/>"))
            {
                p += 2;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                ++depth;
                return true;
            }
            if (! isNameChar (*p))
                return false;
            while (! atEnd() && isNameChar (*p))
                ++p;
            skipSpace();
            if (atEnd() || *p != '=')
                return false;
            ++p;
            skipSpace();
            if (atEnd() || (*p != '"' && *p != '\''))
                return false;
            const char quote = *p++;
            for (;;)
            {
                if (atEnd())
                    return false;
                if (*p == quote)
                    break;
                if (! (*p == '&' ? skipEntity() : skipChar()))
                    return false;
            }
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

std::unique_ptr<juce::XmlElement> parseBoundedXml (const char* text, std::size_t size)
{
    if (text == nullptr || size > kMaxStoredXmlBytes)
        return {};
    // The parser's text ends at a NUL byte; the scan must judge exactly that text.
    if (const auto* nul = static_cast<const char*> (std::memchr (text, 0, size)))
        size = (std::size_t) (nul - text);
    if (! xmlNestsWithin (text, size, kMaxStoredXmlDepth))
        return {};
    return juce::parseXML (juce::String::fromUTF8 (text, (int) size));
}

std::unique_ptr<juce::XmlElement> boundedXmlFromBinary (const void* data, int sizeInBytes)
{
    // The header AudioProcessor::copyXmlToBinary writes: a magic number and the text's length.
    constexpr juce::uint32 magicXmlNumber = 0x21324356;
    if (data == nullptr || sizeInBytes <= 8 || juce::ByteOrder::littleEndianInt (data) != magicXmlNumber)
        return {};
    const auto stringLength = (int) juce::ByteOrder::littleEndianInt (juce::addBytesToPointer (data, 4));
    if (stringLength <= 0)
        return {};
    return parseBoundedXml (static_cast<const char*> (data) + 8,
                            (std::size_t) juce::jmin (sizeInBytes - 8, stringLength));
}

std::unique_ptr<juce::XmlElement> readBoundedXmlFile (const juce::File& file)
{
    juce::MemoryBlock text;
    const auto limit = kMaxStoredXmlBytes;

#if KORVID_HAS_POSIX_FILES
    // Opened without waiting (a pipe with no writer would block the open) and checked on the
    // open descriptor, so what is read is what was checked.
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat info
    {};
    bool ok = ::fstat (fd, &info) == 0 && S_ISREG (info.st_mode);
    if (ok)
    {
        text.setSize (limit + 1);
        std::size_t got = 0;
        while (got <= limit)
        {
            const auto n = ::read (fd, static_cast<char*> (text.getData()) + got, limit + 1 - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
            {
                ok = n == 0;
                break;
            }
            got += (std::size_t) n;
        }
        text.setSize (got);
    }
    ::close (fd);
    if (! ok)
        return {};
#else
    std::error_code error;
    if (! std::filesystem::is_regular_file (file.getFullPathName().toStdString(), error))
        return {};
    juce::FileInputStream in (file);
    if (! in.openedOk())
        return {};
    text.setSize (limit + 1);
    const auto got = in.read (text.getData(), (int) (limit + 1));
    if (got < 0)
        return {};
    text.setSize ((std::size_t) got);
#endif

    if (text.getSize() > limit)
        return {};
    // Decoded as the parser decodes a file: a byte-order mark, UTF-16 too, is honoured.
    const auto decoded = juce::String::createStringFromData (text.getData(), (int) text.getSize());
    return parseBoundedXml (decoded.toRawUTF8(), decoded.getNumBytesAsUTF8());
}

} // namespace korvid
