#include "../MessagePump.h"
#include "HostChunk.h"
#include "PluginHost.h"

#include <cmath>
#include <random>

namespace
{
using host::componentState;
using host::pluginXml;
using host::wrapComponentState;
using host::wrapPluginXml;

juce::MemoryBlock saveState (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock chunk;
    plugin.getStateInformation (chunk);
    return chunk;
}

void loadState (juce::AudioPluginInstance& plugin, const juce::MemoryBlock& chunk)
{
    plugin.setStateInformation (chunk.getData(), (int) chunk.getSize());
}

std::vector<float> normalisedValues (juce::AudioPluginInstance& plugin)
{
    std::vector<float> values;
    for (auto* p : plugin.getParameters())
        values.push_back (p->getValue());
    return values;
}

// The plug-in's parameter tree without the slot copies, as text.
juce::String paramText (const juce::XmlElement& xml)
{
    juce::String text;
    for (auto* e : xml.getChildWithTagNameIterator ("PARAM"))
        text << e->getStringAttribute ("id") << "=" << e->getStringAttribute ("value") << "\n";
    return text;
}
} // namespace

TEST (HostStatePersistence, EveryParameterSurvivesBitForBit)
{
    auto first = host::load();
    ASSERT_NE (first, nullptr);
    ASSERT_EQ (first->getParameters().size(), 52);

    // Random positions for all 52 (snapping off first so continuous values occur as well).
    std::mt19937 rng (5);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    host::findParameter (*first, "Step Freq")->setValueNotifyingHost (0.0f);
    host::findParameter (*first, "Step Gain")->setValueNotifyingHost (0.0f);
    for (auto* p : first->getParameters())
        if (! p->getName (100).startsWith ("Step "))
            p->setValueNotifyingHost (unit (rng));

    const auto chunk = saveState (*first);
    const auto firstXml = pluginXml (chunk);
    ASSERT_NE (firstXml, nullptr);

    // The host's own cache holds what it sent; after a restore it holds what the plug-in
    // reports. So compare two restored instances, and the real values in the chunks.
    auto second = host::load();
    ASSERT_NE (second, nullptr);
    loadState (*second, chunk);
    const auto secondChunk = saveState (*second);

    auto third = host::load();
    ASSERT_NE (third, nullptr);
    loadState (*third, secondChunk);

    const auto b = normalisedValues (*second);
    const auto c = normalisedValues (*third);
    ASSERT_EQ (b.size(), c.size());
    for (size_t i = 0; i < b.size(); ++i)
        EXPECT_EQ (std::memcmp (&b[i], &c[i], sizeof (float)), 0)
            << second->getParameters()[(int) i]->getName (100) << ": " << b[i] << " vs " << c[i];

    EXPECT_EQ (paramText (*pluginXml (secondChunk)), paramText (*firstXml));
    EXPECT_EQ (paramText (*pluginXml (saveState (*third))), paramText (*firstXml));
}

TEST (HostStatePersistence, RootPropertiesSurviveTheBundle)
{
    auto first = host::load();
    ASSERT_NE (first, nullptr);
    auto xml = pluginXml (saveState (*first));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));
    EXPECT_EQ (xml->getIntAttribute ("clipperV2"), 1);
    EXPECT_EQ (xml->getIntAttribute ("uiScalePercent"), 100);
    EXPECT_EQ (xml->getIntAttribute ("uiDbScale"), 12);
    EXPECT_EQ (xml->getIntAttribute ("muteFlags"), 0);
    EXPECT_TRUE (xml->getBoolAttribute ("knobHoverGlow"));
    EXPECT_NE (xml->getChildByName ("abSlotA"), nullptr);

    const std::pair<const char*, juce::String> edits[] {
        { "uiScalePercent", "150" },
        { "uiEqCurveExpanded", "1" },
        { "uiEqKnobVisible", "0" },
        { "uiLanguageJa", "1" },
        { "uiHelpMode", "1" },
        { "uiPeakMode", "1" },
        { "uiFftEnabled", "0" },
        { "uiFftSize", "2" },
        { "uiOctCorr", "0" },
        { "uiDbScale", "3" },
        { "uiFftViewCycle", "2" },
        { "editWhileBypassed", "1" },
        { "refCalInDb", "-2.5" },
        { "muteFlags", "2733" },
        { "knobHoverGlow", "0" },
        { "abPresetNameA", "Warm Bus" },
        { "abPresetNameB", juce::String::fromUTF8 (u8"明るい") },
    };
    for (const auto& [name, text] : edits)
        xml->setAttribute (name, text);

    auto second = host::load();
    ASSERT_NE (second, nullptr);
    loadState (*second, wrapPluginXml (*xml));
    const auto restored = pluginXml (saveState (*second));
    ASSERT_NE (restored, nullptr);
    for (const auto& [name, text] : edits)
        EXPECT_EQ (restored->getStringAttribute (name), text) << name;
}

TEST (HostStatePersistence, ForeignAndCorruptChunksChangeNothing)
{
    auto plugin = host::load();
    ASSERT_NE (plugin, nullptr);
    host::findParameter (*plugin, "LMF Gain")->setValueNotifyingHost (0.8f);
    host::findParameter (*plugin, "Drive")->setValueNotifyingHost (0.3f);
    const auto reference = saveState (*plugin);
    const auto referenceXml = pluginXml (reference)->toString();
    const auto referenceValues = normalisedValues (*plugin);

    const auto component = componentState (reference);
    std::vector<char> noise (3000);
    std::mt19937 rng (11);
    for (auto& c : noise)
        c = (char) rng();

    juce::XmlElement foreign ("SomeOtherPluginState");
    foreign.setAttribute ("version", 3);
    foreign.createNewChildElement ("PARAM")->setAttribute ("id", "lmfGain");

    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "foreign XML", wrapPluginXml (foreign) },
        { "random bytes", wrapComponentState (noise.data(), noise.size()) },
        { "truncated", wrapComponentState (component.getData(), component.getSize() / 3) },
        { "empty component", wrapComponentState ("", 0) },
    };
    for (const auto& [what, chunk] : cases)
    {
        loadState (*plugin, chunk);
        const auto after = saveState (*plugin);
        ASSERT_NE (pluginXml (after), nullptr) << what;
        EXPECT_EQ (pluginXml (after)->toString(), referenceXml) << what;
        EXPECT_EQ (normalisedValues (*plugin), referenceValues) << what;
    }
}

TEST (HostStatePersistence, MutatedChunksThroughTheWrapperDoNotCrash)
{
    auto plugin = host::load();
    ASSERT_NE (plugin, nullptr);
    const auto component = componentState (saveState (*plugin));
    std::mt19937 rng (3);

    for (int i = 0; i < 120; ++i)
    {
        std::vector<char> bytes ((const char*) component.getData(),
                                 (const char*) component.getData() + component.getSize());
        for (int e = 0; e < 1 + (int) (rng() % 6) && ! bytes.empty(); ++e)
        {
            const size_t at = rng() % bytes.size();
            if (rng() % 3 == 0)
                bytes.resize (at);
            else
                bytes[at] = (char) rng();
        }
        loadState (*plugin, wrapComponentState (bytes.data(), bytes.size()));
        for (auto* p : plugin->getParameters())
        {
            const float v = p->getValue();
            ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f) << p->getName (100);
        }
    }
    EXPECT_NE (pluginXml (saveState (*plugin)), nullptr);
}

// A validator's round: every parameter to a random position, save, note what the host reads,
// move everything again, restore: the host reads what it read before. On/off parameters keep
// what the host wrote (0.7 stays 0.7), so what the host reads at once is what a restore gives
// back, and the slot parameter comes back as saved even while slot switches are still pending.
TEST (HostStatePersistence, RestoreBringsBackWhatTheHostRead)
{
    auto plugin = host::load();
    ASSERT_NE (plugin, nullptr);
    std::mt19937 rng (11);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    const auto settle = [] { korvid::test::pumpFor (100); };
    // The slot parameter and the two couplings set other parameters from the plug-in's
    // message thread; JUCE's host passes such edits back asynchronously, so they could land
    // after the restore. They are left out here (the slot parameter is checked below).
    const juce::StringArray notRandomised { "Bypass", "Preset A/B", "Unity To Clip", "Continuous Q" };
    const auto randomise = [&] {
        for (auto* p : plugin->getParameters())
            if (! notRandomised.contains (p->getName (100)))
                p->setValue (unit (rng));
    };

    // The host reads back the in-between value it wrote to a switch, now and later.
    randomise();
    const auto written = normalisedValues (*plugin);
    settle();
    for (auto* p : plugin->getParameters())
        if (p->isBoolean() && ! notRandomised.contains (p->getName (100)))
            EXPECT_EQ (p->getValue(), written[(size_t) p->getParameterIndex()]) << p->getName (100);
    loadState (*plugin, saveState (*plugin));

    for (int round = 0; round < 8; ++round)
    {
        // The host's cache holds what it wrote until a restore refreshes it from the plug-in.
        // Work that the plug-in deferred (slot switches, couplings) lands on its message
        // thread and reaches the host's cache through this one.
        settle();
        const auto original = normalisedValues (*plugin);
        const auto chunk = saveState (*plugin);
        randomise();
        loadState (*plugin, chunk);
        settle();
        const auto restored = normalisedValues (*plugin);
        for (size_t i = 0; i < original.size(); ++i)
        {
            auto* p = plugin->getParameters()[(int) i];
            EXPECT_NEAR (restored[i], original[i], p->isBoolean() ? 1e-6f : 0.1f)
                << "round " << round << ": " << p->getName (100);
        }
        // The next round starts from a random state that a restore has made the host's own.
        randomise();
        loadState (*plugin, saveState (*plugin));
    }

    // The slot parameter: an in-between write reads back as written, and a restore brings
    // back the slot it was saved with, also while the host's switch is still pending.
    auto* slot = host::findParameter (*plugin, "Preset A/B");
    ASSERT_NE (slot, nullptr);
    slot->setValue (0.7f);
    settle();
    EXPECT_FLOAT_EQ (slot->getValue(), 0.7f);
    loadState (*plugin, saveState (*plugin));
    settle();
    EXPECT_FLOAT_EQ (slot->getValue(), 0.7f);
    const auto onB = saveState (*plugin);
    slot->setValue (0.2f);
    loadState (*plugin, onB);
    settle();
    EXPECT_FLOAT_EQ (slot->getValue(), 0.7f);
}
