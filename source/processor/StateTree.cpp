/*
 * Repairs stored parameter trees and converts them to and from flat value arrays. The functions
 * don't call one another across stages, so the caller sets the order: the migrations look for old
 * ids and old indices, and therefore belong before unknown children are removed and missing ones
 * filled in. Trees are shared handles, so edits made here reach the caller's tree, and none of
 * them goes through an undo manager. The rest limits stored UI numbers to usable choices and lists
 * which parameters a load leaves alone.
 */
#include "processor/StateTree.h"

#include "processor/PluginProcessorParams.h"
#include "processor/ProcessorTypes.h"
#include "processor/UiSettings.h"

#include <array>
#include <cmath>
#include <optional>

namespace korvid
{

namespace
{
const juce::Identifier kStateType ("Parameters");
const juce::Identifier kParamType ("PARAM");
const juce::Identifier kId ("id");
const juce::Identifier kValue ("value");

// lecf sits at array index 3 but was added last, so it keeps the last bit.
constexpr int kMuteFlagBits[MuteFlag::count] = { 0, 1, 2, 11, 3, 4, 5, 6, 7, 8, 9, 10 };

juce::ValueTree firstChildWithId (const juce::ValueTree& tree, const juce::String& id)
{
    for (const auto& child : tree)
        if (child.getProperty (kId).toString() == id)
            return child;
    return {};
}

// Searches from the end, so among duplicates the last child counts, just as later children
// overwrite earlier ones in parameterValuesOf.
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
    // A missing value counts as 0. The bound keeps the cast to long long defined, and doubles of
    // that size still hold whole numbers exactly.
    const double v = child.getProperty (kValue, 0.0);
    if (! std::isfinite (v) || std::abs (v) > 1.0e15)
        return false;
    out = (long long) std::round (v);
    return true;
}

void renameIfOnlyLegacy (juce::ValueTree& tree, const char* legacyId, const char* currentId)
{
    // A child that already has the current id wins, and the legacy one then stays as it is. With
    // several legacy children only the last is renamed.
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
    // Drops the fraction instead of rounding, so 2.9 gives 2, and limits large values where
    // roundedValue refuses them. When the result is false, `out` is untouched.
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
    // Both values must be readable. Mode 2 with hybridMode 0 becomes hybridMode 1, while mode 0
    // leaves hybridMode at 0.
    if (mode.isValid() && hybrid.isValid() && roundedValue (mode, m) && roundedValue (hybrid, h) && m != 0 && h == 0)
        hybrid.setProperty (kValue, 1, nullptr);
}

bool clipperIndexNeedsSwap (const juce::ValueTree& tree)
{
    // Stays true after migrateClipperModeIndex has run, since the swap does not set clipperV2. The
    // caller has to make sure the swap happens once per tree.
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
    // Exchanges 1 and 2 and leaves other indices alone. A second run would turn them back.
    if (v == 2)
        clipper.setProperty (kValue, 1, nullptr);
    else if (v == 1)
        clipper.setProperty (kValue, 2, nullptr);
}

int removeUnknownParameters (juce::ValueTree& tree, juce::AudioProcessorValueTreeState& apvts)
{
    int known = 0;
    // Runs backwards because removing a child shifts the ones after it. Duplicates of a known id
    // each add to the count, and children of other types are neither removed nor counted.
    for (int i = tree.getNumChildren(); --i >= 0;)
    {
        const auto child = tree.getChild (i);
        if (! child.hasType (kParamType))
            continue;
        if (apvts.getParameter (child.getProperty (kId).toString()) == nullptr)
            tree.removeChild (i, nullptr);
        else
            ++known;
    }
    return known;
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

        // The copy is a handle to the same child, so setting its value changes the tree. The loop
        // goes on after a match so that duplicates are repaired too.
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
            // The default is held normalised, while the tree stores real values, hence the
            // conversion.
            child.setProperty (kValue, param->convertFrom0to1 (param->getDefaultValue()), nullptr);
            tree.appendChild (child, nullptr);
        }
    }
}

bool sameSlotSettings (const juce::ValueTree& a, const juce::ValueTree& b)
{
    // One pass over each tree: stored states may carry many children.
    using Values = std::array<std::optional<double>, kNumParameters>;
    // Absent parameters stay empty, so a tree without a parameter differs from one that stores its
    // default. The chosen slot is left out, because two slots with equal sound would otherwise
    // never match.
    const auto knownValues = [] (const juce::ValueTree& tree) {
        Values values;
        for (const auto& child : tree)
        {
            const auto param = child.hasType (kParamType) ? paramFromId (child.getProperty (kId).toString())
                                                          : Param::count;
            if (param != Param::count && param != Param::presetAB)
                values[(size_t) param] = (double) child.getProperty (kValue);
        }
        return values;
    };
    return knownValues (a) == knownValues (b);
}

ParameterValues parameterValuesOf (const juce::ValueTree& tree, juce::AudioProcessorValueTreeState& apvts,
                                   const ParameterValues& fallback)
{
    ParameterValues values = fallback;
    for (const auto& child : tree)
    {
        if (! child.hasType (kParamType))
            continue;
        const auto param = paramFromId (child.getProperty (kId).toString());
        if (param == Param::count)
            continue;
        auto* p = apvts.getParameter (paramId (param));
        if (p == nullptr)
            continue;
        // No range limit is applied here. A value that is not finite is skipped, which keeps the
        // fallback or an earlier duplicate's value.
        const auto v = child.hasProperty (kValue) ? (float) (double) child.getProperty (kValue)
                                                  : p->convertFrom0to1 (p->getDefaultValue());
        if (std::isfinite (v))
            values[(size_t) param] = v;
    }
    return values;
}

juce::ValueTree parameterTreeOf (const ParameterValues& values)
{
    juce::ValueTree tree (kStateType);
    for (size_t i = 0; i < values.size(); ++i)
    {
        juce::ValueTree child (kParamType);
        child.setProperty (kId, kParameterIds[i], nullptr);
        child.setProperty (kValue, values[i], nullptr);
        tree.appendChild (child, nullptr);
    }
    return tree;
}

int muteFlagBit (int flag) noexcept
{
    // A flag out of range takes the nearest table entry. Flag 3 gives bit 11 and flag 4 gives bit
    // 3.
    return kMuteFlagBits[juce::jlimit (0, MuteFlag::count - 1, flag)];
}

int clampUiScalePercent (long long v) noexcept
{
    // Limits before narrowing: 4294967396 gives 200, whereas casting it to int first would wrap it
    // to 100.
    return (int) juce::jlimit (75LL, 200LL, v);
}
int clampUiChoice (long long v) noexcept
{
    return (int) juce::jlimit (0LL, 2LL, v);
}

int snapUiDbScale (long long v) noexcept
{
    const auto distance = [v] (long long c) { return v > c ? v - c : c - v; };
    // Ties go to the smaller step because the comparisons are strict: 9 is 3 away from both 6 and
    // 12 and gives 6, while 10 gives 12.
    long long choice = distance (6) < distance (3) ? 6 : 3;
    if (distance (12) < distance (choice))
        choice = 12;
    return (int) choice;
}

//==============================================================================
const juce::StringArray& userDefaultPreservedIds()
{
    static const juce::StringArray ids { "presetAB", "bypass" };
    return ids;
}

namespace
{
// Source of both presetPreservedIds and keptBySlotLoads, so the names and the bits cannot drift
// apart.
constexpr Param kPresetPreserved[] { Param::oversample, Param::gpuProcessing, Param::presetAB, Param::bypass };
} // namespace

const juce::StringArray& presetPreservedIds()
{
    static const juce::StringArray ids = [] {
        juce::StringArray names;
        for (const auto p : kPresetPreserved)
            names.add (paramId (p));
        return names;
    }();
    return ids;
}

ParameterSet parameterSetOf (const juce::StringArray& ids)
{
    // Bit i stands for the parameter at index i, and ids that match no parameter are ignored. The
    // 1 is widened to the set's type before shifting, since an int would be too narrow for high
    // indices.
    ParameterSet set = 0;
    for (int i = 0; i < kNumParameters; ++i)
        if (ids.contains (kParameterIds[(size_t) i]))
            set |= ParameterSet { 1 } << i;
    return set;
}

ParameterSet keptBySlotLoads() noexcept
{
    ParameterSet set = 0;
    for (const auto p : kPresetPreserved)
        set |= ParameterSet { 1 } << (int) p;
    return set;
}

const juce::StringArray& factoryPreservedIds()
{
    // Keeps mode and hybridTier in addition to the four parameters that presets preserve.
    static const juce::StringArray ids { "mode", "hybridTier", "oversample", "gpuProcessing", "presetAB", "bypass" };
    return ids;
}

} // namespace korvid
