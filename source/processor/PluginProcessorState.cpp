#include "processor/PluginProcessor.h"
#include "processor/BoundedXml.h"
#include "processor/StateTree.h"
#include "processor/StoredStatePruning.h"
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

// The root properties a host state is read for.
juce::StringArray hostStateProperties()
{
    juce::StringArray names { "clipperV2", "refCalInDb", "muteFlags", kSlotName[0], kSlotName[1] };
    for (const auto& setting : uiSettings())
        names.add (setting.key);
    return names;
}
} // namespace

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
    tree.setProperty (kSlotName[0], presets.slots.abSlotPresetName[0].substring (0, kMaxStoredTextLength), nullptr);
    tree.setProperty (kSlotName[1], presets.slots.abSlotPresetName[1].substring (0, kMaxStoredTextLength), nullptr);

    const int active = presets.activeABSlot.load() ? 1 : 0;
    for (int s = 0; s < 2; ++s)
    {
        const auto slot = s == active ? live : presets.slots.abSlotState[s];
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

    // Damaged, too large or too deeply nested data is ignored like any other foreign chunk;
    // unknown data has no meaning here and is not kept, so what is saved reads back.
    StoredStatePruning pruning (hostStateProperties(), { kSlotChild[0], kSlotChild[1] });
    auto xml = boundedXmlFromBinary (data, sizeInBytes, &pruning);
    if (xml == nullptr || ! xml->hasTagName (kStateType.toString()))
        return;

    auto tree = juce::ValueTree::fromXml (*xml);
    if (! tree.hasType (kStateType))
        return;

    // Declared before the lock: the editor hears of the restore once the lock is free.
    PresetSlots::Replacement replacement (presets);
    const std::lock_guard<std::recursive_mutex> lock (stateLock);

    migrateLegacyParamIds (tree);
    migrateHybridModeOff (tree);
    const bool swapClipper = clipperIndexNeedsSwap (tree);
    if (swapClipper)
        migrateClipperModeIndex (tree);
    removeUnknownParameters (tree, apvts);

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
        bool firstWrapper = true;
        for (auto wrapper = tree.getChildWithName (kSlotChild[s]); wrapper.isValid();
             wrapper = tree.getChildWithName (kSlotChild[s]))
        {
            if (firstWrapper && wrapper.getNumChildren() > 0)
                slot = wrapper.getChild (0).createCopy();
            firstWrapper = false;
            tree.removeChild (wrapper, nullptr);
        }

        // A slot that is not a parameter tree would replace the whole state when selected.
        if (! slot.hasType (kStateType))
            continue;

        migrateLegacyParamIds (slot);
        if (swapClipper)
            migrateClipperModeIndex (slot);
        removeUnknownParameters (slot, apvts);
        presets.slots.abSlotState[s] = slot;
    }

    for (int s = 0; s < 2; ++s)
    {
        if (tree.hasProperty (kSlotName[s]))
            presets.slots.abSlotPresetName[s] = tree.getProperty (kSlotName[s]).toString();
        tree.removeProperty (kSlotName[s], nullptr);
    }

    auto slotParam = tree.getChildWithProperty (kId, "presetAB");
    const double slotValue = slotParam.isValid() ? (double) slotParam.getProperty (kValue, 0.0) : 0.0;
    const bool toB = std::isfinite (slotValue) && slotValue > 0.5;
    presets.activeABSlot = toB;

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

    presets.currentPresetId = presets.abSlotPresetId[toB ? 1 : 0].load();
    alignStepSnapToTree (tree, stepFreqSnap, stepGainSnap);
    stripNonSoundProperties (tree);

    {
        const StateRestoreScope restoring (*this);
        apvts.replaceState (tree);
    }
    updateInputGainTarget();
    refreshAllEQ();
    presets.slots.abSlotState[toB ? 1 : 0] = apvts.copyState();
    chain.switchRequested = true;
    replacement.markReplaced();
}

} // namespace korvid
