#include <gtest/gtest.h>

#include "StoredTextSupport.h"
#include "processor/BoundedXml.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <string>

using namespace korvid;
using statetest::depthOf;
using statetest::onOneMegabyteStack;
using statetest::repeated;

namespace
{
std::string nestedElements (int depth)
{
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += "<n a='1'>";
    for (int i = 0; i < depth; ++i)
        text += "</n>";
    return text;
}

bool nestsWithin (const std::string& text, int maxDepth)
{
    return xmlNestsWithin (text.data(), text.size(), maxDepth);
}

} // namespace

// The scan counts the elements the parser would open, and nothing it would not: tags inside
// attribute values, comments, CDATA and declarations do not count, self-closing tags open
// nothing, and whatever the parser could read another way than the scan is refused.
TEST (BoundedXml, ScanCountsTheNestingTheParserWouldSee)
{
    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };
    const Case cases[] {
        { "exactly at the limit", nestedElements (4), true },
        { "one level more", nestedElements (5), false },
        { "a state as the plug-in writes it",
          R"(<?xml version="1.0" encoding="UTF-8"?>)"
          "\n<Parameters clipperV2=\"1\"><PARAM id=\"lfGain\" value=\"3.0\"/><abSlotA><Parameters>"
          "<PARAM id=\"hfGain\" value=\"-2\"/></Parameters></abSlotA></Parameters>",
          true },
        { "tags inside attribute values", "<a v=\"<b><c><d><e><f>\" w='\"<g>'><b/></a>", true },
        { "'>' and '/>' inside attribute values", "<a v=\"/>\"><b w='>'><c><d><e/></d></c></b></a>", false },
        { "self-closing tags open nothing", "<a><b/><b /><b x='1'/><c><d><e/></d></c></a>", true },
        { "comments and CDATA hold no elements",
          "<!-- <x><x><x><x><x> --><a><!-- <y><y> --><![CDATA[<z><z><z><z>]]><b>t&lt;&#60;&#x3c;&amp;</b></a>", true },
        { "declarations and instructions before the element", "<?xml version='1.0'?><?pi <a><a><a><a><a> ?><a/>",
          true },
        { "whatever follows the element is not read", "<a/><b><b><b><b><b><b>", true },
        { "a DOCTYPE", "<!DOCTYPE a [<!ENTITY e '<b><b>'>]><a>&e;</a>", false },
        { "an unknown entity (the parser looks for its ';' anywhere)", "<a v='&e'>;<b><c><d><e/></d></c></b></a>",
          false },
        { "a processing instruction inside an element", "<a><?pi x?>text</a>", false },
        { "a tag the scan cannot follow", "<a <b>></a>", false },
        { "an unquoted attribute value", "<a v=1><b/></a>", false },
        { "a broken UTF-8 sequence before a quote", "<a v='\xe0'><b><c><d><e/></d></c></b></a>", false },
        // The parser's iterator reads an overlong form as the character it spells: a quote
        // written so would end a value only for the parser.
        { "an overlong 2-byte quote", "<a v='\xc0\xa7><b><c><d><e/></d></c></b></a>'/>", false },
        { "an overlong 3-byte quote", "<a v='\xe0\x80\xa7><b><c><d><e/></d></c></b></a>'/>", false },
        { "an overlong 4-byte quote", "<a v='\xf0\x80\x80\xa7><b><c><d><e/></d></c></b></a>'/>", false },
        { "an overlong form in a comment", "<!--\xe0\x9f\xbf--><a/>", false },
        { "a code point above U+10FFFF", "<a v='\xf4\x90\x80\x80'/>", false },
        { "references past the last code point", "<a v='&#x110000;'/>", false },
        { "a decimal reference past the last code point", "<a v='&#4294967296;'/>", false },
        { "the shortest 3- and 4-byte forms and the last code point",
          "<a v='\xe0\xa0\x80\xf0\x90\x80\x80\xf4\x8f\xbf\xbf'/>", true },
        { "UTF-16 surrogates, as a converted UTF-16 file holds them", "<a v='\xed\xa0\xbc\xed\xbe\x9b'/>", true },
        { "valid UTF-8 text and values", "<a v='\xe3\x83\x9c'>\xe3\x83\x9c\xc3\xa9</a>", true },
        { "unterminated", "<a><b>", false },
        { "unterminated comment", "<a><!-- </a>", false },
        { "text before the element", "x<a/>", false },
        { "empty", "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (nestsWithin (c.text, 4), c.accepted) << c.what;
}

// Deep text never reaches the parser, and the plug-in's own shape parses as before.
TEST (BoundedXml, ParsingRefusesDeepOrLargeTextAndReadsTheRest)
{
    const auto deep = nestedElements (100000);
    EXPECT_EQ (parseBoundedXml (deep.data(), deep.size()), nullptr);
    const auto atLimit = nestedElements (kMaxStoredXmlDepth);
    EXPECT_NE (parseBoundedXml (atLimit.data(), atLimit.size()), nullptr);

    std::string large = "<a>";
    while (large.size() <= kMaxStoredXmlBytes)
        large += "<b/>";
    large += "</a>";
    EXPECT_EQ (parseBoundedXml (large.data(), large.size()), nullptr);

    // A file saved by an editor that adds a byte-order mark, in UTF-8 or UTF-16, still reads.
    const auto folder = juce::File::createTempFile ("bounded-xml");
    ASSERT_TRUE (folder.createDirectory());
    const auto withMark = folder.getChildFile ("utf8.plpd");
    const char utf8WithMark[] = "\xef\xbb\xbf<a><b/></a>";
    ASSERT_TRUE (withMark.replaceWithData (utf8WithMark, sizeof (utf8WithMark) - 1));
    const auto wide = folder.getChildFile ("utf16.plpd");
    ASSERT_TRUE (wide.replaceWithText ("<a><b/></a>", true, true));
    const auto link = folder.getChildFile ("link.plpd");
    ASSERT_TRUE (withMark.createSymbolicLink (link, true));
    for (const auto& file : { withMark, wide, link })
    {
        const auto xml = readBoundedXmlFile (file);
        ASSERT_NE (xml, nullptr) << file.getFileName();
        EXPECT_TRUE (xml->hasTagName ("a") && xml->getChildByName ("b") != nullptr) << file.getFileName();
    }
    folder.deleteRecursively();

    juce::XmlElement state ("Parameters");
    state.createNewChildElement ("PARAM")->setAttribute ("value", "a \"<b>\" & 'c'");
    juce::MemoryBlock chunk;
    juce::AudioProcessor::copyXmlToBinary (state, chunk);
    const auto back = boundedXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    ASSERT_NE (back, nullptr);
    EXPECT_TRUE (back->isEquivalentTo (&state, false));
}

// The parser steps over as many bytes as a UTF-8 lead byte announces without looking at them,
// so a broken sequence can make it skip a "</" or a comment's start that the scan reads. Each
// text below is flat for a scan that does not check UTF-8 and 1,000 levels deep for the parser
// (closing tags the scan never reaches balance the parser's extra levels): whatever the scan
// lets through must parse within the depth limit.
TEST (BoundedXml, MalformedUtf8NeverHidesNestingFromTheScan)
{
    constexpr int units = 1000;
    const auto balanced = [] (const std::string& body) { return "<R>" + body + "</R>" + repeated ("</P>", units); };
    const std::string lead = "\xe1";
    const std::pair<const char*, std::string> cases[] {
        { "in a comment", balanced (repeated ("<P><!--" + lead + "--></P>", units)) },
        { "in CDATA", balanced (repeated ("<P><![CDATA[" + lead + "]]></P>]]>", units)) },
        { "in a processing instruction before the root",
          "<?a" + repeated (lead, 4) + "?><!--" + repeated ("<P>", units) + repeated ("</P>", units) + "--><R/>" },
        { "in a closing tag", balanced (repeated ("<P><P></P" + lead + "></P>", units)) },
        { "in an attribute value", balanced (repeated ("<P a='" + lead + "'></P>", units)) },
    };
    for (const auto& [where, text] : cases)
        onOneMegabyteStack ([&, where = where, text = text] {
            const bool accepted = nestsWithin (text, kMaxStoredXmlDepth);
            const auto xml = parseBoundedXml (text.data(), text.size());
            EXPECT_EQ (xml != nullptr, accepted) << where;
            EXPECT_LE (depthOf (xml.get()), kMaxStoredXmlDepth) << where;
        });
}
