#include "processor/PluginProcessor.h"
#include "processor/StateTree.h"
#include "processor/UiSettings.h"

#include <cmath>
#include <limits>

namespace korvid
{

namespace
{
const juce::Identifier kStateType ("Parameters");
const juce::Identifier kParamType ("PARAM");
const juce::Identifier kId ("id");
const juce::Identifier kValue ("value");
const char* const kSlotChild[2] = { "abSlotA", "abSlotB" };
const char* const kSlotName[2] = { "abPresetNameA", "abPresetNameB" };

// lecf sits at array index 3 but was added last, so it keeps the last bit.
constexpr int kMuteFlagBits[MuteFlag::count] = { 0, 1, 2, 11, 3, 4, 5, 6, 7, 8, 9, 10 };

juce::ValueTree firstChildWithId (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.getProperty (kId).toString() == id)
            return child;
    return {};
}

juce::ValueTree lastChildWithId (const juce::ValueTree& tree, const juce::String& id)
{
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        auto child = tree.getChild (i);
        if (child.getProperty (kId).toString() == id)
            return child;
    }
    return {};
}

// The child's value rounded half away from zero; false for a value that is not a number.
bool roundedValue (const juce::ValueTree& child, long long& out)
{
    const double v = child.getProperty (kValue, 0.0);
    if (! std::isfinite (v) || std::abs (v) > 1.0e15)
        return false;
    out = (long long) std::round (v);
    return true;
}

void renameIfOnlyLegacy (juce::ValueTree& tree, const char* legacyId, const char* currentId)
{
    auto legacy = lastChildWithId (tree, legacyId);
    if (legacy.isValid() && ! lastChildWithId (tree, currentId).isValid())
        legacy.setProperty (kId, currentId, nullptr);
}

} // namespace

bool readInteger (const juce::ValueTree& tree, const juce::Identifier& name, long long& out)
{
    if (! tree.hasProperty (name))
        return false;
    const double v = tree.getProperty (name);
    if (! std::isfinite (v))
        return false;
    out = (long long) juce::jlimit (-1.0e15, 1.0e15, v);
    return true;
}

//==============================================================================
void migrateLegacyParamIds (juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;
    renameIfOnlyLegacy (tree, "clipperOS", "oversample");
    renameIfOnlyLegacy (tree, "clipDrive", "clipperDrive");
}

void migrateHybridModeOff (juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;
    auto mode = lastChildWithId (tree, "mode");
    auto hybrid = lastChildWithId (tree, "hybridMode");
    long long m = 0, h = 0;
    if (mode.isValid() && hybrid.isValid() && roundedValue (mode, m) && roundedValue (hybrid, h) && m != 0 && h == 0)
        hybrid.setProperty (kValue, 1, nullptr);
}

bool clipperIndexNeedsSwap (const juce::ValueTree& tree)
{
    return tree.isValid() && ! tree.hasProperty ("clipperV2") && firstChildWithId (tree, "styleA").isValid();
}

void migrateClipperModeIndex (juce::ValueTree& tree)
{
    if (! tree.isValid())
        return;
    auto clipper = firstChildWithId (tree, "clipper");
    long long v = 0;
    if (! clipper.isValid() || ! roundedValue (clipper, v))
        return;
    if (v == 2)
        clipper.setProperty (kValue, 1, nullptr);
    else if (v == 1)
        clipper.setProperty (kValue, 2, nullptr);
}

void stripNonSoundProperties (juce::ValueTree& tree)
{
    for (const auto& setting : uiSettings())
        tree.removeProperty (setting.key, nullptr);
}

void sanitiseParameterTree (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& apvts)
{
    for (const auto* id : kParameterIds)
    {
        auto* param = apvts.getParameter (id);
        if (param == nullptr)
            continue;

        const float current = apvts.getRawParameterValue (id)->load();
        const auto& range = param->getNormalisableRange();
        bool found = false;

        for (auto child : tree)
        {
            if (! child.hasType (kParamType) || child.getProperty (kId).toString() != id)
                continue;
            found = true;
            if (! child.hasProperty (kValue))
                continue; // the parameter's default, as the tree loader reads it

            const auto v = (float) (double) child.getProperty (kValue);
            if (! std::isfinite (v))
                child.setProperty (kValue, current, nullptr);
            else if (v < range.start || v > range.end)
                child.setProperty (kValue, juce::jlimit (range.start, range.end, v), nullptr);
        }

        // Data saved before the parameter existed plays it at its default, whatever the
        // instance happened to hold before.
        if (! found)
        {
            juce::ValueTree child (kParamType);
            child.setProperty (kId, id, nullptr);
            child.setProperty (kValue, param->convertFrom0to1 (param->getDefaultValue()), nullptr);
            tree.appendChild (child, nullptr);
        }
    }
}

void preserveCurrentValues (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& apvts,
                            const juce::StringArray& ids)
{
    for (const auto& id : ids)
    {
        auto* raw = apvts.getRawParameterValue (id);
        if (raw == nullptr)
            continue;
        auto child = tree.getChildWithProperty (kId, id);
        if (child.isValid())
            child.setProperty (kValue, raw->load(), nullptr);
    }
}

int muteFlagBit (int flag) noexcept
{
    return kMuteFlagBits[juce::jlimit (0, MuteFlag::count - 1, flag)];
}

int clampUiScalePercent (long long v) noexcept
{
    return (int) juce::jlimit (75LL, 200LL, v);
}
int clampUiChoice (long long v) noexcept
{
    return (int) juce::jlimit (0LL, 2LL, v);
}

int snapUiDbScale (long long v) noexcept
{
    const auto distance = [v] (long long c) { return v > c ? v - c : c - v; };
    long long choice = distance (6) < distance (3) ? 6 : 3;
    if (distance (12) < distance (choice))
        choice = 12;
    return (int) choice;
}

//==============================================================================
//==============================================================================
void ThalrenEQProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    const std::lock_guard<std::recursive_mutex> lock (stateLock);

    // One snapshot serves as both the saved state and the active slot, so the two always agree.
    const auto live = apvts.copyState();
    auto tree = live.createCopy();

    for (const auto* name : kSlotChild)
        for (auto stale = tree.getChildWithName (name); stale.isValid(); stale = tree.getChildWithName (name))
            tree.removeChild (stale, nullptr);

    int mutes = 0;
    for (int f = 0; f < MuteFlag::count; ++f)
        if (muteFlags[(size_t) f].load())
            mutes |= 1 << muteFlagBit (f);

    tree.setProperty ("clipperV2", 1, nullptr);
    writeUiSettings (tree, UiSettingsOrder::hostChunk, 0, kNumUiSettings - 1);
    tree.setProperty ("refCalInDb", (double) refCalInDb, nullptr);
    tree.setProperty ("muteFlags", mutes, nullptr);
    writeUiSettings (tree, UiSettingsOrder::hostChunk, kNumUiSettings - 1);
    tree.setProperty (kSlotName[0], abSlotPresetName[0], nullptr);
    tree.setProperty (kSlotName[1], abSlotPresetName[1], nullptr);

    const int active = activeABSlot.load() ? 1 : 0;
    for (int s = 0; s < 2; ++s)
    {
        const auto slot = s == active ? live : abSlotState[s];
        if (! slot.isValid())
            continue;
        juce::ValueTree wrapper (kSlotChild[s]);
        wrapper.appendChild (slot.createCopy(), nullptr);
        tree.appendChild (wrapper, nullptr);
    }

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void ThalrenEQProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes <= 0)
        return;

    auto xml = getXmlFromBinary (data, sizeInBytes);
    if (xml == nullptr || ! xml->hasTagName (kStateType.toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.hasType (kStateType))
        return;

    const std::lock_guard<std::recursive_mutex> lock (stateLock);

    migrateLegacyParamIds (tree);
    migrateHybridModeOff (tree);
    const bool swapClipper = clipperIndexNeedsSwap (tree);
    if (swapClipper)
        migrateClipperModeIndex (tree);

    readUiSettings (tree);

    if (tree.hasProperty ("refCalInDb"))
    {
        // The calibration is the result of a measurement limited to +-24 dB.
        const double cal = tree.getProperty ("refCalInDb", 0.0);
        if (std::isfinite (cal))
            refCalInDb = (float) juce::jlimit (-24.0, 24.0, cal);
    }

    long long mutes = 0;
    if (readInteger (tree, "muteFlags", mutes))
        for (int f = 0; f < MuteFlag::count; ++f)
            muteFlags[(size_t) f].exchange (((mutes >> muteFlagBit (f)) & 1) != 0);

    for (const auto* name : { "refCalInDb", "muteFlags" })
        tree.removeProperty (name, nullptr);

    for (int s = 0; s < 2; ++s)
    {
        // Only the first wrapper counts; extra copies are dropped so they cannot pile up.
        juce::ValueTree slot;
        bool first = true;
        for (auto wrapper = tree.getChildWithName (kSlotChild[s]); wrapper.isValid();
             wrapper = tree.getChildWithName (kSlotChild[s]))
        {
            if (first && wrapper.getNumChildren() > 0)
                slot = wrapper.getChild (0).createCopy();
            first = false;
            tree.removeChild (wrapper, nullptr);
        }

        // A slot that is not a parameter tree would replace the whole state when selected.
        if (! slot.hasType (kStateType))
            continue;

        migrateLegacyParamIds (slot);
        if (swapClipper)
            migrateClipperModeIndex (slot);
        abSlotState[s] = slot;
    }

    for (int s = 0; s < 2; ++s)
    {
        if (tree.hasProperty (kSlotName[s]))
            abSlotPresetName[s] = tree.getProperty (kSlotName[s]).toString();
        tree.removeProperty (kSlotName[s], nullptr);
    }

    auto slotParam = tree.getChildWithProperty (kId, "presetAB");
    const double slotValue = slotParam.isValid() ? (double) slotParam.getProperty (kValue, 0.0) : 0.0;
    const bool toB = std::isfinite (slotValue) && slotValue > 0.5;
    activeABSlot = toB;

    // The slot parameter must agree with the slot just selected.
    if (! slotParam.isValid())
    {
        slotParam = juce::ValueTree (kParamType);
        slotParam.setProperty (kId, "presetAB", nullptr);
        tree.appendChild (slotParam, nullptr);
    }
    if (! std::isfinite (slotValue) || ! slotParam.hasProperty (kValue))
        slotParam.setProperty (kValue, toB ? 1 : 0, nullptr);

    sanitiseParameterTree (tree, apvts);

    currentPresetId = abSlotPresetId[toB ? 1 : 0].load();
    alignStepSnapToTree (tree, stepFreqSnap, stepGainSnap);
    stripNonSoundProperties (tree);

    {
        const StateRestoreScope restoring (*this);
        apvts.replaceState (tree);
    }
    updateInputGainTarget();
    refreshAllEQ();
    abSlotState[toB ? 1 : 0] = apvts.copyState();
    switchRequested = true;
}

} // namespace korvid
