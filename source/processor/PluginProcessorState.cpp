#include "processor/PluginProcessor.h"
#include "processor/BoundedXml.h"
#include "processor/OnOffParameter.h"
#include "processor/StateTree.h"
#include "processor/StoredStatePruning.h"
#include "processor/UiSettings.h"

#include <cmath>
#include <limits>
#include <optional>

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
    hostWrites.noteHostUiThread();
    // Never a switch, never a wait and never a call into the host here: the save holds the
    // slots as the host's writes left them, the slot it chose last live.
    const auto saved = presets.forSave (currentParameterValues());

    auto tree = parameterTreeOf (saved.live);
    int mutes = 0;
    for (int f = 0; f < MuteFlag::count; ++f)
        if (muteFlags[(size_t) f].load())
            mutes |= 1 << muteFlagBit (f);

    tree.setProperty ("clipperV2", 1, nullptr);
    writeUiSettings (tree, UiSettingsOrder::hostChunk, 0, kNumUiSettings - 1);
    tree.setProperty ("refCalInDb", (double) refCalInDb, nullptr);
    tree.setProperty ("muteFlags", mutes, nullptr);
    writeUiSettings (tree, UiSettingsOrder::hostChunk, kNumUiSettings - 1);
    tree.setProperty (kSlotName[0], presets.getSlotPresetName (0).substring (0, kMaxStoredTextLength), nullptr);
    tree.setProperty (kSlotName[1], presets.getSlotPresetName (1).substring (0, kMaxStoredTextLength), nullptr);

    for (int s = 0; s < 2; ++s)
    {
        if (! saved.slots.stored[s])
            continue;
        juce::ValueTree wrapper (kSlotChild[s]);
        wrapper.appendChild (parameterTreeOf (saved.slots.values[s]), nullptr);
        tree.appendChild (wrapper, nullptr);
    }

    if (auto xml = tree.createXml())
        copyXmlToBinary (*xml, destData);
}

void ThalrenEQProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    hostWrites.noteHostUiThread();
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

    juce::ValueTree slotsInChunk[2];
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
        slotsInChunk[s] = slot;
    }

    for (int s = 0; s < 2; ++s)
    {
        if (tree.hasProperty (kSlotName[s]))
            presets.setSlotPresetName (s, tree.getProperty (kSlotName[s]).toString());
        tree.removeProperty (kSlotName[s], nullptr);
    }

    // A missing slot parameter selects slot A.
    auto slotParam = tree.getChildWithProperty (kId, "presetAB");
    if (! slotParam.isValid())
    {
        slotParam = juce::ValueTree (kParamType);
        slotParam.setProperty (kId, "presetAB", nullptr);
        tree.appendChild (slotParam, nullptr);
    }
    if (! slotParam.hasProperty (kValue))
        slotParam.setProperty (kValue, 0, nullptr);

    // The active slot is read from the value the parameter is about to take, after the same
    // clean-up, so the two cannot disagree about a damaged or out-of-range value.
    sanitiseParameterTree (tree, apvts);
    const bool storedOnB = OnOffParameter::isOn ((float) (double) slotParam.getProperty (kValue));
    bool toB = storedOnB;

    // A state saved by this plug-in stores its live settings as the active slot too. When both
    // slots are stored and the live settings equal exactly one of them, that slot is the active
    // one, whatever the slot parameter says: a damaged value, or one saved while a switch was
    // pending, would otherwise store one slot's settings into the other.
    // The slots are compared after the clean-up the live settings had, or older data (a missing
    // parameter, the hybrid stage off) would match neither.
    if (slotsInChunk[0].isValid() && slotsInChunk[1].isValid())
    {
        const auto cleanedUp = [this] (const juce::ValueTree& slot) {
            auto copy = slot.createCopy();
            migrateHybridModeOff (copy);
            sanitiseParameterTree (copy, apvts);
            return copy;
        };
        const bool liveIsA = sameSlotSettings (tree, cleanedUp (slotsInChunk[0]));
        const bool liveIsB = sameSlotSettings (tree, cleanedUp (slotsInChunk[1]));
        if (liveIsA != liveIsB)
            toB = liveIsB;
    }
    if (toB != storedOnB)
        slotParam.setProperty (kValue, toB ? 1 : 0, nullptr);

    // What each stored slot gives the parameters when it is selected (a parameter it lacks
    // plays at its default, as the live settings do).
    const auto current = currentParameterValues();
    std::optional<ParameterValues> slotValues[2];
    for (int s = 0; s < 2; ++s)
        if (slotsInChunk[s].isValid())
        {
            auto slot = slotsInChunk[s].createCopy();
            sanitiseParameterTree (slot, apvts);
            slotValues[s] = parameterValuesOf (slot, apvts, current);
        }
    const auto restored = parameterValuesOf (tree, apvts, current);

    // The editor hears of the restore once it is done.
    PresetSlots::Replacement replacement (presets);
    // Counted in before it looks for a writer to overtake: a writer that the host holds up
    // stops at its next step and nothing it writes afterwards lands.
    const HostCalls::Restore counted (hostCalls);
    auto turn = parameterWriterTurn.takeWithin (WriterTurn::patience);
    if (! turn)
        turn = parameterWriterTurn.overtake();
    writeRestoredState (slotValues, toB, restored);
    turn.release();

    updateInputGainTarget();
    refreshAllEQ();
    chain.switchRequested = true;
    // The undo history belongs to the message thread.
    if (onMessageThread())
        forgetUndoHistoryOfLoad();
    else
        handOverWork (kWorkSlotsWritten);
    replacement.markReplaced();
}

} // namespace korvid
