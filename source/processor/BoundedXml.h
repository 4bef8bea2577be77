#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>
#include <string_view>

// The one reader for stored XML that arrives from outside (host states, preset files, the
// user default). JUCE's XmlDocument and everything that walks its result recurse once per
// nesting level, so deeply nested data would overflow a host's stack: the text is checked
// first by a linear scan, and anything it cannot vouch for is refused before parsing.
namespace korvid
{

// Far above what the plug-in writes (a host state nests four levels deep).
constexpr int kMaxStoredXmlDepth = 64;
// Far above any state or preset this product writes; keeps a stray huge file out of memory.
constexpr std::size_t kMaxStoredXmlBytes = 4 * 1024 * 1024;

// True when the UTF-8 text holds one element that nests at most maxDepth levels deep, in the
// plain form the plug-in writes: comments, CDATA and processing instructions before the
// element are fine, a DOCTYPE, an entity other than the five named ones and numeric
// references or a tag the scan cannot follow exactly is refused, and so is text with a
// malformed UTF-8 sequence anywhere (a comment too), an overlong form or a code point above
// U+10FFFF among them: the parser's iterator would read those as characters the scan did not
// see. A NUL byte ends the text, as it does for the parser. No recursion, linear in the size.
bool xmlNestsWithin (const char* text, std::size_t size, int maxDepth);

// What a reader keeps of stored XML. The scan asks it about each element inside the ones it
// keeps and about their attributes, and only what it keeps is handed to the parser: whatever
// the reader ignores (unknown elements and attributes, text, comments, repeats) then costs one
// pass of the scan and nothing in the parser, the tree built from its result or the next save.
// The kept values reach the parser written anew from the characters the scan decoded, so the
// parser ends with the same strings as in place, and nothing in a value can become markup.
class XmlPruning
{
public:
    virtual ~XmlPruning() = default;

    struct Kept
    {
        enum Kind { nothing, element, elementWithContent };
        Kind kind = nothing;
        // From 0 up, for an element kept without its content: of the parent's children kept
        // with the same key only the last one stays. Keyed children follow the parent's other
        // kept children, in the order their keys first appeared.
        int key = -1;
    };

    // A start tag begins; the document element is at depth 1.
    virtual void startElement (std::string_view tag, int depth) = 0;
    // One attribute of that tag, with its value as written (entities not yet decoded).
    // Returns how many characters of the value to keep, an entity counting as one; 0 drops it.
    virtual int keepAttribute (std::string_view name, std::string_view value) = 0;
    // The start tag is complete.
    virtual Kept endOfStartTag() = 0;
    // An element kept with its content ends.
    virtual void endElement (int depth) = 0;
};

// Parses the text when it passes xmlNestsWithin with kMaxStoredXmlDepth and is at most
// kMaxStoredXmlBytes long; null otherwise. With a pruning, only what it keeps is parsed.
std::unique_ptr<juce::XmlElement> parseBoundedXml (const char* text, std::size_t size, XmlPruning* pruning = nullptr);

// The XML inside a block written by AudioProcessor::copyXmlToBinary, read as
// AudioProcessor::getXmlFromBinary reads it but through parseBoundedXml.
std::unique_ptr<juce::XmlElement> boundedXmlFromBinary (const void* data, int sizeInBytes,
                                                        XmlPruning* pruning = nullptr);

// A regular file's XML (a link is followed to what it names). Pipes, devices and folders
// are refused without being read, and at most kMaxStoredXmlBytes + 1 bytes are read
// whatever size the file system reports: a longer file is refused.
std::unique_ptr<juce::XmlElement> readBoundedXmlFile (const juce::File& file, XmlPruning* pruning = nullptr);

} // namespace korvid
