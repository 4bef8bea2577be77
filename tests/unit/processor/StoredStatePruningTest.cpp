#include <gtest/gtest.h>

#include "StoredTextSupport.h"
#include "processor/StoredStatePruning.h"

#include <string>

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
        StoredStatePruning pruning ({ "clipperV2", "abPresetNameA" }, { "abSlotA", "abSlotB" });
        const auto xml = parseBoundedXml (c.text.data(), c.text.size(), &pruning);
        ASSERT_NE (xml, nullptr) << c.what;
        EXPECT_EQ (xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString(), c.kept)
            << c.what;
    }
}
