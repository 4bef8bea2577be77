#include "StateTestSupport.h"
#include "StoredTextSupport.h"
#include "../../ProcessorTestAccess.h"

#include "processor/BoundedXml.h"

#include <chrono>
#include <cstring>
#include <functional>
#include <string>

using namespace korvid;
using namespace statetest;

namespace
{
// A sound that differs from the factory one in both slots: B is stored, A is live.
void configure (ThalrenEQProcessor& p)
{
    set (p, "lfGain", -3.0f);
    set (p, "oversample", 2.0f);
    p.switchPreset (true);
    set (p, "hmfGain", 5.0f);
    p.switchPreset (false);
    set (p, "lfGain", 4.5f);
    set (p, "polarity", 1.0f);
}

// The host state's XML as text on one line, where data can be spliced in.
std::string stateText (ThalrenEQProcessor& p)
{
    const auto xml = decode (save (p));
    return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()).toStdString();
}

std::string withRootAttributes (std::string text, const std::string& attributes)
{
    return text.insert (std::strlen ("<Parameters"), attributes);
}

std::string withChildren (std::string text, const std::string& children)
{
    return text.insert (text.rfind ("</Parameters>"), children);
}

// The state's own element for one parameter, as written.
std::string parameterElement (const std::string& text, const std::string& id)
{
    const auto start = text.find ("<PARAM id=\"" + id + "\"");
    return text.substr (start, text.find ("/>", start) + 2 - start);
}

std::string withSlotAName (std::string text, const std::string& name)
{
    const std::string empty = "abPresetNameA=\"\"";
    const auto at = text.find (empty);
    EXPECT_NE (at, std::string::npos);
    return text.replace (at, empty.size(), "abPresetNameA=\"" + name + "\"");
}

// `unit` repeated, with "%" in it replaced by the repetition's number, until `bytes` are
// filled (or `count` units made).
std::string filled (const std::string& unit, std::size_t bytes, int count = -1)
{
    const auto mark = unit.find ('%');
    std::string text;
    for (int i = 0; text.size() < bytes && i != count; ++i)
        text += mark == std::string::npos ? unit : unit.substr (0, mark) + std::to_string (i) + unit.substr (mark + 1);
    return text;
}

double secondsFor (const std::function<void()>& fn)
{
    const auto start = std::chrono::steady_clock::now();
    fn();
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

struct LargeStoredData : SandboxedProcessorTest
{
    juce::File userDefault() const { return presetFolder().getChildFile ("User Default.plpd"); }
};
} // namespace

// Data the reader accepts, at nearly its 4 MiB limit, in the shapes that made a load or the
// save after it take minutes (elements removed one by one, unknown attributes copied one at a
// time, entities appended one character at a time), loads and saves in one pass on each road.
// The bound is loose: a linear pass takes a fraction of it, a quadratic one many minutes.
TEST_F (LargeStoredData, AcceptedDataLoadsAndSavesInOnePassOnEveryRoad)
{
    const auto factory = save (*processor);
    configure (*processor);
    const float lfGain = value (*processor, "lfGain");
    const auto base = stateText (*processor);
    const auto room = kMaxStoredXmlBytes - base.size() - 64;

    const std::pair<const char*, std::string> shapes[] {
        { "text between empty elements", withChildren (base, filled ("<PARAM/>x", room)) },
        { "empty elements, then as many unknown ones",
          withChildren (base, filled ("<PARAM/>", room * 2 / 3) + filled ("<x/>", room / 3)) },
        { "unknown root attributes", withRootAttributes (base, filled (" u%=\"1\"", room)) },
        { "unknown parameter ids", withChildren (base, filled ("<PARAM id=\"u%\" value=\"1\"/>", room)) },
        { "repeats of a known parameter", withChildren (base, filled (parameterElement (base, "lfGain"), room)) },
        { "character references in a slot name", withSlotAName (base, filled ("&#233;", room)) },
    };
    const auto file = root.getChildFile ("chosen.plpd");
    const auto savedFile = root.getChildFile ("saved.plpd");
    for (const auto& [what, text] : shapes)
    {
        SCOPED_TRACE (what);
        ASSERT_LE (text.size(), kMaxStoredXmlBytes);
        const auto chunk = chunkOf (text);

        load (*processor, factory);
        EXPECT_LT (secondsFor ([&] {
                       load (*processor, chunk);
                       save (*processor);
                   }),
                   5.0)
            << "host state";
        EXPECT_EQ (value (*processor, "lfGain"), lfGain) << "host state";
        EXPECT_EQ (value (*processor, "polarity"), 1.0f) << "host state";

        load (*processor, factory);
        ASSERT_TRUE (file.replaceWithData (text.data(), text.size()));
        EXPECT_LT (secondsFor ([&] {
                       EXPECT_TRUE (processor->loadPresetFromPath (file, false, true));
                       processor->savePresetAs (savedFile);
                   }),
                   5.0)
            << "preset file";
        EXPECT_EQ (value (*processor, "lfGain"), lfGain) << "preset file";
        EXPECT_EQ (value (*processor, "polarity"), 1.0f) << "preset file";

        ASSERT_TRUE (userDefault().replaceWithData (text.data(), text.size()));
        std::unique_ptr<ThalrenEQProcessor> instance;
        EXPECT_LT (secondsFor ([&] {
                       instance = std::make_unique<ThalrenEQProcessor>();
                       instance->saveUserDefault (false);
                   }),
                   5.0)
            << "user default";
        EXPECT_EQ (value (*instance, "lfGain"), lfGain) << "user default";
        EXPECT_EQ (value (*instance, "polarity"), 1.0f) << "user default";
    }
}

// Unknown data in an accepted state was kept and written twice (the state and the active
// slot's copy), and names grew threefold as character references, so the plug-in's own save
// of such a state was too large to read back and every setting was lost on reload. Now what
// it writes of any accepted state reads back as the same state.
TEST_F (LargeStoredData, AStateThePluginAcceptsComesBackFromItsOwnSave)
{
    configure (*processor);
    const auto reference = allValues (*processor);
    const auto base = stateText (*processor);

    const std::pair<const char*, std::string> shapes[] {
        { "a 2.1 MB unknown root attribute",
          withRootAttributes (base, " unknown=\"" + std::string (2100000, 'x') + "\"") },
        { "100,000 unknown parameter ids",
          withChildren (base, filled ("<PARAM id=\"u%\" value=\"1\"/>", kMaxStoredXmlBytes, 100000)) },
        { "100,000 repeats of a known parameter",
          withChildren (base, filled (parameterElement (base, "lfGain"), kMaxStoredXmlBytes, 100000)) },
        { "a 1.4-million-character slot name", withSlotAName (base, filled ("\xc3\xa9", kMaxStoredXmlBytes, 1400000)) },
    };
    for (const auto& [what, text] : shapes)
    {
        SCOPED_TRACE (what);
        ThalrenEQProcessor first, second;
        load (first, chunkOf (text));
        ASSERT_EQ (allValues (first), reference) << "the state is accepted";

        const auto saved = save (first);
        load (second, saved);
        EXPECT_EQ (allValues (second), reference);
        EXPECT_TRUE (ProcessorAccess::slots (second).abSlotState[1].isEquivalentTo (
            ProcessorAccess::slots (first).abSlotState[1]));
        EXPECT_EQ (second.presets.getSlotPresetName (0), first.presets.getSlotPresetName (0));
        EXPECT_EQ (save (second), saved) << "saving the reloaded state writes the same bytes";
    }
}
