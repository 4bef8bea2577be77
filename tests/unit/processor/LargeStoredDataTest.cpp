#include "StateTestSupport.h"
#include "StoredTextSupport.h"
#include "../../ProcessorTestAccess.h"

#include "processor/BoundedXml.h"

#include <cstring>
#include <functional>
#include <string>
#include <utility>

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

double cpuSecondsFor (const std::function<void()>& fn)
{
    const double start = threadCpuSeconds();
    fn();
    return threadCpuSeconds() - start;
}

struct LargeStoredData : SandboxedProcessorTest
{
    juce::File userDefault() const { return presetFolder().getChildFile ("User Default.plpd"); }
};
} // namespace

// Data the reader accepts, at nearly its 4 MiB limit, in the shapes that made a load or the
// save after it take minutes (elements removed one by one, unknown attributes copied one at a
// time, entities appended one character at a time), loads and saves in one pass on each road.
// Each road's CPU time on the whole data is compared with its time on an eighth of it, in the
// same run: one pass costs about eight times as much (less, with the fixed cost of a load), a
// quadratic one 64 times. Unlike a bound in seconds, the comparison holds on a busy machine and
// under ThreadSanitizer, which slow both runs alike. A large load still costs somewhat more per
// byte than a small one (its data misses the caches more often, the more so on a busy machine),
// hence the bound halfway, in proportion, between the two.
TEST_F (LargeStoredData, AcceptedDataLoadsAndSavesInOnePassOnEveryRoad)
{
    constexpr std::size_t kPart = 8;
    constexpr double kLinearBound = 32.0;
    const auto factory = save (*processor);
    configure (*processor);
    const float lfGain = value (*processor, "lfGain");
    const auto base = stateText (*processor);
    const auto room = kMaxStoredXmlBytes - base.size() - 64;

    // Each shape, filling about `bytes`.
    const auto emptyThenUnknown = [&] (std::size_t bytes) {
        return withChildren (base, filled ("<PARAM/>", bytes * 2 / 3) + filled ("<x/>", bytes / 3));
    };
    const std::pair<const char*, std::function<std::string (std::size_t)>> shapes[] {
        { "text between empty elements",
          [&] (std::size_t bytes) { return withChildren (base, filled ("<PARAM/>x", bytes)); } },
        { "empty elements, then as many unknown ones", emptyThenUnknown },
        { "unknown root attributes",
          [&] (std::size_t bytes) { return withRootAttributes (base, filled (" u%=\"1\"", bytes)); } },
        { "unknown parameter ids",
          [&] (std::size_t bytes) { return withChildren (base, filled ("<PARAM id=\"u%\" value=\"1\"/>", bytes)); } },
        { "repeats of a known parameter",
          [&] (std::size_t bytes) { return withChildren (base, filled (parameterElement (base, "lfGain"), bytes)); } },
        { "character references in a slot name",
          [&] (std::size_t bytes) { return withSlotAName (base, filled ("&#233;", bytes)); } },
    };

    // Each road loads the text and saves what it loaded, and returns the CPU time that took.
    const auto file = root.getChildFile ("chosen.plpd");
    const auto savedFile = root.getChildFile ("saved.plpd");
    const auto hostState = [&] (const std::string& text) {
        const auto chunk = chunkOf (text);
        load (*processor, factory);
        const double cost = cpuSecondsFor ([&] {
            load (*processor, chunk);
            save (*processor);
        });
        EXPECT_EQ (value (*processor, "lfGain"), lfGain);
        EXPECT_EQ (value (*processor, "polarity"), 1.0f);
        return cost;
    };
    const auto presetFile = [&] (const std::string& text) {
        load (*processor, factory);
        EXPECT_TRUE (file.replaceWithData (text.data(), text.size()));
        const double cost = cpuSecondsFor ([&] {
            EXPECT_TRUE (processor->loadPresetFromPath (file, false, true));
            processor->savePresetAs (savedFile);
        });
        EXPECT_EQ (value (*processor, "lfGain"), lfGain);
        EXPECT_EQ (value (*processor, "polarity"), 1.0f);
        return cost;
    };
    const auto userDefaultFile = [&] (const std::string& text) {
        EXPECT_TRUE (userDefault().replaceWithData (text.data(), text.size()));
        std::unique_ptr<ThalrenEQProcessor> instance;
        const double cost = cpuSecondsFor ([&] {
            instance = std::make_unique<ThalrenEQProcessor>();
            instance->saveUserDefault (false);
        });
        EXPECT_EQ (value (*instance, "lfGain"), lfGain);
        EXPECT_EQ (value (*instance, "polarity"), 1.0f);
        return cost;
    };
    const std::pair<const char*, std::function<double (const std::string&)>> roads[] {
        { "host state", hostState },
        { "preset file", presetFile },
        { "user default", userDefaultFile },
    };

    for (const auto& [what, shape] : shapes)
    {
        SCOPED_TRACE (what);
        const auto whole = shape (room);
        ASSERT_LE (whole.size(), kMaxStoredXmlBytes);
        const auto part = shape (room / kPart);
        for (const auto& [road, run] : roads)
        {
            SCOPED_TRACE (road);
            // The part goes first: the first use of a road (lazily made tables, say) costs more.
            const double partCost = run (part);
            const double bound = kLinearBound * partCost;
            const double wholeCost = leastCost (bound, 3, [&, &run = run] { return run (whole); });
            EXPECT_LT (wholeCost, bound) << wholeCost << " s of CPU time for the whole data, " << partCost
                                         << " s for 1/" << kPart << " of it";
        }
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
