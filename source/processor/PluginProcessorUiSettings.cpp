/*
 * Saves, restores and shares the editor's settings, driven by one table that pairs a key with
 * pointers to the processor's field and, for most rows, a field of the session snapshot.
 * writeUiSettings and readUiSettings move values between the processor and a state tree;
 * captureSessionUi and applySessionUi move them between the processor and the snapshot that
 * instances share. A capture has to come before an apply can have any effect. The table and its
 * two saved orders are checked at compile time, so a new row that breaks a rule stops the build.
 */
#include "processor/PluginProcessor.h"
#include "processor/StateTree.h"
#include "processor/UiSettings.h"

namespace korvid
{
namespace
{
using P = ThalrenEQProcessor;
using S = plui::SessionUi;

// A row without a session field is saved with the state but never shared: captureSessionUi and
// applySessionUi pass over editWhileBypassed and knobHoverGlow.
constexpr UiSetting flag (const char* key, std::atomic<bool> P::*field, std::atomic<bool> S::*session = nullptr)
{
    return { key, field, nullptr, nullptr, session, nullptr };
}

// The clamp is taken by reference, so a numeric row cannot lack one. (Comparing a function's
// address with null is no constant expression where null checks are kept, as under the
// undefined-behaviour sanitizer, so the table's check below cannot ask.)
constexpr UiSetting number (const char* key, std::atomic<int> P::*field, int (&clamp) (long long) noexcept,
                            std::atomic<int> S::*session)
{
    return { key, nullptr, field, &clamp, nullptr, session };
}

// Key, processor field, clamp, session field.
constexpr std::array<UiSetting, kNumUiSettings> kUiSettings {
    number ("uiScalePercent", &P::uiScalePercent, clampUiScalePercent, &S::uiScalePercent),
    flag ("uiEqCurveExpanded", &P::uiEqCurveExpanded, &S::uiEqCurveExpanded),
    flag ("uiEqKnobVisible", &P::uiEqKnobVisible, &S::uiEqKnobVisible),
    flag ("uiLanguageJa", &P::uiLanguageJa, &S::uiLanguageJa),
    flag ("uiHelpMode", &P::uiHelpMode, &S::uiHelpMode),
    flag ("uiPeakMode", &P::uiPeakMode, &S::uiPeakMode),
    flag ("uiFftEnabled", &P::uiFftEnabled, &S::uiFftEnabled),
    number ("uiFftSize", &P::uiFftSize, clampUiChoice, &S::uiFftSize),
    number ("uiOctCorr", &P::uiOctCorr, clampUiChoice, &S::uiOctCorr),
    number ("uiDbScale", &P::uiDbScale, snapUiDbScale, &S::uiDbScale),
    number ("uiFftViewCycle", &P::uiFftViewCycle, clampUiChoice, &S::uiFftViewCycle),
    flag ("editWhileBypassed", &P::editWhileBypassed),
    flag ("knobHoverGlow", &P::knobHoverGlow),
};

// The loops below choose a field by testing pointers for null and then use it unchecked, so they
// rely on these rules.
constexpr bool rowsAreWellFormed()
{
    for (size_t i = 0; i < kUiSettings.size(); ++i)
    {
        const auto& s = kUiSettings[i];
        // The two null tests are equal when a row has both fields or neither; exactly one must be
        // set.
        if ((s.flag == nullptr) == (s.number == nullptr))
            return false;
        // captureSessionUi reads the processor's flag as soon as sessionFlag is set, so a session
        // field without its partner would go through a null member pointer.
        if (s.sessionFlag != nullptr && s.flag == nullptr)
            return false;
        if (s.sessionNumber != nullptr && s.number == nullptr)
            return false;
        // Two rows with one key would write the same property, and the later value would replace
        // the earlier one.
        for (size_t j = i + 1; j < kUiSettings.size(); ++j)
            if (detail::sameText (s.key, kUiSettings[j].key))
                return false;
    }
    return true;
}
static_assert (rowsAreWellFormed(), "each setting has one field of its kind and its own key");

// Positions in the table, in the order each kind of saved state lists the settings. Earlier
// versions wrote them so; a file's attribute order stays as users and tools know it.
constexpr std::array<int, kNumUiSettings> kHostChunkOrder { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 };
// The numbers are row positions, so moving a row in kUiSettings changes what both orders mean.
// Here row 3, uiLanguageJa, comes after row 11, editWhileBypassed.
constexpr std::array<int, kNumUiSettings> kUserDefaultOrder { 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 3, 12 };

// Also catches an order left too short when a row is added: the missing last entry is filled with
// 0, so position 0 is seen twice and the build stops.
constexpr bool isPermutation (const std::array<int, kNumUiSettings>& order)
{
    for (int k = 0; k < kNumUiSettings; ++k)
    {
        int seen = 0;
        for (int i : order)
            seen += i == k ? 1 : 0;
        if (seen != 1)
            return false;
    }
    return true;
}
static_assert (isPermutation (kHostChunkOrder) && isPermutation (kUserDefaultOrder),
               "each saved order lists every setting once");
} // namespace

const std::array<UiSetting, kNumUiSettings>& uiSettings()
{
    return kUiSettings;
}

// first and end count places in the chosen order, not table rows, with end left out. For the user
// default, 11 to 12 writes just row 3, uiLanguageJa. A range beyond the table is cut to fit, and
// an empty one writes nothing.
void ThalrenEQProcessor::writeUiSettings (juce::ValueTree& tree, UiSettingsOrder order, int first, int end) const
{
    const auto& positions = order == UiSettingsOrder::hostChunk ? kHostChunkOrder : kUserDefaultOrder;
    for (int i = juce::jmax (0, first); i < juce::jmin (end, kNumUiSettings); ++i)
    {
        const auto& s = uiSettings()[(size_t) positions[(size_t) i]];
        if (s.flag != nullptr)
            tree.setProperty (s.key, (this->*s.flag).load(), nullptr);
        else
            tree.setProperty (s.key, (this->*s.number).load(), nullptr);
    }
}

// A setting the tree lacks keeps its present value, so a state with few or none of these keys can
// be read. The order of the attributes plays no part.
void ThalrenEQProcessor::readUiSettings (const juce::ValueTree& tree)
{
    for (const auto& s : uiSettings())
    {
        // A number stays a long long until its clamp has run, so a huge saved value is limited
        // rather than cut down to some other int.
        if (s.flag != nullptr)
        {
            // A missing property would convert to false, so without this test an absent key would
            // switch the flag off.
            if (tree.hasProperty (s.key))
                (this->*s.flag).exchange ((bool) tree.getProperty (s.key));
        }
        else if (long long n = 0; readInteger (tree, s.key, n))
        {
            (this->*s.number).exchange (s.clamp (n));
        }
    }
}

void ThalrenEQProcessor::captureSessionUi()
{
    auto& session = plui::sessionUi();
    for (const auto& s : uiSettings())
    {
        if (s.sessionFlag != nullptr)
            (session.*s.sessionFlag).exchange ((this->*s.flag).load());
        else if (s.sessionNumber != nullptr)
            (session.*s.sessionNumber).exchange ((this->*s.number).load());
    }
    // Set after the fields, because applySessionUi tests it first: once it reads true, the values
    // of the first capture are in place. A later capture changes the fields one by one while the
    // flag stays true.
    session.captured.exchange (true);
}

void ThalrenEQProcessor::applySessionUi()
{
    const auto& session = plui::sessionUi();
    // Until some instance has captured, the snapshot holds just its defaults, which must not
    // replace this processor's own values.
    if (! session.captured.load())
        return;
    for (const auto& s : uiSettings())
    {
        if (s.sessionFlag != nullptr)
            (this->*s.flag) = (session.*s.sessionFlag).load();
        else if (s.sessionNumber != nullptr)
            (this->*s.number) = (session.*s.sessionNumber).load();
    }
}

} // namespace korvid
