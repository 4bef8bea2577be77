#pragma once

#include "processor/SessionUi.h"

#include <juce_data_structures/juce_data_structures.h>

#include <array>
#include <atomic>

namespace korvid
{
class ThalrenEQProcessor;

/** One of the editor's settings that a state stores beside the sound. Exactly one of `flag`
    and `number` is set; `clamp` brings a stored number back into range. The session fields
    carry the setting to the next instance opened in this process (nullptr: stays with its
    own instance). */
struct UiSetting
{
    const char* key;
    std::atomic<bool> ThalrenEQProcessor::*flag;
    std::atomic<int> ThalrenEQProcessor::*number;
    int (*clamp) (long long) noexcept;
    std::atomic<bool> plui::SessionUi::*sessionFlag;
    std::atomic<int> plui::SessionUi::*sessionNumber;
};

inline constexpr int kNumUiSettings = 13;

/** The two kinds of saved state list the settings in different orders: a host's chunk (with
    knobHoverGlow, the last, written after the calibration and mute flags) and the user
    default file. */
enum class UiSettingsOrder { hostChunk, userDefault };

/** Drives saving (writeUiSettings), restoring (readUiSettings), stripping from presets
    (stripNonSoundProperties), and the session's capture and apply. */
const std::array<UiSetting, kNumUiSettings>& uiSettings();

} // namespace korvid
