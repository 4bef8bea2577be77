/*
 * The tests save the processor as a host chunk, decode it to XML, often edit that XML, and load it
 * into the same or a new instance to compare parameters, root properties and the two slots. A load
 * sends parameters to the value tree, session settings to members of the processor, and the
 * inactive slot to its stored tree. Work that parameter changes queue for the message loop has to
 * be flushed with handleUpdateNowIfNeeded before the outcome is read. The last tests run saves and
 * restores on a second thread while slot switches or couplings are in progress.
 */
#include "StateTestSupport.h"
#include "../../ProcessorTestAccess.h"

#include "processor/StateTree.h"

#include <atomic>
#include <functional>
#include <random>
#include <thread>

using namespace korvid;
using namespace statetest;

namespace
{
using HostState = SandboxedProcessorTest;

// The path starts at the source tree given at build time, so the fixtures are found whatever
// directory the tests are run from.
juce::File fixture (const char* name)
{
    return juce::File (KORVID_SOURCE_DIR).getChildFile ("tests/unit/processor/fixtures").getChildFile (name);
}

// Everything a host state carries besides the parameters, read back as text.
std::map<juce::String, juce::String> rootProperties (const juce::MemoryBlock& chunk)
{
    // A map forgets the attribute order, so two chunks compare equal here when names and texts
    // match. The order has its own test below. A chunk that does not decode gives an empty map.
    std::map<juce::String, juce::String> props;
    if (auto xml = decode (chunk))
        for (int i = 0; i < xml->getNumAttributes(); ++i)
            props[xml->getAttributeName (i)] = xml->getAttributeValue (i);
    return props;
}

// Sets the session settings that are not parameters, so set() and allValues() do not cover them. A
// new root property needs a line here, or the round trip below would compare it at its default on
// both sides. The value -3.25 is exact in binary, and the second preset name checks that text
// outside ASCII survives.
void setNonDefaultSession (ThalrenEQProcessor& p)
{
    p.uiScalePercent = 150;
    p.uiEqCurveExpanded = true;
    p.uiEqKnobVisible = false;
    p.uiLanguageJa = true;
    p.uiHelpMode = true;
    p.uiPeakMode = true;
    p.uiFftEnabled = false;
    p.uiFftSize = 2;
    p.uiOctCorr = 0;
    p.uiDbScale = 6;
    p.uiFftViewCycle = 2;
    p.editWhileBypassed = true;
    p.refCalInDb = -3.25f;
    p.knobHoverGlow = false;
    p.muteFlags[MuteFlag::drive] = true;
    p.muteFlags[MuteFlag::lecf] = true;
    p.muteFlags[(size_t) MuteFlag::eqGain (EqBand::hmf, 1)] = true;
    p.presets.setSlotPresetName (0, "Warm Bus");
    p.presets.setSlotPresetName (1, juce::String::fromUTF8 (u8"ボーカル"));
}
} // namespace

TEST_F (HostState, ChunkCarriesTheRootPropertiesInOrderAndTheActiveSlot)
{
    // One edited parameter makes sure the slot copy below is compared with a live state that
    // differs from the defaults.
    set (*processor, "lmfGain", 4.0f);
    auto xml = decode (save (*processor));
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("Parameters"));

    // StringArray compares element by element, so adding, dropping or moving a root attribute
    // fails here. The preset names are expected even though this test gives the slots no name.
    const juce::StringArray expected { "clipperV2",         "uiScalePercent", "uiEqCurveExpanded", "uiEqKnobVisible",
                                       "uiLanguageJa",      "uiHelpMode",     "uiPeakMode",        "uiFftEnabled",
                                       "uiFftSize",         "uiOctCorr",      "uiDbScale",         "uiFftViewCycle",
                                       "editWhileBypassed", "refCalInDb",     "muteFlags",         "knobHoverGlow",
                                       "abPresetNameA",     "abPresetNameB" };
    juce::StringArray names;
    for (int i = 0; i < xml->getNumAttributes(); ++i)
        names.add (xml->getAttributeName (i));
    EXPECT_EQ (names, expected);
    EXPECT_EQ (xml->getIntAttribute ("clipperV2"), 1);

    // Slot A is active: it is written as the live state even though it was never stored.
    EXPECT_FALSE (ProcessorAccess::slots (*processor).abSlotState[0].isValid());
    auto* slotA = xml->getChildByName ("abSlotA");
    ASSERT_NE (slotA, nullptr);
    // Slot B is neither active nor stored, so the chunk has no element for it. A load can
    // therefore tell a slot without data from one that holds defaults.
    EXPECT_EQ (xml->getChildByName ("abSlotB"), nullptr);
    // The slot element is a wrapper: its first child is the parameter tree, laid out like the
    // PARAM children of the root.
    auto* slotTree = slotA->getFirstChildElement();
    ASSERT_NE (slotTree, nullptr);
    for (const auto* id : kParameterIds)
    {
        ASSERT_NE (paramElement (*xml, id), nullptr) << id;
        ASSERT_NE (paramElement (*slotTree, id), nullptr) << id;
        // The values are compared as text, so a difference in how the two copies are written shows
        // up too, not just a difference in number.
        EXPECT_EQ (paramElement (*slotTree, id)->getStringAttribute ("value"),
                   paramElement (*xml, id)->getStringAttribute ("value"))
            << id;
    }
    EXPECT_FALSE (ProcessorAccess::slots (*processor).abSlotState[0].isValid()) << "saving must not store the slot";
}

TEST_F (HostState, EveryParameterAndRootPropertyRoundTripsIntoANewInstance)
{
    setNonDefaultSession (*processor);
    // The edits mix stepped choices, switches and fractional values such as 0.912 and 7.77, so
    // rounding on the way through the text would show in the comparison.
    const std::pair<const char*, float> edits[] {
        { "lfStep", 200.0f }, { "lmfGain", -4.0f }, { "hmfQ", 0.912f }, { "inputTrim", 3.25f },
        { "styleA", 2.0f },   { "clipper", 2.0f },  { "drive", 42.5f }, { "lecfFreq", 7.77f },
        { "oversample", 2 },  { "stereoLink", 0 },  { "hfShelfB", 0 },  { "gpuProcessing", 1 },
        { "stepGain", 0 },    { "lfGainB", 1.37f }, { "mode", 1 },      { "hybridTier", 2 },
        { "hybridMode", 2 },
    };
    for (const auto& [id, v] : edits)
        set (*processor, id, v);

    const auto chunk = save (*processor);
    // The reference is read back from the processor instead of taken from the table, so any
    // snapping done when a value is set is already in it.
    const auto before = allValues (*processor);

    ThalrenEQProcessor second;
    // The counter is noted and the request flag cleared before the load, so the checks further
    // down can credit both changes to this one restore: the counter must rise by exactly one and
    // the flag must be set again.
    const int generation = second.stateGeneration.load();
    ProcessorAccess::chain (second).switchRequested = false;
    load (second, chunk);

    EXPECT_EQ (allValues (second), before);
    // The first restore is compared by parameter values and root properties. Identical bytes are
    // asked for just below, between the second and third instance.
    EXPECT_EQ (rootProperties (save (second)), rootProperties (chunk));
    // A restored state is a fixed point: restoring it again saves the very same bytes.
    ThalrenEQProcessor third;
    load (third, save (second));
    EXPECT_EQ (save (third), save (second));

    EXPECT_EQ (second.uiScalePercent.load(), 150);
    EXPECT_TRUE (second.uiLanguageJa.load());
    EXPECT_FLOAT_EQ (second.refCalInDb, -3.25f);
    EXPECT_FALSE (second.knobHoverGlow.load());
    EXPECT_EQ (second.presets.getSlotPresetName (1), juce::String::fromUTF8 (u8"ボーカル"));
    // "stepGain" was saved as 0, and this flag outside the value tree must agree with it after the
    // load.
    EXPECT_FALSE (second.stepGainSnap.load());
    EXPECT_EQ (second.stateGeneration.load(), generation + 1);
    EXPECT_TRUE (ProcessorAccess::chain (second).switchRequested.load());

    // UI settings live in the atomics only.
    EXPECT_FALSE (second.apvts.state.hasProperty ("uiScalePercent"));
    EXPECT_FALSE (second.apvts.state.hasProperty ("muteFlags"));
}

// A host writes a switch the way validators do (an in-between value too), reads it back at
// once and saves; after it moves the switch again, the restore gives back exactly what it
// read, with the same on/off meaning for the processor. The same holds when the switch sits
// at another value of the same meaning: the restore still sets the saved value.
TEST_F (HostState, SwitchValuesAHostReadsComeBackFromARestore)
{
    const char* const ids[] { "polarity", "bypass", "eqOnB", "lfShelf", "stereoLink", "unityGain", "presetAB" };
    // The middle value 0.5 counts as off, because the test for on is strictly greater than 0.5.
    const float written[] { 0.0f, 0.3f, 0.5f, 0.67f, 1.0f };
    for (const auto* id : ids)
        for (const float v : written)
        {
            SCOPED_TRACE (juce::String (id) + " written " + juce::String (v));
            auto& p = *processor->apvts.getParameter (id);
            // Through the edit controller, or as automation in a block (set, then listeners told).
            if (v == 0.3f || v == 0.67f)
            {
                // setValue alone does not tell the listeners, so the message is sent separately,
                // which makes this a different road from setValueNotifyingHost.
                p.setValue (v);
                p.sendValueChangedMessageToListeners (v);
            }
            else
                p.setValueNotifyingHost (v);
            processor->handleUpdateNowIfNeeded(); // a slot switch follows the write
            const float read = p.getValue();
            EXPECT_FLOAT_EQ (read, v);
            const bool on = v > 0.5f;
            const auto chunk = save (*processor);

            // The first value has the opposite meaning, the second the same one. For 0.67, which
            // is on, these are 0.0 and 0.9. Moving from 0.9 back to 0.67 changes nothing for the
            // processor, yet the host must still read 0.67 again.
            for (const float other : { on ? 0.0f : 1.0f, on ? 0.9f : 0.1f })
            {
                p.setValueNotifyingHost (other);
                // For "presetAB" this write asks for a slot switch. It has to run before the load,
                // or it could act on the restored state afterwards.
                processor->handleUpdateNowIfNeeded();
                load (*processor, chunk);
                // This is the normalised value the host sees, while the next check uses the value
                // the processor works with. Both have to agree with what was saved.
                EXPECT_NEAR (p.getValue(), read, 1e-6f) << "after " << other;
                EXPECT_EQ (value (*processor, id) > 0.5f, on) << "after " << other;
            }
        }
}

TEST_F (HostState, MuteFlagsUseTheirOwnBitOrder)
{
    for (int flag = 0; flag < MuteFlag::count; ++flag)
    {
        // All flags are cleared first, so the saved number must be a single bit and can be
        // compared as a whole.
        for (auto& m : processor->muteFlags)
            m = false;
        processor->muteFlags[(size_t) flag] = true;
        // Flags below lecf keep their index, lecf itself goes to bit 11, and the flags after it
        // move down by one to close the gap. The flag right after lecf thus takes the bit that
        // lecf's own index would have had. Changing this mapping would change the meaning of
        // muteFlags in saved sessions.
        const int expectedBit = flag == MuteFlag::lecf ? 11 : (flag < MuteFlag::lecf ? flag : flag - 1);
        EXPECT_EQ (decode (save (*processor))->getIntAttribute ("muteFlags"), 1 << expectedBit) << flag;
    }

    // The opposite direction, from bits to flags. 2048 is bit 11 and gives lecf, 8 is bit 3, and
    // 16 | 1024 sets bits 4 and 10 for the second flag of the lowest and highest band. In 4096 | 4
    // bit 12 is ignored and bit 2 remains.
    const std::pair<int, std::vector<int>> cases[] {
        { 2048, { MuteFlag::lecf } },
        { 8, { MuteFlag::eqGain (EqBand::lf, 0) } },
        { 16 | 1024, { MuteFlag::eqGain (EqBand::lf, 1), MuteFlag::eqGain (EqBand::hf, 1) } },
        { 4096 | 4, { MuteFlag::clipDrive } }, // bits past 11 mean nothing
        { 0, {} },
    };
    // The cases run on one processor, so a load must clear flags as well as set them. The final 0
    // has to remove the clipDrive flag left by the case before it.
    for (const auto& [bits, muted] : cases)
    {
        auto xml = decode (save (*processor));
        xml->setAttribute ("muteFlags", bits);
        load (*processor, encode (*xml));
        for (int flag = 0; flag < MuteFlag::count; ++flag)
            EXPECT_EQ (processor->muteFlags[(size_t) flag].load(),
                       std::find (muted.begin(), muted.end(), flag) != muted.end())
                << "bits " << bits << " flag " << flag;
    }
}

TEST_F (HostState, UiSettingsAreClampedAndSnapped)
{
    // The reader turns integer and float settings into double, so one table can cover them all.
    // The expected values are exact in both types, which allows an exact comparison.
    struct Case
    {
        const char* property;
        const char* stored;
        std::function<double (ThalrenEQProcessor&)> read;
        double expected;
    };
    const auto scale = [] (ThalrenEQProcessor& p) { return (double) p.uiScalePercent.load(); };
    const auto db = [] (ThalrenEQProcessor& p) { return (double) p.uiDbScale.load(); };
    const auto fftSize = [] (ThalrenEQProcessor& p) { return (double) p.uiFftSize.load(); };
    const auto cycle = [] (ThalrenEQProcessor& p) { return (double) p.uiFftViewCycle.load(); };
    const auto cal = [] (ThalrenEQProcessor& p) { return (double) p.refCalInDb; };

    // clang-format off
    const Case cases[] {
        { "uiScalePercent", "300", scale, 200 }, { "uiScalePercent", "10", scale, 75 },
        { "uiScalePercent", "125", scale, 125 }, { "uiDbScale", "5", db, 6 },
        { "uiDbScale", "9", db, 6 },             { "uiDbScale", "10", db, 12 },
        { "uiDbScale", "4", db, 3 },             { "uiDbScale", "-50", db, 3 },
        { "uiDbScale", "99999999999", db, 12 },  { "uiFftSize", "-1", fftSize, 0 },
        { "uiFftSize", "7", fftSize, 2 },        { "uiFftViewCycle", "3", cycle, 2 },
        { "refCalInDb", "2.5", cal, 2.5 },       { "refCalInDb", "90", cal, 24 },
        // Not a number: the setting keeps the value it had (set to 1.5 below).
        { "refCalInDb", "nan", cal, 1.5 },       { "refCalInDb", "-inf", cal, 1.5 },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        // Set again for each case, because an earlier case leaves another value behind and the
        // last two expect to find 1.5 untouched.
        processor->refCalInDb = 1.5f;
        auto xml = decode (save (*processor));
        xml->setAttribute (c.property, c.stored);
        load (*processor, encode (*xml));
        EXPECT_DOUBLE_EQ (c.read (*processor), c.expected) << c.property << " = " << c.stored;
    }
}

// Two rules meet here: a root property that the data lacks leaves the session setting alone, while
// a parameter that the data lacks goes to its default.
TEST_F (HostState, MissingPropertiesKeepTheCurrentSettings)
{
    setNonDefaultSession (*processor);
    set (*processor, "lfGain", 6.0f);
    auto xml = decode (save (*processor));
    // The saved XML is replaced by a bare root with one parameter, so no root attributes, no slots
    // and no "lfGain" are left in it.
    xml = std::make_unique<juce::XmlElement> ("Parameters");
    auto* only = xml->createNewChildElement ("PARAM");
    only->setAttribute ("id", "hfGain");
    only->setAttribute ("value", -2.0);

    load (*processor, encode (*xml));
    EXPECT_EQ (value (*processor, "hfGain"), -2.0f);
    EXPECT_EQ (value (*processor, "lfGain"), 0.0f) << "a parameter the data lacks plays at its default";
    EXPECT_EQ (processor->uiScalePercent.load(), 150);
    EXPECT_TRUE (processor->muteFlags[MuteFlag::lecf].load());
    // The data has no "presetAB" either, so slot A is the active one after the load.
    EXPECT_FALSE (processor->presets.activeABSlot.load());

    // The defaults are written by the next save, so a later restore gives the same sound.
    ThalrenEQProcessor second;
    set (second, "lfGain", 9.0f);
    load (second, save (*processor));
    EXPECT_EQ (value (second, "lfGain"), 0.0f);
}

// Older data (a host chunk, a preset file, a stored slot) that lacks a parameter sounds the
// same whatever the instance held before: the parameter loads at its default. Only the
// parameters that a preset load keeps by design stay as they are.
TEST_F (HostState, OlderDataLoadsMissingParametersAtTheirDefaults)
{
    // Builds a new element on each call, so the slot case below can use the same data twice, as
    // the root and as the slot content.
    const auto olderData = [] {
        juce::XmlElement xml ("Parameters");
        auto* gain = xml.createNewChildElement ("PARAM");
        gain->setAttribute ("id", "hfGain");
        gain->setAttribute ("value", -2.0);
        return xml;
    };
    // Moves five parameters off their defaults, so a load that skipped what the data lacks would
    // leave these values behind and be noticed.
    const auto dialAway = [] (ThalrenEQProcessor& p) {
        for (const auto& [id, v] : { std::pair<const char*, float> { "lfGain", 6.0f },
                                     { "clipper", 2.0f },
                                     { "stereoLink", 0.0f },
                                     { "lmfQ", 1.1f },
                                     { "oversample", 2.0f } })
            set (p, id, v);
    };
    // The "hfGain" check proves the data was taken at all; the others expect defaults.
    // Oversampling is passed in because it depends on the road: a host chunk resets it to 0, while
    // a preset file and a slot switch keep the 2 from dialAway.
    const auto expectDefaults = [] (ThalrenEQProcessor& p, const char* road, float oversample) {
        EXPECT_EQ (value (p, "hfGain"), -2.0f) << road;
        EXPECT_EQ (value (p, "lfGain"), 0.0f) << road;
        EXPECT_EQ (value (p, "clipper"), 1.0f) << road;
        EXPECT_EQ (value (p, "stereoLink"), 1.0f) << road;
        EXPECT_NEAR (value (p, "lmfQ"), 0.55f, 1e-6f) << road;
        EXPECT_EQ (value (p, "oversample"), oversample) << road;
    };

    {
        ThalrenEQProcessor p;
        dialAway (p);
        load (p, encode (olderData()));
        expectDefaults (p, "host chunk", 0.0f);
    }
    {
        dialAway (*processor);
        const auto file = root.getChildFile ("older.plpd");
        ASSERT_TRUE (olderData().writeTo (file));
        ASSERT_TRUE (processor->loadPresetFromPath (file, false, true));
        expectDefaults (*processor, "preset file (oversampling is kept by design)", 2.0f);
    }
    {
        ThalrenEQProcessor p;
        auto chunk = olderData();
        // Slot B gets the same sparse tree as the root. Slot A is active after the load, so
        // dialAway changes the live state and leaves B as stored until switchPreset brings it in.
        // addChildElement takes ownership of the new element.
        chunk.createNewChildElement ("abSlotB")->addChildElement (new juce::XmlElement (olderData()));
        load (p, encode (chunk));
        dialAway (p);
        p.switchPreset (true);
        expectDefaults (p, "stored slot (oversampling is kept by design)", 2.0f);
    }
}

TEST_F (HostState, LegacyChunksAreMigrated)
{
    struct Case
    {
        const char* file;
        std::function<void (ThalrenEQProcessor&)> check;
    };
    // clang-format off
    const Case cases[] {
        { "legacy-clipperOS.xml",
          [] (ThalrenEQProcessor& p)
          {
              EXPECT_EQ (value (p, "oversample"), 2.0f);
              EXPECT_EQ (value (p, "lfGain"), 4.0f);
          } },
        { "legacy-clipperOS-and-oversample.xml", [] (ThalrenEQProcessor& p) { EXPECT_EQ (value (p, "oversample"), 1.0f); } },
        { "legacy-clipDrive.xml", [] (ThalrenEQProcessor& p) { EXPECT_EQ (value (p, "clipperDrive"), -6.0f); } },
        { "legacy-clipper-order.xml",
          [] (ThalrenEQProcessor& p)
          {
              // The conversion has to reach the stored slot as well as the live state; otherwise
              // switching to slot A would bring back a value in the old numbering.
              EXPECT_EQ (value (p, "clipper"), 2.0f);
              EXPECT_TRUE (p.presets.activeABSlot.load());
              EXPECT_EQ (slotValue (ProcessorAccess::slots (p).abSlotState[0], "clipper"), 1.0);
              EXPECT_EQ (slotValue (ProcessorAccess::slots (p).abSlotState[1], "clipper"), 2.0) << "the active slot is the live state";
          } },
        { "legacy-hybrid-off.xml",
          [] (ThalrenEQProcessor& p)
          {
              // The live state gets hybridMode 1 while slot A keeps 0, so this conversion works on
              // the root parameters alone, unlike the clipper one above.
              EXPECT_EQ (value (p, "mode"), 1.0f);
              EXPECT_EQ (value (p, "hybridMode"), 1.0f);
              EXPECT_EQ (slotValue (ProcessorAccess::slots (p).abSlotState[0], "hybridMode"), 0.0) << "slots are not touched by this one";
          } },
    };
    // clang-format on
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file);
        const auto xml = juce::parseXML (fixture (c.file));
        ASSERT_NE (xml, nullptr);
        // A new instance per case keeps values from one fixture out of the next, since several
        // cases check the same parameters.
        ThalrenEQProcessor p;
        load (p, encode (*xml));
        c.check (p);
        expectSaneParameters (p);
    }

    // The same clipper swap without "styleA" is not applied: such data never had the old order.
    auto xml = juce::parseXML (fixture ("legacy-clipper-order.xml"));
    // The same file gave 2 with "styleA" present and must give 1 without it. The presence of that
    // element is what decides whether the clipper values are exchanged, so it must be looked up
    // before defaults are filled in.
    xml->removeChildElement (paramElement (*xml, "styleA"), true);
    ThalrenEQProcessor p;
    load (p, encode (*xml));
    EXPECT_EQ (value (p, "clipper"), 1.0f);
}

TEST_F (HostState, ChunkSavedWithSlotBActiveRestoresSlotB)
{
    // Gives the slots opposite gains, 6 in A and -6 in B, so a mix-up of the two shows in the
    // sign. B is the live one when the chunk is saved.
    set (*processor, "lfGain", 6.0f);
    processor->switchPreset (true);
    set (*processor, "lfGain", -6.0f);
    processor->presets.setSlotPresetName (1, "Slot B sound");
    const auto chunk = save (*processor);

    ThalrenEQProcessor second;
    // The root properties carry preset names but no preset ids. The id is therefore put on the
    // receiving instance, and the load must make it current because it belongs to the slot that
    // becomes active.
    second.presets.abSlotPresetId[1] = 1003;
    load (second, chunk);
    EXPECT_TRUE (second.presets.activeABSlot.load());
    // The active slot is held twice, as a flag and as a parameter, and a restore has to leave both
    // in agreement.
    EXPECT_EQ (value (second, "presetAB"), 1.0f);
    EXPECT_EQ (value (second, "lfGain"), -6.0f);
    EXPECT_EQ (slotValue (ProcessorAccess::slots (second).abSlotState[1], "lfGain"), -6.0);
    EXPECT_EQ (slotValue (ProcessorAccess::slots (second).abSlotState[0], "lfGain"), 6.0);
    EXPECT_EQ (second.presets.currentPresetId.load(), 1003);
    EXPECT_EQ (second.presets.getSlotPresetName (1), "Slot B sound");

    // Switching back shows that the stored slot A can be played, not merely that its tree was
    // read.
    second.switchPreset (false);
    EXPECT_EQ (value (second, "lfGain"), 6.0f);
}

TEST_F (HostState, ChunkWithOnlySlotBLeavesSlotAAsItWas)
{
    set (*processor, "lfGain", 2.0f);
    processor->switchPreset (true);
    processor->switchPreset (false); // slot A and B both stored now
    const auto slotA = ProcessorAccess::slots (*processor).abSlotState[0];

    ThalrenEQProcessor other;
    set (other, "lfGain", -9.0f);
    // With "presetAB" on, the saved data asks for slot B, so loading it must move the receiving
    // processor from A to B without touching its slot A.
    set (other, "presetAB", 1.0f);
    other.handleUpdateNowIfNeeded(); // the switch follows the write
    auto xml = decode (save (other));
    // Saved while A was active on the other side: only keep a slot B child.
    xml->removeChildElement (xml->getChildByName ("abSlotA"), true);
    auto* bParams = xml->createNewChildElement ("abSlotB")->createNewChildElement ("Parameters");
    auto* bGain = bParams->createNewChildElement ("PARAM");
    bGain->setAttribute ("id", "lfGain");
    bGain->setAttribute ("value", -9.0);

    load (*processor, encode (*xml));
    EXPECT_TRUE (processor->presets.activeABSlot.load());
    EXPECT_TRUE (ProcessorAccess::slots (*processor).abSlotState[0].isEquivalentTo (slotA));
    EXPECT_EQ (slotValue (ProcessorAccess::slots (*processor).abSlotState[1], "lfGain"), -9.0);
}

TEST_F (HostState, ForeignOrDamagedChunksChangeNothing)
{
    set (*processor, "hmfGain", 9.0f);
    processor->uiScalePercent = 175;
    // The bytes serve as the reference for the whole state: after a rejected chunk a new save must
    // be identical, including slots and root properties.
    const auto reference = save (*processor);
    const int generation = processor->stateGeneration.load();

    const auto valid = reference;
    juce::MemoryBlock truncated (valid.getData(), valid.getSize() / 2);
    // JUCE's binary XML starts with two 32-bit words, a marker and the text length. These 8 bytes
    // are that header with no text after it.
    juce::MemoryBlock headerOnly (valid.getData(), 8);
    std::vector<unsigned char> noise (4096);
    // The fixed seed gives the same noise in every run, so a failure can be repeated.
    std::mt19937 rng (7);
    for (auto& b : noise)
        b = (unsigned char) rng();
    juce::MemoryBlock random (noise.data(), noise.size());
    juce::MemoryBlock lyingLength (valid.getData(), valid.getSize());
    // Index 1 is the length word. This value is the largest signed 32-bit number and far exceeds
    // the real text.
    static_cast<juce::uint32*> (lyingLength.getData())[1] = 0x7fffffff;
    juce::MemoryBlock shortLength (valid.getData(), valid.getSize());
    // Forty bytes end inside the XML text, so the reader sees an unfinished document although the
    // rest of the data is there.
    static_cast<juce::uint32*> (shortLength.getData())[1] = 40;

    // The last two cases split the conditions: one is well formed but has another root name, the
    // other is the ten characters of the right name without a header.
    const std::pair<const char*, juce::MemoryBlock> cases[] {
        { "empty", {} },
        { "header only", headerOnly },
        { "truncated", truncated },
        { "random bytes", random },
        { "length past the end, text cut", shortLength },
        { "foreign root", encode (juce::XmlElement ("OtherProductState")) },
        { "plain text", juce::MemoryBlock ("Parameters", 10) },
    };
    for (const auto& [name, chunk] : cases)
    {
        load (*processor, chunk);
        EXPECT_EQ (save (*processor), reference) << name;
        // The counter must stand still too, because a step would announce a new state although
        // nothing was loaded.
        EXPECT_EQ (processor->stateGeneration.load(), generation) << name;
    }
    // A null pointer comes with a non-zero size here, so the size alone cannot be used to decide
    // that there is data to read.
    processor->setStateInformation (nullptr, 100);
    EXPECT_EQ (save (*processor), reference);

    // A length field larger than the data is read up to the end of the data.
    load (*processor, lyingLength);
    EXPECT_EQ (value (*processor, "hmfGain"), 9.0f);
}

TEST_F (HostState, BadValuesNeverReachTheParameters)
{
    // The default of "lfGain" is 0, so finding 4 afterwards shows that an unreadable number keeps
    // the current value, unlike an absent parameter, which goes to its default.
    set (*processor, "lfGain", 4.0f);
    set (*processor, "hfGain", -4.0f);
    set (*processor, "inputTrim", 1.5f);
    auto xml = decode (save (*processor));
    paramElement (*xml, "lfGain")->setAttribute ("value", "nan");
    paramElement (*xml, "hfGain")->setAttribute ("value", "inf");
    // The largest float is about 3.4e38, so 1e39 becomes infinite when narrowed. The check for
    // finite values has to hold for the float, not just for the parsed double.
    paramElement (*xml, "inputTrim")->setAttribute ("value", "1e39"); // finite as double, not as float
    paramElement (*xml, "outputTrim")->setAttribute ("value", "500");
    paramElement (*xml, "clipper")->setAttribute ("value", "-3");
    paramElement (*xml, "presetAB")->setAttribute ("value", "nan");
    // A stored slot with a bad value: it must be cleaned when the slot is selected.
    auto* slotB = xml->createNewChildElement ("abSlotB");
    auto* bTree = slotB->createNewChildElement ("Parameters");
    auto* bGain = bTree->createNewChildElement ("PARAM");
    bGain->setAttribute ("id", "lmfGain");
    bGain->setAttribute ("value", "-inf");

    load (*processor, encode (*xml));
    expectSaneParameters (*processor);
    EXPECT_EQ (value (*processor, "lfGain"), 4.0f);
    EXPECT_EQ (value (*processor, "hfGain"), -4.0f);
    EXPECT_EQ (value (*processor, "inputTrim"), 1.5f);
    // Finite values out of range are treated differently from non-finite ones: they are taken and
    // limited, 500 to 24 and -3 to 0.
    EXPECT_EQ (value (*processor, "outputTrim"), 24.0f);
    EXPECT_EQ (value (*processor, "clipper"), 0.0f);
    EXPECT_FALSE (processor->presets.activeABSlot.load());
    EXPECT_EQ (value (*processor, "presetAB"), 0.0f);

    processor->switchPreset (true);
    expectSaneParameters (*processor);
    EXPECT_EQ (value (*processor, "lmfGain"), 0.0f);

    // A slot wrapper that does not hold a parameter tree is not taken as a slot.
    auto foreignSlot = decode (save (*processor));
    foreignSlot->removeChildElement (foreignSlot->getChildByName ("abSlotA"), true);
    foreignSlot->createNewChildElement ("abSlotA")->createNewChildElement ("SomethingElse");
    const auto slotA = ProcessorAccess::slots (*processor).abSlotState[0];
    load (*processor, encode (*foreignSlot));
    EXPECT_TRUE (ProcessorAccess::slots (*processor).abSlotState[0].isEquivalentTo (slotA));
    processor->switchPreset (false);
    // If the foreign element had been stored as slot A, this switch would have made it the live
    // tree, and the type would now be "SomethingElse".
    EXPECT_EQ (processor->apvts.state.getType().toString(), "Parameters");
    expectSaneParameters (*processor);
}

// Hosts may save and restore from their own thread while the editor switches slots on
// the message thread: every chunk must be one consistent state, and the slots must stay
// what they were.
TEST_F (HostState, SaveAndRestoreOffTheMessageThreadDuringSlotSwitches)
{
    // Both slots are stored before the threads start, 6 in A and -6 in B, so every chunk is
    // expected to have both slot elements and the gain tells which slot is live.
    set (*processor, "lfGain", 6.0f);
    processor->switchPreset (true);
    set (*processor, "lfGain", -6.0f);
    processor->switchPreset (false);

    const auto lfOf = [] (juce::XmlElement& params) {
        return paramElement (params, "lfGain")->getDoubleAttribute ("value");
    };

    std::atomic<bool> done { false };
    std::atomic<int> inconsistent { 0 }, chunks { 0 };
    std::thread host ([&] {
        juce::MemoryBlock last;
        while (! done.load())
        {
            juce::MemoryBlock chunk;
            processor->getStateInformation (chunk);
            auto xml = decode (chunk);
            // The expected gain follows from the chunk's own "presetAB", not from the processor,
            // which may have switched again since the save. A chunk taken halfway through a switch
            // would pair one slot's flag with the other's gain. Both gains are exact in binary, so
            // they can be compared directly.
            const bool b = paramElement (*xml, "presetAB")->getDoubleAttribute ("value") > 0.5;
            auto* slotA = xml->getChildByName ("abSlotA");
            auto* slotB = xml->getChildByName ("abSlotB");
            if (slotA == nullptr || slotB == nullptr || lfOf (*xml) != (b ? -6.0 : 6.0)
                || lfOf (*slotA->getFirstChildElement()) != 6.0 || lfOf (*slotB->getFirstChildElement()) != -6.0)
                ++inconsistent;
            // Every third chunk is followed by a restore of the one before it. That chunk may have
            // the other slot active, so restores change slots against the switches made by the
            // main thread.
            if (++chunks % 3 == 0 && last.getSize() > 0)
                processor->setStateInformation (last.getData(), (int) last.getSize());
            last = chunk;
        }
    });

    for (int i = 0; i < 150; ++i)
    {
        processor->switchPreset (i % 2 == 0);
        juce::Thread::yield();
    }
    // The switches may finish before the host thread has done much. Waiting for 20 chunks
    // guarantees at least six restores, after chunks 3, 6, 9, 12, 15 and 18.
    while (chunks.load() < 20)
        juce::Thread::yield();
    done = true;
    host.join();

    EXPECT_EQ (inconsistent.load(), 0) << "of " << chunks.load() << " chunks";
    // Either thread may have made the last change, so the final slot is not fixed. What must hold
    // is that flag, parameter and gain agree.
    const bool b = processor->presets.activeABSlot.load();
    EXPECT_EQ (value (*processor, "presetAB"), b ? 1.0f : 0.0f);
    EXPECT_EQ (value (*processor, "lfGain"), b ? -6.0f : 6.0f);
}

// Continuous Q and unity-to-clip write other parameters when the user turns them on; a
// restored state already holds those parameters and must come back as it was saved,
// whether the host restores on the message thread or on its own.
TEST_F (HostState, CouplingsDoNotOverwriteRestoredValues)
{
    set (*processor, "lmfGain", 6.0f);
    // Each coupling is turned on before the parameters it writes are given their own values, so
    // the saved state differs from what the couplings would produce.
    set (*processor, "contQ", 1.0f);
    set (*processor, "lmfQ", 1.2f);
    set (*processor, "hmfQ", 0.4f);
    set (*processor, "inputTrim", 5.0f);
    set (*processor, "unityToClip", 1.0f);
    set (*processor, "clipperDrive", 2.5f);
    processor->handleUpdateNowIfNeeded();
    const auto saved = allValues (*processor);
    // These asserts secure the premise: if the couplings had overwritten the values before the
    // save, the comparisons below would prove nothing.
    ASSERT_EQ (saved.at ("lmfQ"), 1.2f);
    ASSERT_EQ (saved.at ("clipperDrive"), 2.5f);
    const auto chunk = save (*processor);

    ThalrenEQProcessor onMessageThread;
    load (onMessageThread, chunk);
    // Runs whatever the load has queued. Without this a coupling waiting for the message loop
    // would go unnoticed, because the values would be read before it acts.
    onMessageThread.handleUpdateNowIfNeeded();
    EXPECT_EQ (allValues (onMessageThread), saved);

    ThalrenEQProcessor onHostThread;
    std::thread hostThread ([&] { load (onHostThread, chunk); });
    hostThread.join();
    onHostThread.handleUpdateNowIfNeeded();
    EXPECT_EQ (allValues (onHostThread), saved);

    // The same for a slot switch into a state with both couplings on.
    ThalrenEQProcessor slots;
    slots.switchPreset (true);
    load (slots, chunk); // slot B now holds the coupled state, A the defaults
    slots.switchPreset (false);
    slots.switchPreset (true);
    slots.handleUpdateNowIfNeeded();
    auto expected = saved;
    // Slot B is active at the end, so this is the one value allowed to differ from the saved set.
    expected["presetAB"] = 1.0f;
    EXPECT_EQ (allValues (slots), expected);
}

// A host restoring on its own thread hands the couplings its parameter changes ask for to the
// message loop; the loop may take that work up while the restore is still running and only
// get to it once the restore has finished. The restored values must still stand.
TEST_F (HostState, CouplingTakenUpDuringARestoreIsDropped)
{
    set (*processor, "lmfGain", 6.0f);
    set (*processor, "contQ", 1.0f);
    set (*processor, "lmfQ", 1.2f);
    set (*processor, "hmfQ", 0.4f);
    processor->handleUpdateNowIfNeeded();
    const auto saved = allValues (*processor);
    const auto chunk = save (*processor);

    // Holds the restore inside its parameter changes, after "contQ" has handed its coupling over.
    struct Gate : juce::AudioProcessorValueTreeState::Listener
    {
        std::atomic<bool> reached { false }, released { false };
        void parameterChanged (const juce::String&, float) override
        {
            if (reached.exchange (true))
                return;
            while (! released.load())
                std::this_thread::yield();
        }
    } gate;

    ThalrenEQProcessor target;
    // The gate opens on a change of "lmfQ", which the restore moves from its default of 0.55 to
    // 1.2. With an equal value the listener would not be called and the wait below would not end.
    target.apvts.addParameterListener ("lmfQ", &gate);
    std::thread hostThread ([&] { load (target, chunk); });
    while (! gate.reached.load())
        std::this_thread::yield();
    // The restore has already set "contQ" by now and its coupling must be queued; otherwise the
    // rest of the test would not reach the case it is about.
    ASSERT_NE (ProcessorAccess::pendingWork (target).load() & kWorkContQ, 0u);

    std::thread messageLoop ([&] { target.handleAsyncUpdate(); });
    // A cleared bit means the message loop has taken the work while the restore is still held.
    // Releasing the gate before this could let the restore finish first, and the overlap would not
    // be tested.
    while ((ProcessorAccess::pendingWork (target).load() & kWorkContQ) != 0)
        std::this_thread::yield();
    gate.released = true;
    hostThread.join();
    messageLoop.join();
    // Runs anything queued after the message loop thread took its share, so a late coupling would
    // still show in the comparison.
    target.handleUpdateNowIfNeeded();
    target.apvts.removeParameterListener ("lmfQ", &gate);

    EXPECT_EQ (allValues (target), saved);
}
