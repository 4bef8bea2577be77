/*
 * Checks the pruning that parseBoundedXml applies to stored state text while reading it. The first
 * test compares the whole pruned tree, written back as text, with the expected text. The second
 * uses juce::parseXML on the same input as the reference and compares single values, so decoding
 * is measured against the real parser and not against expectations written by hand.
 */
#include <gtest/gtest.h>

#include "StoredTextSupport.h"
#include "processor/StoredStatePruning.h"

#include <string>
#include <utility>

using namespace korvid;
using statetest::repeated;

// What a state keeps is what the loaders read, as the parser would have read it in place:
// unknown data goes, the parameter tree's own reading of repeats stays, values are cut.
TEST (StoredStatePruning, KeepsWhatAStateIsReadForAndNothingElse)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string kept;
    };
    // In the case of repeated ids, the third PARAM counts as lfGain because its first id wins, and
    // its first value, 3, wins over 4. It replaces the 1 at the place of the first lfGain, so the
    // order stays lfGain, hfGain. In the slot case, abSlotB starts with another element than a
    // parameter tree and comes out empty. The 300 repeats test the cut only while
    // kMaxStoredTextLength is below 300.
    const Case cases[] {
        { "unknown properties, elements, ids and text",
          R"(<Parameters clipperV2="1" foo="x"><PARAM id="lfGain" value="1" extra="2">t<b/></PARAM>t)"
          R"(<unknown><PARAM id="hfGain" value="2"/></unknown><!-- c --><PARAM id="nope" value="3"/>)"
          R"(<PARAM value="4"/></Parameters>)",
          R"(<Parameters clipperV2="1"><PARAM id="lfGain" value="1"/></Parameters>)" },
        { "the last of repeated ids (the one the tree applies), the first of repeated attributes",
          R"(<Parameters><PARAM id="lfGain" value="1"/><PARAM id="hfGain" value="2"/>)"
          R"(<PARAM id="lfGain" value="3" value="4" id="hfGain"/></Parameters>)",
          R"(<Parameters><PARAM id="lfGain" value="3"/><PARAM id="hfGain" value="2"/></Parameters>)" },
        { "legacy ids, kept for the migrations",
          R"(<Parameters><PARAM id="clipperOS" value="2"/><PARAM id="clipDrive" value="3"/></Parameters>)",
          R"(<Parameters><PARAM id="clipperOS" value="2"/><PARAM id="clipDrive" value="3"/></Parameters>)" },
        { "the first wrapper of each slot, with the parameter tree it starts with",
          R"(<Parameters><abSlotA x="1">t<Parameters clipperV2="1" u="2"><PARAM id="lfGain" value="1"/>)"
          R"(<PARAM id="u" value="2"/><x/></Parameters><Parameters/></abSlotA><abSlotA><Parameters/></abSlotA>)"
          R"(<abSlotB><Other/><Parameters/></abSlotB><abSlotC/></Parameters>)",
          R"(<Parameters><abSlotA><Parameters clipperV2="1"><PARAM id="lfGain" value="1"/></Parameters>)"
          R"(</abSlotA><abSlotB/></Parameters>)" },
        { "values cut to their first characters, an entity counting as one",
          "<Parameters abPresetNameA=\"" + repeated ("&#233;", 300) + "\"><PARAM id=\"lfGain\" value=\""
              + repeated ("1", 300) + "\"/></Parameters>",
          "<Parameters abPresetNameA=\"" + repeated ("&#233;", kMaxStoredTextLength)
              + "\"><PARAM id=\"lfGain\" value=\"" + repeated ("1", kMaxStoredTextLength) + "\"/></Parameters>" },
    };
    for (const auto& c : cases)
    {
        // The first list names the properties to keep, on the root and on the tree inside a slot
        // alike, and the second names the slot wrappers. That is why abSlotC disappears. Each case
        // gets its own pruning object.
        StoredStatePruning pruning ({ "clipperV2", "abPresetNameA" }, { "abSlotA", "abSlotB" });
        const auto xml = parseBoundedXml (c.text.data(), c.text.size(), &pruning);
        ASSERT_NE (xml, nullptr) << c.what;
        // Comparing one line of text without the XML header makes the order of elements and
        // attributes part of the expectation too.
        EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString(), c.kept)
            << c.what;
    }
}

// Kept values reach the parser as the reader writes them from what it decoded, so each must
// come out of the parser exactly as the original text would have: slot names and values
// loaded from any state the reader accepts stay what they were.
TEST (StoredStatePruning, KeptValuesReadAsTheParserReadsThemInPlace)
{
    // Each value brings its own quotes, so both quoting styles can be covered. A new value must
    // not contain its enclosing quote character unescaped, or the attribute would end early.
    const std::pair<const char*, std::string> values[] {
        { "markup characters as written, in double quotes", R"("a'b<c>d")" },
        { "markup characters as written, in single quotes", R"('e"f<g>h')" },
        { "named entities in any case", R"("&amp;&AMP;&Quot;&apos;&lt;&Gt;")" },
        { "markup characters as numeric references", R"("&#60;&#x3C;&#X3e;&#34;&#39;&#38;&#x26;")" },
        { "references to NUL", R"("a&#0;b&#x0;c")" },
        { "references to the last code point", R"("&#x10FFFF;&#1114111;")" },
        { "surrogates written or referenced", "\"\xed\xa0\xbc\xed\xbe\x9b&#xD83C;&#xDF9B;&#55296;\"" },
        { "characters of 2, 3 and 4 bytes, written and referenced",
          "'\xc3\xa9\xe3\x83\x9c\xf0\x9f\x8e\x9b&#233;&#x30DC;&#x1F39B;'" },
        { "white space and control characters", "\"\t\n\r \x01\x7f&#9;&#10;&#13;&#1;\"" },
        { "a value past the kept length", "\"" + repeated ("&lt;", 300) + "\"" },
    };
    for (const auto& [what, quoted] : values)
    {
        SCOPED_TRACE (what);
        // The same value is used as a root property and as a parameter value, so both places where
        // text is kept are tested.
        const auto text = "<Parameters abPresetNameA=" + quoted + "><PARAM id=\"lfGain\" value=" + quoted
            + "/></Parameters>";
        const auto inPlace = juce::parseXML (juce::String::fromUTF8 (text.data(), (int) text.size()));
        ASSERT_NE (inPlace, nullptr);
        // The text has no slot wrappers, so the second list stays empty.
        StoredStatePruning pruning ({ "abPresetNameA" }, {});
        const auto kept = parseBoundedXml (text.data(), text.size(), &pruning);
        ASSERT_NE (kept, nullptr);
        // Stops here if the parameter was dropped, since the last comparison dereferences it.
        ASSERT_NE (kept->getChildByName ("PARAM"), nullptr);

        // Byte for byte, whatever the parser made of a reference.
        const auto expected =
            inPlace->getStringAttribute ("abPresetNameA").substring (0, kMaxStoredTextLength).toStdString();
        // The reference is cut by decoded characters, not bytes: 300 written references of four
        // bytes each decode to 300 characters, of which the first kMaxStoredTextLength are
        // expected.
        EXPECT_EQ (kept->getStringAttribute ("abPresetNameA").toStdString(), expected);
        EXPECT_EQ (kept->getChildByName ("PARAM")->getStringAttribute ("value").toStdString(), expected);
    }
}
