#pragma once

#include "ui/toolkit/OptionsMenu.h"

#include <vector>

namespace korvid
{

// Ticks the preset rows whose id is presetId, inside sub-folder sections too; id 0 ticks none.
void markPresetSelection (std::vector<OptionsMenu::Item>& items, int presetId);

// The window sizes the settings menu offers, in percent.
inline constexpr int kWindowSizePercents[] = { 75, 90, 100, 110, 125, 150 };

// Texts of the settings menu in the chosen language.
struct SettingsMenuTexts
{
    juce::String updateAvailable, about, language, editWhileBypassed, knobHoverGlow, v10Mode, windowSize, defaultSuffix;
    static SettingsMenuTexts forLanguage (bool japanese);
};

} // namespace korvid
